// RSA message encodings and the provider against published vectors: the PKCS #1 v2.1
// OAEP and PSS examples (1024-2048-bit keys, 1025-1031 included), OAEP over every SHA
// pair, PKCS #1 v1.5 signatures and encryption, the NIST signing files with d and salt,
// and the CAVP FIPS 186-3 verification files (PKCS #1 v1.5, PSS, X9.31 through EMSA2 and
// the RSA2 primitive). Randomized encodings take their seeds and salts from the vectors
// through the module's random-source seam.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "CavpReader.h"
#include "TestSupport.h"
#include "Veldrin.DSI.Arith.h"
#include "Veldrin.DSI.IFC.Internal.h"

using namespace vq;

namespace {

// ---------------------------------------------------------------------------------------
// Helpers

std::vector<uint8_t> gRandom;
size_t gRandomPos = 0;
// Octets leave the queue in order, and once it is spent every further octet is 0x5A. An encoder
// that draws more than the vector supplies therefore gets a fixed filler and a wrong result, not a
// read past the end.
void QueueRandom(uint8_t* aBuf, size_t aCount) {
  for (size_t i = 0; i < aCount; ++i) aBuf[i] = gRandomPos < gRandom.size() ? gRandom[gRandomPos++] : 0x5A;
}
// Scope guard: the constructor loads the queue, rewinds it and installs QueueRandom, and the
// destructor passes nullptr to take it out again. The queue is global, so guards must not nest; an
// inner one would replace the outer one's octets and remove its source on leaving.
struct tRandomFrom {
  explicit tRandomFrom(const std::vector<uint8_t>& aBytes) {
    gRandom = aBytes;
    gRandomPos = 0;
    SetIFCRandomSource(QueueRandom);
  }
  ~tRandomFrom() { SetIFCRandomSource(nullptr); }
};

// An empty vector may have a null data(), so it maps to a default TBytes instead of going through
// the pointer constructor.
TBytes B(const std::vector<uint8_t>& v) { return v.empty() ? TBytes() : TBytes(v.data(), v.size()); }
std::vector<uint8_t> V(const TBytes& b) { return std::vector<uint8_t>(b.begin(), b.end()); }
DSI I(const std::vector<uint8_t>& v) {
  DSI r;
  GetDSIPool()->UFromBase256(v.data(), Integer(v.size()), 0, r, false);
  return r;
}

IPtr<tDSIIF> P() { return ModuleDSIIFObject(); }

struct tKey {
  // Components are kept as raw octets and turned into integers only in Pub and Priv. The NIST
  // loops fill just n, e and d, so their keys can be used with representation 0 alone.
  std::vector<uint8_t> n, e, d, p, q, dp, dq, c;
};

// The scheme selects the primitive the provider applies; the X9.31 test passes ifRSA2, the other
// tests here keep the default.
IPtr<iIFPublicKey> Pub(const tKey& k, tIFScheme aScheme = ifRSA1) {
  auto pub = P()->NewPublicKey();
  pub->SetN(I(k.n));
  pub->SetE(I(k.e));
  pub->SetScheme(aScheme);
  return pub;
}

// Builds the same key from different parts: representation 0 gets n and d, 1 gets the primes with
// both CRT exponents and the coefficient, 2 gets the primes with d. Representations 1 and 2 are
// never given n, so the key has to derive it from p and q.
IPtr<iIFPrivateKey> Priv(const tKey& k, uint8_t aRepr, tIFScheme aScheme = ifRSA1) {
  auto key = P()->NewPrivateKey();
  key->SetScheme(aScheme);
  key->SetReprType(aRepr);
  key->SetE(I(k.e));
  if (aRepr == 0) {
    key->SetN(I(k.n));
    key->SetD(I(k.d));
  } else {
    key->SetP(I(k.p));
    key->SetQ(I(k.q));
    if (aRepr == 1) {
      key->SetD1(I(k.dp));
      key->SetD2(I(k.dq));
      key->SetC(I(k.c));
    } else {
      key->SetD(I(k.d));
    }
  }
  return key;
}

// Counts from the highest set bit, so leading zero octets in the vector do not matter and a
// 1025-bit modulus gives 1025, not 1032.
Cardinal Bits(const tKey& k) { return I(k.n)->MSB(); }

// Case and dashes are dropped first, so "SHA-256", "SHA256" and "sha256" all match. An unknown
// name records a test failure and returns haNull, so the calling test goes on running.
tHashAlgorithm HashByName(std::string s) {
  for (auto& ch : s) ch = char(std::tolower(static_cast<unsigned char>(ch)));
  s.erase(std::remove(s.begin(), s.end(), '-'), s.end());
  if (s == "sha1") return haSHA1;
  if (s == "sha224") return haSHA224;
  if (s == "sha256") return haSHA256;
  if (s == "sha384") return haSHA384;
  if (s == "sha512") return haSHA512;
  ADD_FAILURE() << "hash " << s;
  return haNull;
}

std::vector<uint8_t> Digest(tHashAlgorithm aAlg, const std::vector<uint8_t>& aMsg) {
  // The string is built from an iterator pair, so zero octets inside the message are kept.
  OctetString d = DigestString(aAlg, OctetString(std::string(aMsg.begin(), aMsg.end())));
  return std::vector<uint8_t>(d.data(), d.data() + d.size());
}

// The "# Label:" files of the PKCS #1 examples: a list of (label, octets) in file order.
struct tItem {
  std::string label;
  std::vector<uint8_t> data;
};
// A line starting with "# " opens an item and the hex lines after it are appended to that item,
// which joins values spread over several lines. Anything before the first label is skipped, and a
// label without hex lines stays in the list with empty data.
std::vector<tItem> ReadLabelled(const std::string& aPath) {
  std::ifstream in(vqtest::VectorPath(aPath));
  EXPECT_TRUE(in.good()) << aPath;
  std::vector<tItem> out;
  std::string line;
  // The whole line has to be hex digits, spaces or a carriage return, so prose is not taken for
  // data. A line holding only a carriage return passes too, but it adds no octets.
  auto isHexLine = [](const std::string& l) {
    if (l.empty()) return false;
    for (char ch : l)
      if (!std::isxdigit(static_cast<unsigned char>(ch)) && ch != ' ' && ch != '\r') return false;
    return true;
  };
  while (std::getline(in, line)) {
    if (line.rfind("# ", 0) == 0) {
      std::string l = line.substr(2);
      while (!l.empty() && (l.back() == ' ' || l.back() == '\r')) l.pop_back();
      // The colon can only be found after the trailing blanks are gone: "# Seed: " becomes "Seed:"
      // and then "Seed".
      if (!l.empty() && l.back() == ':') l.pop_back();
      out.push_back({l, {}});
    } else if (!out.empty() && isHexLine(line)) {
      std::string hex;
      for (char ch : line)
        if (std::isxdigit(static_cast<unsigned char>(ch))) hex += ch;
      // Each line is decoded by itself, so the padding is per line: "01 00 1" is collected as
      // "01001" and decoded as 00 10 01.
      if (hex.size() % 2) hex = "0" + hex;
      auto bytes = vqtest::HexToVector(hex);
      out.back().data.insert(out.back().data.end(), bytes.begin(), bytes.end());
    }
  }
  return out;
}

// One case of a labelled file: the key in force and the fields of the example.
struct tExample {
  tKey key;
  std::string title;
  std::map<std::string, std::vector<uint8_t>> f;
};

// Walks the items as a small state machine. Key labels update the key in force, "Example" labels
// set the title, and other labels collect in cur until aOutputLabel closes the example. That label
// must come last in each example, since a field after it would land in the next one.
std::vector<tExample> Examples(const std::string& aPath, const std::string& aOutputLabel) {
  std::vector<tExample> out;
  tKey key;
  // The label "Exponent" means two things. Before "Public exponent" has been seen for this key it
  // is e, from the public key section; after it, it is d, from the private key section.
  bool seenPublicExponent = false;
  tExample cur;
  std::string title;
  for (const auto& it : ReadLabelled(aPath)) {
    const std::string& l = it.label;
    if (l == "Modulus") {
      // A coefficient is the last component of a key, so a modulus arriving once it is set begins
      // a new key. The second "Modulus" of the same key, in its private section, finds c still
      // empty and leaves e in place.
      if (!key.c.empty()) { key = tKey{}; seenPublicExponent = false; }
      key.n = it.data;
    } else if (l == "Public exponent") { key.e = it.data; seenPublicExponent = true; }
    else if (l == "Exponent") { (seenPublicExponent ? key.d : key.e) = it.data; }
    else if (l == "Prime 1") key.p = it.data;
    else if (l == "Prime 2") key.q = it.data;
    else if (l == "Prime exponent 1") key.dp = it.data;
    else if (l == "Prime exponent 2") key.dq = it.data;
    else if (l == "Coefficient") key.c = it.data;
    else if (l.find("Example") != std::string::npos) title = l;
    else if (!it.data.empty() || l == "Message" || l == "Message to be signed") {
      // Headings have no data and are dropped, but the two message labels are stored even when
      // empty, because an empty message is a valid input and the tests fetch the field with at().
      cur.f[l] = it.data;
      if (l == aOutputLabel) {
        cur.key = key;
        cur.title = title;
        out.push_back(cur);
        // Starting afresh keeps a seed or salt of this example from being reused by the next; key
        // and title live outside cur and carry on.
        cur = tExample{};
      }
    }
  }
  return out;
}

}  // namespace

