// The registered RSA provider with keys generated here, against real peers: keys pass
// `openssl rsa -check`; PKCS #1 v1.5 (SHA-1..512), PSS with explicit salt lengths and
// another MGF hash, OAEP with a label and PKCS #1 v1.5 encryption both ways with Python
// cryptography over several hundred messages (so that short values occur), and with the
// openssl command line, X9.31 through EMSA2/RSA2 and the TLS block included. Negative
// tables answer False, never raise. The seed is printed.
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "LibcryptoHashes.h"
#include "TestSupport.h"
#include "Veldrin.DSI.Arith.h"
#include "Veldrin.DSI.IFC.Internal.h"

using namespace vq;

namespace {

using V = std::vector<uint8_t>;

// An empty vector becomes a default TBytes, because data() of an empty vector may be null and is
// not handed on with a length of zero.
TBytes B(const V& v) { return v.empty() ? TBytes() : TBytes(v.data(), v.size()); }
V Vec(const TBytes& b) { return V(b.begin(), b.end()); }
// The dash stands for an empty value. Job and answer lines are split at spaces, so an empty
// message written as nothing would shift the fields after it. Unhex turns the dash back into an
// empty vector.
std::string Hex(const V& v) { return v.empty() ? "-" : vqtest::VectorToHex(v); }
V Unhex(const std::string& s) { return s == "-" ? V() : vqtest::HexToVector(s); }
std::string HexOf(const DSI& a) {
  IPtr<iDSIntegerConv> c;
  a->AsIntegerConv(c);
  return std::string(c->ToBase16());
}

// Callers fetch the provider anew for each call, yet settings made through one call, such as
// SetUseTrailerField, are in force at the next. A test that changes them has to put them back.
IPtr<tDSIIF> P() { return ModuleDSIIFObject(); }

// Returns the wait status from pclose, not the plain exit code: a command that exits with 1 gives
// 256 on Linux. Callers therefore compare with 0 only. A failed popen gives -1 and leaves aOut
// untouched. The redirection is appended at the end, so in a compound command it would cover the
// last part only.
int Shell(const std::string& aCmd, std::string* aOut = nullptr) {
  FILE* f = popen((aCmd + " 2>&1").c_str(), "r");
  if (!f) return -1;
  std::string text;
  char buf[4096];
  while (size_t r = fread(buf, 1, sizeof buf, f)) text.append(buf, r);
  // The pipe is read to its end before pclose waits, otherwise a child with much output could
  // block on a full pipe and never exit.
  const int rc = pclose(f);
  if (aOut) *aOut = text;
  return rc;
}

// The stream is a temporary, so it is flushed and closed at the end of the statement. The command
// run next sees the whole file. An existing file of that name is truncated, which lets the tests
// reuse short names such as m and s.
void WriteFile(const std::string& aPath, const V& aData) {
  std::ofstream(aPath, std::ios::binary).write(reinterpret_cast<const char*>(aData.data()), std::streamsize(aData.size()));
}
// A file that cannot be opened gives an empty vector, not an error, so callers check the status of
// the command that writes it. Stream buffer iterators keep white space octets, which formatted
// reading would skip.
V ReadFile(const std::string& aPath) {
  std::ifstream in(aPath, std::ios::binary);
  return V(std::istreambuf_iterator<char>(in), {});
}

// The default covers haSHA512 and every value not listed: haMD5 would also come out as sha512.
// Pass only the five SHA algorithms used here.
const char* HashName(tHashAlgorithm h) {
  switch (h) {
    case haSHA1: return "sha1";
    case haSHA224: return "sha224";
    case haSHA256: return "sha256";
    case haSHA384: return "sha384";
    default: return "sha512";
  }
}

// A key pair made here, with its PEM files for the peers.
struct tPair {
  IPtr<iIFPrivateKey> priv;
  IPtr<iIFPublicKey> pub;
  std::string dir;
};

// Puts the key on one line of hex fields in the order N, E, D, P, Q, D1, D2, C and lets the
// interop script turn it into PEM files in aDir, which the tests read as priv.pem and pub.pem. The
// order is a contract with the script. GetE must be present for each representation, since it is
// written without a check.
std::string WritePem(const IPtr<iIFPrivateKey>& aPriv, const std::string& aDir) {
  std::ofstream(aDir + "/key.txt") << HexOf(aPriv->GetN()) << ' ' << HexOf(aPriv->GetE()) << ' '
                                   << HexOf(aPriv->GetD()) << ' ' << HexOf(aPriv->GetP()) << ' '
                                   << HexOf(aPriv->GetQ()) << ' ' << HexOf(aPriv->GetD1()) << ' '
                                   << HexOf(aPriv->GetD2()) << ' ' << HexOf(aPriv->GetC()) << '\n';
  std::string out;
  Shell(std::string("python3 ") + VQ_RSA_INTEROP + " pem " + aDir + "/key.txt " + aDir, &out);
  return out;
}

// One key and one directory serve the whole suite, since generating 2048 bits for each test would
// be slow. The price is shared state: attributes set on sPair stay set for later tests, and
// working files in its directory are overwritten. Tests that need another scheme, representation
// or component work on a copy of the key.
class RsaProvider : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    sSeed = vqtest::TestSeed();
    std::printf("seed %llu\n", static_cast<unsigned long long>(sSeed));
    // mkdtemp writes the final name over the X characters, so the template has to be a writable
    // array and not a string literal.
    char tmpl[] = "/tmp/vq-rsa-XXXXXX";
    sPair.dir = mkdtemp(tmpl);
    // 2048 bits fix the modulus length at 256 octets, the number that the size checks in the tests
    // below rely on.
    P()->RSAKeys(2048, 1, {}, sPair.priv, sPair.pub, nullptr);
    WritePem(sPair.priv, sPair.dir);
  }
  static void TearDownTestSuite() {
    // The directory name lives in sPair, so the removal has to come before the reset.
    Shell("rm -rf " + sPair.dir);
    // Drops the key references now and not during static destruction, when objects they depend on
    // may already be gone.
    sPair = tPair{};
  }
  static uint64_t sSeed;
  static tPair sPair;
};
uint64_t RsaProvider::sSeed = 0;
tPair RsaProvider::sPair;

