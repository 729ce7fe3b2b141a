// DSA and finite-field DH over the library's finite-field provider against Python
// cryptography and the openssl command line (both ways), with domains of the CAVP DSA files.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "CavpReader.h"
#include "TestSupport.h"
#include "Veldrin.DSI.Arith.h"
#include "Veldrin.DSI.FFC.h"

using namespace vq;
using namespace vqtest;

namespace {

using V = std::vector<uint8_t>;

// An empty string is read as the digit 0, so a field without digits gives the number zero.
DSI Hex(const std::string& h) {
  DSI r;
  GetDSIPool()->FromBase16(h.empty() ? "0" : h, r, false);
  return r;
}
std::string HexOf(const DSI& a) {
  IPtr<iDSIntegerConv> c;
  a->AsIntegerConv(c);
  return c->ToBase16();
}
TBytes T(const V& v) { return TBytes(v.data(), v.size()); }

// Runs the Python oracle on one JSON request and returns what it prints. The pipe is opened for
// reading only, so the request reaches the script through a file redirected to its stdin.
std::string Oracle(const std::string& aJson) {
  const std::string in = vqtest::PrivateTempDir() + "dl_ff_oracle.json";
  {
    // The inner braces close the stream, which flushes the request to disk before the script
    // starts to read it.
    std::ofstream f(in);
    f << aJson;
  }
  FILE* p = popen(("python3 " VQ_DL_ORACLE " < " + in).c_str(), "r");
  std::string out;
  char buf[8192];
  while (p && std::fgets(buf, sizeof buf, p)) out += buf;
  // A pipe that could not be opened counts as -1 and fails here just as a nonzero exit status
  // does.
  EXPECT_EQ(p ? pclose(p) : -1, 0);
  return out;
}
// Flattens the oracle's JSON into its quoted strings and bare booleans, in order of appearance.
// Keys become tokens too, while numbers and punctuation are dropped: {"ok": [true, false], "x":
// "1f"} gives ok, true, false, x, 1f. The tests index into this list, so the order of the reply
// matters.
std::vector<std::string> Tokens(const std::string& s) {
  std::vector<std::string> t;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '"') {
      size_t j = s.find('"', i + 1);
      t.push_back(s.substr(i + 1, j - i - 1));
      i = j;
    } else if (s.compare(i, 4, "true") == 0) {
      // Three here and one from the loop's ++i step over the four letters.
      t.push_back("true"), i += 3;
    } else if (s.compare(i, 5, "false") == 0) {
      t.push_back("false"), i += 4;
    }
  }
  return t;
}

// Keeps one domain in two forms, the hex text sent to the oracle and the parameter object given to
// the provider. Both are built from the same strings, so the two sides work in the same group.
struct tDomain {
  std::string p, q, g;
  IPtr<iDSIFF> ff = MustGetDSIFF();
  IPtr<iDiscreteLogField> prm;
  tDomain() {
    tCavpFile c("cavp/dss/186-3dsatestvectors/SigGen.txt");
    for (auto& b : c.Blocks())
      if (b.Has("P") && b.SectionValue("mod").find("L=2048, N=256") != std::string::npos) {
        p = b.Get("P"), q = b.Get("Q"), g = b.Get("G");
        break;
      }
    IPtr<tFFSystemParams> d = tFFSystemParams::Create(IPtr<iDSIDLArith>(ff.get()));
    d->SetP(Hex(p));
    d->SetQ(Hex(q));
    d->SetG(Hex(g));
    // The cofactor (p - 1) / q, exact because q divides p - 1. With p = 23 and q = 11 it would be
    // 2.
    d->SetJ(d->GetP()->AddInt32To(-1, true)->DivTo(d->GetQ(), false));
    prm = IPtr<iDiscreteLogField>(static_cast<iDiscreteLogField*>(d.get()));
  }
  // Leaves out the outer braces so that a caller can put the operation and its own fields around
  // the domain.
  std::string Json() const { return "\"p\": \"" + p + "\", \"q\": \"" + q + "\", \"g\": \"" + g + "\""; }
};

}  // namespace