// ---------------------------------------------------------------------------------------
// PKCS #1 v2.1 examples

TEST(RsaKats, OaepExamplesEncryptWithTheirSeedAndDecrypt) {
  auto ex = Examples("rsa/pkcs-1v2-1d2-vec/oaep-vect.txt", "Encryption");
  // The exact count matters because the loop below would pass without checking anything if the
  // parser found no examples.
  ASSERT_EQ(ex.size(), 60u);
  for (const auto& e : ex) {
    const auto& msg = e.f.at("Message");
    TBytes c;
    {
      // The guard covers the encryption only. OAEP is randomized by its seed alone, so feeding the
      // vector's seed makes the ciphertext comparable octet by octet.
      tRandomFrom r(e.f.at("Seed"));
      P()->Encryption(Pub(e.key), B(msg), 0, Integer(msg.size()), TBytes(), 0, 0, haSHA1, haSHA1, eeEME1, c);
    }
    EXPECT_EQ(V(c), e.f.at("Encryption")) << e.title;
    // An RSA ciphertext is as long as the modulus, rounded up to whole octets: 129 for a 1025-bit
    // key.
    EXPECT_EQ(c.size(), OctetsOf(Bits(e.key)));
    for (uint8_t repr : {0, 1, 2}) {
      TBytes m;
      ASSERT_TRUE(P()->Decryption(Priv(e.key, repr), B(e.f.at("Encryption")), 0, Integer(c.size()), haSHA1, eeEME1, m))
          << e.title << " repr " << int(repr);
      EXPECT_EQ(V(m), msg);
    }
  }
}

