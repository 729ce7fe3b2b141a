// The elliptic-curve provider: SEC 1 point coding (rules, refusals, byte-exact round trips
// against the openssl command line and Python cryptography), membership tests, the
// named-curve table, EC keys on every named curve (validated here, loaded by Python and
// checked by `openssl pkey -pubcheck`), and sub-group validation on a curve with a
// cofactor.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "Veldrin.DSI.Arith.h"
#include "Veldrin.DSI.ECC.h"

using namespace vq;

namespace {

DSI Int(Integer v) {
  DSI r;
  GetDSIPool()->NewInt32(v, r, false);
  return r;
}
// False when either side is null, so a missing value fails the check instead of being
// dereferenced.
bool Eq(const DSI& a, const DSI& b) { return a && b && a->CmpOffset(b, 0) == 0; }

std::string ToHex(const uint8_t* p, size_t n) {
  static const char* d = "0123456789abcdef";
  std::string s;
  for (size_t i = 0; i < n; ++i) s += d[p[i] >> 4], s += d[p[i] & 15];
  return s;
}
std::string ToHex(const TBytes& b) { return ToHex(b.data(), b.size()); }
TBytes FromHex(const std::string& s) {
  TBytes r(s.size() / 2);
  for (size_t i = 0; i < r.size(); ++i) r[i] = static_cast<uint8_t>(std::stoi(s.substr(2 * i, 2), nullptr, 16));
  return r;
}

// One row drives the OID lookup, the hand-built SubjectPublicKeyInfo and the choice of oracles: a
// curve with fPython false is still checked by openssl, just not by Python.
struct tNamed {
  const char* fName;
  const char* fOID;
  std::vector<uint8_t> fOIDDer;  // the curve's identifier, DER
  bool fPython;                  // cryptography loads it
};
// The table is built on the first call and lives to the end of the process, so references and
// indexes into it stay valid. The round-trip test stores such indexes.
const std::vector<tNamed>& Curves() {
  static const std::vector<tNamed> k = {
      {"P-192", "1.2.840.10045.3.1.1", {0x06, 0x08, 0x2A, 0x86, 0x48, 0xCE, 0x3D, 0x03, 0x01, 0x01}, true},
      {"prime192v2", "1.2.840.10045.3.1.2", {0x06, 0x08, 0x2A, 0x86, 0x48, 0xCE, 0x3D, 0x03, 0x01, 0x02}, false},
      {"prime192v3", "1.2.840.10045.3.1.3", {0x06, 0x08, 0x2A, 0x86, 0x48, 0xCE, 0x3D, 0x03, 0x01, 0x03}, false},
      {"P-224", "1.3.132.0.33", {0x06, 0x05, 0x2B, 0x81, 0x04, 0x00, 0x21}, true},
      {"prime239v1", "1.2.840.10045.3.1.4", {0x06, 0x08, 0x2A, 0x86, 0x48, 0xCE, 0x3D, 0x03, 0x01, 0x04}, false},
      {"prime239v2", "1.2.840.10045.3.1.5", {0x06, 0x08, 0x2A, 0x86, 0x48, 0xCE, 0x3D, 0x03, 0x01, 0x05}, false},
      {"prime239v3", "1.2.840.10045.3.1.6", {0x06, 0x08, 0x2A, 0x86, 0x48, 0xCE, 0x3D, 0x03, 0x01, 0x06}, false},
      {"P-256", "1.2.840.10045.3.1.7", {0x06, 0x08, 0x2A, 0x86, 0x48, 0xCE, 0x3D, 0x03, 0x01, 0x07}, true},
      {"P-384", "1.3.132.0.34", {0x06, 0x05, 0x2B, 0x81, 0x04, 0x00, 0x22}, true},
      {"P-521", "1.3.132.0.35", {0x06, 0x05, 0x2B, 0x81, 0x04, 0x00, 0x23}, true},
  };
  return k;
}

IPtr<iDSIEC> EC() { return MustGetDSIEC(); }
IPtr<iECurve> Curve(const char* aOID) {
  IPtr<iECurve> c;
  EXPECT_TRUE(EC()->OIDToCurve(aOID, c)) << aOID;
  return c;
}
IPtr<iDiscreteLogField> Field(const IPtr<iECurve>& c) { return Supports<iDiscreteLogField>(c); }

// Nothing here checks the curve equation, which lets the membership test build a point with y + 1
// that lies off the curve.
IPtr<iECPointInternal> Pt(const IPtr<iECurve>& c, const DSI& x, const DSI& y) {
  auto p = tECPointRefCounted::Create(c);
  p->SetX(x);
  p->SetY(y);
  return p;
}

IPtr<iECPointInternal> Mul(const IPtr<iECurve>& c, const IPtr<iECPoint>& p, const DSI& k) {
  IPtr<iGroupElement> r;
  EXPECT_TRUE(p->GroupOpIteration(k, Supports<iGroup>(c), r));
  return Supports<iECPointInternal>(r);
}

// The format sits on the point and is not an argument of the call, so it is set before encoding
// and put back to cDefault afterwards. From then on the point follows the provider-wide format
// again; a format it had before the call is lost.
TBytes Encode(const IPtr<iECPoint>& p, const IPtr<iECurve>& c, tECP2OSFormat f) {
  p->SetFE2OSFormat(f);
  TBytes r = EC()->FieldElementToBytes(GE(p.get()), Field(c));
  p->SetFE2OSFormat(cDefault);
  return r;
}

// DER lengths take one octet below 128, otherwise 0x80 plus the number of length octets and then
// the length itself. In hex, 66 gives 42 and 134 gives 81 86. Sizes above 65535 do not fit the
// last form.
std::vector<uint8_t> DerLen(size_t n) {
  if (n < 128) return {static_cast<uint8_t>(n)};
  if (n < 256) return {0x81, static_cast<uint8_t>(n)};
  return {0x82, static_cast<uint8_t>(n >> 8), static_cast<uint8_t>(n)};
}
std::vector<uint8_t> Tlv(uint8_t aTag, const std::vector<uint8_t>& aBody) {
  std::vector<uint8_t> r{aTag};
  auto l = DerLen(aBody.size());
  r.insert(r.end(), l.begin(), l.end());
  r.insert(r.end(), aBody.begin(), aBody.end());
  return r;
}
// The SubjectPublicKeyInfo of a named-curve point.
std::vector<uint8_t> Spki(const tNamed& aCurve, const TBytes& aPoint) {
  std::vector<uint8_t> alg = {0x06, 0x07, 0x2A, 0x86, 0x48, 0xCE, 0x3D, 0x02, 0x01};
  alg.insert(alg.end(), aCurve.fOIDDer.begin(), aCurve.fOIDDer.end());
  // A BIT STRING starts with the number of unused bits in its last octet, 0 here since points are
  // whole octets.
  std::vector<uint8_t> bits = {0x00};
  bits.insert(bits.end(), aPoint.begin(), aPoint.end());
  std::vector<uint8_t> body = Tlv(0x30, alg);
  auto b = Tlv(0x03, bits);
  body.insert(body.end(), b.begin(), b.end());
  return Tlv(0x30, body);
}

// The process id keeps parallel test processes apart. Within one process equal tags give the same
// path, so such files must be used one after another.
std::string TempPath(const std::string& aTag) {
  return "/tmp/vq_ec_" + std::to_string(getpid()) + "_" + aTag;
}

// The stream closes on return, so a command started next sees the whole file. A failed write is
// not reported here; it shows up in the command that reads the file.
void WriteFile(const std::string& aPath, const std::vector<uint8_t>& aData) {
  std::ofstream f(aPath, std::ios::binary);
  f.write(reinterpret_cast<const char*>(aData.data()), static_cast<std::streamsize>(aData.size()));
}
std::vector<uint8_t> ReadFile(const std::string& aPath) {
  std::ifstream f(aPath, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(f), {});
}

// Returns the status of std::system, which the callers compare with 0. The command's output is
// thrown away, so a failing command has to be rerun by hand to see its message.
int Shell(const std::string& aCmd) { return std::system((aCmd + " >/dev/null 2>&1").c_str()); }

// openssl's re-encoding of a point in the given form (the tail of its SPKI output).
std::string OpenSSLConvert(const tNamed& aCurve, const TBytes& aPoint, const char* aForm, size_t aLen) {
  const std::string in = TempPath("in.der"), out = TempPath("out.der");
  WriteFile(in, Spki(aCurve, aPoint));
  const int rc = Shell("openssl ec -pubin -inform DER -in " + in + " -pubout -outform DER -conv_form " + aForm +
                     " -out " + out);
  EXPECT_EQ(rc, 0) << aCurve.fName << " " << aForm;
  const auto der = ReadFile(out);
  std::remove(in.c_str());
  std::remove(out.c_str());
  if (der.size() < aLen) return "";
  // The bit string is the last element of the structure and ends with the point, so the final aLen
  // octets are the point whatever the length of the header.
  return ToHex(der.data() + der.size() - aLen, aLen);
}

// Base64: three octets form 24 bits and four digits, with = in place of digits that have no octet
// behind them. A last group of the single octet 04 becomes BA==.
std::string Pem(const std::vector<uint8_t>& aDer) {
  static const char* t = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string b;
  for (size_t i = 0; i < aDer.size(); i += 3) {
    uint32_t v = aDer[i] << 16;
    if (i + 1 < aDer.size()) v |= aDer[i + 1] << 8;
    if (i + 2 < aDer.size()) v |= aDer[i + 2];
    b += t[(v >> 18) & 63];
    b += t[(v >> 12) & 63];
    b += i + 1 < aDer.size() ? t[(v >> 6) & 63] : '=';
    b += i + 2 < aDer.size() ? t[v & 63] : '=';
  }
  std::string r = "-----BEGIN PUBLIC KEY-----\n";
  for (size_t i = 0; i < b.size(); i += 64) r += b.substr(i, 64) + "\n";
  return r + "-----END PUBLIC KEY-----\n";
}

}  // namespace

