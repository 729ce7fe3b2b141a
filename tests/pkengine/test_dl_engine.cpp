// The engine's scheme methods over a finite-field test provider: DSA through the overload
// families (CAVP SigGen with replayed one-time keys, SigVer), the allow lists, the key
// agreements with their peer checks and refusals, and DLIES decrypted independently.
#include <gtest/gtest.h>

#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "CavpReader.h"
#include "FFTestEngine.h"
#include "TestSupport.h"
#include "Veldrin.DSI.DiscreteLog.KeyAgreement.h"
#include "vqDLSchemes.h"

using namespace vq;
using namespace vqtest;
using namespace fftest;

namespace {

using V = std::vector<uint8_t>;

// The conversions here copy, so a test can compare or edit the resulting vector without touching
// the engine's buffer.
V Bytes(const TBytes& b) { return V(b.begin(), b.end()); }
V KeyBytes(const IPtr<iSecretKey>& k) { return V(k->GetKey(), k->GetKey() + k->GetKeyLen()); }
TBytes T(const V& v) { return TBytes(v.data(), v.size()); }
// Writes the integer into exactly n octets whatever its magnitude. Signature halves and shared
// secrets need this: a value that happens to be short must still fill its slot, or the
// concatenation r || s and the comparison with a fixed-length Z would shift.
V Fixed(const DSI& a, size_t n) {
  V b(n);
  IPtr<iDSIntegerConv> c;
  a->AsIntegerConv(c);
  c->UToBase256(b.data(), static_cast<Integer>(n));
  return b;
}
// Picks the hash out of a section title that also carries the sizes of the domain. The "SHA-"
// prefix in each search matters: in "L=2048, N=256, SHA-384" the 256 is the size of q, and a
// search for the bare number would choose the wrong hash. A title that matches none of the four
// searches falls through to SHA-512.
tHashAlgorithm HashOf(const std::string& s) {
  if (s.find("SHA-1") != std::string::npos) return haSHA1;
  if (s.find("SHA-224") != std::string::npos) return haSHA224;
  if (s.find("SHA-256") != std::string::npos) return haSHA256;
  if (s.find("SHA-384") != std::string::npos) return haSHA384;
  return haSHA512;
}

// One engine and one set of domain parameters, with helpers that build keys on both. Keys meant to
// work together must come from the same fixture, because each helper binds its key to prm.
struct tFixture {
  IPtr<tFFEngine> eng = NewIntf<tFFEngine>();
  IPtr<iDiscreteLogField> prm;
  tFixture(const std::string& p, const std::string& q, const std::string& g) : prm(Params(p, q, g)) {}
  // Imports a given private value, which lets a test sign with the key of a published vector
  // instead of a random one.
  IPtr<iDLPrivateKey> Priv(const DSI& x) {
    IPtr<iDLPrivateKey> k = eng->NewPrivateKey(prm);
    k->SetS(x);
    return k;
  }
  // Imports a public value as a group element. The integer is wrapped by GE, the type in which the
  // engine takes field elements.
  IPtr<iDLPublicKey> Publ(const DSI& y) {
    IPtr<iDLPublicKey> k = eng->NewPublicKey(prm);
    k->SetW(GE(y.get()));
    return k;
  }
  // Makes a fresh random pair. NewKeys hands back the private key and only the bare public
  // element, so the public key object is built here and given that element.
  std::pair<IPtr<iDLPrivateKey>, IPtr<iDLPublicKey>> Pair() {
    IPtr<iDLPrivateKey> priv;
    GE w;
    eng->NewKeys(prm, priv, w);
    IPtr<iDLPublicKey> pub = eng->NewPublicKey(prm);
    pub->SetW(w);
    return {priv, pub};
  }
};

// The 2048/256 domain of the CAVP DSA SigGen file.
tFixture* Dsa2048() {
  // The lambda runs on the first call only, so the vector file is parsed once and the tests share
  // one fixture that lives until the process ends. Callers dereference the result directly, so the
  // file has to contain a 2048/256 domain block; without one the result is null.
  static tFixture* f = [] {
    tCavpFile c("cavp/dss/186-3dsatestvectors/SigGen.txt");
    for (auto& b : c.Blocks())
      if (b.Has("P") && b.SectionValue("mod").find("L=2048, N=256") != std::string::npos)
        return new tFixture(b.Get("P"), b.Get("Q"), b.Get("G"));
    return static_cast<tFixture*>(nullptr);
  }();
  return f;
}

}  // namespace