TEST(RsaKats, OaepWithEveryHashPair) {
  const char* hashes[] = {"sha1", "sha224", "sha256", "sha384", "sha512"};
  size_t cases = 0;
  for (const char* h : hashes)
    for (const char* g : hashes) {
      const std::string file = std::string("rsa/oaep-custom/oaep-") + h + "-" + g + ".txt";
      if (std::string(h) == "sha1" && std::string(g) == "sha1") continue;  // the plain examples above
      for (const auto& e : Examples(file, "Encryption")) {
        // "OAEP Example 1 alg=sha256 mgf1=sha1"
        const auto a = e.title.find("alg="), m = e.title.find("mgf1=");
        ASSERT_NE(a, std::string::npos) << file;
        // For the title above, a is 15 and the next space is at 25, so the name is the 25 - 15 - 4
        // = 6 characters from 19, "sha256". The mask hash is last, so the line below takes the
        // rest of the title.
        const tHashAlgorithm ha = HashByName(e.title.substr(a + 4, e.title.find(' ', a) - a - 4));
        const tHashAlgorithm mgf = HashByName(e.title.substr(m + 5));
        TBytes out;
        const auto& c = e.f.at("Encryption");
        ASSERT_TRUE(P()->Decryption(Priv(e.key, 1), B(c), 0, Integer(c.size()), TBytes(), 0, 0, ha, mgf, eeEME1, out))
            << file << " " << e.title;
        EXPECT_EQ(V(out), e.f.at("Message"));
        // and back: our encryption decrypts through the same key
        TBytes c2, back;
        // No tRandomFrom is in force, so the seed is not the vector's and c2 cannot be compared
        // with it; only the round trip can be checked. Decryption uses representation 2 here,
        // while the vector went through 1.
        P()->Encryption(Pub(e.key), out, 0, out.Length(), TBytes(), 0, 0, ha, mgf, eeEME1, c2);
        ASSERT_TRUE(P()->Decryption(Priv(e.key, 2), c2, 0, c2.Length(), TBytes(), 0, 0, ha, mgf, eeEME1, back));
        EXPECT_EQ(V(back), e.f.at("Message"));
        ++cases;
      }
    }
  // Five by five hashes less the SHA-1 pair leaves 24 files, for which at least ten examples each
  // are expected on average.
  EXPECT_GE(cases, 24u * 10);
}