TEST(ECProvider, RegisteredAndNamedCurveTable) {
  IPtr<iDSIEC> ec = GetDSIEC();
  ASSERT_TRUE(ec);
  EXPECT_TRUE(dynamic_cast<tDSIEC*>(ec.get()));
  EXPECT_TRUE(Supports<iDSIDLArithInternal>(ec));
  for (const auto& c : Curves()) {
    IPtr<iECurve> curve;
    ASSERT_TRUE(ec->OIDToCurve(c.fOID, curve)) << c.fName;
    EXPECT_EQ(curve->GetCurveOID(), c.fOID);
  }
  IPtr<iECurve> p256;
  ec->OIDToCurve("1.2.840.10045.3.1.7", p256);
  EXPECT_TRUE(dynamic_cast<tECurveP256*>(p256.get()));
  for (const char* bad : {"1.2.840.10045.3.1.7.1", "1.2.840.10045.3.1.8", "", "1.3.132.0.10"}) {
    // c starts out non-null so that the second check can show that a refused OID clears it.
    IPtr<iECurve> c = p256;
    EXPECT_FALSE(ec->OIDToCurve(bad, c)) << bad;
    EXPECT_FALSE(c);
  }
}

TEST(ECProvider, EncodingLengthsRoomAndSizeQuery) {
  // Field sizes of 256, 521 and 239 bits give cb = 32, 66 and 30; the last two do not fill their
  // top octet.
  for (const char* oid : {"1.2.840.10045.3.1.7", "1.3.132.0.35", "1.2.840.10045.3.1.4"}) {
    SCOPED_TRACE(oid);
    IPtr<iECurve> c = Curve(oid);
    const size_t cb = (c->GetQ()->MSB() + 7) / 8;
    IPtr<iECPoint> g = c->GetG();
    const TBytes u = Encode(g, c, cUncompressed), z = Encode(g, c, cCompressed), h = Encode(g, c, cHybrid);
    ASSERT_EQ(u.size(), 2 * cb + 1);
    ASSERT_EQ(z.size(), cb + 1);
    ASSERT_EQ(h.size(), 2 * cb + 1);
    EXPECT_EQ(u[0], 4);
    // The tag carries the parity of y: 2 or 3 for compressed, 6 or 7 for hybrid.
    EXPECT_EQ(z[0], g->GetY()->IsOdd() ? 3 : 2);
    EXPECT_EQ(h[0], g->GetY()->IsOdd() ? 7 : 6);
    // Size query: False and the length; exact room writes; one short writes nothing.
    Integer count = 999;
    EXPECT_FALSE(EC()->FieldElementToBytes(GE(g.get()), Field(c), TBytes(), 0, count));
    EXPECT_EQ(count, static_cast<Integer>(2 * cb + 1));
    TBytes dst(2 * cb + 5);
    // count works both ways: room on entry, length of the encoding on return. The write starts at
    // offset 2, so dst[0] must stay zero.
    count = static_cast<Integer>(2 * cb + 1);
    EXPECT_TRUE(EC()->FieldElementToBytes(GE(g.get()), Field(c), dst, 2, count));
    EXPECT_EQ(count, static_cast<Integer>(2 * cb + 1));
    EXPECT_EQ(ToHex(dst.data() + 2, 2 * cb + 1), ToHex(u));
    EXPECT_EQ(dst[0], 0);
    TBytes dst2(2 * cb + 5);
    count = static_cast<Integer>(2 * cb);
    EXPECT_FALSE(EC()->FieldElementToBytes(GE(g.get()), Field(c), dst2, 0, count));
    EXPECT_EQ(count, static_cast<Integer>(2 * cb + 1));
    for (size_t i = 0; i < dst2.size(); ++i) EXPECT_EQ(dst2[i], 0);
    // Room beyond the array's end is not room.
    TBytes small(2 * cb);
    // The caller claims room for 1000 octets, but the array has 2 cb, one short of the point, so
    // the array's own size has to limit the write.
    count = 1000;
    EXPECT_FALSE(EC()->FieldElementToBytes(GE(g.get()), Field(c), small, 0, count));
    // Without parameters the point's own curve supplies p.
    EXPECT_EQ(ToHex(EC()->FieldElementToBytes(GE(g.get()), nullptr)), ToHex(u));
    // Infinity: one octet 00; the size query answers True.
    auto inf = tECPointRefCounted::CreateInf(c);
    count = 0;
    // True comes back although the empty array can take no octet, so the result alone does not
    // tell a caller that something was written.
    EXPECT_TRUE(EC()->FieldElementToBytes(GE(inf.get()), Field(c), TBytes(), 0, count));
    EXPECT_EQ(count, 1);
    EXPECT_EQ(ToHex(EC()->FieldElementToBytes(GE(inf.get()), Field(c))), "00");
    // Not a point: an empty array.
    EXPECT_TRUE(EC()->FieldElementToBytes(GE(Int(5).get()), Field(c)).empty());
  }
}