// Each message block is signed twice, once in the plain r || s form and once in DER. With K
// replayed the plain signature is deterministic and can be compared octet by octet with the
// published R and S; the DER one is checked by verifying it.
TEST(DLEngine, DSASigGenThroughTheEngine) {
  tCavpFile f("cavp/dss/186-3dsatestvectors/SigGen.txt");
  std::unique_ptr<tFixture> fx;
  size_t checked = 0;
  f.ForEach([&](tCavpBlock& b) {
    // A block with P opens a new domain and carries no message. It replaces the fixture for the
    // blocks that follow, so the file must give a domain before its first message.
    if (b.Has("P")) {
      fx = std::make_unique<tFixture>(b.Get("P"), b.Get("Q"), b.Get("G"));
      return;
    }
    const tHashAlgorithm a = HashOf(b.SectionValue("mod"));
    IPtr<iDLPrivateKey> priv = fx->Priv(Hex(b.Get("X")));
    IPtr<iDLPublicKey> pub = fx->Publ(Hex(b.Get("Y")));
    // The octet length of q, rounded up: a 256-bit q gives 32, hence a plain signature of 64
    // octets. R and S are both padded to this width before they are joined.
    const size_t w = (fx->prm->GetQ()->MSB() + 7) / 8;
    V want = Fixed(Hex(b.Get("R")), w), s = Fixed(Hex(b.Get("S")), w);
    want.insert(want.end(), s.begin(), s.end());
    TBytes msg = T(b.Hex("Msg")), sig;
    // The one-time key must be queued before the signing call that is to use it. K is queued again
    // ahead of the DER signature below, so that each of the two signings has its own entry.
    fx->eng->fReplay.push_back(Hex(b.Get("K")));
    // The message, new-array form: hashed with the class of the algorithm.
    EXPECT_EQ(fx->eng->SSASignatureGeneration(priv, msg, a, false, sig), static_cast<Integer>(2 * w)) << b.Where();
    EXPECT_EQ(VectorToHex(Bytes(sig)), VectorToHex(want)) << b.Where();
    EXPECT_TRUE(fx->eng->SSASignatureVerification(pub, msg, sig, false, a)) << b.Where();
    // DER through the key's own calls (its digest algorithm and DER flag).
    Supports<iSignPrivateKeyDL>(priv)->SetSignatureDigestAlg(a);
    Supports<iSignPrivateKeyDL>(priv)->SetDEREncode(true);
    Supports<iSignPublicKeyDL>(pub)->SetDEREncode(true);
    Supports<iSignPublicKeyDL>(pub)->SetSignatureDigestAlg(a);
    fx->eng->fReplay.push_back(Hex(b.Get("K")));
    TBytes der;
    // A failed assertion leaves only this lambda, not the test: the block is not counted, and the
    // remaining blocks still run.
    ASSERT_GT(Supports<iSignPrivateKey>(priv)->SignBuf(msg, 0, msg.Length(), der), 0);
    EXPECT_TRUE(Supports<iSignPublicKey>(pub)->VerBuf(msg, 0, msg.Length(), der, 0, der.Length())) << b.Where();
    ++checked;
  });
  // The checks sit inside a callback, so a file that yields no blocks would pass without testing
  // anything. The lower bound on the count turns that into a failure.
  EXPECT_GE(checked, 100u);
}

TEST(DLEngine, DSASigVerThroughTheEngine) {
  tCavpFile f("cavp/dss/186-3dsatestvectors/SigVer.rsp");
  std::unique_ptr<tFixture> fx;
  size_t checked = 0;
  f.ForEach([&](tCavpBlock& b) {
    if (b.Has("P")) {
      fx = std::make_unique<tFixture>(b.Get("P"), b.Get("Q"), b.Get("G"));
      return;
    }
    // Verification needs only the public value, so the private one in the block is marked as
    // deliberately unused.
    b.Ignore("X");
    const tHashAlgorithm a = HashOf(b.SectionValue("mod"));
    IPtr<iDLPublicKey> pub = fx->Publ(Hex(b.Get("Y")));
    const size_t w = (fx->prm->GetQ()->MSB() + 7) / 8;
    V sig = Fixed(Hex(b.Get("R")), w), s = Fixed(Hex(b.Get("S")), w);
    sig.insert(sig.end(), s.begin(), s.end());
    // The result field starts with P for a valid signature and with F, followed by a reason, for
    // an altered one. Comparing the verdicts for equality catches a wrongly accepted signature as
    // well as a wrongly refused one.
    EXPECT_EQ(fx->eng->SSASignatureVerification(pub, T(b.Hex("Msg")), T(sig), false, a), b.Get("Result")[0] == 'P')
        << b.Where();
    ++checked;
  });
  EXPECT_GE(checked, 100u);
}