TEST(RsaKats, PssExamplesSignWithTheirSaltAndVerify) {
  auto ex = Examples("rsa/pkcs-1v2-1d2-vec/pss-vect.txt", "Signature");
  ASSERT_EQ(ex.size(), 60u);
  for (const auto& e : ex) {
    const auto& msg = e.f.at("Message to be signed");
    const auto& salt = e.f.at("Salt");
    TBytes s;
    {
      // The salt is the only random input of PSS, so supplying it makes the signature
      // reproducible.
      tRandomFrom r(salt);
      P()->SSASignatureGeneration(Priv(e.key, 1), B(msg), haSHA1, haSHA1, Cardinal(salt.size()), seEMSA4, s);
    }
    EXPECT_EQ(V(s), e.f.at("Signature")) << e.title;
    // Verification is told 20, the SHA-1 digest length, whereas signing took the length from the
    // vector; an example with a salt of another length would fail here.
    EXPECT_TRUE(P()->SSASignatureVerification(Pub(e.key), B(msg), s, haSHA1, haSHA1, 20, seEMSA4));
  }
}

TEST(RsaKats, Pkcs1v15SignaturesAreDeterministic) {
  auto ex = Examples("rsa/pkcs1v15sign-vectors.txt", "Signature");
  ASSERT_GE(ex.size(), 15u * 20);
  for (const auto& e : ex) {
    const auto& msg = e.f.at("Message to be signed");
    TBytes s;
    // EMSA3 has no random part, so no guard is needed and the signature must match as it is. The
    // salt length argument is 0 because there is no salt.
    P()->SSASignatureGeneration(Priv(e.key, 2), B(msg), haSHA1, haSHA1, 0, seEMSA3, s);
    EXPECT_EQ(V(s), e.f.at("Signature")) << e.title;
    EXPECT_TRUE(P()->SSASignatureVerification(Pub(e.key), B(msg), s, haSHA1, haSHA1, 0, seEMSA3));
  }
}

TEST(RsaKats, Pkcs1v15EncryptionWithItsPaddingAndDecryption) {
  auto ex = Examples("rsa/pkcs1v15crypt-vectors.txt", "Encryption");
  ASSERT_GE(ex.size(), 15u * 20);
  for (const auto& e : ex) {
    const auto& msg = e.f.at("Message");
    TBytes c, m;
    {
      // Here the seed is the padding string itself. A match shows that the encoder takes its
      // octets in order, one for each padding position.
      tRandomFrom r(e.f.at("Seed"));
      P()->Encryption(Pub(e.key), B(msg), 0, Integer(msg.size()), haSHA1, eeEME_PKCS1_v1_5, c);
    }
    EXPECT_EQ(V(c), e.f.at("Encryption")) << e.title;
    ASSERT_TRUE(P()->Decryption(Priv(e.key, 1), c, 0, c.Length(), haSHA1, eeEME_PKCS1_v1_5, m)) << e.title;
    EXPECT_EQ(V(m), msg);
  }
}

// ---------------------------------------------------------------------------------------
// NIST files

namespace {

// Some files write a value with an odd number of digits.
std::vector<uint8_t> Hex(vqtest::tCavpBlock& b, const std::string& aKey) {
  // A missing leading digit is restored: "10001" becomes "010001" and decodes to 01 00 01.
  std::string h = b.Get(aKey);
  if (h.size() % 2) h = "0" + h;
  return vqtest::HexToVector(h);
}

// Runs aCase over the blocks holding a message, with the key of the blocks before.
void ForEachSignature(const std::string& aFile, const std::function<void(vqtest::tCavpBlock&, const tKey&)>& aCase) {
  // The key outlives the single block: each component is replaced only when a block states it, so
  // one key serves all the messages that follow. A file that produces no case at all fails, which
  // catches a wrong path or field name.
  vqtest::tCavpFile f(aFile);
  tKey key;
  size_t cases = 0;
  f.ForEach([&](vqtest::tCavpBlock& b) {
    if (b.Has("n")) key.n = Hex(b, "n");
    // The primes are not used, as n is given; they are marked as ignored on purpose.
    if (b.Has("p")) { b.Ignore("p"); b.Ignore("q"); }
    if (b.Has("e")) key.e = Hex(b, "e");
    if (b.Has("d")) key.d = Hex(b, "d");
    // Tested after the key fields, so a block that carries both a component and a message is run
    // with the new component.
    if (b.Has("Msg")) {
      aCase(b, key);
      ++cases;
    }
  });
  EXPECT_GT(cases, 0u) << aFile;
}

}  // namespace