// Looks for a multiple of G whose x has at most 248 bits, so that its 32-octet form must begin
// with a zero octet. About one x in 256 is that short, so some 12 can be expected among the 2998
// scalars. The test ends at the first one.
TEST(ECProvider, ShortCoordinatesAreLeftPadded) {
  IPtr<iECurve> c = Curve("1.2.840.10045.3.1.7");
  IPtr<iECPoint> g = c->GetG();
  for (Integer k = 2; k < 3000; ++k) {
    auto p = Mul(c, g, Int(k));
    if (p->GetX()->MSB() > 248) continue;
    const TBytes u = Encode(p, c, cUncompressed);
    ASSERT_EQ(u.size(), 65u);
    EXPECT_EQ(u[1], 0);
    GE back = EC()->BytesToFieldElement(u, Field(c));
    ASSERT_TRUE(back);
    EXPECT_TRUE(back->Compare(GE(p.get())));
    return;
  }
  FAIL() << "no short x found";
}

// The provider's format is static and outlives this test, and other tests rely on cUncompressed,
// so the last line has to put it back. A point's own format wins over it: with cCompressed set,
// the point marked cHybrid is still written as hybrid.
TEST(ECProvider, DefaultFormatSwitch) {
  IPtr<iECurve> c = Curve("1.2.840.10045.3.1.7");
  IPtr<iECPoint> g = c->GetG();
  EXPECT_EQ(tDSIEC::GetFE2OSFormat(), cUncompressed);
  EXPECT_EQ(EC()->FieldElementToBytes(GE(g.get()), Field(c)).size(), 65u);
  tDSIEC::SetFE2OSFormat(cCompressed);
  EXPECT_EQ(EC()->FieldElementToBytes(GE(g.get()), Field(c)).size(), 33u);
  g->SetFE2OSFormat(cHybrid);
  EXPECT_EQ(EC()->FieldElementToBytes(GE(g.get()), Field(c))[0] & 0xFE, 6);
  g->SetFE2OSFormat(cDefault);
  tDSIEC::SetFE2OSFormat(cDefault);  // a default that is no format: nothing can be coded
  EXPECT_TRUE(EC()->FieldElementToBytes(GE(g.get()), Field(c)).empty());
  tDSIEC::SetFE2OSFormat(cUncompressed);
}