TEST(DSAProvider, InteropWithPythonCryptography) {
  const uint64_t seed = TestSeed();
  // The seed fixes only the messages. NewKeys and the signing calls are not handed rng, so keys
  // and signatures are not reproduced from it.
  std::printf("seed %llu\n", static_cast<unsigned long long>(seed));
  std::mt19937_64 rng(seed);
  tDomain d;
  IPtr<iDLPrivateKey> priv;
  GE y;
  d.ff->NewKeys(d.prm, priv, y);
  std::vector<V> msgs;
  std::string items;
  for (int i = 0; i < 6; ++i) {
    // Lengths run from 0 to 49, so an empty message can occur.
    V m(rng() % 50);
    for (auto& b : m) b = static_cast<uint8_t>(rng());
    TBytes sig;
    d.ff->SSASignatureGeneration(priv, T(m), haSHA256, true, sig);
    V sv(sig.begin(), sig.end());
    // The last octet is the low end of s, so the DER framing stays intact and the refusal has to
    // come from the signature equation.
    if (i == 5) sv[sv.size() - 1] ^= 1;  // one tampered signature
    items += std::string(i ? ", " : "") + "{\"msg\": \"" + VectorToHex(m) + "\", \"sig\": \"" + VectorToHex(sv) + "\"}";
    msgs.push_back(m);
  }
  auto t = Tokens(Oracle("{\"op\": \"dsa\", " + d.Json() + ", \"y\": \"" + HexOf(Supports<iDSInteger>(y)) +
                         "\", \"hash\": \"SHA-256\", \"items\": [" + items + "]}"));
  // ok, 6 answers, x, value, y, value, theirs, 6 signatures
  ASSERT_EQ(t.size(), 1u + 6 + 4 + 1 + 6);
  for (int i = 0; i < 6; ++i) EXPECT_EQ(t[1 + i], i == 5 ? "false" : "true") << i;
  IPtr<iDLPublicKey> theirPub = d.ff->NewPublicKey(d.prm);
  // Token 10 is the value after the key y; token 11 is the key "theirs", which is why the
  // signatures start at 12.
  theirPub->SetW(GE(Hex(t[10]).get()));
  for (int i = 0; i < 6; ++i) {
    EXPECT_TRUE(d.ff->SSASignatureVerification(theirPub, T(msgs[i]), T(HexToVector(t[12 + i])), true, haSHA256)) << i;
    // Each signature is also tried on the next message, the last one wrapping round to the first,
    // so a verifier that ignored the message would be caught.
    EXPECT_FALSE(d.ff->SSASignatureVerification(theirPub, T(msgs[(i + 1) % 6]), T(HexToVector(t[12 + i])), true,
                                                haSHA256))
        << i;
  }
}

TEST(FFDHProvider, SharedValueAgainstPython) {
  tDomain d;
  IPtr<iDLPrivateKey> a, b;
  GE ya, yb;
  d.ff->NewKeys(d.prm, a, ya);
  d.ff->NewKeys(d.prm, b, yb);
  IPtr<iSecretKey> z;
  // With kdNone no derivation is applied, so z can be compared directly with the shared value
  // Python computes.
  ASSERT_TRUE(d.ff->KeyAgreementScheme_DH1(a, yb, nullptr, false, haSHA1, kdNone, 0, z, nullptr, nullptr));
  auto t = Tokens(Oracle("{\"op\": \"dh\", " + d.Json() + ", \"x\": \"" + HexOf(a->GetS()) + "\", \"peer\": \"" +
                         HexOf(Supports<iDSInteger>(yb)) + "\"}"));
  ASSERT_EQ(t.size(), 2u);
  // The comparison is textual: a difference in leading zeros would fail it as surely as a wrong
  // value.
  EXPECT_EQ(VectorToHex(V(z->GetKey(), z->GetKey() + z->GetKeyLen())), t[1]);
  // The peer's 1, p - 1 and a value outside the subgroup are refused.
  for (DSI bad : {Hex("1"), d.prm->GetP()->AddInt32To(-1, true), Hex("2")}) {
    IPtr<iSecretKey> k;
    if (bad->ExpModTo(d.prm->GetQ(), d.prm->GetP(), true)->IsOne() && bad->MSB() > 2) continue;
    // 1 raised to q is 1, so a subgroup test alone would let it through and it needs a check of
    // its own. p - 1 has order 2, and since q is odd its power is p - 1 again, not 1.
    EXPECT_FALSE(d.ff->KeyAgreementScheme_DH1(a, GE(bad.get()), nullptr, false, haSHA1, kdNone, 0, k, nullptr, nullptr));
  }
}