// Messages of every short length and some long ones.
std::vector<V> Messages(uint64_t aSeed, size_t aCount) {
  // The same seed and count give the same messages, so a failed run can be repeated from the
  // printed seed.
  std::mt19937_64 rng(aSeed);
  std::vector<V> out;
  for (size_t i = 0; i < aCount; ++i) {
    // Index i below 64 gives length i, so the empty message comes first and each length from 0 to
    // 63 occurs once. Later messages have 0 to 599 octets. A caller asking for 12 messages gets
    // lengths 0 to 11 only.
    V m(i < 64 ? i : rng() % 600);
    for (auto& b : m) b = uint8_t(rng());
    out.push_back(m);
  }
  return out;
}

}  // namespace

// ---------------------------------------------------------------------------------------
// Key generation

TEST_F(RsaProvider, GeneratedKeysPassOpensslCheck) {
  struct tCase {
    Cardinal bits;
    uint8_t repr;
    tIFKeyGenerationKind kind;
  };
  const tCase cases[] = {{1024, 0, {}},
                         {1024, 1, {}},
                         {1536, 2, {}},
                         {2048, 1, {ifkgNIST}},
                         {2048, 2, {ifkgNIST, ifkgSignatureKey}},
                         {2048, 1, {ifkgNIST, ifkgProvable}}};
  for (const auto& c : cases) {
    IPtr<iIFPrivateKey> priv;
    IPtr<iIFPublicKey> pub;
    // Both references go in empty, so the provider creates the objects and picks the public
    // exponent itself. The checks on GetE below pin that choice to 65537.
    P()->RSAKeys(c.bits, c.repr, c.kind, priv, pub, nullptr);
    SCOPED_TRACE(testing::Message() << c.bits << " repr " << int(c.repr));
    // MSB counts from one, so equality means that the product of the primes has exactly the
    // requested length, with its top bit set.
    EXPECT_EQ(priv->GetN()->MSB(), c.bits);
    EXPECT_EQ(pub->GetN()->CmpOffset(priv->GetN(), 0), 0);
    EXPECT_EQ(priv->GetReprType(), c.repr);
    EXPECT_EQ(pub->GetE()->GetData(0), 65537u);
    ASSERT_TRUE(priv->GetE());  // kept for every representation
    EXPECT_EQ(priv->GetE()->GetData(0), 65537u);
    // The order P above Q is part of what generation promises here, for all three representations.
    EXPECT_GT(priv->GetP()->CmpOffset(priv->GetQ(), 0), 0);
    EXPECT_TRUE(priv->Validate(pub));
    if (c.repr == 1) {
      auto* k = dynamic_cast<tIFPrivateKey*>(priv.get());
      ASSERT_TRUE(k);
    }
    // Each generated key gets a directory of its own, so the PEM files of the shared pair are not
    // overwritten.
    char tmpl[] = "/tmp/vq-rsa-XXXXXX";
    const std::string dir = mkdtemp(tmpl);
    WritePem(priv, dir);
    std::string out;
    EXPECT_EQ(Shell("openssl rsa -check -noout -in " + dir + "/priv.pem", &out), 0) << out;
    // Both the exit status and the text are checked. Shell joins the two output streams, so it
    // does not matter on which one openssl prints the verdict.
    EXPECT_NE(out.find("RSA key ok"), std::string::npos) << out;
    // The key signs and decrypts.
    TBytes s, c2, m;
    P()->SSASignatureGeneration(priv, B({1, 2, 3}), haSHA256, haSHA256, 0, seEMSA3, s);
    EXPECT_TRUE(P()->SSASignatureVerification(pub, B({1, 2, 3}), s, haSHA256, haSHA256, 0, seEMSA3));
    P()->Encryption(pub, B({9, 9}), 0, 2, haSHA1, eeEME1, c2);
    EXPECT_TRUE(P()->Decryption(priv, c2, 0, c2.Length(), haSHA1, eeEME1, m));
    Shell("rm -rf " + dir);
  }
}

TEST_F(RsaProvider, KeyGenerationRefusesWhatCannotWork) {
  // A public key that holds only E is how a caller asks for a certain exponent: generation reads E
  // from it and fills in the rest.
  auto withE = [](Integer e) {
    IPtr<iIFPublicKey> pub = P()->NewPublicKey();
    pub->SetE(IntToDSInt(GetDSIPool(), e, false));
    return pub;
  };
  // The values cover both halves of the rule: 1 is odd but too small, 2, 4, 65536 and 0 are even,
  // and -3 is odd but negative.
  for (Integer e : {1, 2, 4, 65536, 0, -3}) {
    IPtr<iIFPrivateKey> priv;
    IPtr<iIFPublicKey> pub = withE(e);
    EXPECT_EQ(vqtest::RaisedMessage([&] { P()->RSAKeys(1024, 1, {}, priv, pub, nullptr); }),
              "Public exponent must be odd and at least 3")
        << e;
  }
  IPtr<iIFPrivateKey> priv;
  IPtr<iIFPublicKey> pub;
  EXPECT_EQ(vqtest::RaisedMessage([&] { P()->RSAKeys(1025, 1, {}, priv, pub, nullptr); }), "Key size must be even");
  // Provable primes are available only together with ifkgNIST. The pair of both flags succeeds in
  // the test above, while the flag alone raises.
  EXPECT_EQ(vqtest::RaisedMessage([&] { P()->RSAKeys(1024, 1, {ifkgProvable}, priv, pub, nullptr); }),
            "ifkgProvable: Not implemented");
  EXPECT_EQ(vqtest::RaisedMessage([&] { P()->RSAKeys(1024, 1, {ifkgNIST, ifkgStrongPrime}, priv, pub, nullptr); }),
            "ifkgStrongPrime: Not implemented");
  EXPECT_EQ(vqtest::RaisedMessage([&] { P()->RWKeys(1024, 1, false, priv, pub); }), "Not implemented");
  // e = 3 works; a stopped generation leaves the pair incomplete without raising.
  pub = withE(3);
  // Clears the reference left from the refused calls, so that generation starts with no private
  // key object.
  priv = nullptr;
  P()->RSAKeys(1024, 2, {}, priv, pub, nullptr);
  EXPECT_TRUE(priv->Validate(pub));
  IPtr<iIFPrivateKey> stopped;
  IPtr<iIFPublicKey> stoppedPub;
  // The callback answers true at its first call, which asks generation to stop. The private key
  // object still exists afterwards, which is why it can be asked for P, but the prime is unset.
  P()->RSAKeys(1024, 1, {}, stopped, stoppedPub, [] { return true; });
  EXPECT_FALSE(stopped->GetP());
}

