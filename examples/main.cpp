// The library's main road, step by step as it grows: what is registered, the
// secret-key and hexadecimal helpers every other part is built on, digests and HMACs of
// a file, and a message sealed with AES-256-GCM and a key wrapped for storage.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "cryptort.h"
#include "vqDERUtils.h"
#include "vqAES.h"
#include "vqSecUtils.h"

using namespace vq;

namespace {

void ListRegisteredClasses() {
  std::printf("Registered hash classes:\n");
  for (tHashClass c : HashClasses())
    std::printf("  %-12s %-10s digest %d bytes, OID %s\n", c->ClassName, GetEnumName(c->Algorithm).c_str(), c->DigestSize,
                HashClassOID(c).c_str());
  std::printf("Registered cipher classes:\n");
  for (tCipherClass c : CipherClasses())
    std::printf("  %-16s %s %s\n", c->ClassName, GetEnumName(c->Algorithm).c_str(), GetEnumName(c->Mode).c_str());
  std::printf("Registered padding classes:\n");
  for (tBlockPaddingClass c : PaddingClasses())
    std::printf("  %-16s %s \"%s\"\n", c->ClassName, GetEnumName(c->Mode).c_str(), ToUtf8(c->ModeName).c_str());
  std::printf("Provider marker present: %s\n\n", InstanceHasProvider() ? "yes" : "no");
}

void ShowSecretKeys() {
  // A PKCS #12 style password: big-endian 16-bit characters and a terminating zero.
  IPtr<tSecretKey> password = tSecretKey::CreateBMPStr(u"secret", -1);
  std::printf("BMP password form : %s\n", ToUtf8(BytesToHex(password->GetKeyBytes(), false)).c_str());

  // Keys carry their bytes in one shared array; every release wipes it first.
  IPtr<tSecretKey> key = tSecretKey::CreateBytes(HexToBytes(AnsiString("00 01 02 03 04 05 06 07")));
  IPtr<tSecretKey> counter = tSecretKey::CreateBytes(HexToBytes(AnsiString("00000000000000FF")));
  counter->AddTruncKeyAt(IPtr<iSecretKey>(tSecretKey::CreateBytes(HexToBytes(AnsiString("0001"))).get()), 6, 0);
  std::printf("counter + 1       : %s\n", ToUtf8(BytesToHex(counter->GetKeyBytes(), true)).c_str());
  key->XORKeyAt(IPtr<iSecretKey>(counter.get()), 0);
  std::printf("key xor counter   : %s\n", ToUtf8(BytesToHex(key->GetKeyBytes(), true)).c_str());
  TBytes shared = key->GetKeyBytes();
  key->SetLength(0);
  std::printf("after SetLength(0): the shared array reads %s\n\n", ToUtf8(BytesToHex(shared, true)).c_str());
}

void ShowHex() {
  // Hexadecimal input skips everything that is not a digit.
  OctetString os = HexToOS(AnsiString("0a:1B c"));
  std::printf("HexToOS(\"0a:1B c\") = %s\n", ToUtf8(OSToHex(os, false, u":")).c_str());
  std::printf("CompareOS(\"\", \"A\") = %d (empty sorts last)\n", CompareOS(OctetString(), OctetString("A")));
}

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

void DigestAndMACFile(const std::string& aFileName) {
  const UnicodeString name = ToUnicode(aFileName);
  // The routines read the file in chunks; a file of any size goes through the same road.
  std::printf("SHA-256     : %s\n", ToUtf8(OSToHex(DigestFile(haSHA256, name), true, u"")).c_str());
  std::printf("SHA-512     : %s\n", ToUtf8(OSToHex(DigestFile(haSHA512, name), true, u"")).c_str());
  const OctetString key("Jefe");
  std::printf("HMAC-SHA-256: %s (key \"Jefe\")\n", ToUtf8(OSToHex(HMACFile(haSHA256, key, 32, name), true, u"")).c_str());
}

void ShowFileDigests(int argc, char** argv) {
  std::printf("\n");
  if (argc > 1) {
    std::printf("File %s:\n", argv[1]);
    DigestAndMACFile(argv[1]);
    return;
  }
  // With this text and key the HMAC is the one RFC 4231 gives for its second case:
  // 5BDCC146BF60754E6A042426089575C75A003F089D2739839DEC58B964EC3843.
  tTempFile file("what do ya want for nothing?");
  std::printf("Temporary file %s (\"what do ya want for nothing?\"):\n", file.Name().c_str());
  DigestAndMACFile(file.Name());
}

}  // namespace

// Seals a message with AES-256-GCM found through the registry, opens it again, and wraps
// the message key under a key-encryption key (RFC 3394).
void ShowAuthenticatedEncryption() {
  const TBytes key = HexToBytes(AnsiString("603DEB1015CA71BE2B73AEF0857D77811F352C073B6108D72D9810A30914DFF4"));
  const OctetString nonce = HexToOS(AnsiString("CAFEBABEFACEDBADDECAF888"));
  const OctetString aad = AnsiStringToOS("header"), message = AnsiStringToOS("attack at dawn");

  auto seal = [&](bool aEncrypt, const OctetString& aIn) {
    tOwned<tCipher> c(tCipher::Create(MustFindCipherClass(caRijndael, cmGCM), key.data(), key.Length(), false, false));
    IPtr<iGCMParameters> gcm = Supports<iGCMParameters>(c.get());
    gcm->SetN(nonce);
    gcm->Initialize();
    auto* mac = dynamic_cast<tCipherMAC*>(c.get());
    mac->EncryptToNil(aad.data(), aad.Length());  // authenticated, not encrypted
    return aEncrypt ? mac->EncryptStr(aIn) : mac->DecryptStr(aIn);
  };
  OctetString sealed = seal(true, message);
  std::printf("AES-256-GCM sealed: %s\n", ToUtf8(OSToHex(sealed, true, u"")).c_str());
  std::printf("opened            : \"%s\"\n", seal(false, sealed).str().c_str());
  sealed[0] ^= 1;
  std::printf("tampered          : %s\n", seal(false, sealed).empty() ? "refused" : "accepted?!");

  const TBytes kek = HexToBytes(AnsiString("000102030405060708090A0B0C0D0E0F"));
  uint8_t wrapped[40];
  int32_t n = KeyWrapEncrypt(key.data(), key.Length(), kek.data(), kek.Length(), wrapped, sizeof wrapped);
  std::printf("key wrapped       : %s\n\n", ToUtf8(BinToHex(wrapped, n)).c_str());
}

int main(int argc, char** argv) {
  Initialize();
  ListRegisteredClasses();
  ShowSecretKeys();
  ShowHex();
  int rc = 0;
  try {
    ShowAuthenticatedEncryption();
    ShowFileDigests(argc, argv);
  } catch (const Exception& e) {
    std::fprintf(stderr, "%s\n", e.Message().c_str());
    rc = 1;
  }
  Finalize();
  return rc;
}
