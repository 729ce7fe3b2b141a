// The schemes over the elliptic-curve provider: ECDSA against the CAVP SigVer and SigGen
// files (one-time keys replayed through the engine's key generation), two-way interop
// with Python cryptography and the openssl command line on every NIST curve, ECDH against
// the CAVP CDH vectors and Python, refused peers (invalid-curve and twist points,
// infinity, another curve's points), Z against openssl pkeyutl -derive (also in its cofactor
// mode), ECIES decrypted independently, and a fork.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <deque>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "CavpReader.h"
#include "TestSupport.h"
#include "Veldrin.DSI.Arith.h"
#include "Veldrin.DSI.ECArith.h"
#include "Veldrin.DSI.ECC.h"
#include "vqDLSchemes.h"

using namespace vq;
using namespace vqtest;

namespace {

using V = std::vector<uint8_t>;

// The three names one curve goes by: fName matches the section names of the CAVP files and the
// curve field of the Python requests, fOID is what OIDToCurve takes, and fOpenssl goes into the
// -name argument of openssl ecparam. P-256, for instance, is prime256v1 there.
struct tCurveName {
  const char* fName;
  const char* fOID;
  const char* fOpenssl;
};
const tCurveName kCurves[] = {{"P-192", "1.2.840.10045.3.1.1", "prime192v1"},
                              {"P-224", "1.3.132.0.33", "secp224r1"},
                              {"P-256", "1.2.840.10045.3.1.7", "prime256v1"},
                              {"P-384", "1.3.132.0.34", "secp384r1"},
                              {"P-521", "1.3.132.0.35", "secp521r1"}};
// Matches the whole name and throws when it is not in the table, so a misspelt or unlisted curve
// cannot slip into a test as a default.
const tCurveName& CurveByName(const std::string& n) {
  for (const auto& c : kCurves)
    if (n == c.fName) return c;
  throw std::runtime_error("curve " + n);
}

DSI Hex(const std::string& h) {
  DSI r;
  GetDSIPool()->FromBase16(h.empty() ? "0" : h, r, false);
  return r;
}
V Bytes(const TBytes& b) { return V(b.begin(), b.end()); }
TBytes T(const V& v) { return TBytes(v.data(), v.size()); }
std::string Hx(const TBytes& b) { return VectorToHex(Bytes(b)); }
// Searches a whole CAVP section name, so "P-256,SHA-224" gives haSHA224: the "SHA-" prefix keeps
// the 256 of the curve from matching. Text with none of the first four names falls through to
// haSHA512.
tHashAlgorithm HashOf(const std::string& s) {
  if (s.find("SHA-1") != std::string::npos) return haSHA1;
  if (s.find("SHA-224") != std::string::npos) return haSHA224;
  if (s.find("SHA-256") != std::string::npos) return haSHA256;
  if (s.find("SHA-384") != std::string::npos) return haSHA384;
  return haSHA512;
}
// The reverse of HashOf for the five algorithms, spelt as the Python requests expect; the default
// branch stands for haSHA512.
const char* HashName(tHashAlgorithm a) {
  switch (a) {
    case haSHA1: return "SHA-1";
    case haSHA224: return "SHA-224";
    case haSHA256: return "SHA-256";
    case haSHA384: return "SHA-384";
    default: return "SHA-512";
  }
}

// The EC provider with one-time keys replayed from a queue (CAVP k values).
class tReplayEC : public tDSIEC {
 public:
  using tDSIDLArith::NewKeys;
  // Takes the next queued k as the one-time private key and computes its public value from the
  // generator, so that a signature made with it must reproduce the recorded R and S. With an empty
  // queue it falls back to the inherited generation. The using-declaration above is needed because
  // this override would otherwise hide the inherited overloads, among them the one the tests call
  // with an iDLPrivateKey.
  void NewKeys(const Params& aParams, DSI& aPriv, GE& aPubl) override {
    if (fReplay.empty()) return tDSIEC::NewKeys(aParams, aPriv, aPubl);
    aPriv = fReplay.front();
    fReplay.pop_front();
    aParams->GetGenerator()->GroupOpIteration(aPriv, IPtr<iGroup>(aParams.get()), aPubl);
  }
  // First in, first out, and each value is removed as it is used. Push one before the signature
  // that is to consume it; a value left over would go to the next key generated by this engine,
  // even a static one.
  std::deque<DSI> fReplay;