TEST(DLEngine, OverloadsAllowListsAndBuffers) {
  tFixture& fx = *Dsa2048();
  auto [priv, pub] = fx.Pair();
  TBytes msg = T({'a', 'b', 'c'}), sig;
  // 72 is also the longest DER form of two 32-octet values: 2 octets of sequence header, and for
  // each integer 2 of header plus 33 of content, as a set top bit calls for a leading zero. 2 + 2
  // * 35 = 72.
  EXPECT_EQ(fx.eng->SignatureLength(IPtr<iDLKey>(priv.get())), 72);
  // MD5 is not allowed: 0 and an empty signature, no exception; SHA-224 is allowed.
  TBytes md5(16);
  EXPECT_EQ(fx.eng->SSASignatureGeneration(priv, md5, haMD5, false, true, sig), 0);
  EXPECT_TRUE(sig.empty());
  EXPECT_FALSE(fx.eng->SSASignatureVerification(pub, md5, T(V(64, 1)), false, haMD5, false));
  EXPECT_GT(fx.eng->SSASignatureGeneration(priv, msg, haSHA224, true, sig), 0);
  EXPECT_TRUE(fx.eng->SSASignatureVerification(pub, msg, sig, true, haSHA224));
  // No hash class: the message forms raise even for an algorithm that is not allowed.
  EXPECT_EQ(RaisedMessage([&] { fx.eng->SSASignatureGeneration(priv, msg, haWhirlpool, true, sig); }),
            "SSASignatureGeneration: Unsupported hash algorithm");
  EXPECT_EQ(RaisedMessage([&] { fx.eng->SSASignatureVerification(pub, msg, sig, true, haWhirlpool); }),
            "DLSSASignatureVerification: Unsupported hash algorithm");
  // Output room: the core's message, and the pointer form's.
  TBytes small(10);
  // The plain form needs 2 * 32 = 64 octets and the array offers 10; the message reports the need
  // first and the room second.
  EXPECT_EQ(RaisedMessage([&] { fx.eng->SSASignatureGeneration(priv, msg, 0, 3, haSHA256, false, small, 0, 10); }),
            "Insufficient buffer: 64 - 10");
  uint8_t out[80];
  // 63 is one octet short of the signature, which pins the limit of the pointer form exactly. The
  // next call offers 80 and gets 64 back: the return value is the length written, not the room.
  EXPECT_EQ(RaisedMessage([&] { fx.eng->SSASignatureGeneration(priv, msg.data(), 3, haSHA256, false, out, 63); }),
            "Error Message");
  EXPECT_EQ(fx.eng->SSASignatureGeneration(priv, msg.data(), 3, haSHA256, false, out, 80), 64);
  // A room larger than the array is cut to the array.
  EXPECT_EQ(RaisedMessage([&] { fx.eng->SSASignatureGeneration(priv, msg, 0, 3, haSHA256, false, small, 2, 100); }),
            "Insufficient buffer: 64 - 8");
  // Octets 1 to 3 are asked of a message whose last index is 2. The output room is too small as
  // well, yet the range error is the one that surfaces, so the input window is checked before the
  // room.
  EXPECT_THROW(fx.eng->SSASignatureGeneration(priv, msg, 1, 3, haSHA256, false, small, 0, 10), ERangeError);
  // Secret-key form trimmed to the signature; verified through the key form.
  TBytes d(32);
  IPtr<iSecretKey> dk = tSecretKey::CreateBytes(d), sk;
  // sk is nil on entry, so the call itself creates the key object that holds the signature. A DER
  // signature varies in length, which is why the next line compares the key length with the
  // returned count and not with a constant.
  const Integer n = fx.eng->SSASignatureGeneration(priv, dk, haSHA256, false, true, sk);
  EXPECT_EQ(sk->GetKeyLen(), n);
  EXPECT_TRUE(fx.eng->SSASignatureVerification(pub, dk, sk, true, haSHA256, false));
  // Signature windows outside the array are False, not a read past it.
  EXPECT_FALSE(fx.eng->SSASignatureVerification(pub, d, 0, 32, T(V(64, 1)), 1, 64, false, haSHA256, false));
  // The EMSA1 operations of the interface.
  DSI f = fx.eng->EncodingMethodForSignatureWithAppendix1(d, 0, 32, haSHA256, 100);
  EXPECT_TRUE(f->IsZero());
  EXPECT_TRUE(fx.eng->DecodingMethodForSignatureWithAppendix1(f, d, 0, 32, haSHA256, 100));
  // Nyberg-Rueppel and the IEEE 1363 DSA variant on the same key.
  for (tDLSignatureScheme sc : {dlssaNR, dlSSADSA_P1363}) {
    // The scheme is a property of the key, and signer and verifier must name the same one. These
    // keys belong to this test alone, so changing them leaves the shared fixture as it was.
    priv->SetSignScheme(sc);
    pub->SetSignScheme(sc);
    EXPECT_GT(fx.eng->SSASignatureGeneration(priv, msg, haSHA256, false, sig), 0);
    EXPECT_TRUE(fx.eng->SSASignatureVerification(pub, msg, sig, false, haSHA256)) << sc;
  }
}