namespace {

// DER pieces for the keys handed to openssl.
V DerLen(size_t n) {
  // Below 128 the length is its own single octet; from there on a count octet comes first. 300 is
  // 0x012C and gives 82 01 2C.
  if (n < 128) return {static_cast<uint8_t>(n)};
  V r;
  for (size_t m = n; m; m >>= 8) r.insert(r.begin(), static_cast<uint8_t>(m));
  r.insert(r.begin(), static_cast<uint8_t>(0x80 | r.size()));
  return r;
}
V DerTLV(uint8_t aTag, const V& aBody) {
  V r = {aTag};
  V l = DerLen(aBody.size());
  r.insert(r.end(), l.begin(), l.end());
  r.insert(r.end(), aBody.begin(), aBody.end());
  return r;
}
// DER wants the shortest signed form. An odd digit count is padded, leading zero octets are
// stripped, and one zero is put back if the top bit would read as a sign: 0x80 becomes 02 02 00
// 80, and zero becomes 02 01 00.
V DerInt(const DSI& a) {
  V b = HexToVector((HexOf(a).size() % 2 ? "0" : "") + HexOf(a));
  while (b.size() > 1 && b[0] == 0) b.erase(b.begin());
  if (b.empty() || (b[0] & 0x80)) b.insert(b.begin(), 0);
  return DerTLV(0x02, b);
}
V DerSeq(std::initializer_list<V> aItems) {
  V body;
  for (const V& i : aItems) body.insert(body.end(), i.begin(), i.end());
  return DerTLV(0x30, body);
}
void WriteFile(const std::string& aPath, const V& aData) {
  // The temporary stream is closed at the end of the statement, so openssl finds the complete
  // file.
  std::ofstream(aPath, std::ios::binary).write(reinterpret_cast<const char*>(aData.data()), aData.size());
}
V ReadFile(const std::string& aPath) {
  std::ifstream f(aPath, std::ios::binary);
  return V((std::istreambuf_iterator<char>(f)), {});
}

}  // namespace