TEST_F(RsaProvider, KeyFacetsSignWithTheirAttributes) {
  // Supports returns another interface of the same object, so the setters below change the shared
  // pair itself and not a copy.
  auto priv = Supports<iSignPrivateKeyIF>(sPair.priv);
  auto pub = Supports<iSignPublicKeyIF>(sPair.pub);
  ASSERT_TRUE(priv && pub);
  priv->SetSignEncoding(seEMSA4);
  priv->SetSignatureDigestAlg(haSHA256);
  priv->SetSaltLen(32);
  pub->SetSignEncoding(seEMSA4);
  pub->SetSignatureDigestAlg(haSHA256);
  pub->SetSaltLen(32);
  TBytes msg = B({1, 2, 3, 4}), sig;
  const Integer n = priv->SignBuf(msg, 0, 4, sig);
  EXPECT_EQ(n, 256);
  EXPECT_TRUE(pub->VerBuf(msg, 0, 4, sig, 0, n));
  // haDefault: the key's digest algorithm.
  TBytes dig(32), sig2;
  priv->SignDig(dig, 0, 32, sig2, haDefault);
  EXPECT_TRUE(pub->VerDig(dig, 0, 32, sig2, 0, sig2.Length()));
  // Into a caller array: copied only when position + length fit.
  TBytes room(300);
  // The signature takes positions 10 to 265 of the 300 octets, and the stated room of 290 ends
  // exactly at the end of the array.
  EXPECT_EQ(priv->SignBuf(msg, 0, 4, room, 10, 290), 256);
  EXPECT_TRUE(pub->VerBuf(msg, 0, 4, room, 10, 256));
  TBytes small(300);
  // The call still returns 256, the size needed, so the return value alone does not tell whether
  // anything was copied. The count of zero octets shows that nothing was.
  EXPECT_EQ(priv->SignBuf(msg, 0, 4, small, 100, 256), 256);  // 100 + 256 > 300: untouched
  EXPECT_EQ(std::count(small.begin(), small.end(), 0), 300);
  EXPECT_EQ(priv->SignBuf(msg, 0, 4, small, 0, 255), 256);  // room too small
  EXPECT_EQ(std::count(small.begin(), small.end(), 0), 300);
  // Attributes travel with SetAttributes and CreateFromKey.
  IPtr<iIFPrivateKey> other = P()->NewPrivateKeyFrom(sPair.priv);
  auto o = Supports<iSignPrivateKeyIF>(other);
  EXPECT_EQ(o->GetSignEncoding(), seEMSA4);
  // The copy takes over the encoding but not the salt length: the source was set to 32 and the
  // copy reports 0.
  EXPECT_EQ(o->GetSaltLen(), 0u);
  IPtr<iIFPublicKey> copy = P()->NewPublicKeyFrom(sPair.pub);
  // The encryption encoding of a copy follows the signature encoding of its source: EMSA4 leads to
  // EME1 here, and EMSA3 leads to PKCS #1 v1.5 two lines below.
  EXPECT_EQ(Supports<iSignKeyIF>(copy)->GetEncryptEncoding(), eeEME1);
  pub->SetSignEncoding(seEMSA3);
  EXPECT_EQ(Supports<iSignKeyIF>(P()->NewPublicKeyFrom(sPair.pub))->GetEncryptEncoding(), eeEME_PKCS1_v1_5);
  // The private key still has EMSA4 from above and the public key now has EMSA3, so reading EMSA3
  // afterwards proves that the attribute was taken from the public key.
  priv->SetAttributes(IPtr<IInterface>(sPair.pub.get()));
  EXPECT_EQ(priv->GetSignEncoding(), seEMSA3);
  EXPECT_TRUE(priv->Validate(IPtr<IInterface>(sPair.pub.get())));
  // Leaves both shared keys with the same attributes, EMSA2 and SHA-1. The other tests name
  // encoding, hash and salt in each call, so they do not depend on these.
  priv->SetSignEncoding(seEMSA2);
  pub->SetSignEncoding(seEMSA2);
  priv->SetSignatureDigestAlg(haSHA1);
  pub->SetSignatureDigestAlg(haSHA1);
}

// Copies of every representation, made the way a protocol adapter clones (representation
// byte first, then the components, the external key, N and E), sign and decrypt.
TEST_F(RsaProvider, ClonesOfEveryRepresentationSignAndDecrypt) {
  for (uint8_t repr : {0, 1, 2}) {
    IPtr<iIFPrivateKey> src = P()->NewPrivateKeyFrom(sPair.priv);
    // The change is made on a copy, so the shared key keeps representation 1 for the other tests.
    src->SetReprType(repr);
    IPtr<iIFPrivateKey> c = P()->NewPrivateKey();
    c->SetReprType(src->GetReprType());
    // D, like N and E below, comes from the shared key and not from src, so the clone does not
    // depend on what src still reports after its representation was changed.
    c->SetD(sPair.priv->GetD());
    c->SetP(src->GetP());
    c->SetQ(src->GetQ());
    c->SetD1(src->GetD1());
    c->SetD2(src->GetD2());
    c->SetC(src->GetC());
    c->SetScheme(src->GetScheme());
    c->SetExtKey(src->GetExtKey());
    c->SetN(sPair.priv->GetN());
    c->SetE(sPair.priv->GetE());
    EXPECT_EQ(c->GetReprType(), repr);
    TBytes s, ct, m;
    P()->SSASignatureGeneration(c, B({5}), haSHA256, haSHA256, 0, seEMSA3, s);
    EXPECT_TRUE(P()->SSASignatureVerification(sPair.pub, B({5}), s, haSHA256, haSHA256, 0, seEMSA3)) << int(repr);
    P()->Encryption(sPair.pub, B({7, 7}), 0, 2, haSHA256, eeEME1, ct);
    EXPECT_TRUE(P()->Decryption(c, ct, 0, ct.Length(), haSHA256, eeEME1, m)) << int(repr);
    EXPECT_EQ(Vec(m), (V{7, 7}));
  }
}