 protected:
  // Lets vq::tConstruct reach the protected constructor below.
  friend struct vq::tConstruct;
  tReplayEC() = default;
};

// One engine with one curve. The same curve object is held twice, as iECurve for its geometry and,
// through Supports, as the iDiscreteLogField that the schemes take. Each kit makes its own engine,
// so queued one-time keys do not pass between kits. The constructor uses EXPECT because ASSERT
// returns from its function and cannot be used in a constructor; a failed lookup is reported and
// the test goes on.
struct tCurveKit {
  IPtr<tReplayEC> eng = NewIntf<tReplayEC>();
  IPtr<iECurve> curve;
  IPtr<iDiscreteLogField> prm;
  explicit tCurveKit(const std::string& aName) {
    EXPECT_TRUE(eng->OIDToCurve(CurveByName(aName).fOID, curve)) << aName;
    prm = Supports<iDiscreteLogField>(curve);
  }
  // Octets of one coordinate, rounded up from the bits of the field: 32 for P-256, and (521 + 7) /
  // 8 = 66 for P-521. The curve's GetQ is the field size here, while the tests size signature
  // halves from the GetQ of prm, the group order.
  size_t CoordBytes() { return (curve->GetQ()->MSB() + 7) / 8; }
  // Gives a null element when the octets are not a point of the curve, so callers with outside
  // input test the result before using it.
  GE Point(const V& aSec1) { return eng->BytesToFieldElement(T(aSec1), prm); }
  // Builds the uncompressed coding 04 x y and has it decoded, so coordinates from a file pass the
  // same membership check as encoded points. Both are written at full field width, since the
  // decoder can tell x from y only by length: 1 + 32 + 32 = 65 octets on P-256.
  GE Point(const std::string& x, const std::string& y) {
    V p = {4};
    V xb(CoordBytes()), yb(CoordBytes());
    IPtr<iDSIntegerConv> c;
    Hex(x)->AsIntegerConv(c);
    c->UToBase256(xb.data(), static_cast<Integer>(xb.size()));
    Hex(y)->AsIntegerConv(c);
    c->UToBase256(yb.data(), static_cast<Integer>(yb.size()));
    p.insert(p.end(), xb.begin(), xb.end());
    p.insert(p.end(), yb.begin(), yb.end());
    return Point(p);
  }
  IPtr<iDLPublicKey> Publ(const GE& w) {
    IPtr<iDLPublicKey> k = eng->NewPublicKey(prm);
    k->SetW(w);
    return k;
  }
  IPtr<iDLPrivateKey> Priv(const DSI& d) {
    IPtr<iDLPrivateKey> k = eng->NewPrivateKey(prm);
    k->SetS(d);
    return k;
  }
  TBytes Encode(const GE& g) { return eng->FieldElementToBytes(g, prm); }
};

// Writes a hex number into exactly n octets. The raw signature form is r and s side by side with
// equal lengths, so a value with leading zero octets must still fill its half.
V Fixed(const std::string& h, size_t n) {
  V b(n);
  IPtr<iDSIntegerConv> c;
  Hex(h)->AsIntegerConv(c);
  c->UToBase256(b.data(), static_cast<Integer>(n));
  return b;
}

// Passes the input through a file because popen in "r" mode connects just the output of the
// command. The file has one fixed name and is overwritten by each call, so calls must not overlap.
// If popen fails the result is empty, which the callers notice by their token counts.
std::string RunWithInput(const std::string& aCmd, const std::string& aInput) {
  const std::string in = vqtest::PrivateTempDir() + "dl_oracle_in.json";
  {
    // The enclosing braces close the stream, and so flush it, before the shell opens the file.
    std::ofstream f(in);
    f << aInput;
  }
  FILE* p = popen((aCmd + " < " + in).c_str(), "r");
  if (!p) return {};
  std::string out;
  char buf[4096];
  while (std::fgets(buf, sizeof buf, p)) out += buf;
  EXPECT_EQ(pclose(p), 0) << aCmd;
  return out;
}
// VQ_DL_ORACLE must be defined as a string literal, because it is joined to the command by literal
// concatenation at compile time.
std::string Oracle(const std::string& aJson) { return RunWithInput("python3 " VQ_DL_ORACLE, aJson); }
// The quoted strings and bare true/false of a flat JSON answer, in order.
std::vector<std::string> Tokens(const std::string& s) {
  std::vector<std::string> t;
  for (size_t i = 0; i < s.size(); ++i) {
    // Names of members count as tokens too: {"ok": [true, false]} gives ok, true, false. That is
    // why the callers expect one token more than they sent items and start reading at index 1.
    // Numbers are passed over, and escaped quotes are not understood.
    if (s[i] == '"') {
      size_t j = s.find('"', i + 1);
      t.push_back(s.substr(i + 1, j - i - 1));
      // Continues after the closing quote, so a true or false inside a string is not taken for a
      // bare one.
      i = j;
    } else if (s.compare(i, 4, "true") == 0) {
      t.push_back("true");
      i += 3;
    } else if (s.compare(i, 5, "false") == 0) {
      t.push_back("false");
      i += 4;
    }
  }
  return t;
}

}  // namespace

