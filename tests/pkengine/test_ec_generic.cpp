// The generic fixed-length curve arithmetic on the NIST prime curves: published constants
// and key pairs, the add and double special cases, and k G against Python cryptography.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "vqNISTCurves.h"

using namespace vq;
using namespace vq::ec;

namespace {

// Units hold the least significant word first, so the loop runs from the top unit down and pads
// each one to 16 digits. Stripping the leading zeros then makes the text match Python's %x: {0x1f,
// 0} gives 1f, and zero gives 0.
std::string UnitsHex(const tUnit* a, size_t n) {
  std::string s;
  char buf[17];
  for (size_t i = n; i-- > 0;) {
    std::snprintf(buf, sizeof buf, "%016llx", static_cast<unsigned long long>(a[i]));
    s += buf;
  }
  const size_t nz = s.find_first_not_of('0');
  return nz == std::string::npos ? "0" : s.substr(nz);
}

// Brings published constants to the form UnitsHex writes, so the two can be compared as text. The
// cast to unsigned char is needed because std::tolower is undefined for negative char values.
std::string Lower(std::string s) {
  for (auto& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  const size_t nz = s.find_first_not_of('0');
  return nz == std::string::npos ? "0" : s.substr(nz);
}

// A failed load is recorded but does not stop the caller, so later failures in the same test may
// just follow from it.
tLoadedCurve Load(const tNamedPrimeCurve& c) {
  tLoadedCurve l;
  EXPECT_TRUE(LoadNamedCurve(c, l)) << c.fName;
  return l;
}

// An affine point with a mask as its flag: 0 for a finite point, all ones for infinity.
// Coordinates are little-endian units, of which a curve uses the first Units().
struct tPt {
  tUnit x[kMaxUnits] = {}, y[kMaxUnits] = {};
  uint64_t inf = 0;
};

// k must hold Units() units, because n is passed as the scalar's length, with fNBits as the bit
// count of the group order.
tPt MulG(const tLoadedCurve& l, const tUnit* k) {
  tPt r;
  const size_t n = l.fCurve.Units();
  r.inf = l.fCurve.MulFixed(r.x, r.y, l.fGx, l.fGy, k, n, l.fNBits);
  return r;
}

tPt FromHex(const std::string& k, size_t n) {
  tPt r;
  EXPECT_TRUE(HexToUnits(k.c_str(), r.x, n));
  return r;
}

// Runs a Python script (the oracle) and answers its output; fails the test when it fails.
std::string RunPython(const std::string& aScript, const std::string& aName) {
  const std::string path = vqtest::PrivateTempDir() + aName + ".py";
  {
    // The inner block closes the stream, so the script is complete on disk before python3 opens
    // it.
    std::ofstream f(path);
    f << aScript;
  }
  FILE* p = popen(("python3 " + path).c_str(), "r");
  if (!p) {
    ADD_FAILURE() << "popen";
    return {};
  }
  std::string got;
  char buf[512];
  while (std::fgets(buf, sizeof buf, p)) got += buf;
  // pclose waits for the script and returns its status, so a missing Python module shows up here
  // and not just as differing text.
  EXPECT_EQ(pclose(p), 0) << "python3 with cryptography is needed";
  return got;
}

}  // namespace

// Checks the table constants by group laws: G must satisfy the curve equation, and the scalars n,
// 0, 1 and n - 1 must give infinity, infinity, G and -G. A wrong order n would break the first and
// the last.
TEST(ECGeneric, ConstantsOnCurveAndOrder) {
  for (const auto& c : kNISTPrimeCurves) {
    SCOPED_TRACE(c.fName);
    tLoadedCurve l = Load(c);
    const size_t n = l.fCurve.Units();
    EXPECT_TRUE(l.fCurve.IsOnCurveVartime(l.fGx, l.fGy));
    tUnit k[kMaxUnits] = {};
    // n G = infinity, written (0, 0); 0 G likewise.
    for (size_t i = 0; i < n; ++i) k[i] = l.fN[i];
    tPt r = MulG(l, k);
    EXPECT_EQ(r.inf, ~uint64_t{0});
    EXPECT_EQ(UnitsHex(r.x, n), "0");
    EXPECT_EQ(UnitsHex(r.y, n), "0");
    for (size_t i = 0; i < n; ++i) k[i] = 0;
    EXPECT_EQ(MulG(l, k).inf, ~uint64_t{0});
    // 1 G = G; (n - 1) G = -G.
    k[0] = 1;
    r = MulG(l, k);
    EXPECT_EQ(r.inf, 0u);
    EXPECT_EQ(UnitsHex(r.x, n), Lower(c.fGx));
    EXPECT_EQ(UnitsHex(r.y, n), Lower(c.fGy));
    limbs::SubUnit(k, l.fN, n, 1);
    r = MulG(l, k);
    tUnit p[kMaxUnits], ny[kMaxUnits];
    ASSERT_TRUE(HexToUnits(c.fP, p, n));
    // -G is (x, p - y). Gy lies between 1 and p - 1, so the plain subtraction needs no reduction.
    limbs::Sub(ny, p, l.fGy, n);
    EXPECT_EQ(UnitsHex(r.x, n), Lower(c.fGx));
    EXPECT_EQ(UnitsHex(r.y, n), UnitsHex(ny, n));
  }
  // Lookup works by OID and by name. The positions matter too, since other tests index the table
  // directly.
  EXPECT_EQ(FindNISTCurve("1.2.840.10045.3.1.7"), &kNISTPrimeCurves[2]);
  EXPECT_EQ(FindNISTCurve("P-521"), &kNISTPrimeCurves[4]);
  EXPECT_EQ(FindNISTCurve("P-999"), nullptr);
}

// 2G and 3G from MulG are the reference for Add, which takes an infinity mask after each operand.
// Equal points and opposite points are the inputs where the plain chord formula would divide by
// zero.
TEST(ECGeneric, AddAndDoubleSpecialCases) {
  for (const auto& c : kNISTPrimeCurves) {
    SCOPED_TRACE(c.fName);
    tLoadedCurve l = Load(c);
    const size_t n = l.fCurve.Units();
    tUnit k[kMaxUnits] = {};
    k[0] = 2;
    const tPt g2 = MulG(l, k);
    k[0] = 3;
    const tPt g3 = MulG(l, k);
    tPt r;
    // G + G takes the doubling branch.
    r.inf = l.fCurve.Add(r.x, r.y, l.fGx, l.fGy, 0, l.fGx, l.fGy, 0);
    EXPECT_EQ(r.inf, 0u);
    EXPECT_EQ(UnitsHex(r.x, n), UnitsHex(g2.x, n));
    EXPECT_EQ(UnitsHex(r.y, n), UnitsHex(g2.y, n));
    // 2G + G = 3G.
    r.inf = l.fCurve.Add(r.x, r.y, g2.x, g2.y, 0, l.fGx, l.fGy, 0);
    EXPECT_EQ(UnitsHex(r.x, n), UnitsHex(g3.x, n));
    EXPECT_EQ(UnitsHex(r.y, n), UnitsHex(g3.y, n));
    EXPECT_TRUE(l.fCurve.IsOnCurveVartime(r.x, r.y));
    // G + (-G) = infinity.
    tUnit p[kMaxUnits], ny[kMaxUnits];
    ASSERT_TRUE(HexToUnits(c.fP, p, n));
    limbs::Sub(ny, p, l.fGy, n);
    r.inf = l.fCurve.Add(r.x, r.y, l.fGx, l.fGy, 0, l.fGx, ny, 0);
    EXPECT_EQ(r.inf, ~uint64_t{0});
    // Infinity on either side.
    const tUnit zero[kMaxUnits] = {};
    r.inf = l.fCurve.Add(r.x, r.y, zero, zero, ~uint64_t{0}, g2.x, g2.y, 0);
    EXPECT_EQ(r.inf, 0u);
    EXPECT_EQ(UnitsHex(r.x, n), UnitsHex(g2.x, n));
    r.inf = l.fCurve.Add(r.x, r.y, g2.x, g2.y, 0, zero, zero, ~uint64_t{0});
    EXPECT_EQ(UnitsHex(r.y, n), UnitsHex(g2.y, n));
    r.inf = l.fCurve.Add(r.x, r.y, zero, zero, ~uint64_t{0}, zero, zero, ~uint64_t{0});
    EXPECT_EQ(r.inf, ~uint64_t{0});
  }
}

TEST(ECGeneric, Validation) {
  tLoadedCurve l = Load(kNISTPrimeCurves[2]);
  const size_t n = l.fCurve.Units();
  tUnit y[kMaxUnits];
  for (size_t i = 0; i < n; ++i) y[i] = l.fGy[i];
  y[0] ^= 1;
  EXPECT_FALSE(l.fCurve.IsOnCurveVartime(l.fGx, y));
  // x >= p is refused even though x - p would be on the curve.
  tUnit x[kMaxUnits];
  const uint64_t c = limbs::Add(x, l.fGx, l.fCurve.P(), n);
  if (c == 0) {
    EXPECT_FALSE(l.fCurve.IsOnCurveVartime(x, l.fGy));
  }
  EXPECT_FALSE(l.fCurve.IsOnCurveVartime(l.fCurve.P(), l.fGy));
  // Bad domains: even p, a >= p, too many units.
  tCurve bad;
  tUnit p[kMaxUnits] = {}, a[kMaxUnits] = {}, b[kMaxUnits] = {};
  p[0] = 10;
  EXPECT_FALSE(bad.Init(p, a, b, 1));
  // 11 is odd, so the refusal that follows comes from a = p and not from the parity of the
  // modulus.
  p[0] = 11;
  a[0] = 11;
  EXPECT_FALSE(bad.Init(p, a, b, 1));
  EXPECT_FALSE(bad.Init(p, a, b, 0));
  // The arrays hold kMaxUnits units, so this count has to be refused before anything is read from
  // them.
  EXPECT_FALSE(bad.Init(p, a, b, kMaxUnits + 1));
}

// CAVP FIPS 186-3 key pairs (d -> Q) for the P- curves.
TEST(ECGeneric, CavpKeyPair) {
  std::ifstream in(vqtest::VectorPath("cavp/dss/186-3ecdsatestvectors/KeyPair.rsp"));
  ASSERT_TRUE(in.good());
  std::string line, curve, d, qx;
  size_t checked = 0;
  while (std::getline(in, line)) {
    // std::getline keeps the carriage return of a CRLF file, which would otherwise end up in the
    // curve name and the hex values.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    // A section header has its dash at index 2: [P-192] sets curve to P-192. Headers starting with
    // [B do not enter this branch.
    if (line.size() > 2 && line[0] == '[' && line[1] != 'B' && line.find('-') == 2) {
      curve = line.substr(1, line.size() - 2);
      continue;
    }
    if (line.rfind("[B.", 0) == 0) continue;
    const tNamedPrimeCurve* c = FindNISTCurve(curve.c_str());
    if (!c) continue;
    // d and Qx are kept until the Qy line completes the triple, so the check depends on the order
    // d, Qx, Qy.
    if (line.rfind("d = ", 0) == 0) d = line.substr(4);
    else if (line.rfind("Qx = ", 0) == 0) qx = line.substr(5);
    else if (line.rfind("Qy = ", 0) == 0) {
      tLoadedCurve l = Load(*c);
      const size_t n = l.fCurve.Units();
      tPt k = FromHex(d, n);
      tPt r = MulG(l, k.x);
      EXPECT_EQ(UnitsHex(r.x, n), Lower(qx)) << curve << " d=" << d;
      EXPECT_EQ(UnitsHex(r.y, n), Lower(line.substr(5))) << curve << " d=" << d;
      ++checked;
    }
  }
  // Lines for an unknown curve are passed over silently, so this count is what catches a parser
  // that skips vectors.
  EXPECT_EQ(checked, 50u);
}

// Random k G against Python cryptography; the seed is printed (VQ_TEST_SEED repeats it).
TEST(ECGeneric, RandomScalarsAgainstPython) {
  const uint64_t seed = vqtest::TestSeed();
  std::printf("seed %llu\n", static_cast<unsigned long long>(seed));
  std::mt19937_64 rng(seed);
  // Must stay in the order of kNISTPrimeCurves, because the same index ci picks from both.
  static const char* kPyNames[] = {"SECP192R1", "SECP224R1", "SECP256R1", "SECP384R1", "SECP521R1"};
  std::ostringstream script, expect;
  script << "from cryptography.hazmat.primitives.asymmetric import ec\n";
  for (size_t ci = 0; ci < 5; ++ci) {
    const auto& c = kNISTPrimeCurves[ci];
    tLoadedCurve l = Load(c);
    const size_t n = l.fCurve.Units();
    for (int t = 0; t < 8; ++t) {
      tUnit k[kMaxUnits] = {};
      for (size_t i = 0; i < n; ++i) k[i] = rng();
      // Short scalars too: the ladder length must not depend on them.
      if (t == 1) for (size_t i = 1; i < n; ++i) k[i] = 0;
      // The shift leaves fNBits - 1 bits, hence a value below 2^(fNBits - 1), which does not
      // exceed n. P-521 has 9 units and shifts by 576 - 521 + 1 = 56.
      limbs::ShrBits(k, k, n, static_cast<unsigned>(64 * n - l.fNBits + 1));  // below n
      // The shift can leave nothing: for P-521 with t = 1 just 8 random bits remain. Python's
      // derive_private_key wants a scalar of at least 1.
      if (limbs::IsZeroMask(k, n)) k[0] = 1;
      const tPt r = MulG(l, k);
      script << "n=ec.derive_private_key(0x" << UnitsHex(k, n) << ", ec." << kPyNames[ci]
             << "()).public_key().public_numbers(); print('%x %x' % (n.x, n.y))\n";
      expect << UnitsHex(r.x, n) << ' ' << UnitsHex(r.y, n) << '\n';
    }
  }
  EXPECT_EQ(RunPython(script.str(), "ec_generic_oracle"), expect.str());
}

// SEC 1 forms against Python cryptography's X9.62 encodings, both ways.
TEST(ECGeneric, PointCodingAgainstPython) {
  static const char* kPyNames[] = {"SECP192R1", "SECP224R1", "SECP256R1", "SECP384R1", "SECP521R1"};
  std::ostringstream script, expect;
  script << "from cryptography.hazmat.primitives.asymmetric import ec\n"
            "from cryptography.hazmat.primitives import serialization as s\n";
  for (size_t ci = 0; ci < 5; ++ci) {
    tLoadedCurve l = Load(kNISTPrimeCurves[ci]);
    const size_t n = l.fCurve.Units();
    for (uint64_t kv : {1ull, 2ull, 3ull, 0x123456789ull, 0xfedcba987654321ull}) {
      tUnit k[kMaxUnits] = {};
      k[0] = kv;
      const tPt r = MulG(l, k);
      // Room for the uncompressed P-521 point: a tag and two coordinates of 66 octets, which is
      // 521 bits rounded up to whole octets.
      uint8_t buf[1 + 2 * 66];
      for (bool comp : {false, true}) {
        const size_t len = l.fCurve.EncodePoint(buf, r.x, r.y, comp);
        script << "print(ec.derive_private_key(" << kv << ", ec." << kPyNames[ci]
               << "()).public_key().public_bytes(s.Encoding.X962, s.PublicFormat."
               << (comp ? "CompressedPoint" : "UncompressedPoint") << ").hex())\n";
        expect << vqtest::VectorToHex({buf, len}) << '\n';
        tUnit x[kMaxUnits], y[kMaxUnits];
        ASSERT_TRUE(l.fCurve.DecodePointVartime(buf, len, x, y));
        EXPECT_EQ(UnitsHex(x, n), UnitsHex(r.x, n));
        EXPECT_EQ(UnitsHex(y, n), UnitsHex(r.y, n));
        EXPECT_FALSE(l.fCurve.DecodePointVartime(buf, len - 1, x, y));  // short
      }
    }
  }
  EXPECT_EQ(RunPython(script.str(), "ec_coding_oracle"), expect.str());
}

// Decompression checks its root: a non-residue x is refused, x >= p is refused, and an
// accepted x always gives a point on the curve.
TEST(ECGeneric, DecompressRefusesNonResidueAndRange) {
  for (const auto& c : kNISTPrimeCurves) {
    SCOPED_TRACE(c.fName);
    tLoadedCurve l = Load(c);
    const size_t n = l.fCurve.Units();
    const size_t L = l.fCurve.CoordBytes();
    std::vector<uint8_t> enc(1 + L, 0);
    int refused = 0, accepted = 0;
    for (int xv = 0; xv < 40; ++xv) {
      enc[0] = 2;
      // x is big-endian, so its last octet, at index L, carries the values 0 to 39 while the
      // others stay zero.
      enc[L] = static_cast<uint8_t>(xv);
      tUnit x[kMaxUnits], y[kMaxUnits];
      if (l.fCurve.DecodePointVartime(enc.data(), enc.size(), x, y)) {
        ++accepted;
        EXPECT_TRUE(l.fCurve.IsOnCurveVartime(x, y)) << xv;
        EXPECT_EQ(y[0] & 1, 0u);
      } else {
        ++refused;
      }
    }
    // Around half of the x values belong to a point, so 40 tries should show both outcomes.
    // Without this a decoder that refuses everything would pass the loop.
    EXPECT_GT(refused, 0);
    EXPECT_GT(accepted, 0);
    // x = p and x = 2^(8 L) - 1, an unknown tag, empty input.
    tUnit p[kMaxUnits];
    ASSERT_TRUE(HexToUnits(c.fP, p, n));
    std::vector<uint8_t> big(1 + L);
    big[0] = 3;
    // Octet i, counted from the low end, goes to index L - i. For P-521, i = 65 takes bits 8 to 15
    // of p[8] and lands in big[1].
    for (size_t i = 0; i < L; ++i) big[1 + L - 1 - i] = static_cast<uint8_t>(p[i / 8] >> (8 * (i % 8)));
    tUnit x[kMaxUnits], y[kMaxUnits];
    EXPECT_FALSE(l.fCurve.DecodePointVartime(big.data(), big.size(), x, y));
    for (size_t i = 1; i <= L; ++i) big[i] = 0xff;  // 2^(8 L) - 1 >= p
    EXPECT_FALSE(l.fCurve.DecodePointVartime(big.data(), big.size(), x, y));
    big[0] = 5;
    EXPECT_FALSE(l.fCurve.DecodePointVartime(big.data(), big.size(), x, y));
    // The pointer is valid but the length is 0, so not even the tag may be read.
    EXPECT_FALSE(l.fCurve.DecodePointVartime(big.data(), 0, x, y));
  }
}