TEST(RsaKats, Nist186_2SigningFilesReproduce) {
  ForEachSignature("rsa/FIPS_186-2/SigGen15_186-2.txt", [](vqtest::tCavpBlock& b, const tKey& k) {
    const tHashAlgorithm ha = HashByName(b.Get("SHAAlg"));
    TBytes s;
    // Representation 0 is the one that needs nothing beyond n and d.
    P()->SSASignatureGeneration(Priv(k, 0), B(Hex(b, "Msg")), ha, ha, 0, seEMSA3, s);
    EXPECT_EQ(V(s), Hex(b, "S")) << b.Where();
  });
  ForEachSignature("rsa/FIPS_186-2/SigGenPSS_186-2.txt", [](vqtest::tCavpBlock& b, const tKey& k) {
    const tHashAlgorithm ha = HashByName(b.Get("SHAAlg"));
    const auto salt = Hex(b, "SaltVal");
    TBytes s;
    // The guard lasts to the end of the lambda, so the salt is queued before the signature is made
    // and the source is removed before the next case.
    tRandomFrom r(salt);
    P()->SSASignatureGeneration(Priv(k, 0), B(Hex(b, "Msg")), ha, ha, Cardinal(salt.size()), seEMSA4, s);
    EXPECT_EQ(V(s), Hex(b, "S")) << b.Where();
  });
}

namespace {

bool VerifyPss(const tKey& k, tHashAlgorithm ha, const std::vector<uint8_t>& msg, const std::vector<uint8_t>& sig,
               size_t aSaltLen) {
  if (aSaltLen > 0)
    return P()->SSASignatureVerification(Pub(k), B(msg), B(sig), ha, ha, Cardinal(aSaltLen), seEMSA4);
  // EMSA4 takes salt length 0 as the digest length: salt-free signatures go through EMSR3
  // with an empty recovered part.
  const auto d = Digest(ha, msg);
  auto pub = Pub(k);
  const DSI n = pub->GetN();
  DSI s = I(sig), f;
  // The length test turns away values with more bits than the modulus. One of equal length that is
  // still not below n is left to IFVP_RSA1, which reports it by returning false.
  if (s->MSB() > n->MSB() || !IFVP_RSA1(pub, s, f)) return false;
  TBytes m1;
  // The encoded block is one bit shorter than the modulus, 1023 bits for a 1024-bit key. Success
  // also requires m1 to be empty, since a recovered part would mean the block holds more than a
  // PSS encoding does.
  return P()->EMSR3Verification(f, m1, B(d), 0, Integer(d.size()), ha, ha, false, 0, n->MSB() - 1) && m1.empty();
}

}  // namespace

TEST(RsaKats, Cavp186_3Verification) {
  size_t pass = 0, fail = 0;
  // Reads the expected outcome and counts it in the same step, so it must be called exactly once
  // per case. The totals run over both verification files.
  auto result = [&](vqtest::tCavpBlock& b) {
    // Only the first letter is tested, so a reason written after P or F has no effect.
    const bool p = b.Get("Result").rfind("P", 0) == 0;
    (p ? pass : fail)++;
    return p;
  };
  ForEachSignature("cavp/dss/186-3rsatestvectors/SigVer15_186-3.rsp", [&](vqtest::tCavpBlock& b, const tKey& k) {
    const tHashAlgorithm ha = HashByName(b.Get("SHAAlg"));
    EXPECT_EQ(P()->SSASignatureVerification(Pub(k), B(Hex(b, "Msg")), B(Hex(b, "S")), ha, ha, 0, seEMSA3), result(b))
        << b.Where();
  });
  ForEachSignature("cavp/dss/186-3rsatestvectors/SigVerPSS_186-3.rsp", [&](vqtest::tCavpBlock& b, const tKey& k) {
    const tHashAlgorithm ha = HashByName(b.Get("SHAAlg"));
    auto salt = Hex(b, "SaltVal");
    // Left alone, the single zero octet would have size 1 and VerifyPss would ask for a one-octet
    // salt.
    if (salt == std::vector<uint8_t>{0}) salt.clear();  // "SaltVal = 00": no salt
    if (b.Has("EM with hash moved")) b.Ignore("EM with hash moved");
    if (b.Has("EM with trailer wrong")) b.Ignore("EM with trailer wrong");
    EXPECT_EQ(VerifyPss(k, ha, Hex(b, "Msg"), Hex(b, "S"), salt.size()), result(b)) << b.Where();
  });
  // These signatures are all meant to be valid, so they are checked with EXPECT_TRUE and do not
  // enter the pass and fail totals.
  ForEachSignature("cavp/dss/186-3rsatestvectors/SigGen15_186-3.rsp", [&](vqtest::tCavpBlock& b, const tKey& k) {
    const tHashAlgorithm ha = HashByName(b.Get("SHAAlg"));
    EXPECT_TRUE(P()->SSASignatureVerification(Pub(k), B(Hex(b, "Msg")), B(Hex(b, "S")), ha, ha, 0, seEMSA3))
        << b.Where();
  });
  // The file states its salt lengths only in its header ("Mod Size 1024 with SHA-1(Salt len: 20); ...").
  const std::map<std::pair<int, std::string>, size_t> saltLen = {
      {{1024, "SHA1"}, 20}, {{1024, "SHA224"}, 28}, {{1024, "SHA256"}, 10}, {{1024, "SHA384"}, 30},
      {{1024, "SHA512"}, 50}, {{2048, "SHA1"}, 10}, {{2048, "SHA224"}, 15}, {{2048, "SHA256"}, 20},
      {{2048, "SHA384"}, 25}, {{2048, "SHA512"}, 30}, {{3072, "SHA1"}, 20}, {{3072, "SHA224"}, 28},
      {{3072, "SHA256"}, 32}, {{3072, "SHA384"}, 48}, {{3072, "SHA512"}, 62}};
  ForEachSignature("cavp/dss/186-3rsatestvectors/SigGenPSS_186-3.rsp", [&](vqtest::tCavpBlock& b, const tKey& k) {
    const std::string alg = b.Get("SHAAlg");
    // The lookup uses the hash name exactly as the file spells it: modulus 1024 with "SHA512"
    // gives 50. A pair that is not in the table makes at() throw instead of falling back to some
    // length.
    const size_t sl = saltLen.at({int(b.SectionInt("mod")), alg});
    EXPECT_TRUE(VerifyPss(k, HashByName(alg), Hex(b, "Msg"), Hex(b, "S"), sl)) << b.Where();
  });
  // Both outcomes have to occur often; with only one kind, a verifier that always gave the same
  // answer would pass.
  EXPECT_GT(pass, 50u);
  EXPECT_GT(fail, 50u);
}