TEST(ECProvider, DecodingRefusals) {
  IPtr<iECurve> c = Curve("1.2.840.10045.3.1.7");
  IPtr<iECPoint> g = c->GetG();
  const std::string u = ToHex(Encode(g, c, cUncompressed));
  const std::string z = ToHex(Encode(g, c, cCompressed));
  const std::string h = ToHex(Encode(g, c, cHybrid));
  const std::string x = u.substr(2, 64), y = u.substr(66, 64);
  const bool odd = g->GetY()->IsOdd();
  const std::string p = "ffffffff00000001000000000000000000000000ffffffffffffffffffffffff";
  std::string offCurve = "04" + x + y;
  // Digit 129 is the last one of y; swapping it for another digit changes y but keeps the length
  // and the tag.
  offCurve[129] = offCurve[129] == '0' ? '1' : '0';
  struct {
    std::string fHex;
    bool fOk;
    const char* fWhat;
  } cases[] = {
      {u, true, "uncompressed"},
      {z, true, "compressed"},
      {h, true, "hybrid"},
      {u + "deadbeef", true, "trailing octets ignored"},
      {z + "00", true, "trailing octets after a compressed point"},
      {"00", true, "infinity"},
      {"00ffff", true, "infinity with trailing octets"},
      {u.substr(0, 128), false, "04 one octet short"},
      {z.substr(0, 64), false, "02 one octet short"},
      {"04", false, "tag alone"},
      {"01" + x + y, false, "tag 01"},
      {"05" + x + y, false, "tag 05"},
      {"08" + x + y, false, "tag 08"},
      {"ff" + x + y, false, "tag ff"},
      {std::string(odd ? "06" : "07") + x + y, false, "hybrid tag of the wrong parity"},
      {offCurve, false, "not on the curve"},
      {"02" + p, false, "compressed x = p"},
      {"03" + std::string(64, 'f'), false, "compressed x above p"},
      {"04" + p + y, false, "x = p"},
  };
  for (const auto& cs : cases) {
    GE e = EC()->BytesToFieldElement(FromHex(cs.fHex), Field(c));
    EXPECT_EQ(bool(e), cs.fOk) << cs.fWhat;
    // The accepted cases other than infinity all encode G, so decoding must give back that very
    // point and not merely succeed.
    if (e && cs.fHex.substr(0, 2) != "00") {
      EXPECT_TRUE(e->Compare(GE(g.get()))) << cs.fWhat;
    }
  }
  EXPECT_FALSE(EC()->BytesToFieldElement(TBytes(), Field(c)));
  EXPECT_FALSE(EC()->BytesToFieldElement(FromHex(u), nullptr));
  // An empty window is refused even though the array holds a valid point.
  EXPECT_FALSE(EC()->BytesToFieldElement(FromHex(u), 0, 0, Field(c)));
  EXPECT_FALSE(EC()->BytesToFieldElement(FromHex(u), 1, 65, Field(c)));  // window past the end
  // A compressed x whose right-hand side is a non-residue has no point.
  int refused = 0;
  for (Integer i = 1; i < 40; ++i) {
    DSI xv = Int(i);
    // The right-hand side x^3 + a x + b mod p, worked out with big integers instead of asking the
    // decoder.
    const DSI rhs = xv->MulTo(xv, true)->MulTo(xv, true)->AddTo(xv->MulTo(c->GetA(), true), true)->AddTo(c->GetB(), true)->ModTo(c->GetQ(), true);
    if (rhs->LegendreSymbol(c->GetQ()) != -1) continue;
    TBytes b(33);
    b[0] = 2;
    b[32] = static_cast<uint8_t>(i);
    EXPECT_FALSE(EC()->BytesToFieldElement(b, Field(c))) << i;
    ++refused;
  }
  // Roughly half of the 39 values should be non-residues; the bound keeps the loop from passing
  // without having tested anything.
  EXPECT_GT(refused, 5);
}