// ---------------------------------------------------------------------------------------
// Python cryptography, both ways

TEST_F(RsaProvider, PythonCryptographyBothWays) {
  const auto msgs = Messages(sSeed, 320);
  const tHashAlgorithm hashes[] = {haSHA1, haSHA224, haSHA256, haSHA384, haSHA512};
  struct tPss {
    tHashAlgorithm h, mgf;
    Cardinal salt;
  };
  // The first and third rows use an MGF hash that differs from the message hash, which catches an
  // exchange of the two arguments. The first row also has a salt shorter than its digest, 10
  // against 32 octets, so a salt length silently taken from the hash would fail.
  const tPss pss[] = {{haSHA256, haSHA1, 10}, {haSHA1, haSHA1, 20}, {haSHA512, haSHA256, 64}, {haSHA384, haSHA384, 48}};
  const V label = {'l', 'a', 'b', 'e', 'l'};
  std::ofstream jobs(sPair.dir + "/jobs.txt");
  // Four answers cannot be known beforehand, because the peer makes them: for these the list holds
  // the markers sig15, sigpss, oaep and enc15. The reading loop picks the check by the marker.
  std::vector<std::string> expectations;  // what each answer must be: "1", or a hex value
  std::vector<V> ours;                     // our signatures and ciphertexts, to count short values
  // Each round writes eight jobs and eight expectations in step. The reading loop counts on that
  // number and order, so a job added here needs its expectation and a new bound there.
  for (size_t i = 0; i < msgs.size(); ++i) {
    const V& m = msgs[i];
    const tHashAlgorithm h = hashes[i % 5];
    TBytes s;
    P()->SSASignatureGeneration(sPair.priv, B(m), h, h, 0, seEMSA3, s);
    ours.push_back(Vec(s));
    jobs << "verify15 " << HashName(h) << ' ' << Hex(m) << ' ' << Hex(Vec(s)) << '\n';
    expectations.push_back("1");
    jobs << "sign15 " << HashName(h) << ' ' << Hex(m) << '\n';
    expectations.push_back("sig15");
    const tPss& p = pss[i % 4];
    TBytes ps;
    P()->SSASignatureGeneration(sPair.priv, B(m), p.h, p.mgf, p.salt, seEMSA4, ps);
    ours.push_back(Vec(ps));
    jobs << "verifypss " << HashName(p.h) << ' ' << HashName(p.mgf) << ' ' << p.salt << ' ' << Hex(m) << ' '
         << Hex(Vec(ps)) << '\n';
    expectations.push_back("1");
    jobs << "signpss " << HashName(p.h) << ' ' << HashName(p.mgf) << ' ' << p.salt << ' ' << Hex(m) << '\n';
    expectations.push_back("sigpss");
    // OAEP with SHA-256 leaves 256 - 2 * 32 - 2 = 190 octets and PKCS #1 v1.5 leaves 256 - 11 =
    // 245, so a message cut to 126 octets fits both.
    const V pm(m.begin(), m.begin() + std::min<size_t>(m.size(), 126));  // fits OAEP SHA-256 at 2048 bits
    TBytes ct;
    P()->Encryption(sPair.pub, B(pm), 0, Integer(pm.size()), B(label), 0, Integer(label.size()), haSHA256, haSHA1,
                    eeEME1, ct);
    ours.push_back(Vec(ct));
    jobs << "decoaep sha256 sha1 " << Hex(label) << ' ' << Hex(Vec(ct)) << '\n';
    expectations.push_back(Hex(pm));
    jobs << "encoaep sha256 sha1 " << Hex(label) << ' ' << Hex(pm) << '\n';
    expectations.push_back("oaep");
    TBytes c15;
    P()->Encryption(sPair.pub, B(pm), 0, Integer(pm.size()), haSHA1, eeEME_PKCS1_v1_5, c15);
    ours.push_back(Vec(c15));
    jobs << "dec15 " << Hex(Vec(c15)) << '\n';
    expectations.push_back(Hex(pm));
    jobs << "enc15 " << Hex(pm) << '\n';
    expectations.push_back("enc15");
  }
  // Closing writes out the buffered lines. Without it the script could read a truncated job file.
  jobs.close();
  std::string out;
  ASSERT_EQ(Shell(std::string("python3 ") + VQ_RSA_INTEROP + " batch " + sPair.dir + " " + sPair.dir + "/jobs.txt " +
                sPair.dir + "/out.txt", &out), 0)
      << out;
  std::ifstream answers(sPair.dir + "/out.txt");
  std::string a;
  size_t k = 0, theirs = 0;
  for (size_t i = 0; i < msgs.size(); ++i) {
    const V& m = msgs[i];
    const tHashAlgorithm h = hashes[i % 5];
    const tPss& p = pss[i % 4];
    const V pm(m.begin(), m.begin() + std::min<size_t>(m.size(), 126));
    // k runs on over all messages, so answer k belongs to message k / 8. The values h, p and pm
    // are formed again from i exactly as in the writing loop, and have to change together with it.
    for (int j = 0; j < 8; ++j, ++k) {
      ASSERT_TRUE(std::getline(answers, a)) << k;
      const std::string& e = expectations[k];
      if (e == "sig15") {
        EXPECT_TRUE(P()->SSASignatureVerification(sPair.pub, B(m), B(Unhex(a)), h, h, 0, seEMSA3)) << i;
        ++theirs;
      } else if (e == "sigpss") {
        EXPECT_TRUE(P()->SSASignatureVerification(sPair.pub, B(m), B(Unhex(a)), p.h, p.mgf, p.salt, seEMSA4)) << i;
        ++theirs;
      } else if (e == "oaep") {
        TBytes back;
        const V c = Unhex(a);
        EXPECT_TRUE(P()->Decryption(sPair.priv, B(c), 0, Integer(c.size()), B(label), 0, Integer(label.size()),
                                    haSHA256, haSHA1, eeEME1, back))
            << i;
        EXPECT_EQ(Vec(back), pm);
        ++theirs;
      } else if (e == "enc15") {
        TBytes back;
        const V c = Unhex(a);
        EXPECT_TRUE(P()->Decryption(sPair.priv, B(c), 0, Integer(c.size()), haSHA1, eeEME_PKCS1_v1_5, back)) << i;
        EXPECT_EQ(Vec(back), pm);
        ++theirs;
      } else {
        // Reached by the verification verdicts and the decrypted plaintexts. Hex is compared as
        // text, so the script has to write it in the same letter case as VectorToHex and use the
        // dash for an empty plaintext.
        EXPECT_EQ(a, e) << "job " << k << " message " << i;
      }
    }
  }
  // Four of the eight answers come from the peer, so 320 messages give 1280. The count proves that
  // the marker branches were really taken.
  EXPECT_EQ(theirs, 4 * msgs.size());
  // Every value has the modulus length; about 1 in 256 starts with a zero octet.
  size_t shortValues = 0;
  for (const V& v : ours) {
    EXPECT_EQ(v.size(), 256u);
    if (v[0] == 0) ++shortValues;
  }
  std::printf("values with a leading zero octet: %zu of %zu\n", shortValues, ours.size());
}