// X9.31 signatures: EMSA2 with the RSA2 primitive (SHA-1 only fits EMSA2).
TEST(RsaKats, Cavp186_3X931WithEmsa2AndRsa2) {
  size_t checked = 0, rejected = 0;
  for (const char* file : {"cavp/dss/186-3rsatestvectors/SigGen931_186-3.rsp",
                           "cavp/dss/186-3rsatestvectors/SigVer931_186-3.rsp"}) {
    ForEachSignature(file, [&](vqtest::tCavpBlock& b, const tKey& k) {
      const std::string alg = b.Get("SHAAlg");
      // The signing file has no Result field, so its signatures count as valid.
      const bool expected = b.Has("Result") ? b.Get("Result").rfind("P", 0) == 0 : true;
      if (alg != "SHA1") {
        // Cases with other hashes still count as cases in ForEachSignature, which is why checked
        // keeps its own total of those really verified.
        b.Ignore("Msg");
        b.Ignore("S");
        return;
      }
      const bool ok = P()->SSASignatureVerification(Pub(k, ifRSA2), B(Hex(b, "Msg")), B(Hex(b, "S")), haSHA1, haSHA1, 0,
                                                     seEMSA2);
      EXPECT_EQ(ok, expected) << b.Where();
      ++checked;
      if (!expected) ++rejected;
    });
  }
  EXPECT_GT(checked, 20u);
  EXPECT_GT(rejected, 0u);
}

// ---------------------------------------------------------------------------------------
// Layouts and ranges