// DH1 over the field: both sides agree; the peer checks and the refusals.
TEST(DLEngine, DH1AndItsPeerChecks) {
  tFixture& fx = *Dsa2048();
  auto [a, pa] = fx.Pair();
  auto [b, pb] = fx.Pair();
  IPtr<iSecretKey> ka, kb;
  // Each side combines its own private key with the other's public element. KDF2 then stretches
  // the common secret to the 32 octets asked for, so equal outputs mean that both sides reached
  // the same Z.
  ASSERT_TRUE(fx.eng->KeyAgreementScheme_DH1(a, pb->GetW(), nullptr, false, haSHA256, kdKDF2, 32, ka, nullptr, nullptr));
  ASSERT_TRUE(fx.eng->KeyAgreementScheme_DH1(b, pa->GetW(), nullptr, false, haSHA256, kdKDF2, 32, kb, nullptr, nullptr));
  EXPECT_EQ(KeyBytes(ka), KeyBytes(kb));
  // kdNone: Z = y^x mod p in 256 octets; the length rules.
  IPtr<iSecretKey> z;
  // Without a derivation function the output is Z itself, and a requested length of 0 means all of
  // it. The expected value is computed straight from the definition with a modular power,
  // independently of the scheme code.
  ASSERT_TRUE(fx.eng->KeyAgreementScheme_DH1(a, pb->GetW(), nullptr, false, haSHA1, kdNone, 0, z, nullptr, nullptr));
  DSI zz = Supports<iDSInteger>(pb->GetW())->ExpModTo(a->GetS(), fx.prm->GetP(), true);
  EXPECT_EQ(KeyBytes(z), Fixed(zz, 256));
  // Cleared so that the comparison after the next call cannot pass on the value left by the
  // previous one.
  z = nullptr;
  // A requested length of 31 does not match the 256 octets of Z, so the answer is False, yet the
  // full Z is still delivered. With kdNone a filled output is therefore no sign of success; the
  // return value has to be tested.
  EXPECT_FALSE(fx.eng->KeyAgreementScheme_DH1(a, pb->GetW(), nullptr, false, haSHA1, kdNone, 31, z, nullptr, nullptr));
  EXPECT_EQ(KeyBytes(z), Fixed(zz, 256));
  // Refused peers: 0, 1, p - 1, p, the generator, a non-member (a quadratic non-residue
  // of the field is outside the order-q subgroup).
  const DSI p = fx.prm->GetP();
  // A value y lies in the order-q subgroup exactly when y^q mod p is 1. The search starts at 2 and
  // counts up in place while the candidate still passes that test, so it stops at the first value
  // outside the subgroup.
  DSI nonMember = Hex("2");
  while (nonMember->ExpModTo(fx.prm->GetQ(), p, true)->IsOne()) nonMember->AddInt32Into(1);
  struct tCase {
    const char* fWhat;
    DSI fY;
    bool fCofactorToo;  // refused with the cofactor form as well
  };
  // The entries fail for different reasons: 0, p and p + 2 are outside the range of reduced
  // nonzero elements, 1 is the identity, p - 1 has order 2, and the generator is refused although
  // it belongs to the subgroup. Only the non-member is exempt from the cofactor check in the loop,
  // since its refusal there depends on the validation switch used below.
  const tCase kCases[] = {{"0", Hex("0"), true},        {"1", Hex("1"), true},
                          {"p - 1", p->AddInt32To(-1, true), true}, {"p", p, true},
                          {"p + 2", p->AddInt32To(2, true), true},  {"generator", Supports<iDSInteger>(fx.prm->GetGenerator()), true},
                          {"non-member", nonMember, false}};
  for (const auto& c : kCases) {
    // Declared inside the loop so that every case starts with a nil output; the check that follows
    // then shows that a refused peer leaves it nil.
    IPtr<iSecretKey> k;
    EXPECT_FALSE(fx.eng->KeyAgreementScheme_DH1(a, GE(c.fY.get()), nullptr, false, haSHA1, kdNone, 0, k, nullptr, nullptr))
        << c.fWhat;
    EXPECT_FALSE(k) << c.fWhat;
    if (c.fCofactorToo) {
      EXPECT_FALSE(fx.eng->KeyAgreementScheme_DH1(a, GE(c.fY.get()), nullptr, true, haSHA1, kdNone, 0, k, nullptr, nullptr))
          << c.fWhat;
    }
  }
  // With sub-group validation on, the cofactor form tests membership too.
  IPtr<iSecretKey> k;
  // The switch is a static setting, not one of this engine, so it would carry over into later
  // tests. The check between the two calls is an EXPECT, which does not return on failure, so the
  // setting is still switched off.
  tDSIDLArith::EnableSubGroupValidation();
  EXPECT_FALSE(fx.eng->KeyAgreementScheme_DH1(a, GE(nonMember.get()), nullptr, true, haSHA1, kdNone, 0, k, nullptr, nullptr));
  tDSIDLArith::DisableSubGroupValidation();
  // A nil peer is False, not a crash.
  EXPECT_FALSE(fx.eng->KeyAgreementScheme_DH1(a, nullptr, nullptr, false, haSHA1, kdNone, 0, k, nullptr, nullptr));
}