// ---------------------------------------------------------------------------------------
// The openssl command line, both ways

TEST_F(RsaProvider, OpensslCommandLineBothWays) {
  const std::string d = sPair.dir, key = d + "/priv.pem", pub = d + "/pub.pem";
  // Another seed gives other messages than the Python test. Twelve of them have 0 to 11 octets, so
  // the cut to 100 octets further down does not take effect.
  const auto msgs = Messages(sSeed + 1, 12);
  // Not named again: constructing it and keeping it alive for the whole test is what matters. The
  // same seEMSA_TLS call raises in BadSignaturesAnswerFalse, where no such object exists.
  vqtest::tTestHashes md5;  // MD5 for the TLS block
  std::string out;
  for (size_t i = 0; i < msgs.size(); ++i) {
    const V& m = msgs[i];
    WriteFile(d + "/m", m);
    // PKCS #1 v1.5 with SHA-256 / SHA-512
    const tHashAlgorithm h = i % 2 ? haSHA512 : haSHA256;
    TBytes s;
    P()->SSASignatureGeneration(sPair.priv, B(m), h, h, 0, seEMSA3, s);
    WriteFile(d + "/s", Vec(s));
    EXPECT_EQ(Shell(std::string("openssl dgst -") + HashName(h) + " -verify " + pub + " -signature " + d + "/s " + d + "/m",
                  &out), 0)
        << out;
    // The peer's signature goes into s2, beside our own in s, so a command that wrote nothing
    // cannot pass by leaving our signature to be read back.
    ASSERT_EQ(Shell(std::string("openssl dgst -") + HashName(h) + " -sign " + key + " -out " + d + "/s2 " + d + "/m", &out),
              0)
        << out;
    EXPECT_TRUE(P()->SSASignatureVerification(sPair.pub, B(m), B(ReadFile(d + "/s2")), h, h, 0, seEMSA3));
    // PSS, salt 32, MGF1 with SHA-1 (the salt length always given: OpenSSL's default is the maximum)
    const std::string pssOpts = " -sigopt rsa_padding_mode:pss -sigopt rsa_pss_saltlen:32 -sigopt rsa_mgf1_md:sha1";
    P()->SSASignatureGeneration(sPair.priv, B(m), haSHA256, haSHA1, 32, seEMSA4, s);
    WriteFile(d + "/s", Vec(s));
    EXPECT_EQ(Shell("openssl dgst -sha256" + pssOpts + " -verify " + pub + " -signature " + d + "/s " + d + "/m", &out), 0)
        << out;
    ASSERT_EQ(Shell("openssl dgst -sha256" + pssOpts + " -sign " + key + " -out " + d + "/s2 " + d + "/m", &out), 0);
    EXPECT_TRUE(P()->SSASignatureVerification(sPair.pub, B(m), B(ReadFile(d + "/s2")), haSHA256, haSHA1, 32, seEMSA4));
    // OAEP SHA-256 with a label
    const V pm(m.begin(), m.begin() + std::min<size_t>(m.size(), 100));
    WriteFile(d + "/pm", pm);
    // pkeyutl takes the label in hex. These are the five octets of the word passed as label to
    // Encryption and Decryption below, and both sides have to agree on them.
    const std::string oaep = " -pkeyopt rsa_padding_mode:oaep -pkeyopt rsa_oaep_md:sha256 -pkeyopt rsa_mgf1_md:sha256"
                             " -pkeyopt rsa_oaep_label:6c6162656c";
    TBytes ct;
    P()->Encryption(sPair.pub, B(pm), 0, Integer(pm.size()), B({'l', 'a', 'b', 'e', 'l'}), 0, 5, haSHA256, haSHA256,
                    eeEME1, ct);
    WriteFile(d + "/c", Vec(ct));
    ASSERT_EQ(Shell("openssl pkeyutl -decrypt -inkey " + key + oaep + " -in " + d + "/c -out " + d + "/p", &out), 0)
        << out;
    EXPECT_EQ(ReadFile(d + "/p"), pm);
    ASSERT_EQ(Shell("openssl pkeyutl -encrypt -pubin -inkey " + pub + oaep + " -in " + d + "/pm -out " + d + "/c2", &out),
              0);
    TBytes back;
    const V c2 = ReadFile(d + "/c2");
    EXPECT_TRUE(P()->Decryption(sPair.priv, B(c2), 0, Integer(c2.size()), B({'l', 'a', 'b', 'e', 'l'}), 0, 5,
                                haSHA256, haSHA256, eeEME1, back));
    EXPECT_EQ(Vec(back), pm);
    // PKCS #1 v1.5 encryption
    P()->Encryption(sPair.pub, B(pm), 0, Integer(pm.size()), haSHA1, eeEME_PKCS1_v1_5, ct);
    WriteFile(d + "/c", Vec(ct));
    ASSERT_EQ(Shell("openssl pkeyutl -decrypt -inkey " + key + " -pkeyopt rsa_padding_mode:pkcs1 -in " + d + "/c -out " +
                  d + "/p", &out), 0)
        << out;
    EXPECT_EQ(ReadFile(d + "/p"), pm);
    ASSERT_EQ(Shell("openssl pkeyutl -encrypt -pubin -inkey " + pub + " -pkeyopt rsa_padding_mode:pkcs1 -in " + d +
                  "/pm -out " + d + "/c2", &out), 0);
    const V c3 = ReadFile(d + "/c2");
    EXPECT_TRUE(P()->Decryption(sPair.priv, B(c3), 0, Integer(c3.size()), haSHA1, eeEME_PKCS1_v1_5, back));
    EXPECT_EQ(Vec(back), pm);
    // X9.31 over SHA-1: EMSA2 with the RSA2 primitive. EMSA2 marks the empty message with
    // 0x4B, which X9.31 peers do not know: non-empty messages only.
    OctetString dg = DigestString(haSHA1, OctetString(m.data(), m.size()));
    const V dig(dg.data(), dg.data() + dg.size());
    WriteFile(d + "/dg", dig);
    // The scheme is set on copies, because changing it on the shared pair would make the EMSA3
    // calls of the next round fail their precondition.
    IPtr<iIFPrivateKey> rsa2 = P()->NewPrivateKeyFrom(sPair.priv);
    rsa2->SetScheme(ifRSA2);
    IPtr<iIFPublicKey> rsa2pub = P()->NewPublicKeyFrom(sPair.pub);
    rsa2pub->SetScheme(ifRSA2);
    P()->SSASignatureGeneration(rsa2, B(m), haSHA1, haSHA1, 0, seEMSA2, s);
    WriteFile(d + "/s", Vec(s));
    if (m.empty()) {
      EXPECT_TRUE(P()->SSASignatureVerification(rsa2pub, B(m), s, haSHA1, haSHA1, 0, seEMSA2));
    } else {
      const std::string x931 = " -pkeyopt digest:sha1 -pkeyopt rsa_padding_mode:x931";
      EXPECT_EQ(Shell("openssl pkeyutl -verify -pubin -inkey " + pub + x931 + " -in " + d + "/dg -sigfile " + d + "/s", &out),
                0)
          << out;
      ASSERT_EQ(Shell("openssl pkeyutl -sign -inkey " + key + x931 + " -in " + d + "/dg -out " + d + "/s2", &out), 0) << out;
      EXPECT_TRUE(P()->SSASignatureVerification(rsa2pub, B(m), B(ReadFile(d + "/s2")), haSHA1, haSHA1, 0, seEMSA2));
    }
    // The TLS block: type-1 padding around MD5 || SHA-1, no DigestInfo
    OctetString m5 = DigestString(haMD5, OctetString(m.data(), m.size()));
    // 16 octets of MD5 followed by 20 of SHA-1 make a block of 36. With pkcs1 padding and no
    // digest option, pkeyutl pads these octets as they are.
    V tls(m5.data(), m5.data() + 16);
    tls.insert(tls.end(), dig.begin(), dig.end());
    WriteFile(d + "/tls", tls);
    P()->SSASignatureGeneration(sPair.priv, B(m), haSHA1, haSHA1, 0, seEMSA_TLS, s);
    WriteFile(d + "/s", Vec(s));
    EXPECT_EQ(Shell("openssl pkeyutl -verify -pubin -inkey " + pub + " -pkeyopt rsa_padding_mode:pkcs1 -in " + d +
                  "/tls -sigfile " + d + "/s", &out), 0)
        << out;
    ASSERT_EQ(Shell("openssl pkeyutl -sign -inkey " + key + " -pkeyopt rsa_padding_mode:pkcs1 -in " + d + "/tls -out " +
                  d + "/s2", &out), 0);
    EXPECT_TRUE(P()->SSASignatureVerification(sPair.pub, B(m), B(ReadFile(d + "/s2")), haSHA1, haSHA1, 0, seEMSA_TLS));
  }
}