TEST(ECDSAEngine, CavpSigVer) {
  tCavpFile f("cavp/dss/186-3ecdsatestvectors/SigVer.rsp");
  size_t checked = 0;
  f.ForEach([&](tCavpBlock& b) {
    // A section name looks like "P-256,SHA-1": the part before the comma is the curve, and HashOf
    // finds the hash in the whole string.
    const std::string sec = b.Section().begin()->first, curve = sec.substr(0, sec.find(','));
    if (curve[0] != 'P') {
      for (const char* k : {"Msg", "Qx", "Qy", "R", "S", "Result"}) b.Ignore(k);
      return;
    }
    tCurveKit kit(curve);
    const tHashAlgorithm a = HashOf(sec);
    // Compares just the first letter, P for pass, because the result may be followed by further
    // text.
    const bool expected = b.Get("Result")[0] == 'P';
    GE w = kit.Point(b.Get("Qx"), b.Get("Qy"));
    // R, S and Msg are read before the check of w, so a block has all its fields read whether or
    // not its public point decodes.
    const std::string rr = b.Get("R"), ss = b.Get("S");
    TBytes msg = T(b.Hex("Msg"));
    if (!w) {  // a public point off the curve: no signature can verify
      EXPECT_FALSE(expected) << b.Where();
      return;
    }
    IPtr<iDLPublicKey> pub = kit.Publ(w);
    // Each half of the raw signature has the length of the group order, not of the digest: 66
    // octets for P-521 even with SHA-1.
    const size_t n = (kit.prm->GetQ()->MSB() + 7) / 8;
    V sig = Fixed(rr, n), s = Fixed(ss, n);
    sig.insert(sig.end(), s.begin(), s.end());
    EXPECT_EQ(kit.eng->SSASignatureVerification(pub, msg, T(sig), false, a), expected) << b.Where();
    ++checked;
  });
  // A lower bound on real verifications; blocks that returned early are not counted. Without it a
  // file whose sections were all skipped would pass.
  EXPECT_GE(checked, 300u);
}

TEST(ECDSAEngine, CavpSigGenReplaysK) {
  tCavpFile f("cavp/dss/186-3ecdsatestvectors/SigGen.txt");
  size_t checked = 0;
  f.ForEach([&](tCavpBlock& b) {
    const std::string sec = b.Section().begin()->first, curve = sec.substr(0, sec.find(','));
    if (curve[0] != 'P') {
      for (const char* k : {"Msg", "d", "Qx", "Qy", "k", "R", "S"}) b.Ignore(k);
      return;
    }
    tCurveKit kit(curve);
    const tHashAlgorithm a = HashOf(sec);
    IPtr<iDLPrivateKey> priv = kit.Priv(Hex(b.Get("d")));
    GE q = priv->PublicKey();
    // Checks that d and Q of the record belong together before signing. ASSERT leaves just this
    // lambda, so the later records are still tried.
    ASSERT_TRUE(q->Compare(kit.Point(b.Get("Qx"), b.Get("Qy")))) << b.Where();
    // Must come before the signing call: with an empty queue the engine would draw its own
    // one-time key, and R and S could not match.
    kit.eng->fReplay.push_back(Hex(b.Get("k")));
    TBytes sig;
    kit.eng->SSASignatureGeneration(priv, T(b.Hex("Msg")), a, false, sig);
    const size_t n = (kit.prm->GetQ()->MSB() + 7) / 8;
    V want = Fixed(b.Get("R"), n), s = Fixed(b.Get("S"), n);
    want.insert(want.end(), s.begin(), s.end());
    EXPECT_EQ(Hx(sig), VectorToHex(want)) << b.Where();
    ++checked;
  });
  EXPECT_GE(checked, 70u);
}

