// The library's main road, step by step as it grows: what is registered, and the
// secret-key and hexadecimal helpers every other part is built on.
#include <cstdio>
#include <string>

#include "cryptort.h"
#include "vqDERUtils.h"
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

}  // namespace

int main() {
  Initialize();
  ListRegisteredClasses();
  ShowSecretKeys();
  ShowHex();
  Finalize();
  return 0;
}
