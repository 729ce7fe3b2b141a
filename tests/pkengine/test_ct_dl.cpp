// The discrete-log schemes over a poisoned private scalar and one-time key, through the
// engine (finite-field test provider): DSA signing, DH1 with the static key and DLIES
// decryption. Under valgrind (label ct) a branch or an address that depends on a secret
// fails the run; the tag comparison and published values are the marked exceptions.
#include <gtest/gtest.h>

#include "FFTestEngine.h"
#include "ct.h"

using namespace vq;
using namespace fftest;

namespace {

const char* kP =
    "E0A67598CD1B763BC98C8ABB333E5DDA0CD3AA0E5E1FB5BA8A7B4EABC10BA338FAE06DD4B90FDA70D7CF0CB0C638BE3341BEC0AF8A7330A3307DED2299A0EE606DF035177A239C34A912C202AA5F83B9C4A7CF0235B5316BFC6EFB9A248411258B30B839AF172440F32563056CB67A861158DDD90E6A894C72A5BBEF9E286C6B";
// The 40 hex digits make q 160 bits long; each private scalar and one-time key below has the same
// length and is smaller than q.
const char* kQ = "E950511EAB424B9A19A2AEB4E159B7844C589C4F";
const char* kG =
    "D29D5121B0423C2769AB21843E5A3240FF19CACC792264E3BB6BE4F78EDD1B15C4DFF7F1D905431F0AB16790E1F773B5CE01C804E509066A9919F5195F4ABC58189FD9FF987389CB5BEDF21B4DAB4F8B76A055FFE2770988FE2EC2DE11AD92219F0B351869AC24DA3D7BA87011A701CE8EE7BFE49486ED4527B7186CA4610A75";

// Marks only the limbs, eight bytes for each unit that Size() counts, so three units give 24
// bytes. The length itself stays readable and may be branched on.
void Poison(const DSI& a) { CTPoison(GetDSIntData(a), 8 * CmnGetDSInteger(a)->Size()); }
void Unpoison(const DSI& a) { CTUnpoison(GetDSIntData(a), 8 * CmnGetDSInteger(a)->Size()); }

struct tSide {
  IPtr<tFFEngine> eng = NewIntf<tFFEngine>();
  IPtr<iDiscreteLogField> prm = Params(kP, kQ, kG);
  IPtr<iDLPrivateKey> priv;
  IPtr<iDLPublicKey> pub;
  explicit tSide(const char* x) {
    // The public element is computed here, before a test poisons the scalar, so it carries no
    // marks into later calls.
    priv = eng->NewPrivateKey(prm);
    priv->SetS(Hex(x));
    pub = eng->NewPublicKey(prm);
    pub->SetW(priv->PublicKey());
  }
};

}  // namespace

TEST(ConstantTimeDL, DSASigning) {
  tSide a("1D93010C29ECFC432188942F46F19F44F0E1BB5D");
  TBytes msg(5), plain, poisoned;
  // The engine takes its one-time key from this queue. Both signings get the same value, as
  // different keys would give signatures that cannot be compared.
  a.eng->fReplay.push_back(Hex("98CBCC4969D845E2461B5F66383DD503712BBCFA"));
  ASSERT_GT(a.eng->SSASignatureGeneration(a.priv, msg, haSHA256, false, plain), 0);
  DSI k = Hex("98CBCC4969D845E2461B5F66383DD503712BBCFA");
  Poison(k);
  Poison(a.priv->GetS());
  a.eng->fReplay.push_back(k);
  ASSERT_GT(a.eng->SSASignatureGeneration(a.priv, msg, haSHA256, false, poisoned), 0);
  Unpoison(a.priv->GetS());
  // The signature is not unpoisoned here, so this comparison passes under valgrind only because
  // the engine declassifies it as a published value.
  EXPECT_EQ(std::vector<uint8_t>(plain.begin(), plain.end()), std::vector<uint8_t>(poisoned.begin(), poisoned.end()));
  EXPECT_TRUE(a.eng->SSASignatureVerification(a.pub, msg, poisoned, false, haSHA256));
}

TEST(ConstantTimeDL, DH1WithTheStaticKey) {
  tSide a("350E13534692A7E0C4B7D58836046C436FBB2322"), b("5AF892F3FCE6695555C47399C282FE123C4BFFDA");
  IPtr<iSecretKey> want, got;
  ASSERT_TRUE(a.eng->KeyAgreementScheme_DH1(a.priv, b.pub->GetW(), nullptr, false, haSHA256, kdKDF2, 32, want, nullptr,
                                            nullptr));
  // The expected secret was derived above on clean limbs; only this second run, with the same
  // inputs, sees the poisoned scalar.
  Poison(a.priv->GetS());
  ASSERT_TRUE(a.eng->KeyAgreementScheme_DH1(a.priv, b.pub->GetW(), nullptr, false, haSHA256, kdKDF2, 32, got, nullptr,
                                            nullptr));
  Unpoison(a.priv->GetS());
  // The derived key inherits the scalar's poison, and memcmp branches on what it reads, so the
  // marks must go first.
  CTUnpoison(got->GetKey(), static_cast<size_t>(got->GetKeyLen()));
  EXPECT_EQ(0, std::memcmp(want->GetKey(), got->GetKey(), 32));
}

TEST(ConstantTimeDL, DLIESDecryption) {
  tSide a("E1209940602D15183681DD33A168354A44CDE71F");
  const uint8_t m[] = {1, 2, 3, 4, 5, 6, 7, 8, 9};
  TBytes msg(m, sizeof m), p1, p2, c, mac;
  GE v;
  a.eng->IntegratedEncryption(a.pub, msg, 0, 9, p1, 0, 0, p2, 0, 0, haSHA256, v, c, mac);
  Poison(a.priv->GetS());
  TBytes out(9);
  Integer n = 9;
  const bool ok = a.eng->IntegratedDecryption(a.priv, v, c, 0, 9, mac, 0, 32, p1, 0, 0, p2, 0, 0, haSHA256, out, 0, n);
  Unpoison(a.priv->GetS());
  // The recovered plaintext still depends on the scalar and needs clearing; ok does not, because
  // the tag comparison's outcome is declassified inside the engine.
  CTUnpoison(out.data(), out.size());
  EXPECT_TRUE(ok);
  EXPECT_EQ(0, std::memcmp(out.data(), m, 9));
}