// Three fresh keys on each of ten curves go through openssl straight away, while the Python cases
// are collected and run in one process at the end. Line i of its output, entry i of pending and
// PEM file i belong together.
TEST(ECProvider, RoundTripsAgainstOpenSSLAndPython) {
  const std::string pemBase = TempPath("py");
  std::string pyIn;
  struct tPending {
    size_t fCurve;
    std::string fC, fU;
  };
  std::vector<tPending> pending;
  size_t pemCount = 0;
  for (size_t ci = 0; ci < Curves().size(); ++ci) {
    const tNamed& nc = Curves()[ci];
    SCOPED_TRACE(nc.fName);
    IPtr<iECurve> c = Curve(nc.fOID);
    const size_t cb = (c->GetQ()->MSB() + 7) / 8;
    for (int i = 0; i < 3; ++i) {
      DSI s;
      GE w;
      EC()->NewKeys(Field(c), s, w);
      auto p = Supports<iECPoint>(w);
      const TBytes u = Encode(p, c, cUncompressed), z = Encode(p, c, cCompressed), h = Encode(p, c, cHybrid);
      EXPECT_EQ(OpenSSLConvert(nc, u, "compressed", cb + 1), ToHex(z));
      EXPECT_EQ(OpenSSLConvert(nc, z, "uncompressed", 2 * cb + 1), ToHex(u));
      EXPECT_EQ(OpenSSLConvert(nc, u, "hybrid", 2 * cb + 1), ToHex(h));
      EXPECT_EQ(OpenSSLConvert(nc, h, "compressed", cb + 1), ToHex(z));
      for (const TBytes* b : {&u, &z, &h}) {
        GE back = EC()->BytesToFieldElement(*b, Field(c));
        ASSERT_TRUE(back);
        EXPECT_TRUE(back->Compare(w));
      }
      // Every public point passes openssl's public-key check.
      const std::string pem = TempPath("k" + std::to_string(pemCount++) + ".pem");
      const std::string text = Pem(Spki(nc, u));
      WriteFile(pem, std::vector<uint8_t>(text.begin(), text.end()));
      EXPECT_EQ(Shell("openssl pkey -pubin -in " + pem + " -pubcheck -noout"), 0) << ToHex(u);
      std::remove(pem.c_str());
      if (nc.fPython) {
        // The path takes pending.size() before the push below, so the file number equals the index
        // of the entry. Pushing first would shift the numbers by one against the reading loop.
        pyIn += std::string(nc.fName) + " " + ToHex(u) + " " + pemBase + std::to_string(pending.size()) + ".pem\n";
        pending.push_back({ci, ToHex(z), ToHex(u)});
      }
    }
  }
  // Python cryptography loads the points and writes them in both X9.62 forms; openssl
  // checks the PEM Python writes.
  const std::string inFile = TempPath("py.txt");
  WriteFile(inFile, std::vector<uint8_t>(pyIn.begin(), pyIn.end()));
  FILE* f = popen(("python3 " + std::string(VQ_EC_ORACLE) + " < " + inFile).c_str(), "r");
  ASSERT_TRUE(f);
  char buf[1024];
  size_t i = 0;
  while (fgets(buf, sizeof buf, f)) {
    // Stops before a surplus output line can index past pending; too few lines are caught by the
    // count check after the loop.
    ASSERT_LT(i, pending.size());
    std::istringstream in(buf);
    std::string c, u;
    in >> c >> u;
    EXPECT_EQ(c, pending[i].fC) << Curves()[pending[i].fCurve].fName;
    EXPECT_EQ(u, pending[i].fU) << Curves()[pending[i].fCurve].fName;
    const std::string pem = pemBase + std::to_string(i) + ".pem";
    // PEM file i has to be complete by the time Python prints line i, because openssl reads it
    // here while the script may still be running.
    EXPECT_EQ(Shell("openssl pkey -pubin -in " + pem + " -pubcheck -noout"), 0);
    std::remove(pem.c_str());
    ++i;
  }
  EXPECT_EQ(pclose(f), 0) << "python3 with cryptography is needed";
  EXPECT_EQ(i, pending.size());
  std::remove(inFile.c_str());
}