// Ours verified by Python cryptography and theirs by us, DER and raw, every NIST curve.
TEST(ECDSAEngine, InteropWithPythonCryptography) {
  // The seed is printed so that the messages of a failed run can be made again. It does not fix
  // the key pairs or one-time keys, which come from the engine.
  const uint64_t seed = TestSeed();
  std::printf("seed %llu\n", static_cast<unsigned long long>(seed));
  std::mt19937_64 g(seed);
  // All items are gathered into two requests, so Python starts twice instead of twice for each of
  // the 15 pairs of curve and hash.
  std::string verifyReq = "{\"op\": \"verify\", \"items\": [", signReq = "{\"op\": \"sign\", \"items\": [";
  struct tMine {
    std::string curve;
    tHashAlgorithm hash;
    V msg;
    bool tamper;
  };
  std::vector<tMine> mine;
  for (const auto& c : kCurves) {
    for (tHashAlgorithm a : {haSHA256, haSHA512, haSHA1}) {
      tCurveKit kit(c.fName);
      // Lengths run from 0 to 63, so an empty message can occur.
      V msg(g() % 64);
      for (auto& x : msg) x = static_cast<uint8_t>(g());
      IPtr<iDLPrivateKey> priv;
      GE w;
      kit.eng->NewKeys(kit.prm, priv, w);
      TBytes der;
      kit.eng->SSASignatureGeneration(priv, T(msg), a, true, der);
      // mine.size() is still the index of this item, so items 3, 7 and 11 of the 15 are tampered
      // with. Python gets their message with one octet added and must answer false; the unchanged
      // message is what goes into mine and into the signing request.
      const bool tamper = mine.size() % 4 == 3;
      V m2 = msg;
      if (tamper) m2.push_back(1);
      verifyReq += std::string(mine.empty() ? "" : ", ") + "{\"curve\": \"" + c.fName + "\", \"point\": \"" +
                   Hx(kit.Encode(w)) + "\", \"hash\": \"" + HashName(a) + "\", \"msg\": \"" + VectorToHex(m2) +
                   "\", \"sig\": \"" + Hx(der) + "\"}";
      signReq += std::string(mine.empty() ? "" : ", ") + "{\"curve\": \"" + c.fName + "\", \"hash\": \"" + HashName(a) +
                 "\", \"msg\": \"" + VectorToHex(msg) + "\"}";
      mine.push_back({c.fName, a, msg, tamper});
    }
  }
  auto ok = Tokens(Oracle(verifyReq + "]}"));
  ASSERT_EQ(ok.size(), mine.size() + 1);
  for (size_t i = 0; i < mine.size(); ++i) EXPECT_EQ(ok[i + 1], mine[i].tamper ? "false" : "true") << mine[i].curve;
  auto out = Tokens(Oracle(signReq + "]}"));
  // Each item comes back as three name and value pairs, six tokens, after the one outer name: 1 +
  // 6 * 15 = 91. The values sit at offsets 1, 3 and 5 of an item, so the point of item 1 is token
  // 1 + 6 + 1 = 8.
  ASSERT_EQ(out.size(), 1 + 6 * mine.size());
  for (size_t i = 0; i < mine.size(); ++i) {
    SCOPED_TRACE(mine[i].curve);
    tCurveKit kit(mine[i].curve);
    const std::string point = out[1 + 6 * i + 1], der = out[1 + 6 * i + 3], raw = out[1 + 6 * i + 5];
    GE w = kit.Point(HexToVector(point));
    ASSERT_TRUE(w);
    IPtr<iDLPublicKey> pub = kit.Publ(w);
    EXPECT_TRUE(kit.eng->SSASignatureVerification(pub, T(mine[i].msg), T(HexToVector(der)), true, mine[i].hash));
    EXPECT_TRUE(kit.eng->SSASignatureVerification(pub, T(mine[i].msg), T(HexToVector(raw)), false, mine[i].hash));
    V bad = HexToVector(raw);
    // The middle of the raw form is the first octet of s, index 32 of 64 on P-256, so r stays
    // right and the refusal must come from s.
    bad[bad.size() / 2] ^= 1;
    EXPECT_FALSE(kit.eng->SSASignatureVerification(pub, T(mine[i].msg), T(bad), false, mine[i].hash));
  }
}

// The openssl command line signs and verifies with keys it made, against ours.
TEST(ECDSAEngine, InteropWithOpensslCommandLine) {
  const std::string dir = vqtest::PrivateTempDir();
  for (const auto& c : kCurves) {
    SCOPED_TRACE(c.fName);
    const std::string key = dir + "dl_ec_key.pem", msgf = dir + "dl_ec_msg.bin", sigf = dir + "dl_ec_sig.der",
                      pubf = dir + "dl_ec_pub.der";
    // Joined by &&, so the exit status is nonzero if either command fails. The error output is
    // dropped, leaving the status as the sole sign of failure.
    ASSERT_EQ(std::system(("openssl ecparam -name " + std::string(c.fOpenssl) + " -genkey -noout -out " + key +
                           " 2>/dev/null && openssl ec -in " + key + " -pubout -outform DER -out " + pubf +
                           " 2>/dev/null")
                              .c_str()),
              0);
    // Two characters of the curve name, 2 and 5 for P-256, make the message differ from curve to
    // curve, so a signature file left from the previous round would not verify.
    const V msg = {'o', 'p', 'e', 'n', 's', 's', 'l', ' ', static_cast<uint8_t>(c.fName[2]), static_cast<uint8_t>(c.fName[3])};
    {
      // The temporary stream is destroyed at the end of the statement, which writes the file out
      // before openssl reads it.
      std::ofstream(msgf, std::ios::binary).write(reinterpret_cast<const char*>(msg.data()), msg.size());
    }
    ASSERT_EQ(std::system(("openssl dgst -sha256 -sign " + key + " -out " + sigf + " " + msgf).c_str()), 0);
    std::ifstream sf(sigf, std::ios::binary), pf(pubf, std::ios::binary);
    // The extra parentheses keep these from being parsed as function declarations.
    V sig((std::istreambuf_iterator<char>(sf)), {}), spki((std::istreambuf_iterator<char>(pf)), {});
    // The point is the tail of the SubjectPublicKeyInfo: 04 x y.
    tCurveKit kit(c.fName);
    const size_t plen = 1 + 2 * kit.CoordBytes();
    GE w = kit.Point(V(spki.end() - static_cast<long>(plen), spki.end()));
    ASSERT_TRUE(w);
    IPtr<iDLPublicKey> pub = kit.Publ(w);
    EXPECT_TRUE(kit.eng->SSASignatureVerification(pub, T(msg), T(sig), true, haSHA256));
    // Ours, verified by openssl with a public key of ours.
    IPtr<iDLPrivateKey> priv;
    GE w2;
    kit.eng->NewKeys(kit.prm, priv, w2);
    TBytes mysig;
    // SHA-384 is longer than the order of P-192, P-224 and P-256, so both sides must also agree on
    // how the digest is cut down to the order's length.
    kit.eng->SSASignatureGeneration(priv, T(msg), haSHA384, true, mysig);
    // Keeps the header of the key openssl made, which names the curve, and replaces the point
    // behind it. The DER lengths inside the header stay true because the new point is also plen
    // octets long.
    V spki2(spki.begin(), spki.end() - static_cast<long>(plen));
    V enc = Bytes(kit.Encode(w2));
    spki2.insert(spki2.end(), enc.begin(), enc.end());
    {
      std::ofstream(pubf, std::ios::binary).write(reinterpret_cast<const char*>(spki2.data()), spki2.size());
      std::ofstream(sigf, std::ios::binary).write(reinterpret_cast<const char*>(mysig.data()), mysig.Length());
    }
    EXPECT_EQ(std::system(("openssl dgst -sha384 -verify " + pubf + " -keyform DER -signature " + sigf + " " + msgf +
                           " >/dev/null")
                              .c_str()),
              0);
  }
}