// ---------------------------------------------------------------------------------------
// Negative tables: False, never an exception

namespace {

// The raw RSA of an octet block, made by the openssl command line (no padding).
V RawEncrypt(const std::string& aDir, const V& aBlock) {
  // With no padding the block has to be as long as the modulus, 256 octets, and its value below N.
  // A first octet of 0 or 1 ensures that, since the top bit of N is set. The result also stays in
  // the file rawc, which the caller hands to openssl again.
  WriteFile(aDir + "/raw", aBlock);
  std::string out;
  EXPECT_EQ(Shell("openssl pkeyutl -encrypt -pubin -inkey " + aDir + "/pub.pem -pkeyopt rsa_padding_mode:none -in " +
                aDir + "/raw -out " + aDir + "/rawc", &out), 0)
      << out;
  return ReadFile(aDir + "/rawc");
}

}  // namespace

TEST_F(RsaProvider, BadCiphertextsAnswerFalseLikeOpenssl) {
  const std::string d = sPair.dir;
  const size_t k = 256;
  std::mt19937_64 rng(sSeed + 2);
  auto block = [&](uint8_t aFirst, uint8_t aSecond, size_t aZeroAt) {
    V b(k);
    // Gives values from 1 to 255, so the only zero octets are those placed on purpose. A random
    // zero would act as a separator and make a bad block valid.
    for (auto& x : b) x = uint8_t(rng() % 255 + 1);
    b[0] = aFirst;
    b[1] = aSecond;
    // Position 0 means no separator at all. Padding starts at index 2, so a zero at index 9 leaves
    // 7 padding octets, one too few, and a zero at index 10 leaves the required 8.
    if (aZeroAt) b[aZeroAt] = 0;
    return b;
  };
  struct tCase {
    const char* what;
    V em;
  };
  const tCase cases[] = {
      {"first octet 0x01", block(0x01, 0x02, 100)},
      {"second octet 0x01", block(0x00, 0x01, 100)},
      {"padding of 7 octets", block(0x00, 0x02, 9)},
      {"no zero separator", block(0x00, 0x02, 0)},
      {"top octet set", block(0x01, 0x02, 50)},
  };
  for (const auto& c : cases) {
    const V ct = RawEncrypt(d, c.em);
    std::string out;
    EXPECT_NE(Shell("openssl pkeyutl -decrypt -inkey " + d + "/priv.pem -pkeyopt rsa_padding_mode:pkcs1 -in " + d +
                  "/rawc -out " + d + "/p", &out), 0)
        << c.what;
    TBytes m;
    EXPECT_FALSE(P()->Decryption(sPair.priv, B(ct), 0, Integer(ct.size()), haSHA1, eeEME_PKCS1_v1_5, m)) << c.what;
    EXPECT_FALSE(P()->Decryption(sPair.priv, B(ct), 0, Integer(ct.size()), haSHA1, eeEME1, m)) << c.what;
  }
  // A valid PKCS #1 block with exactly eight padding octets decrypts on both sides.
  V ok = block(0x00, 0x02, 10);
  const V okc = RawEncrypt(d, ok);
  TBytes m;
  EXPECT_TRUE(P()->Decryption(sPair.priv, B(okc), 0, Integer(okc.size()), haSHA1, eeEME_PKCS1_v1_5, m));
  // 256 octets less the two leading ones, eight of padding and the separator leave 245, the
  // longest message this padding can carry.
  EXPECT_EQ(m.size(), k - 11);

  // OAEP: wrong label, flipped octets anywhere, c >= N, c longer than the modulus.
  const V msg = {1, 2, 3};
  TBytes ct;
  P()->Encryption(sPair.pub, B(msg), 0, 3, B({'a'}), 0, 1, haSHA256, haSHA256, eeEME1, ct);
  EXPECT_FALSE(P()->Decryption(sPair.priv, ct, 0, ct.Length(), B({'b'}), 0, 1, haSHA256, haSHA256, eeEME1, m));
  EXPECT_FALSE(P()->Decryption(sPair.priv, ct, 0, ct.Length(), TBytes(), 0, 0, haSHA256, haSHA256, eeEME1, m));
  // Label and its hash are right here, but MGF1 runs with SHA-1 in place of SHA-256, so the masks
  // come out different and the block does not decode.
  EXPECT_FALSE(P()->Decryption(sPair.priv, ct, 0, ct.Length(), B({'a'}), 0, 1, haSHA256, haSHA1, eeEME1, m));
  // Steps of 17 reach 16 positions from 0 to 255, the first and the last octet included.
  for (size_t i = 0; i < k; i += 17) {
    // Clone gives a separate array. The intact ciphertext is needed again for the padded case
    // below.
    TBytes bad = ct.Clone();
    bad[i] ^= 0x40;
    EXPECT_FALSE(P()->Decryption(sPair.priv, bad, 0, bad.Length(), B({'a'}), 0, 1, haSHA256, haSHA256, eeEME1, m))
        << i;
  }
  IPtr<iDSIntegerConv> conv;
  sPair.pub->GetN()->AsIntegerConv(conv);
  // N itself is the smallest value that has to be refused. The second array is the octet 1
  // followed by N, a value above 2^2048 in 257 octets.
  TBytes nBytes = conv->ToBase256_1(256), nPlus(257);
  std::memcpy(nPlus.data() + 1, nBytes.data(), 256);
  nPlus[0] = 1;
  for (const TBytes* c : {&nBytes, &nPlus}) {
    EXPECT_FALSE(P()->Decryption(sPair.priv, *c, 0, c->Length(), haSHA1, eeEME1, m));
    EXPECT_FALSE(P()->Decryption(sPair.priv, *c, 0, c->Length(), haSHA1, eeEME_PKCS1_v1_5, m));
  }
  // Leading zero octets are accepted.
  TBytes padded(ct.size() + 3);
  std::memcpy(padded.data() + 3, ct.data(), ct.size());
  EXPECT_TRUE(P()->Decryption(sPair.priv, padded, 0, padded.Length(), B({'a'}), 0, 1, haSHA256, haSHA256, eeEME1, m));
  EXPECT_EQ(Vec(m), msg);
  // Into a secret key: nil on failure.
  IPtr<iSecretKey> sk;
  TBytes c15;
  P()->Encryption(sPair.pub, B(msg), 0, 3, haSHA1, eeEME_PKCS1_v1_5, c15);
  EXPECT_TRUE(P()->Decryption(sPair.priv, c15, 0, c15.Length(), haSHA1, eeEME_PKCS1_v1_5, sk));
  ASSERT_TRUE(sk);
  EXPECT_EQ(sk->GetKeyLen(), 3);
  c15[5] ^= 1;
  EXPECT_FALSE(P()->Decryption(sPair.priv, c15, 0, c15.Length(), haSHA1, eeEME_PKCS1_v1_5, sk));
  // sk still held the key from the successful call, so this proves that a failure clears the
  // reference and does not leave the old key in place.
  EXPECT_FALSE(sk);
  EXPECT_FALSE(P()->Decryption(sPair.priv, c15, 0, c15.Length(), haSHA1, eeNotSupported, m));
}