TEST(DLEngine, DH2AndMQVAgree) {
  tFixture& fx = *Dsa2048();
  auto [sa, psa] = fx.Pair();
  auto [ea, pea] = fx.Pair();
  auto [sb, psb] = fx.Pair();
  auto [eb, peb] = fx.Pair();
  IPtr<iSecretKey> ka, kb;
  // Each party passes its static key first and its ephemeral key second, then the peer's elements
  // in the same order. Swapping static and ephemeral on one side only would give the two sides
  // different secrets.
  ASSERT_TRUE(fx.eng->KeyAgreementScheme_DH2(sa, ea, psb->GetW(), peb->GetW(), nullptr, false, false, haSHA256, kdNone,
                                             0, ka, nullptr, nullptr));
  ASSERT_TRUE(fx.eng->KeyAgreementScheme_DH2(sb, eb, psa->GetW(), pea->GetW(), nullptr, false, false, haSHA256, kdNone,
                                             0, kb, nullptr, nullptr));
  // DH2 joins two shared secrets, one from the static and one from the ephemeral keys, each as
  // long as the 2048-bit p: 2 * 256 = 512 octets.
  EXPECT_EQ(ka->GetKeyLen(), 512);
  EXPECT_EQ(KeyBytes(ka), KeyBytes(kb));
  for (bool cof : {false, true}) {
    IPtr<iSecretKey> ma, mb;
    // MQV takes the caller's own ephemeral element next to its private value, because the exponent
    // is formed from both. The element must belong to that private value, or the two sides will
    // not agree.
    ASSERT_TRUE(fx.eng->KeyAgreementScheme_MQV(sa, ea->GetS(), pea->GetW(), psb->GetW(), peb->GetW(), nullptr, cof,
                                               haSHA256, kdKDF2, 48, ma, nullptr, nullptr));
    ASSERT_TRUE(fx.eng->KeyAgreementScheme_MQV(sb, eb->GetS(), peb->GetW(), psa->GetW(), pea->GetW(), nullptr, cof,
                                               haSHA256, kdKDF2, 48, mb, nullptr, nullptr));
    EXPECT_EQ(KeyBytes(ma), KeyBytes(mb)) << cof;
  }
  // The static half of DH2 and MQV gets DH1's rule: a non-member static element is refused.
  DSI nonMember = Hex("2");
  while (nonMember->ExpModTo(fx.prm->GetQ(), fx.prm->GetP(), true)->IsOne()) nonMember->AddInt32Into(1);
  IPtr<iSecretKey> k;
  // Only the static element is bad here and the ephemeral one is valid, so the refusal can come
  // from nothing but the check of the static half.
  EXPECT_FALSE(fx.eng->KeyAgreementScheme_DH2(sa, ea, GE(nonMember.get()), peb->GetW(), nullptr, false, false, haSHA1,
                                              kdNone, 0, k, nullptr, nullptr));
  EXPECT_FALSE(fx.eng->KeyAgreementScheme_MQV(sa, ea->GetS(), pea->GetW(), GE(nonMember.get()), peb->GetW(), nullptr,
                                              false, haSHA1, kdNone, 0, k, nullptr, nullptr));
  // The reverse case: the static element is valid and the ephemeral one is the identity, which
  // must be refused on its own account.
  EXPECT_FALSE(fx.eng->KeyAgreementScheme_MQV(sa, ea->GetS(), pea->GetW(), psb->GetW(), GE(Hex("1").get()), nullptr,
                                              false, haSHA1, kdNone, 0, k, nullptr, nullptr));
  // Key confirmation tags come out of the same Z on both sides.
  IPtr<tX9_42MacTagParams> ta = tX9_42MacTagParams::Create(), tb = tX9_42MacTagParams::Create();
  V algId = HexToVector("300b0609608648016503040105");
  // The list copies the smart pointers, not the objects, so the setters act on the same parameters
  // that ta and tb hold.
  for (auto& t : {ta, tb}) {
    t->SetAlgorithmID(tSecretKey::CreateBytes(T(algId)));
    t->SetMacTagLen(20);
    // YA and YB name the parties, not "own" and "peer": both sides set A's element as YA and B's
    // as YB. Exchanging them on one side would feed different data to the tag and the comparison
    // below would fail.
    t->SetYA(psa->GetW());
    t->SetYB(psb->GetW());
  }
  // A hands over its parameters in the first of the two slots and B in the second, with nil in the
  // other. The agreement writes the tag back into the object it was given, where it is read
  // afterwards.
  ASSERT_TRUE(fx.eng->KeyAgreementScheme_DH1(sa, psb->GetW(), nullptr, false, haSHA1, kdKDF1, 16, k,
                                             IPtr<iX9_42MacTagParams>(ta.get()), nullptr));
  ASSERT_TRUE(fx.eng->KeyAgreementScheme_DH1(sb, psa->GetW(), nullptr, false, haSHA1, kdKDF1, 16, k, nullptr,
                                             IPtr<iX9_42MacTagParams>(tb.get())));
  EXPECT_EQ(KeyBytes(ta->GetMacTag()), KeyBytes(tb->GetMacTag()));
}