TEST(ECProvider, KeysOnEveryNamedCurve) {
  for (const auto& nc : Curves()) {
    SCOPED_TRACE(nc.fName);
    IPtr<iECurve> c = Curve(nc.fOID);
    iDSIDLArith::Priv priv;
    GE w;
    EC()->NewKeys(Field(c), priv, w);
    ASSERT_TRUE(priv);
    EXPECT_TRUE(Supports<iECPrivateKey>(priv));
    const DSI s = priv->GetS();
    EXPECT_GE(s->GetSign(), 1);
    EXPECT_LT(s->CmpOffset(c->GetR(), 0), 0);
    IPtr<iDLPublicKey> publ;
    priv->PublicKey(publ);
    ASSERT_TRUE(publ);
    EXPECT_TRUE(Supports<iECPublicKey>(publ));
    EXPECT_TRUE(publ->GetW()->Compare(w));
    EXPECT_TRUE(publ->Validate());
    EXPECT_TRUE(priv->Validate(publ));
    // A public key whose point is another key's fails the pair check.
    DSI s2;
    GE w2;
    EC()->NewKeys(Field(c), s2, w2);
    auto other = EC()->NewPublicKey(Field(c));
    // other is a valid key by itself, so its own Validate passes; it takes the comparison with
    // priv's point to refuse the pair.
    other->SetW(w2);
    EXPECT_TRUE(other->Validate());
    EXPECT_FALSE(priv->Validate(other));
  }
  // Keys made without parameters carry an empty explicit curve.
  auto empty = EC()->NewPrivateKey(nullptr);
  // ec refers to the key's own parameter object, so what NewKeys copies into it further down can
  // be seen through ec.
  IPtr<iECurve> ec = Supports<iECurve>(empty->GetParams());
  ASSERT_TRUE(ec);
  EXPECT_TRUE(dynamic_cast<tECurve*>(ec.get()));
  EXPECT_FALSE(ec->GetQ());
  // The private key's NewKeys copies the curve into its own parameter object.
  IPtr<iECurve> p256 = Curve("1.2.840.10045.3.1.7");
  GE w = empty->NewKeys(Field(p256));
  EXPECT_TRUE(ec->Compare(p256));
  EXPECT_TRUE(empty->PublicKey()->Compare(w));
}