// A faulty CRT component makes the result check fail: signing raises, decryption answers
// False, and nothing derived from the faulty result leaves.
TEST_F(RsaProvider, FaultyPrivateResultsNeverLeave) {
  IPtr<iIFPrivateKey> bad = P()->NewPrivateKeyFrom(sPair.priv);
  // With one CRT exponent off by 2, the result is right modulo one prime and wrong modulo the
  // other. Such a result allows a factor of N to be computed, hence the check before anything is
  // returned. The shared key keeps its own D1, as its successful decryption below shows.
  bad->SetD1(sPair.priv->GetD1()->AddInt32To(2, false));
  TBytes s, ct, m;
  for (bool fixed : {true, false}) {
    // The switch is global, so both settings are tried with the same faulty key, and it is set
    // back to true after the loop for the tests that follow.
    gFixedTime = fixed;
    EXPECT_EQ(vqtest::RaisedMessage([&] { P()->SSASignatureGeneration(bad, B({1}), haSHA256, haSHA256, 0, seEMSA3, s); }),
              "RSA private key operation check failed");
    P()->Encryption(sPair.pub, B({1, 2}), 0, 2, haSHA1, eeEME1, ct);
    EXPECT_FALSE(P()->Decryption(bad, ct, 0, ct.Length(), haSHA1, eeEME1, m));
    EXPECT_TRUE(P()->Decryption(sPair.priv, ct, 0, ct.Length(), haSHA1, eeEME1, m));
  }
  gFixedTime = true;
}

