// The library's main road, step by step as it grows: a file's digests and MAC, a message
// sealed and opened with AES-256-GCM, the message key wrapped for storage, an RSA-2048 key
// that signs the file and encrypts a message, ECDSA P-256 signatures and an ECDH agreement.
//   vqexample [file]   (without a file, a small one is written to the temporary folder)
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include <vq/cryptort.h>
#include <vq/vqAES.h>
#include <vq/vqSecUtils.h>

#include "Steps.h"

using namespace vq;

namespace {

std::string Hex(const OctetString& aBytes) { return ToUtf8(OSToHex(aBytes, true, u"")); }

// A file of our own in the temporary folder, removed when the step ends, thrown or not.
class tTempFile {
 public:
  explicit tTempFile(const std::string& aContents) {
    const char* dir = std::getenv("TMPDIR");
    fName = std::string(dir && *dir ? dir : "/tmp") + "/vqexample-XXXXXX";
    int fd = mkstemp(fName.data());
    if (fd < 0) throw Exception("Cannot create a temporary file in " + fName);
    bool ok = write(fd, aContents.data(), aContents.size()) == static_cast<ssize_t>(aContents.size());
    close(fd);
    if (!ok) {
      unlink(fName.c_str());
      throw Exception("Cannot write " + fName);
    }
  }
  ~tTempFile() { unlink(fName.c_str()); }
  tTempFile(const tTempFile&) = delete;
  tTempFile& operator=(const tTempFile&) = delete;
  const std::string& Name() const noexcept { return fName; }

 private:
  std::string fName;
};

void DigestFileStep(const std::string& aFileName) {
  const UnicodeString name = ToUnicode(aFileName);
  std::printf("1. Fingerprints of the file %s\n", aFileName.c_str());
  // The routines read the file in chunks: a file of any size takes the same road.
  std::printf("   SHA-256 digest        %s\n", Hex(DigestFile(haSHA256, name)).c_str());
  std::printf("   SHA-512 digest        %s\n", Hex(DigestFile(haSHA512, name)).c_str());
  // A MAC also proves who made it: only holders of the key can compute it.
  std::printf("   HMAC-SHA-256          %s (key \"Jefe\")\n\n", Hex(HMACFile(haSHA256, OctetString("Jefe"), 32, name)).c_str());
}

// An AES-256-GCM cipher for one message: key, nonce, and the header it authenticates.
tOwned<tCipher> Gcm(const TBytes& aKey, const OctetString& aNonce, const OctetString& aHeader) {
  tOwned<tCipher> c(tCipher::Create(MustFindCipherClass(caRijndael, cmGCM), aKey.data(), aKey.Length(), false, false));
  IPtr<iGCMParameters> gcm = Supports<iGCMParameters>(c.get());
  gcm->SetN(aNonce);
  gcm->Initialize();
  Supports<iCipherMAC>(c.get())->EncryptToNil(aHeader.data(), aHeader.Length());
  return c;
}

// Opens ciphertext || tag; false, and no plaintext, when anything was changed.
bool Open(const TBytes& aKey, const OctetString& aNonce, const OctetString& aHeader, const OctetString& aSealed,
          OctetString& aPlain) {
  tOwned<tCipher> c = Gcm(aKey, aNonce, aHeader);
  aPlain = OctetString(aSealed.size(), 0);
  int32_t n = aPlain.Length();
  const bool ok = Supports<iCipherMAC>(c.get())->VerifyFinalBuf(aSealed.data(), aSealed.Length(), aPlain.data(), n);
  aPlain.resize(ok ? size_t(n) : 0);
  return ok;
}

bool SealAndWrapStep() {
  // Fixed keys keep the output repeatable; a real program draws its keys at random.
  const TBytes key = HexToBytes(AnsiString("603DEB1015CA71BE2B73AEF0857D77811F352C073B6108D72D9810A30914DFF4"));
  const OctetString nonce = HexToOS(AnsiString("CAFEBABEFACEDBADDECAF888"));
  const OctetString header = AnsiStringToOS("to: field office"), message = AnsiStringToOS("attack at dawn");

  std::printf("2. Sealing the message \"%s\" with AES-256-GCM\n", message.str().c_str());
  std::printf("   (the header \"%s\" is authenticated but stays readable)\n", header.str().c_str());
  OctetString sealed = Supports<iCipherMAC>(Gcm(key, nonce, header).get())->EncryptStr(message);
  std::printf("   sealed message        %s\n", Hex(sealed).c_str());
  std::printf("                         (%d octets of ciphertext, then a 16-octet tag)\n", sealed.Length() - 16);

  OctetString plain;
  const bool opened = Open(key, nonce, header, sealed, plain) && plain == message;
  std::printf("   opened again          \"%s\"\n", plain.str().c_str());
  OctetString tampered = sealed;
  tampered[0] ^= 1;
  const bool refusedBit = !Open(key, nonce, header, tampered, plain);
  const bool refusedHeader = !Open(key, nonce, AnsiStringToOS("to: everyone"), sealed, plain);
  std::printf("   one bit changed       %s\n", refusedBit ? "refused" : "ACCEPTED");
  std::printf("   another header        %s\n\n", refusedHeader ? "refused" : "ACCEPTED");

  // The message key is stored wrapped under a key-encryption key (RFC 3394).
  const TBytes kek = HexToBytes(AnsiString("000102030405060708090A0B0C0D0E0F"));
  uint8_t wrapped[40], unwrapped[32];
  const int32_t n = KeyWrapEncrypt(key.data(), key.Length(), kek.data(), kek.Length(), wrapped, sizeof wrapped);
  std::printf("3. Storing the message key wrapped under a key-encryption key\n");
  std::printf("   wrapped key           %s\n", ToUtf8(BinToHex(wrapped, n)).c_str());
  const bool unwrappedOk = KeyWrapDecrypt(wrapped, n, kek.data(), kek.Length(), unwrapped, sizeof unwrapped) == 32 &&
                           TBytes(unwrapped, 32) == key;
  std::printf("   unwrapped again       %s\n", unwrappedOk ? "the same key" : "A DIFFERENT KEY");
  WipeMemory(unwrapped, sizeof unwrapped);
  return opened && refusedBit && refusedHeader && unwrappedOk;
}

}  // namespace

int main(int argc, char** argv) {
  int rc = 0;
  try {
    if (argc > 1) {
      DigestFileStep(argv[1]);
    } else {
      // With this text and key the HMAC is the one RFC 4231 gives for its second case.
      tTempFile file("what do ya want for nothing?");
      DigestFileStep(file.Name());
    }
    if (!SealAndWrapStep()) rc = 1;
    if (!RsaSteps(argc > 1 ? argv[1] : argv[0])) rc = 1;
    if (!DlSteps(stdout)) rc = 1;
  } catch (const Exception& e) {
    std::fprintf(stderr, "error: %s\n", e.Message().c_str());
    rc = 1;
  }
  Finalize();
  return rc;
}