// Our keys as DER for openssl: signatures we make verified by `openssl dgst -verify` and
// `openssl pkeyutl -verify`, and theirs (`dgst -sign`, `pkeyutl -sign`) by us, DER form,
// over each (L, N) of the CAVP DSA files.
TEST(DSAProvider, InteropWithTheOpensslCommandLine) {
  const uint64_t seed = TestSeed();
  std::printf("seed %llu\n", static_cast<unsigned long long>(seed));
  std::mt19937_64 rng(seed);
  const std::string dir = vqtest::PrivateTempDir(), keyf = dir + "dl_ff_dsa_key.der", pubf = dir + "dl_ff_dsa_pub.der",
                    msgf = dir + "dl_ff_dsa_msg.bin", digf = dir + "dl_ff_dsa_dig.bin",
                    sigf = dir + "dl_ff_dsa_sig.der";
  IPtr<iDSIFF> ff = MustGetDSIFF();
  // The texts must equal the section headings of the CAVP file exactly, since they are compared
  // with ==.
  const std::pair<const char*, tHashAlgorithm> sizes[] = {{"L=1024, N=160, SHA-1", haSHA1},
                                                          {"L=2048, N=224, SHA-224", haSHA224},
                                                          {"L=2048, N=256, SHA-256", haSHA256},
                                                          {"L=3072, N=256, SHA-256", haSHA256}};
  tCavpFile c("cavp/dss/186-3dsatestvectors/SigGen.txt");
  size_t done = 0;
  for (const auto& [mod, hash] : sizes) {
    SCOPED_TRACE(mod);
    const std::string name = hash == haSHA1 ? "sha1" : hash == haSHA224 ? "sha224" : "sha256";
    tCavpBlock* dom = nullptr;
    for (auto& b : c.Blocks())
      if (b.Has("P") && b.SectionValue("mod") == mod) dom = &b;
    ASSERT_TRUE(dom);
    const DSI p = Hex(dom->Get("P")), q = Hex(dom->Get("Q")), g = Hex(dom->Get("G"));
    IPtr<tFFSystemParams> d = tFFSystemParams::Create(IPtr<iDSIDLArith>(ff.get()));
    d->SetP(p);
    d->SetQ(q);
    d->SetG(g);
    d->SetJ(p->AddInt32To(-1, true)->DivTo(q, false));
    IPtr<iDiscreteLogField> prm(static_cast<iDiscreteLogField*>(d.get()));
    IPtr<iDLPrivateKey> priv;
    GE y;
    ff->NewKeys(prm, priv, y);
    IPtr<iDLPublicKey> pub = ff->NewPublicKey(prm);
    pub->SetW(y);
    const DSI yi = Supports<iDSInteger>(y);
    // The private key as openssl's DSA structure, the public one as SubjectPublicKeyInfo.
    WriteFile(keyf, DerSeq({DerInt(Hex("0")), DerInt(p), DerInt(q), DerInt(g), DerInt(yi), DerInt(priv->GetS())}));
    // Already a complete element with tag and length, so it goes into DerSeq without DerTLV.
    const V oid = {0x06, 0x07, 0x2A, 0x86, 0x48, 0xCE, 0x38, 0x04, 0x01};
    // A BIT STRING body starts with the number of unused bits, which is zero for whole octets.
    V bits = {0};
    const V yder = DerInt(yi);
    bits.insert(bits.end(), yder.begin(), yder.end());
    WriteFile(pubf, DerSeq({DerSeq({oid, DerSeq({DerInt(p), DerInt(q), DerInt(g)})}), DerTLV(0x03, bits)}));
    for (int i = 0; i < 3; ++i) {
      V msg(1 + rng() % 100);
      for (auto& b : msg) b = static_cast<uint8_t>(rng());
      WriteFile(msgf, msg);
      // Ours through dgst -verify.
      TBytes sig;
      ASSERT_GT(ff->SSASignatureGeneration(priv, T(msg), hash, true, sig), 0);
      WriteFile(sigf, V(sig.begin(), sig.end()));
      // The command exits with zero only if openssl accepts the signature.
      EXPECT_EQ(std::system(("openssl dgst -" + name + " -verify " + pubf + " -keyform DER -signature " + sigf + " " +
                             msgf + " >/dev/null")
                                .c_str()),
                0);
      // Theirs through dgst -sign.
      ASSERT_EQ(std::system(("openssl dgst -" + name + " -sign " + keyf + " -keyform DER -out " + sigf + " " + msgf +
                             " 2>/dev/null")
                                .c_str()),
                0);
      V theirs = ReadFile(sigf);
      EXPECT_TRUE(ff->SSASignatureVerification(pub, T(msg), T(theirs), true, hash));
      theirs[theirs.size() - 1] ^= 1;
      EXPECT_FALSE(ff->SSASignatureVerification(pub, T(msg), T(theirs), true, hash));
      // The digest forms: ours through pkeyutl -verify, theirs from pkeyutl -sign.
      tOwned<tHash> h(CreateHash(MustFindHashClass(hash), false));
      h->SetUp();
      h->HashBytes(T(msg));
      TBytes dig;
      h->DoneBytes(dig);
      WriteFile(digf, V(dig.begin(), dig.end()));
      // The first flag says the input is already a digest; hash still names the algorithm that
      // made it.
      ASSERT_GT(ff->SSASignatureGeneration(priv, dig, hash, false, true, sig), 0);
      WriteFile(sigf, V(sig.begin(), sig.end()));
      EXPECT_EQ(std::system(("openssl pkeyutl -verify -pubin -inkey " + pubf + " -keyform DER -in " + digf +
                             " -sigfile " + sigf + " >/dev/null")
                                .c_str()),
                0);
      ASSERT_EQ(std::system(("openssl pkeyutl -sign -inkey " + keyf + " -keyform DER -in " + digf + " -out " + sigf +
                             " 2>/dev/null")
                                .c_str()),
                0);
      // The final false is the verifying side of the same choice: dig must not be hashed again.
      EXPECT_TRUE(ff->SSASignatureVerification(pub, dig, T(ReadFile(sigf)), true, hash, false));
      ++done;
    }
  }
  // Four sizes with three messages each; a skipped size would show here.
  EXPECT_EQ(done, 12u);
}