TEST(ECProvider, MembershipTests) {
  IPtr<iECurve> p256 = Curve("1.2.840.10045.3.1.7"), p384 = Curve("1.3.132.0.34");
  IPtr<iECPoint> g = p256->GetG();
  auto ec = Supports<iDSIDLArithInternal>(EC());
  EXPECT_TRUE(ec->IsGroupElement(GE(g.get()), Field(p256)));
  EXPECT_TRUE(ec->IsNonTrivialFieldElement(GE(g.get()), Field(p256)));
  // G is a real point, but of P-256. Both tests have to look at the curve it belongs to and not
  // just accept a finite point.
  EXPECT_FALSE(ec->IsGroupElement(GE(g.get()), Field(p384)));
  EXPECT_FALSE(ec->IsNonTrivialFieldElement(GE(g.get()), Field(p384)));
  // Off the curve but on the right curve object: non-trivial, not a group element.
  auto off = Pt(p256, g->GetX(), g->GetY()->AddInt32To(1, false));
  EXPECT_TRUE(ec->IsNonTrivialFieldElement(GE(off.get()), Field(p256)));
  EXPECT_FALSE(ec->IsGroupElement(GE(off.get()), Field(p256)));
  auto inf = tECPointRefCounted::CreateInf(p256);
  EXPECT_FALSE(ec->IsNonTrivialFieldElement(GE(inf.get()), Field(p256)));
  EXPECT_FALSE(ec->IsGroupElement(GE(inf.get()), Field(p256)));
  EXPECT_FALSE(ec->IsGroupElement(GE(Int(5).get()), Field(p256)));
  EXPECT_FALSE(ec->IsGroupElement(GE(g.get()), nullptr));
  // Parameters given one by one with P-256's values: the point belongs.
  IPtr<iECurve> e = NewECurve();
  // e is another object with the same values, so belonging depends on the values of the parameters
  // and not on the identity of the curve object.
  e->Assign(p256);
  EXPECT_TRUE(ec->IsGroupElement(GE(g.get()), Field(e)));
  // The integer of a point is its x; infinity gives 0; a non-point nil.
  EXPECT_TRUE(Eq(ec->FieldElementToInteger(GE(g.get()), Field(p256)), g->GetX()));
  EXPECT_TRUE(ec->FieldElementToInteger(GE(inf.get()), Field(p256))->IsZero());
  EXPECT_FALSE(ec->FieldElementToInteger(GE(Int(5).get()), Field(p256)));
}