TEST(ECDHEngine, CavpCdhAndPython) {
  tCavpFile f("cavp/components/ecccdhtestvectors/KAS_ECC_CDH_PrimitiveTest.txt");
  size_t checked = 0;
  f.ForEach([&](tCavpBlock& b) {
    const std::string curve = b.Section().begin()->first;
    b.Ignore("COUNT");
    if (curve[0] != 'P') {
      for (const char* k : {"QCAVSx", "QCAVSy", "dIUT", "QIUTx", "QIUTy", "ZIUT"}) b.Ignore(k);
      return;
    }
    tCurveKit kit(curve);
    IPtr<iDLPrivateKey> priv = kit.Priv(Hex(b.Get("dIUT")));
    b.Ignore("QIUTx");
    b.Ignore("QIUTy");
    GE peer = kit.Point(b.Get("QCAVSx"), b.Get("QCAVSy"));
    // These curves have cofactor 1, so the scheme must give the same Z with and without the
    // cofactor. Each round starts with an empty z, which lets kdNone with length 0 hand out Z at
    // its full length.
    for (bool cof : {false, true}) {
      IPtr<iSecretKey> z;
      ASSERT_TRUE(kit.eng->KeyAgreementScheme_DH1(priv, peer, nullptr, cof, haSHA1, kdNone, 0, z, nullptr, nullptr));
      EXPECT_EQ(VectorToHex(V(z->GetKey(), z->GetKey() + z->GetKeyLen())), VectorToHex(b.Hex("ZIUT"))) << b.Where();
    }
    ++checked;
  });
  EXPECT_EQ(checked, 125u);
  // Random pairs against Python cryptography's exchange.
  std::string req = "{\"op\": \"ecdh\", \"items\": [";
  std::vector<std::string> mine;
  for (const auto& c : kCurves) {
    tCurveKit kit(c.fName);
    IPtr<iDLPrivateKey> a, b;
    GE wa, wb;
    kit.eng->NewKeys(kit.prm, a, wa);
    kit.eng->NewKeys(kit.prm, b, wb);
    IPtr<iSecretKey> z;
    ASSERT_TRUE(kit.eng->KeyAgreementScheme_DH1(a, wb, nullptr, false, haSHA1, kdNone, 0, z, nullptr, nullptr));
    IPtr<iDSIntegerConv> cv;
    a->GetS()->AsIntegerConv(cv);
    req += std::string(mine.empty() ? "" : ", ") + "{\"curve\": \"" + c.fName + "\", \"d\": \"" + cv->ToBase16() +
           "\", \"peer\": \"" + Hx(kit.Encode(wb)) + "\"}";
    mine.push_back(VectorToHex(V(z->GetKey(), z->GetKey() + z->GetKeyLen())));
  }
  auto z = Tokens(Oracle(req + "]}"));
  // One token for the outer name and one secret per curve. The items were added in the order of
  // kCurves, so index i serves both lists.
  ASSERT_EQ(z.size(), mine.size() + 1);
  for (size_t i = 0; i < mine.size(); ++i) EXPECT_EQ(z[i + 1], mine[i]) << kCurves[i].fName;
}