TEST(DLEngine, MQVToolkitExampleThroughTheEngine) {
  // MQV2(160) of the SP 800-56A finite-field examples: Z only.
  tFixture fx(
      "B10B8F96A080E01DDE92DE5EAE5D54EC52C99FBCFB06A3C69A6A9DCA52D23B616073E28675A23D189838EF1E2EE652C013ECB4AEA906112324975C3CD49B83BFACCBDD7D90C4BD7098488E9C219A73724EFFD6FAE5644738FAA31A4FF55BCCC0A151AF5F0DC8B4BD45BF37DF365C1A65E68CFDA76D4DA708DF1FB2BC2E4A4371",
      "F518AA8781A8DF278ABA4E7D64B7CB9D49462353",
      "A4D1CBD5C3FD34126765A442EFB99905F8104DD258AC507FD6406CFF14266D31266FEA1E5C41564B777E690F5504F213160217B4B01B886A5E91547F9E2749F4D7FBD7D3B9A92EE1909D0D2263F80A76A6A24C087A091F531DBF0A0169B6A28AD662A4D18E73AFA32D779D5918D08BC8858F4DCEF97C2A24855E6EEB22B3B2E5");
  // Values of the example's MQV2(160) case, read from the toolkit file.
  std::ifstream in(VectorPath("cavp/toolkit-examples/KS_FFC_All.txt"));
  std::vector<std::string> lines;
  for (std::string s; std::getline(in, s);) lines.push_back(s);
  // Finds a named value of the case by scanning for its label after the case heading. The flag
  // stays set once the heading is seen, so the first matching label after it wins; the earlier
  // cases of the file, which may use the same names, are passed over.
  auto value = [&](const std::string& aName) {
    bool inCase = false;
    for (size_t i = 0; i < lines.size(); ++i) {
      if (lines[i].rfind("MQV2(160)", 0) == 0) inCase = true;
      if (inCase && lines[i] == aName + " is") {
        std::string hex;
        for (size_t j = i + 1; j < lines.size(); ++j) {
          const std::string& l = lines[j];
          // Ruler lines of dashes between the label and the digits are skipped, not taken as the
          // end of the value.
          if (!l.empty() && l[0] == '-') continue;
          // The digits run over several lines, so the value ends at a blank line, at the next
          // label or at a line that does not start with a hex digit.
          if (l.empty() || l.find(" is") != std::string::npos || !std::isxdigit(static_cast<unsigned char>(l[0]))) break;
          for (char c : l)
            if (c != ' ' && c != '\r') hex += c;
        }
        return hex;
      }
    }
    return std::string();
  };
  // The example is run from party U's side: its static private key, its ephemeral pair, and the
  // two public elements of V. The ephemeral private value is passed in explicitly, so no random
  // value has to be replayed.
  IPtr<iDLPrivateKey> su = fx.Priv(Hex(value("xU")));
  IPtr<iSecretKey> z;
  ASSERT_TRUE(fx.eng->KeyAgreementScheme_MQV(su, Hex(value("rU")), GE(Hex(value("tU")).get()), GE(Hex(value("yV")).get()),
                                             GE(Hex(value("tV")).get()), nullptr, false, haSHA1, kdNone, 0, z, nullptr,
                                             nullptr));
  // The expected text goes through octets and back, so upper or lower case in the file makes no
  // difference.
  EXPECT_EQ(VectorToHex(KeyBytes(z)), VectorToHex(HexToVector(value("Z"))));
}