TEST_F(RsaProvider, BadSignaturesAnswerFalse) {
  const V msg = {1, 2, 3};
  struct tScheme {
    tSignEncoding enc;
    tHashAlgorithm h;
    Cardinal salt;
  };
  const tScheme schemes[] = {{seEMSA3, haSHA256, 0}, {seEMSA4, haSHA256, 32}, {seEMSA4, haSHA1, 0}};
  for (const auto& sc : schemes) {
    TBytes s;
    P()->SSASignatureGeneration(sPair.priv, B(msg), sc.h, sc.h, sc.salt, sc.enc, s);
    ASSERT_TRUE(P()->SSASignatureVerification(sPair.pub, B(msg), s, sc.h, sc.h, sc.salt, sc.enc));
    // Steps of 13 change one bit at 20 positions, from octet 0 to octet 247.
    for (size_t i = 0; i < s.size(); i += 13) {
      TBytes bad = s.Clone();
      bad[i] ^= 0x01;
      EXPECT_FALSE(P()->SSASignatureVerification(sPair.pub, B(msg), bad, sc.h, sc.h, sc.salt, sc.enc)) << i;
    }
    EXPECT_FALSE(P()->SSASignatureVerification(sPair.pub, B({1, 2, 4}), s, sc.h, sc.h, sc.salt, sc.enc));
    EXPECT_FALSE(P()->SSASignatureVerification(sPair.pub, B(msg), TBytes(), sc.h, sc.h, sc.salt, sc.enc));
    EXPECT_FALSE(P()->SSASignatureVerification(sPair.pub, B(msg), s, sc.h, sc.h, sc.salt, seNotSupported));
    // leading zeros accepted; a value of N or above refused
    TBytes padded(s.size() + 2);
    std::memcpy(padded.data() + 2, s.data(), s.size());
    EXPECT_TRUE(P()->SSASignatureVerification(sPair.pub, B(msg), padded, sc.h, sc.h, sc.salt, sc.enc));
    IPtr<iDSIntegerConv> conv;
    sPair.pub->GetN()->AsIntegerConv(conv);
    EXPECT_FALSE(P()->SSASignatureVerification(sPair.pub, B(msg), conv->ToBase256_1(256), sc.h, sc.h, sc.salt, sc.enc));
  }
  // Wrong PSS trailer: a signature made with 0x33 0xCC is refused unless allowed.
  P()->SetUseTrailerField({tfCC});
  TBytes cc;
  P()->SSASignatureGeneration(sPair.priv, B(msg), haSHA1, haSHA1, 0, seEMSA4, cc);
  P()->SetUseTrailerField({tfBC});
  EXPECT_FALSE(P()->SSASignatureVerification(sPair.pub, B(msg), cc, haSHA1, haSHA1, 0, seEMSA4));
  P()->SetAllowTrailerField({tfBC, tfCC});
  EXPECT_TRUE(P()->SSASignatureVerification(sPair.pub, B(msg), cc, haSHA1, haSHA1, 0, seEMSA4));
  P()->SetAllowTrailerField({tfBC});
  // Preconditions raise: EMSA3 with an RSA2 key, encryption with a RW key.
  IPtr<iIFPrivateKey> rsa2 = P()->NewPrivateKeyFrom(sPair.priv);
  rsa2->SetScheme(ifRSA2);
  TBytes s;
  // rfind with position 0 is a test for a prefix. Only the start of the message is fixed, the rest
  // is left open.
  EXPECT_EQ(vqtest::RaisedMessage([&] { P()->SSASignatureGeneration(rsa2, B(msg), haSHA1, haSHA1, 0, seEMSA3, s); })
                .rfind("Assertion failure", 0),
            0u);
  // The same RSA2 key is accepted with EMSA4, so the refusal above comes from the pairing with
  // EMSA3 and not from the key.
  EXPECT_EQ(P()->SSASignatureGeneration(rsa2, B(msg), haSHA256, haSHA256, 0, seEMSA4, s), 256);
  IPtr<iIFPublicKey> rw = P()->NewPublicKeyFrom(sPair.pub);
  rw->SetScheme(ifRW);
  EXPECT_EQ(vqtest::RaisedMessage([&] { P()->Encryption(rw, B(msg), 0, 3, haSHA1, eeEME1, s); }).rfind("Not a RSA key", 0),
            0u);
  EXPECT_EQ(vqtest::RaisedMessage([&] { P()->SSASignatureGeneration(sPair.priv, B(msg), haMD2, haSHA1, 0, seEMSA3, s); }),
            "IFSSASignatureGeneration: Unsupported hash algorithm");
  // The call that succeeds in the openssl test raises here: the TLS block needs MD5 as well as
  // SHA-1, and this test creates no tTestHashes object.
  EXPECT_EQ(vqtest::RaisedMessage([&] { P()->SSASignatureGeneration(sPair.priv, B(msg), haSHA1, haSHA1, 0, seEMSA_TLS, s); }),
            "IFSSASignatureGeneration: Unsupported hash algorithm");
  // Windows outside the arrays raise instead of reading past them.
  EXPECT_EQ(vqtest::RaisedMessage([&] {
              // The message has 3 octets and the window starts at 2 with length 5, so it would end
              // at 7. The range is checked first, and the call raises although bad signatures
              // merely answer False.
              P()->SSASignatureVerification(sPair.pub, B(msg), 2, 5, s, 0, s.Length(), haSHA1, haSHA1, 0, seEMSA3);
            }),
            "Range check error");
}