// Peers that must never produce a secret, with either cofactor flag and the switch off
// (the TLS path sets the cofactor flag).
TEST(ECDHEngine, RefusedPeers) {
  tCurveKit kit("P-256"), other("P-384");
  IPtr<iDLPrivateKey> priv;
  GE w;
  kit.eng->NewKeys(kit.prm, priv, w);
  IPtr<iECPoint> g = kit.curve->GetG();
  // A point of y^2 = x^3 - 3x + b' (another b): an invalid-curve point of small order
  // would recover the key; it must fail membership. Built as a point object directly.
  auto invalid = tECPointRefCounted::Create(kit.curve);
  // For x = 1, y = 2 the equation reads 4 = 1 - 3 + b', so the point lies on the curve with b' =
  // 6, which has the same a and p as P-256 but another b.
  invalid->SetX(Hex("1"));
  invalid->SetY(Hex("2"));
  auto offByOne = tECPointRefCounted::Create(kit.curve);
  // Keeps a valid x, so a check of the coordinate ranges or of x alone would not catch it; the
  // full equation has to be tested.
  offByOne->SetX(g->GetX());
  offByOne->SetY(g->GetY()->AddInt32To(1, false));
  auto inf = tECPointRefCounted::CreateInf(kit.curve);
  GE foreign = other.curve->GetG().get();
  IPtr<iDLPrivateKey> opriv;
  GE ow;
  other.eng->NewKeys(other.prm, opriv, ow);
  // A twist point: x with x^3 - 3x + b a non-residue has no point on P-256; as a point
  // object with some y it is off the curve.
  auto twist = tECPointRefCounted::Create(kit.curve);
  twist->SetX(Hex("5"));
  twist->SetY(Hex("1"));
  struct tCase {
    const char* fWhat;
    GE fPeer;
  };
  const tCase kCases[] = {{"invalid-curve point", GE(invalid.get())}, {"off by one", GE(offByOne.get())},
                          {"infinity", GE(inf.get())},               {"P-384 generator", foreign},
                          {"P-384 public point", ow},                {"twist point", GE(twist.get())},
                          {"nil", nullptr}};
  for (const auto& c : kCases) {
    for (bool cof : {false, true}) {
      // Starts empty and must still be empty after the refusal: a caller that overlooks the False
      // result must not find a key there.
      IPtr<iSecretKey> z;
      EXPECT_FALSE(kit.eng->KeyAgreementScheme_DH1(priv, c.fPeer, nullptr, cof, haSHA1, kdNone, 0, z, nullptr, nullptr))
          << c.fWhat << " cofactor " << cof;
      EXPECT_FALSE(z) << c.fWhat;
      IPtr<iDLPrivateKey> eph;
      GE ew;
      kit.eng->NewKeys(kit.prm, eph, ew);
      // DH2 and MQV each take two peer values. The bad one is put in either place in turn, with
      // the valid w in the other, so a check on just one of them would show up as an accepted
      // call.
      EXPECT_FALSE(kit.eng->KeyAgreementScheme_DH2(priv, eph, c.fPeer, w, nullptr, cof, cof, haSHA1, kdNone, 0, z,
                                                   nullptr, nullptr))
          << c.fWhat;
      EXPECT_FALSE(kit.eng->KeyAgreementScheme_DH2(priv, eph, w, c.fPeer, nullptr, cof, cof, haSHA1, kdNone, 0, z,
                                                   nullptr, nullptr))
          << c.fWhat;
      EXPECT_FALSE(kit.eng->KeyAgreementScheme_MQV(priv, eph->GetS(), ew, c.fPeer, w, nullptr, cof, haSHA1, kdNone, 0,
                                                   z, nullptr, nullptr))
          << c.fWhat;
      EXPECT_FALSE(kit.eng->KeyAgreementScheme_MQV(priv, eph->GetS(), ew, w, c.fPeer, nullptr, cof, haSHA1, kdNone, 0,
                                                   z, nullptr, nullptr))
          << c.fWhat;
    }
  }
  // The decoded forms of bad points are refused before they exist.
  EXPECT_FALSE(kit.Point("1", "2"));
  GE decodedInf = kit.Point(V{0});  // 00 is the coding of infinity, which no agreement takes
  IPtr<iSecretKey> zi;
  EXPECT_FALSE(kit.eng->KeyAgreementScheme_DH1(priv, decodedInf, nullptr, false, haSHA1, kdNone, 0, zi, nullptr, nullptr));
  // Our own public point is accepted, and DH2 over P-256 and P-384 halves gives 32 + 48 octets.
  IPtr<iSecretKey> z;
  EXPECT_TRUE(kit.eng->KeyAgreementScheme_DH1(priv, w, nullptr, false, haSHA1, kdNone, 0, z, nullptr, nullptr));
  IPtr<iDLPrivateKey> oeph;
  GE oew;
  other.eng->NewKeys(other.prm, oeph, oew);
  z = nullptr;  // an assigned key would take Z only at its own length
  // The second key pair belongs to the parameters of the other kit, yet one engine serves both
  // halves, since each key brings its own group.
  EXPECT_TRUE(kit.eng->KeyAgreementScheme_DH2(priv, oeph, w, oew, nullptr, false, false, haSHA1, kdNone, 0, z, nullptr,
                                              nullptr));
  EXPECT_EQ(z->GetKeyLen(), 80);
}