TEST(ECProvider, SubGroupValidationOnACurveWithCofactor) {
  // y^2 = x^3 + x + 96 over GF(10007): 4 * 2467 points; G of order 2467, T of order 2.
  IPtr<iECurve> e = NewECurve();
  e->SetQ(Int(10007));
  e->SetA(Int(1));
  e->SetB(Int(96));
  e->SetR(Int(2467));
  e->SetK(Int(4));
  // GetG hands out the curve's own generator, so these setters change the curve in place.
  e->GetG()->SetX(Int(6777));
  e->GetG()->SetY(Int(4076));
  EXPECT_TRUE(Field(e)->Validate());
  auto ec = Supports<iDSIDLArithInternal>(EC());
  // A point with y = 0 is its own negative, hence 2 T = infinity and its order is 2.
  auto t = Pt(e, Int(9509), Int(0));
  ASSERT_TRUE(t->IsOnCurve());
  EXPECT_TRUE(Mul(e, t, Int(2))->IsInf());
  IPtr<iGroupElement> w;
  e->GetG()->GroupOperation(GE(t.get()), Supports<iGroup>(e), w);  // G + T: order 2n
  ASSERT_TRUE(w);
  // The switch is shared by the whole process, so its state is kept and put back at the end. The
  // ASSERT checks come before the first change, so leaving early there does not alter it.
  const bool saved = tDSIDLArith::SubGroupValidation();
  tDSIDLArith::DisableSubGroupValidation();
  EXPECT_TRUE(ec->IsGroupElement(GE(t.get()), Field(e)));  // confined to a subgroup of order 2
  EXPECT_TRUE(ec->IsGroupElement(w, Field(e)));
  tDSIDLArith::EnableSubGroupValidation();
  // 2467 is odd, so 2467 T = T, and 2467 (G + T) = T as well. Neither is infinity, so neither
  // point lies in the subgroup generated by G, while 2467 G = infinity lets G pass.
  EXPECT_FALSE(ec->IsGroupElement(GE(t.get()), Field(e)));
  EXPECT_FALSE(ec->IsGroupElement(w, Field(e)));
  EXPECT_TRUE(ec->IsGroupElement(GE(e->GetG().get()), Field(e)));
  // A named curve (cofactor 1) needs no order check.
  IPtr<iECurve> p256 = Curve("1.2.840.10045.3.1.7");
  EXPECT_TRUE(ec->IsGroupElement(GE(p256->GetG().get()), Field(p256)));
  if (!saved) tDSIDLArith::DisableSubGroupValidation();
}