TEST(RsaEncodings, LayoutsAndRanges) {
  auto p = P();
  Integer maxBytes = 0;
  EXPECT_TRUE(p->GetEncodingRangeEME1(1024, haSHA1, maxBytes));
  // OAEP overhead is two digests and two octets: 128 - 2 * 20 - 2 = 86.
  EXPECT_EQ(maxBytes, 86);
  EXPECT_TRUE(p->GetEncodingRangeEME_PKCS1_v1_5(1024, maxBytes));
  EXPECT_EQ(maxBytes, 116);
  EXPECT_EQ(vqtest::RaisedMessage([&] { p->GetEncodingRangeEME1(1024, haMD2, maxBytes); }),
            "EME1Encoding: Unsupported hash algorithm");

  // EMSA2 with aBits 1023: 104 octets of 0xBB; 0x4B for the empty message.
  TBytes d(20);
  for (int i = 0; i < 20; ++i) d[i] = uint8_t(i + 1);
  for (bool empty : {false, true}) {
    // 1023 bits fill 128 octets once the clear top bit is counted: 1 header octet, 104 of 0xBB,
    // one 0xBA, 20 of digest, then 0x33 0xCC.
    DSI em = p->EMSA2(d, 0, 20, haSHA1, empty, 1023, true);
    IPtr<iDSIntegerConv> conv;
    em->AsIntegerConv(conv);
    TBytes o = conv->ToBase256_1(128);
    EXPECT_EQ(o[0], empty ? 0x4B : 0x6B);
    for (int i = 1; i <= 104; ++i) EXPECT_EQ(o[i], 0xBB) << i;
    EXPECT_EQ(o[105], 0xBA);
    EXPECT_EQ(o[126], 0x33);
    EXPECT_EQ(o[127], 0xCC);
    EXPECT_TRUE(p->EMSA2Verification(em, d, 0, 20, haSHA1, empty, 1023));
    // The empty flag is part of the encoding through the header octet, so the wrong flag fails
    // although the digest agrees.
    EXPECT_FALSE(p->EMSA2Verification(em, d, 0, 20, haSHA1, !empty, 1023));
    // Overwrites the 0xBA that ends the padding. Digest and trailer are still right, so only a
    // check of the padding itself can refuse this block.
    o[105] = 0xBB;
    EXPECT_FALSE(p->EMSA2Verification(I(V(o)), d, 0, 20, haSHA1, empty, 1023));
  }
  // EMSA2 needs aBits + 1 to be a multiple of 8; 1023 satisfies that, 1024 does not.
  EXPECT_NE(vqtest::RaisedMessage([&] { p->EMSA2(d, 0, 20, haSHA1, false, 1024, true); }), "");

  // EMSA3 with SHA-256 and aBits 1023: 74 octets of 0xFF before 0x00 || T (51 octets).
  TBytes d32(32);
  // 1023 bits hold 127 whole octets: 1 + 74 + 1 + 51, where T is a 19-octet prefix and the
  // 32-octet digest.
  DSI em3 = p->EMSA3(d32, 0, 32, haSHA256, false, 1023, true);
  // The first of the 127 octets is 0x01 and adds a single bit: 126 * 8 + 1 = 1009.
  EXPECT_EQ(em3->MSB(), 127u * 8 - 7);
  IPtr<iDSIntegerConv> conv;
  em3->AsIntegerConv(conv);
  TBytes o3 = conv->ToBase256_1(127);
  EXPECT_EQ(o3[0], 0x01);
  for (int i = 1; i <= 74; ++i) EXPECT_EQ(o3[i], 0xFF);
  EXPECT_EQ(o3[75], 0x00);
  EXPECT_TRUE(p->EMSA3Verification(em3, d32, 0, 32, haSHA256, false, 1023));
  // A value longer than the block (a high octet in front) no longer verifies.
  TBytes longer(128);
  // The low 127 octets are the valid block unchanged, so a verifier that compared only those would
  // accept the value.
  std::memcpy(longer.data() + 1, o3.data(), 127);
  longer[0] = 0x01;
  EXPECT_FALSE(p->EMSA3Verification(I(V(longer)), d32, 0, 32, haSHA256, false, 1023));

  // MGF1 cuts its last block.
  TBytes seed(B({1, 2, 3})), mask(25), full(40);
  // SHA-1 gives 20 octets a block, so 25 octets take one whole block and 5 octets of the second,
  // while 40 end exactly on a block. The shorter mask must be a prefix of the longer.
  MGF1(seed, 0, 3, 25, mask, haSHA1);
  MGF1(seed, 0, 3, 40, full, haSHA1);
  EXPECT_EQ(0, std::memcmp(mask.data(), full.data(), 25));
  EXPECT_EQ(vqtest::RaisedMessage([&] { MGF1(seed, 0, 3, 20, mask, haMD2); }), "MGF1: Unsupported hash algorithm");

  // PSS: salt length 0 is the digest length; trailer 0x33 0xCC only when asked and allowed.
  DSI e4 = p->EMSA4(d, 0, 20, haSHA1, haSHA1, 0, false, 1023, true);
  EXPECT_TRUE(p->EMSA4Verification(e4, d, 0, 20, haSHA1, haSHA1, 20, false, 1023));
  EXPECT_EQ(e4->GetData(0) & 0xFF, 0xBCu);
  // The use setting decides which trailer the encoder writes, the allow setting which ones
  // verification accepts. They are changed one at a time, so the same cc is first refused and then
  // accepted, and both end on tfBC for the checks that follow.
  p->SetUseTrailerField({tfCC});
  DSI cc = p->EMSA4(d, 0, 20, haSHA1, haSHA1, 0, false, 1023, true);
  p->SetUseTrailerField({tfBC});
  EXPECT_EQ(cc->GetData(0) & 0xFFFF, 0x33CCu);
  EXPECT_FALSE(p->EMSA4Verification(cc, d, 0, 20, haSHA1, haSHA1, 0, false, 1023));
  p->SetAllowTrailerField({tfBC, tfCC});
  EXPECT_TRUE(p->EMSA4Verification(cc, d, 0, 20, haSHA1, haSHA1, 0, false, 1023));
  p->SetAllowTrailerField({tfBC});

  // EMSR3 returns its M1; EMSA4 verification refuses a non-empty one.
  TBytes m1(B({1, 2, 3, 4, 5, 6, 7, 8, 9, 10})), got;
  DSI r3 = p->EMSR3(m1, 0, 10, d, 0, 20, haSHA1, haSHA1, false, 20, 1023, true);
  EXPECT_TRUE(p->EMSR3Verification(r3, got, d, 0, 20, haSHA1, haSHA1, false, 20, 1023));
  EXPECT_EQ(V(got), V(m1));
  EXPECT_FALSE(p->EMSA4Verification(r3, d, 0, 20, haSHA1, haSHA1, 20, false, 1023));

  // Identifiers
  EXPECT_EQ(p->SignatureAlgEMSA3(haSHA256), "1.2.840.113549.1.1.11");
  EXPECT_EQ(vqtest::RaisedMessage([&] { p->SignatureAlgEMSA3(haSHA224); }), "Algorithm not supported");
  tHashAlgorithm ha = haSHA1;
  // The return value and ha are separate answers: this identifier returns false and still sets ha
  // to haMD5. A caller must test the result before using ha.
  EXPECT_FALSE(p->ExtractHashAlgEMSA3("1.3.14.3.2.25", ha));
  EXPECT_EQ(ha, haMD5);
  EXPECT_TRUE(p->ExtractHashAlgEMSA3("1.3.14.3.2.29", ha));
  EXPECT_EQ(ha, haSHA1);
  // For an unknown identifier ha reads haSHA1, the value it already held from the call before.
  EXPECT_FALSE(p->ExtractHashAlgEMSA3("1.2.3", ha));
  EXPECT_EQ(ha, haSHA1);
}