// Each side has a static and an ephemeral pair and passes its own values first, then the peer's
// static and ephemeral points. The 40 octets asked for exceed one SHA-256 digest of 32, so the
// derivation has to go into a second block.
TEST(ECDHEngine, MQVBothSidesAgree) {
  for (const auto& c : kCurves) {
    tCurveKit kit(c.fName);
    IPtr<iDLPrivateKey> sa, ea, sb, eb;
    GE wsa, wea, wsb, web;
    kit.eng->NewKeys(kit.prm, sa, wsa);
    kit.eng->NewKeys(kit.prm, ea, wea);
    kit.eng->NewKeys(kit.prm, sb, wsb);
    kit.eng->NewKeys(kit.prm, eb, web);
    for (bool cof : {false, true}) {
      IPtr<iSecretKey> ka, kb;
      ASSERT_TRUE(kit.eng->KeyAgreementScheme_MQV(sa, ea->GetS(), wea, wsb, web, nullptr, cof, haSHA256, kdKDF2, 40, ka,
                                                  nullptr, nullptr));
      ASSERT_TRUE(kit.eng->KeyAgreementScheme_MQV(sb, eb->GetS(), web, wsa, wea, nullptr, cof, haSHA256, kdKDF2, 40, kb,
                                                  nullptr, nullptr));
      EXPECT_EQ(VectorToHex(V(ka->GetKey(), ka->GetKey() + 40)), VectorToHex(V(kb->GetKey(), kb->GetKey() + 40)))
          << c.fName;
    }
  }
}

// ECIES: ours decrypted by Python from ECDH, KDF2, xor or AES-CBC and HMAC.
TEST(ECIESEngine, DecryptedIndependently) {
  tCipherClass cbc = FindCipherClass(caRijndael, cmCBC);
  for (const char* curve : {"P-256", "P-521"}) {
    // Form 0 is the xor form with SHA-256, form 1 AES-CBC with a 32-octet key and SHA-512. They go
    // through different overloads, the second taking the cipher class and key length as well.
    for (int form = 0; form < 2; ++form) {
      tCurveKit kit(curve);
      IPtr<iDLPrivateKey> priv;
      GE w;
      kit.eng->NewKeys(kit.prm, priv, w);
      IPtr<iDLPublicKey> pub = kit.Publ(w);
      const V msg = {'e', 'c', 'i', 'e', 's', ' ', 't', 'e', 's', 't', ' ', 'o', 'f', ' ', 'a', ' ', 'm', 's', 'g'};
      // The same octets are written as "a1" and "b2b3" in the request below; change both places
      // together.
      const V p1 = {0xA1}, p2 = {0xB2, 0xB3};
      const tHashAlgorithm a = form ? haSHA512 : haSHA256;
      GE v;
      TBytes c, mac;
      if (form) kit.eng->IntegratedEncryption(pub, T(msg), 0, 19, T(p1), 0, 1, T(p2), 0, 2, a, cbc, 32, v, c, mac);
      else kit.eng->IntegratedEncryption(pub, T(msg), 0, 19, T(p1), 0, 1, T(p2), 0, 2, a, v, c, mac);
      IPtr<iDSIntegerConv> cv;
      priv->GetS()->AsIntegerConv(cv);
      std::string req = std::string("{\"op\": \"ies\", \"curve\": \"") + curve + "\", \"d\": \"" + cv->ToBase16() +
                        "\", \"v\": \"" + Hx(kit.Encode(v)) + "\", \"c\": \"" + Hx(c) + "\", \"mac\": \"" + Hx(mac) +
                        "\", \"p1\": \"a1\", \"p2\": \"b2b3\", \"hash\": \"" + HashName(a) + "\", \"cipher\": \"" +
                        (form ? "aes-cbc" : "xor") + "\", \"keylen\": 32}";
      auto t = Tokens(Oracle(req));
      // Two names and two values: the verdict is token 1 and the recovered message, in hex, token
      // 3.
      ASSERT_EQ(t.size(), 4u);
      EXPECT_EQ(t[1], "true") << curve << form;
      EXPECT_EQ(t[3], VectorToHex(msg)) << curve << form;
      // Ours: the point at infinity or another curve's point as the ephemeral element is False.
      TBytes out(64);
      Integer n = 64;
      auto inf = tECPointRefCounted::CreateInf(kit.curve);
      tCurveKit other(std::string(curve) == "P-256" ? "P-384" : "P-256");
      for (GE bad : {GE(inf.get()), GE(other.curve->GetG().get())}) {
        // n carries the room in out on the way in and the length of the message on the way out, so
        // it is set again before every call. After the good decryption it must have gone from 64
        // to 19.
        n = 64;
        const bool ok = form ? kit.eng->IntegratedDecryption(priv, bad, c, 0, c.Length(), mac, 0, mac.Length(), T(p1), 0,
                                                             1, T(p2), 0, 2, a, cbc, 32, out, 0, n)
                             : kit.eng->IntegratedDecryption(priv, bad, c, 0, c.Length(), mac, 0, mac.Length(), T(p1), 0,
                                                             1, T(p2), 0, 2, a, out, 0, n);
        EXPECT_FALSE(ok);
      }
      n = 64;
      EXPECT_TRUE(form ? kit.eng->IntegratedDecryption(priv, v, c, 0, c.Length(), mac, 0, mac.Length(), T(p1), 0, 1,
                                                       T(p2), 0, 2, a, cbc, 32, out, 0, n)
                       : kit.eng->IntegratedDecryption(priv, v, c, 0, c.Length(), mac, 0, mac.Length(), T(p1), 0, 1,
                                                       T(p2), 0, 2, a, out, 0, n));
      EXPECT_EQ(n, 19);
    }
  }
}