// DLIES: both forms round-trip; an independent decryption from DH, KDF2, xor or AES-CBC
// and HMAC; the refusals.
TEST(DLEngine, IntegratedEncryption) {
  tFixture& fx = *Dsa2048();
  auto [priv, pub] = fx.Pair();
  // 17 octets is one more than an AES block. The xor form keeps that length, while CBC has to pad
  // to 32, so the two forms give visibly different ciphertext lengths.
  const V msg = {'a', 't', 't', 'a', 'c', 'k', ' ', 'a', 't', ' ', 'd', 'a', 'w', 'n', '!', '!', '?'};
  const V p1 = {1, 2, 3}, p2 = {9, 9};
  tCipherClass cbc = FindCipherClass(caRijndael, cmCBC);
  ASSERT_NE(cbc, nullptr);
  for (int form = 0; form < 2; ++form) {
    SCOPED_TRACE(form ? "AES-CBC" : "xor");
    GE v;
    TBytes c, mac;
    if (form)
      fx.eng->IntegratedEncryption(pub, T(msg), 0, 17, T(p1), 0, 3, T(p2), 0, 2, haSHA256, cbc, 16, v, c, mac);
    else
      fx.eng->IntegratedEncryption(pub, T(msg), 0, 17, T(p1), 0, 3, T(p2), 0, 2, haSHA256, v, c, mac);
    EXPECT_EQ(c.Length(), form ? 32 : 17);
    EXPECT_EQ(mac.Length(), 32);
    // Independent: Z = V^x, K = KDF2-SHA256(Z || C || P1), tag = HMAC(K[m..m+64), C || P2).
    V z = Fixed(Supports<iDSInteger>(v)->ExpModTo(priv->GetS(), fx.prm->GetP(), true), 256);
    // The derived key starts with the encryption part: a keystream as long as the message for xor,
    // or a 16-octet AES key. The 64-octet MAC key follows directly.
    const size_t encLen = form ? 16 : 17;
    V k;
    // KDF2 counts from 1 and hashes the counter as four octets, high octet first, between Z and
    // P1. The xor form needs 17 + 64 = 81 octets and the cipher form 80, so either way three
    // SHA-256 blocks, 96 octets, are produced and the surplus is ignored.
    for (uint32_t ctr = 1; k.size() < encLen + 64; ++ctr) {
      V in = z;
      in.insert(in.end(), {static_cast<uint8_t>(ctr >> 24), static_cast<uint8_t>(ctr >> 16), static_cast<uint8_t>(ctr >> 8),
                           static_cast<uint8_t>(ctr)});
      in.insert(in.end(), p1.begin(), p1.end());
      uint8_t d[32];
      unsigned int dl = 0;
      EVP_Digest(in.data(), in.size(), d, &dl, EVP_sha256(), nullptr);
      k.insert(k.end(), d, d + 32);
    }
    V macIn = Bytes(c);
    macIn.insert(macIn.end(), p2.begin(), p2.end());
    uint8_t tag[32];
    unsigned int tl = 0;
    // The tag covers the ciphertext and then P2, and its key begins after the encryption part. An
    // offset of 0 would use the keystream or AES key for the MAC as well.
    HMAC(EVP_sha256(), k.data() + encLen, 64, macIn.data(), macIn.size(), tag, &tl);
    EXPECT_EQ(VectorToHex(Bytes(mac)), VectorToHex(V(tag, tag + 32)));
    V plain(c.size());
    if (form) {
      EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
      uint8_t iv[16] = {};
      int l1 = 0, l2 = 0;
      EVP_DecryptInit_ex(ctx, EVP_aes_128_cbc(), nullptr, k.data(), iv);
      // With padding handling off, OpenSSL leaves the pad octets in the output, where the test can
      // inspect them. It is possible because the ciphertext is whole blocks: 17 octets of text
      // plus 15 of padding make 32.
      EVP_CIPHER_CTX_set_padding(ctx, 0);
      EVP_DecryptUpdate(ctx, plain.data(), &l1, c.data(), c.Length());
      EVP_DecryptFinal_ex(ctx, plain.data() + l1, &l2);
      EVP_CIPHER_CTX_free(ctx);
      EXPECT_EQ(plain[31], 15);  // 15 octets of value 15
    } else {
      for (size_t i = 0; i < 17; ++i) plain[i] = c[i] ^ k[i];
    }
    EXPECT_EQ(V(plain.begin(), plain.begin() + 17), msg);
    // Ours decrypts; a wrong tag, a short tag, a wrong P2, an element outside the group
    // or the identity answer False and leave the output untouched.
    auto dec = [&](const GE& ev, const TBytes& ct, const TBytes& m, Integer mlen, const V& pp2, TBytes& out, Integer& n) {
      // n carries two meanings: on entry the room in the output array, on a successful return the
      // length of the plaintext. It is set again for each call because the previous one may have
      // changed it.
      n = out.Length();
      if (form)
        return fx.eng->IntegratedDecryption(priv, ev, ct, 0, ct.Length(), m, 0, mlen, T(p1), 0, 3, T(pp2), 0,
                                            static_cast<Integer>(pp2.size()), haSHA256, cbc, 16, out, 0, n);
      return fx.eng->IntegratedDecryption(priv, ev, ct, 0, ct.Length(), m, 0, mlen, T(p1), 0, 3, T(pp2), 0,
                                          static_cast<Integer>(pp2.size()), haSHA256, out, 0, n);
    };
    // The output needs room for the ciphertext, not just for the plaintext: the cipher form wants
    // 32 octets here although only 17 come out.
    TBytes out(40);
    Integer n = 0;
    ASSERT_TRUE(dec(v, c, mac, 32, p2, out, n));
    EXPECT_EQ(n, 17);
    EXPECT_EQ(V(out.begin(), out.begin() + 17), msg);
    // A truncated tag of 8 octets or more is compared on its length.
    EXPECT_TRUE(dec(v, c, mac, 8, p2, out, n));
    // The refusals share a buffer that no successful decryption has written to, so one comparison
    // after them proves that none released any plaintext.
    TBytes fresh(40);
    EXPECT_FALSE(dec(v, c, mac, 7, p2, fresh, n));
    EXPECT_FALSE(dec(v, c, mac, 0, p2, fresh, n));
    // A copy is altered so that mac stays valid for the refusals that follow, each of which must
    // fail through its own wrong input.
    TBytes badMac = mac.Clone();
    badMac[31] ^= 1;
    EXPECT_FALSE(dec(v, c, badMac, 32, p2, fresh, n));
    EXPECT_FALSE(dec(v, c, mac, 32, {9}, fresh, n));
    DSI nonMember = Hex("2");
    while (nonMember->ExpModTo(fx.prm->GetQ(), fx.prm->GetP(), true)->IsOne()) nonMember->AddInt32Into(1);
    EXPECT_FALSE(dec(GE(nonMember.get()), c, mac, 32, p2, fresh, n));
    EXPECT_FALSE(dec(GE(Hex("1").get()), c, mac, 32, p2, fresh, n));
    EXPECT_FALSE(dec(nullptr, c, mac, 32, p2, fresh, n));
    EXPECT_EQ(Bytes(fresh), V(40, 0));
    // Room below the ciphertext is an assertion failure.
    TBytes tiny(4);
    // Every other input is valid, so the exception is due to the four octets of room alone. This
    // is a caller's error and raises, unlike a bad ciphertext, which answers False.
    EXPECT_THROW(dec(v, c, mac, 32, p2, tiny, n), EAssertionFailed);
  }
  // Empty messages: xor gives an empty ciphertext and a tag; the cipher form one block.
  GE v;
  TBytes c, mac;
  fx.eng->IntegratedEncryption(pub, TBytes(), 0, 0, TBytes(), 0, 0, T(p2), 0, 2, haSHA512, v, c, mac);
  EXPECT_EQ(c.Length(), 0);
  EXPECT_EQ(mac.Length(), 64);
  // The message is empty, but the array has one octet and n says so; after success n must have
  // dropped to 0.
  TBytes out(1);
  Integer n = 1;
  EXPECT_TRUE(fx.eng->IntegratedDecryption(priv, v, c, 0, 0, mac, 0, 64, TBytes(), 0, 0, T(p2), 0, 2, haSHA512, out, 0, n));
  EXPECT_EQ(n, 0);
  // The message fills its block exactly and padding is still added, as a whole block: 16 + 16 = 32
  // octets. The cipher key is 32 octets here, so this also covers a second key size.
  fx.eng->IntegratedEncryption(pub, T(V(16, 7)), 0, 16, TBytes(), 0, 0, TBytes(), 0, 0, haSHA1, cbc, 32, v, c, mac);
  EXPECT_EQ(c.Length(), 32);
  // A hash that the derivation function does not support raises an error that names KDF2, so
  // encryption fails loudly instead of returning an empty result.
  EXPECT_EQ(RaisedMessage([&] {
              fx.eng->IntegratedEncryption(pub, T(msg), 0, 3, TBytes(), 0, 0, TBytes(), 0, 0, haSHA224, v, c, mac);
            }),
            "KDF2: Unsupported hash algorithm");
}