TEST(RsaEncodings, Eme1LimitsAndEmptyMessage) {
  auto p = P();
  TBytes msg(87), out;
  // One octet too many: 1023 bits give 127 whole octets, less two SHA-1 digests and the 0x01
  // separator, which leaves 86.
  EXPECT_NE(vqtest::RaisedMessage([&] { p->EME1Encoding(msg, 0, 87, TBytes(), 0, 0, haSHA1, haSHA1, 1023, true); }),
            "");
  DSI em = p->EME1Encoding(msg, 0, 86, TBytes(), 0, 0, haSHA1, haSHA1, 1023, true);
  EXPECT_TRUE(p->EME1Decoding(em, out, TBytes(), 0, 0, haSHA1, haSHA1, 1023));
  EXPECT_EQ(out.size(), 86u);
  DSI e0 = p->EME1Encoding(TBytes(), 0, 0, TBytes(), 0, 0, haSHA1, haSHA1, 1023, true);
  // out still holds 86 octets from the decoding above, so finding it empty shows that it was
  // reset. Success is told by the return value, not by the size.
  EXPECT_TRUE(p->EME1Decoding(e0, out, TBytes(), 0, 0, haSHA1, haSHA1, 1023));
  EXPECT_TRUE(out.empty());
  EXPECT_EQ(vqtest::RaisedMessage([&] { p->EME1Decoding(e0, out, TBytes(), 0, 0, haMD2, haSHA1, 1023); }),
            "EME1Decoding: Unsupported hash algorithm");
  // PKCS #1 v1.5: at most emLen - 10 = 117 octets at emLen 127; the padding holds no zero.
  TBytes big(118);
  // 118 octets would leave 127 - 118 - 2 = 7 for padding, one below the minimum of 8.
  EXPECT_NE(vqtest::RaisedMessage([&] { p->EME_PKCS1_v1_5_Encoding(big, 0, 118, 1023, true); }), "");
  // The padding is random, so one pass proves little. Over 20 passes 500 octets are seen, and an
  // encoder that let zeros through would be caught about 86 times in 100.
  for (int i = 0; i < 20; ++i) {
    DSI v = p->EME_PKCS1_v1_5_Encoding(big, 0, 100, 1023, true);
    IPtr<iDSIntegerConv> conv;
    v->AsIntegerConv(conv);
    TBytes o = conv->ToBase256_1(127);
    EXPECT_EQ(o[0], 2);
    // 127 - 100 - 2 = 25 padding octets sit at 1 to 25, with the separator at 26. A zero among
    // them would end the padding early and shift the start of the message.
    for (int j = 1; j < 26; ++j) EXPECT_NE(o[j], 0) << j;
    EXPECT_EQ(o[26], 0);
  }
}