// The same digest signed in a parent and its child after fork(): the one-time keys differ.
TEST(ECDSAEngine, ForkDrawsFreshOneTimeKeys) {
  tCurveKit kit("P-256");
  IPtr<iDLPrivateKey> priv;
  GE w;
  kit.eng->NewKeys(kit.prm, priv, w);
  // The overload with a second flag signs dig as it stands, without hashing it. Parent and child
  // therefore sign identical input, and a difference in r can come from nothing but the one-time
  // key.
  TBytes dig(32), warm;
  kit.eng->SSASignatureGeneration(priv, dig, haSHA256, false, false, warm);  // the generator exists before fork
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    TBytes s;
    kit.eng->SSASignatureGeneration(priv, dig, haSHA256, false, false, s);
    const ssize_t wr = write(fds[1], s.data(), s.size());
    // _exit ends the child without running the test framework's teardown or flushing output
    // buffers copied from the parent, which would otherwise be printed twice.
    _exit(wr == static_cast<ssize_t>(s.size()) ? 0 : 1);
  }
  TBytes mine;
  kit.eng->SSASignatureGeneration(priv, dig, haSHA256, false, false, mine);
  V child(64);
  ASSERT_EQ(read(fds[0], child.data(), 64), 64);
  int status = 0;
  waitpid(pid, &status, 0);
  close(fds[0]);
  close(fds[1]);
  EXPECT_EQ(WEXITSTATUS(status), 0);
  // The first 32 octets are r, which depends on the one-time key alone. Equal values would mean
  // both processes used the same k, and two signatures sharing k on different digests reveal the
  // private key.
  EXPECT_NE(VectorToHex(V(child.begin(), child.begin() + 32)), VectorToHex(V(mine.begin(), mine.begin() + 32)));
  IPtr<iDLPublicKey> pub = kit.Publ(w);
  EXPECT_TRUE(kit.eng->SSASignatureVerification(pub, dig, T(child), false, haSHA256, false));
}

// Z against `openssl pkeyutl -derive`, plain and with the cofactor mode, every NIST curve.
TEST(ECDHEngine, AgainstOpensslDerive) {
  const std::string dir = vqtest::PrivateTempDir();
  const std::string key = dir + "dl_dh_key.pem", pubf = dir + "dl_dh_pub.der", peerf = dir + "dl_dh_peer.der",
                    zf = dir + "dl_dh_z.bin";
  for (const auto& c : kCurves) {
    SCOPED_TRACE(c.fName);
    ASSERT_EQ(std::system(("openssl ecparam -name " + std::string(c.fOpenssl) + " -genkey -noout -out " + key +
                           " 2>/dev/null && openssl ec -in " + key + " -pubout -outform DER -out " + pubf +
                           " 2>/dev/null")
                              .c_str()),
              0);
    std::ifstream pf(pubf, std::ios::binary);
    V spki((std::istreambuf_iterator<char>(pf)), {});
    tCurveKit kit(c.fName);
    const size_t plen = 1 + 2 * kit.CoordBytes();
    GE theirs = kit.Point(V(spki.end() - static_cast<long>(plen), spki.end()));
    ASSERT_TRUE(theirs);
    IPtr<iDLPrivateKey> mine;
    GE minePoint;
    kit.eng->NewKeys(kit.prm, mine, minePoint);
    // As in the signature test, the header openssl wrote is kept and our point put in place of its
    // own, which yields a peer key file without a DER writer.
    V peer(spki.begin(), spki.end() - static_cast<long>(plen));
    V enc = Bytes(kit.Encode(minePoint));
    peer.insert(peer.end(), enc.begin(), enc.end());
    std::ofstream(peerf, std::ios::binary).write(reinterpret_cast<const char*>(peer.data()), peer.size());
    IPtr<iSecretKey> z;
    ASSERT_TRUE(kit.eng->KeyAgreementScheme_DH1(mine, theirs, nullptr, false, haSHA1, kdNone, 0, z, nullptr, nullptr));
    const std::string want = VectorToHex(V(z->GetKey(), z->GetKey() + z->GetKeyLen()));
    // Both modes are compared with one Z computed without the cofactor flag, which holds because
    // the cofactor of these curves is 1.
    for (const char* opt : {"", " -pkeyopt ecdh_cofactor_mode:1"}) {
      ASSERT_EQ(std::system(("openssl pkeyutl -derive -inkey " + key + " -peerkey " + peerf + " -peerform DER" + opt +
                             " -out " + zf)
                                .c_str()),
                0)
          << opt;
      std::ifstream zin(zf, std::ios::binary);
      V theirZ((std::istreambuf_iterator<char>(zin)), {});
      EXPECT_EQ(VectorToHex(theirZ), want) << opt;
    }
  }
}
