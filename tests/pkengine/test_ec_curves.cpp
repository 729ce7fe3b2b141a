// Curve classes and point objects: the named curves' published constants, the class
// tests, the reduction hooks against the general remainder, the add and double special
// cases, scalar multiplication (the fixed-length paths against the working record's
// sliding window), the CAVP key pairs and public-key validation vectors.
#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <sstream>
#include <string>

#include "CavpReader.h"
#include "TestSupport.h"
#include "Veldrin.DSI.Arith.h"
#include "Veldrin.DSI.ECC.h"
#include "vqECBackend.h"
#include "vqNISTCurves.h"

using namespace vq;

namespace {

// A parse failure is recorded but does not stop the caller: the ASSERT macros return without a
// value and cannot be used in a function that returns one.
DSI Hex(const std::string& s) {
  DSI r;
  EXPECT_TRUE(GetDSIPool()->FromBase16(s, r, false)) << s;
  return r;
}
DSI Int(Integer v) {
  DSI r;
  GetDSIPool()->NewInt32(v, r, false);
  return r;
}
// Brings a value to lower case without leading zeros, so that it can be compared as text with the
// curve table and the vectors: "00AB" becomes "ab", and a string of zeros becomes "0".
std::string HexOf(const DSI& v) {
  IPtr<iDSIntegerConv> c;
  v->AsIntegerConv(c);
  std::string s = c->ToBase16();
  // tolower is undefined for negative char values, hence the step through unsigned char.
  for (auto& ch : s) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  const size_t nz = s.find_first_not_of('0');
  return nz == std::string::npos ? "0" : s.substr(nz);
}
// Compares by value, not by reference. An empty operand on either side gives false, so two empty
// integers do not count as equal.
bool Eq(const DSI& a, const DSI& b) { return a && b && a->CmpOffset(b, 0) == 0; }

struct tNamed {
  const char* fName;
  const char* fOID;
  const char* fOpenSSL;  // the openssl curve name, for the constants
  unsigned fBits;
  // Selects the expected form of a (-3 or p - 3) and the curves that the backend comparison
  // covers.
  bool fNIST;
};
const tNamed kCurves[] = {
    {"P-192", "1.2.840.10045.3.1.1", "prime192v1", 192, true},
    {"prime192v2", "1.2.840.10045.3.1.2", "prime192v2", 192, false},
    {"prime192v3", "1.2.840.10045.3.1.3", "prime192v3", 192, false},
    {"P-224", "1.3.132.0.33", "secp224r1", 224, true},
    {"prime239v1", "1.2.840.10045.3.1.4", "prime239v1", 239, false},
    {"prime239v2", "1.2.840.10045.3.1.5", "prime239v2", 239, false},
    {"prime239v3", "1.2.840.10045.3.1.6", "prime239v3", 239, false},
    {"P-256", "1.2.840.10045.3.1.7", "prime256v1", 256, true},
    {"P-384", "1.3.132.0.34", "secp384r1", 384, true},
    {"P-521", "1.3.132.0.35", "secp521r1", 521, true},
};

IPtr<iECurve> Curve(const char* aOID) {
  IPtr<iECurve> c = NamedCurveByOID(aOID);
  EXPECT_TRUE(c) << aOID;
  return c;
}
IPtr<iGroup> Grp(const IPtr<iECurve>& c) { return Supports<iGroup>(c); }
IPtr<iDiscreteLogField> Field(const IPtr<iECurve>& c) { return Supports<iDiscreteLogField>(c); }

// Builds a point without checking that it lies on the curve, which the validation vectors need for
// their bad points. Z stays unset, and Compare takes notice of that.
IPtr<iECPointInternal> Pt(const IPtr<iECurve>& c, const DSI& x, const DSI& y) {
  auto p = tECPointRefCounted::Create(c);
  p->SetX(x);
  p->SetY(y);
  return p;
}

// Computes k p through the group interface. The curve serves as the group parameter, and the
// result is handed back as a point so that callers can ask IsInf and read the coordinates.
IPtr<iECPointInternal> Mul(const IPtr<iECurve>& c, const IPtr<iECPoint>& p, const DSI& k) {
  IPtr<iGroupElement> r;
  EXPECT_TRUE(p->GroupOpIteration(k, Grp(c), r));
  return Supports<iECPointInternal>(r);
}

// The published domain in openssl's explicit encoding: p, a, b, Gx, Gy, n, h.
std::vector<std::string> OpenSSLDomain(const char* aName) {
  // Needs the openssl program on the path. The explicit encoding writes out the domain values
  // instead of just the curve's OID.
  const std::string cmd = std::string("openssl ecparam -name ") + aName +
                          " -param_enc explicit -outform DER | openssl asn1parse -inform DER";
  FILE* f = popen(cmd.c_str(), "r");
  std::string out;
  char buf[512];
  while (f && fgets(buf, sizeof buf, f)) out += buf;
  if (f) {
    // The status of a pipeline is that of its last command, here asn1parse.
    EXPECT_EQ(pclose(f), 0);
  }
  std::vector<std::string> ints, octs;
  std::istringstream in(out);
  std::string line;
  while (std::getline(in, line)) {
    auto i = line.find("INTEGER           :");
    // The label is 19 characters long with its padding and colon, and "[HEX DUMP]:" is 11; the hex
    // digits follow directly.
    if (i != std::string::npos) ints.push_back(line.substr(i + 19));
    auto o = line.find("[HEX DUMP]:");
    if (o != std::string::npos) octs.push_back(line.substr(o + 11));
  }
  // The integers come in the order version, p, n, h and the octet strings in the order a, b, G.
  // Too few of either gives an empty result, which the caller catches by its size.
  if (ints.size() < 4 || octs.size() < 3) return {};
  // G is the byte 04 for an uncompressed point, then x and y at equal length. For P-256 that is
  // 130 hex digits: 2 are dropped and 64 go to each coordinate.
  const std::string g = octs[2].substr(2);
  return {ints[1], octs[0], octs[1], g.substr(0, g.size() / 2), g.substr(g.size() / 2), ints[2], ints[3]};
}

// The prime curve a CAVP section names ("[P-256]"), or nil.
const ec::tNamedPrimeCurve* SectionCurve(const vqtest::tCavpBlock& b) {
  // Section keys that name no NIST prime curve are passed over, so sections for binary curves end
  // in nullptr and the callers skip them.
  for (const auto& kv : b.Section())
    if (const ec::tNamedPrimeCurve* d = ec::FindNISTCurve(kv.first.c_str())) return d;
  return nullptr;
}

}  // namespace

TEST(ECCurves, NamedConstantsAsPublished) {
  for (const auto& nc : kCurves) {
    SCOPED_TRACE(nc.fName);
    IPtr<iECurve> c = Curve(nc.fOID);
    ASSERT_TRUE(c);
    const auto d = OpenSSLDomain(nc.fOpenSSL);
    // Must stop the test here, since an empty result would be indexed below.
    ASSERT_EQ(d.size(), 7u);
    EXPECT_TRUE(Eq(c->GetQ(), Hex(d[0])));
    EXPECT_TRUE(Eq(c->GetB(), Hex(d[2])));
    EXPECT_TRUE(Eq(c->GetG()->GetX(), Hex(d[3])));
    EXPECT_TRUE(Eq(c->GetG()->GetY(), Hex(d[4])));
    EXPECT_TRUE(Eq(c->GetR(), Hex(d[5])));
    EXPECT_TRUE(c->GetK()->IsOne());
    EXPECT_EQ(c->GetQ()->MSB(), nc.fBits);
    EXPECT_EQ(c->GetCurveOID(), nc.fOID);
    // a: the integer -3 on the NIST classes, p - 3 (non-negative) on the X9.62 ones.
    if (nc.fNIST) {
      // The sign is checked on its own because the hex comparison is made on the negated value.
      EXPECT_EQ(c->GetA()->GetSign(), -1);
      EXPECT_EQ(HexOf(c->GetA()->NegTo(true)), "3");
    } else {
      EXPECT_TRUE(Eq(c->GetA(), Hex(d[1])));
      EXPECT_TRUE(Eq(c->GetA(), c->GetQ()->AddInt32To(-3, true)));
    }
  }
  // The NIST values also as FIPS 186-4 lists them (the table of the fixed-length engine).
  for (const auto& def : ec::kNISTPrimeCurves) {
    // This table holds hex text, so the comparison goes through HexOf and would also notice a
    // table entry with leading zeros or capitals.
    IPtr<iECurve> c = Curve(def.fOID);
    EXPECT_EQ(HexOf(c->GetQ()), def.fP);
    EXPECT_EQ(HexOf(c->GetR()), def.fN);
    EXPECT_EQ(HexOf(c->GetB()), def.fB);
    EXPECT_EQ(HexOf(c->GetG()->GetX()), def.fGx);
    EXPECT_EQ(HexOf(c->GetG()->GetY()), def.fGy);
  }
}

TEST(ECCurves, StaticParametersAreSharedConstants) {
  IPtr<iECurve> a = Curve("1.2.840.10045.3.1.7"), b = Curve("1.2.840.10045.3.1.7");
  // Two curve objects of the same OID hand out the very same integer, not equal copies.
  EXPECT_EQ(a->GetQ().get(), b->GetQ().get());
  auto* rec = CmnGetDSInteger(a->GetQ());
  EXPECT_EQ(rec->Flags() & (dsifStatic | dsifConstant), dsifStatic | dsifConstant);
  // A count of -1 marks an integer that takes no part in reference counting, as it belongs to no
  // single curve object.
  EXPECT_EQ(rec->RefCount(), -1);
  EXPECT_EQ(rec->Size() + 1, 4u);
  EXPECT_NE(a->GetA().get(), b->GetA().get());  // A and K are the object's own
  // A 239-bit curve builds its integers per object.
  IPtr<iECurve> c = Curve("1.2.840.10045.3.1.4"), d = Curve("1.2.840.10045.3.1.4");
  EXPECT_NE(c->GetQ().get(), d->GetQ().get());
  EXPECT_TRUE(Eq(c->GetQ(), d->GetQ()));
}

TEST(ECCurves, GeneratorOnCurvePrimesAndOrder) {
  for (const auto& nc : kCurves) {
    SCOPED_TRACE(nc.fName);
    IPtr<iECurve> c = Curve(nc.fOID);
    auto g = Supports<iECPointInternal>(c->GetG());
    ASSERT_TRUE(g);
    EXPECT_TRUE(g->IsOnCurve());
    EXPECT_TRUE(ValidatePrime(c->GetQ()));
    EXPECT_TRUE(ValidatePrime(c->GetR()));
    // n G = infinity with n prime and G not infinity means that the order of G is exactly n, not a
    // proper divisor of it.
    auto inf = Mul(c, c->GetG(), c->GetR());
    ASSERT_TRUE(inf);
    EXPECT_TRUE(inf->IsInf());
    EXPECT_TRUE(Field(c)->Validate());
    // The same values given one by one make a curve that validates too.
    IPtr<iECurve> e = NewECurve();
    // The copy is a generic curve object, so Validate and Compare have to work from the values
    // rather than from a known class.
    e->Assign(c);
    EXPECT_TRUE(Field(e)->Validate());
    EXPECT_TRUE(e->Compare(c));
  }
}

// Each case starts from a fresh copy of P-256 that is first shown to validate, so the refusal
// afterwards can only come from the one change made by fBreak. The lambdas capture nothing, which
// lets them convert to plain function pointers.
TEST(ECCurves, ExplicitParametersValidation) {
  const IPtr<iECurve> p256 = Curve("1.2.840.10045.3.1.7");
  struct tCase {
    const char* fWhat;
    void (*fBreak)(const IPtr<iECurve>&);
  } cases[] = {
      {"b changed (G off the curve)", [](const IPtr<iECurve>& e) { e->SetB(e->GetB()->AddInt32To(1, false)); }},
      {"composite n", [](const IPtr<iECurve>& e) { e->SetR(e->GetR()->AddInt32To(1, false)); }},
      {"n prime but not the order",
       [](const IPtr<iECurve>& e) {
         // Steps of -2 keep the candidate odd until the next lower prime is found. The primality
         // check then passes, and the refusal has to come from n G not being infinity.
         DSI n = e->GetR()->AddInt32To(-2, false);
         while (!ValidatePrime(n)) n = n->AddInt32To(-2, false);
         e->SetR(n);
       }},
      {"composite p", [](const IPtr<iECurve>& e) { e->SetQ(e->GetQ()->AddInt32To(2, false)); }},
      {"no generator", [](const IPtr<iECurve>& e) { e->GetG()->SetX(nullptr); }},
      {"singular: a = b = 0",
       [](const IPtr<iECurve>& e) {
         // The point (0, 0) satisfies y^2 = x^3, so the curve equation alone would accept this
         // generator. The discriminant 4a^3 + 27b^2 is zero, which rules the curve out.
         e->SetA(Int(0));
         e->SetB(Int(0));
         e->GetG()->SetX(Int(0));
         e->GetG()->SetY(Int(0));
       }},
  };
  for (const auto& c : cases) {
    IPtr<iECurve> e = NewECurve();
    e->Assign(p256);
    ASSERT_TRUE(Field(e)->Validate());
    c.fBreak(e);
    EXPECT_FALSE(Field(e)->Validate()) << c.fWhat;
  }
}

// Compare looks at the stored parameters as integers, not at their residues, and has to give the
// same answer from both sides. The cases pair named curves with each other, with generic copies,
// and with objects that lack values.
TEST(ECCurves, IsCurveRules) {
  const IPtr<iECurve> p192 = Curve("1.2.840.10045.3.1.1"), v2 = Curve("1.2.840.10045.3.1.2"),
                      v2b = Curve("1.2.840.10045.3.1.2"), v3 = Curve("1.2.840.10045.3.1.3");
  EXPECT_TRUE(p192->Compare(Curve("1.2.840.10045.3.1.1")));
  EXPECT_FALSE(p192->Compare(v2));
  EXPECT_FALSE(v2->Compare(p192));
  EXPECT_TRUE(v2->Compare(v2b));
  EXPECT_FALSE(v2->Compare(v3));
  EXPECT_FALSE(p192->Compare(IPtr<iECurve>()));
  // A generic curve with P-192's values: equal with a = -3, unequal with a = p - 3.
  IPtr<iECurve> e = NewECurve();
  e->Assign(p192);
  EXPECT_TRUE(p192->Compare(e));
  EXPECT_TRUE(e->Compare(p192));
  // p - 3 and -3 are the same residue and describe the same curve, yet the comparison tells them
  // apart.
  e->SetA(e->GetQ()->AddInt32To(-3, false));
  EXPECT_FALSE(p192->Compare(e));
  // 239-bit curves: by class, then by values; cofactor and OID take no part.
  const IPtr<iECurve> w1 = Curve("1.2.840.10045.3.1.4"), w2 = Curve("1.2.840.10045.3.1.5");
  EXPECT_FALSE(w1->Compare(w2));
  IPtr<iECurve> g1 = NewECurve();
  g1->Assign(w1);
  // The cofactor and the OID are both made different from those of w1, so the equality below shows
  // that neither is looked at.
  g1->SetK(Int(2));
  dynamic_cast<tCustomECurve*>(g1.get())->SetCurveOID("1.2.3");
  EXPECT_TRUE(w1->Compare(g1));
  EXPECT_TRUE(g1->Compare(w1));
  // Through iDiscreteLogField.
  EXPECT_TRUE(Field(w1)->Compare(Field(g1)));
  EXPECT_FALSE(Field(w1)->Compare(Field(w2)));
  // The X9.62 aliases of P-192 and P-256.
  IPtr<tECurveP192v1> a1 = tCustomECurve::NewCurve<tECurveP192v1>();
  EXPECT_EQ(a1->GetCurveOID(), "1.2.840.10045.3.1.1");
  // The cast names the base through which the class object is passed on as an iECurve.
  EXPECT_TRUE(p192->Compare(IPtr<iECurve>(static_cast<tECurveFace*>(a1.get()))));
  IPtr<tECurveP256v1> a2 = tCustomECurve::NewCurve<tECurveP256v1>();
  EXPECT_TRUE(Curve("1.2.840.10045.3.1.7")->Compare(IPtr<iECurve>(static_cast<tECurveFace*>(a2.get()))));
  // A plain base curve compares unequal to everything, itself included, and never validates.
  IPtr<tCustomECurve> plain = tCustomECurve::NewCurve<tCustomECurve>();
  const IPtr<iECurve> pc(static_cast<tECurveFace*>(plain.get()));
  EXPECT_FALSE(pc->Compare(pc));
  EXPECT_FALSE(plain->Validate());
  // A tECurve without generator coordinates compares unequal to everything.
  IPtr<iECurve> empty = NewECurve(), empty2 = NewECurve();
  EXPECT_FALSE(empty->Compare(empty2));
}

// ModProc must give the remainder in [0, p) for negative input and for input wider than a product
// of two reduced values. The fixed inputs sit at the edges where a special reduction needs an
// extra or one fewer correction; random ones of mixed length and sign follow.
TEST(ECCurves, ModProcAgainstGeneralRemainder) {
  std::mt19937_64 rng(vqtest::TestSeed());
  for (const auto& nc : kCurves) {
    SCOPED_TRACE(nc.fName);
    IPtr<iECurve> c = Curve(nc.fOID);
    const DSI p = c->GetQ();
    // The prime's length in 32-bit words, rounded up: 8 for 239 or 256 bits, 17 for 521 bits.
    const unsigned w = (p->MSB() + 31) / 32;
    std::vector<DSI> inputs = {p,
                               p->AddInt32To(-1, false),
                               p->AddInt32To(1, false),
                               p->MulTo(p, false)->AddInt32To(-1, false),
                               Int(1)->ShlTo(static_cast<Integer>(64 * w), false)->AddInt32To(-1, false),
                               Int(1)->ShlTo(static_cast<Integer>(2 * p->MSB()), false)->AddInt32To(-1, false),
                               Int(1)->ShlTo(512, false)->AddInt32To(-1, false),
                               Int(1)->ShlTo(512, false)->AddInt32To(-12345, false),
                               Int(1)->ShlTo(1042, false)->AddInt32To(-1, false),
                               Int(1)->ShlTo(1100, false),
                               p->NegTo(false),
                               Int(-1),
                               Int(0)};
    for (int i = 0; i < 200; ++i) {
      DSI r;
      // The length runs from 1 to 2 * MSB + 40 bits. The 1 is added because a draw of zero bits is
      // an error.
      GetDSIRandom()->DSIRawRandom(r, 1 + static_cast<Cardinal>(rng() % (2 * p->MSB() + 40)), false);
      if (rng() & 1) r = r->NegTo(false);
      inputs.push_back(r);
    }
    for (const DSI& v : inputs) {
      DSI a = v;
      // ModProc replaces the variable it is given, so a local handle is passed and the expected
      // remainder is taken from v.
      c->ModProc(a);
      const DSI want = v->ModTo(p, true);
      ASSERT_TRUE(Eq(a, want)) << HexOf(v);
      EXPECT_GE(a->GetSign(), 0);
      EXPECT_LT(a->CmpOffset(p, 0), 0);
    }
    // MulModProc: signs, and operands wider than the prime.
    for (int i = 0; i < 100; ++i) {
      DSI x, y;
      GetDSIRandom()->DSIRawRandom(x, p->MSB(), false);
      // The last ten rounds use a factor longer than a full product, so MulModProc may not assume
      // reduced operands.
      GetDSIRandom()->DSIRawRandom(y, i < 90 ? p->MSB() : 2 * p->MSB() + 7, false);
      const DSI xy = x->MulModTo(y, p, true);
      EXPECT_TRUE(Eq(c->MulModProc(x, y), xy));
      const DSI neg = c->MulModProc(x->NegTo(true), y);
      // The residue of -xy is p - xy, except when xy is 0: then it must be 0 and not p.
      EXPECT_TRUE(Eq(neg, xy->IsZero() ? xy : p->SubTo(xy, true)));
      EXPECT_TRUE(Eq(c->MulModProc(x->NegTo(true), y->NegTo(true)), xy));
    }
  }
}

TEST(ECCurves, AddAndDoubleSpecialCases) {
  for (const auto& nc : kCurves) {
    SCOPED_TRACE(nc.fName);
    IPtr<iECurve> c = Curve(nc.fOID);
    const IPtr<iGroup> grp = Grp(c);
    IPtr<iECPoint> g = c->GetG();
    const DSI n = c->GetR();
    // P + P = 2 P (the equal-points branch).
    IPtr<iGroupElement> sum;
    // The ordinary addition formula divides by the difference of the x values, which is zero here,
    // so equal points need the doubling rule.
    g->GroupOperation(IPtr<iGroupElement>(g.get()), grp, sum);
    auto two = Mul(c, g, Int(2));
    ASSERT_TRUE(sum);
    EXPECT_TRUE(sum->Compare(IPtr<iGroupElement>(two.get())));
    // P + (-P) = infinity; (n - 1) G = -G.
    auto minus = Mul(c, g, n->AddInt32To(-1, true));
    EXPECT_TRUE(Eq(minus->GetX(), g->GetX()));
    // The negative of (x, y) is (x, p - y), with y kept in the range below p.
    EXPECT_TRUE(Eq(minus->GetY(), c->GetQ()->SubTo(g->GetY(), true)));
    IPtr<iGroupElement> z;
    g->GroupOperation(IPtr<iGroupElement>(minus.get()), grp, z);
    auto zi = Supports<iECPointInternal>(z);
    ASSERT_TRUE(zi);
    EXPECT_TRUE(zi->IsInf());
    // Infinity is stored as (0, 0). That pair does not satisfy the equation while b is not zero,
    // so it cannot be mistaken for a real point, and IsOnCurve refuses it.
    EXPECT_FALSE(zi->IsOnCurve());
    EXPECT_TRUE(zi->GetX()->IsZero());
    EXPECT_TRUE(zi->GetY()->IsZero());
    // infinity + P = P, P + infinity = P.
    IPtr<iGroupElement> s1, s2;
    zi->GroupOperation(IPtr<iGroupElement>(g.get()), grp, s1);
    g->GroupOperation(z, grp, s2);
    EXPECT_TRUE(s1->Compare(IPtr<iGroupElement>(g.get())));
    EXPECT_TRUE(s2->Compare(IPtr<iGroupElement>(g.get())));
    // k = 0, 1, n, n + 1; the sign of k is ignored.
    EXPECT_TRUE(Mul(c, g, Int(0))->IsInf());
    EXPECT_TRUE(Mul(c, g, Int(1))->Compare(IPtr<iGroupElement>(g.get())));
    EXPECT_TRUE(Mul(c, g, n)->IsInf());
    // Scalars at or above the order are accepted: (n + 1) G comes back to G.
    EXPECT_TRUE(Mul(c, g, n->AddInt32To(1, true))->Compare(IPtr<iGroupElement>(g.get())));
    EXPECT_TRUE(Mul(c, g, Int(-2))->Compare(IPtr<iGroupElement>(two.get())));
    // k infinity = infinity.
    EXPECT_TRUE(Mul(c, zi, Int(5))->IsInf());
    // 2 G + G = 3 G.
    IPtr<iGroupElement> three;
    two->GroupOperation(IPtr<iGroupElement>(g.get()), grp, three);
    EXPECT_TRUE(three->Compare(IPtr<iGroupElement>(Mul(c, g, Int(3)).get())));
  }
}

// Checks the same product along two routes: Mul goes through the point object, and the tECPoint
// operator takes the sliding window. Agreement on short, full-length and sparse scalars, for G and
// for another base, covers the choice of window width.
TEST(ECCurves, FixedLengthPathsMatchTheSlidingWindow) {
  std::mt19937_64 rng(vqtest::TestSeed());
  for (const auto& nc : kCurves) {
    SCOPED_TRACE(nc.fName);
    IPtr<iECurve> c = Curve(nc.fOID);
    IPtr<iECPoint> g = c->GetG();
    const Cardinal nbits = c->GetR()->MSB();
    // Scalars of 18 and 19 bits (window widths 1 and 3), short ones and full ones.
    std::vector<DSI> ks = {Int(0x3FFFF), Int(0x7FFFF), Int(0x40001), Int(3)};
    for (int i = 0; i < 6; ++i) {
      DSI k;
      // The first three draws are as long as n and may even exceed it; the other three have any
      // length from 1 bit up.
      GetDSIRandom()->DSIRawRandom(k, i < 3 ? nbits : 1 + static_cast<Cardinal>(rng() % nbits), false);
      ks.push_back(k);
    }
    auto p = Mul(c, g, Int(12345));  // a point other than G
    for (const DSI& k : ks) {
      for (const IPtr<iECPoint>& base : {g, IPtr<iECPoint>(p.get())}) {
        auto fast = Mul(c, base, k);
        tECPoint rec(base);
        // The product is projective. It has to be made affine first, because Compare works on
        // stored coordinates.
        IPtr<iECPoint> slow = (rec * k).ProjectiveToAffine();
        EXPECT_TRUE(fast->Compare(IPtr<iGroupElement>(slow.get()))) << HexOf(k);
      }
    }
  }
}

TEST(ECCurves, PointCompareUsesStoredCoordinates) {
  IPtr<iECurve> c = Curve("1.2.840.10045.3.1.7");
  IPtr<iECPoint> g = c->GetG();
  auto a = Pt(c, g->GetX(), g->GetY());
  auto b = Pt(c, g->GetX(), g->GetY());
  EXPECT_TRUE(a->Compare(IPtr<iGroupElement>(b.get())));
  // Z = 1 stands for the same affine point, but an unset Z and a stored one are not equal to
  // Compare.
  b->SetZ(Int(1));
  EXPECT_FALSE(a->Compare(IPtr<iGroupElement>(b.get())));
  EXPECT_FALSE(b->Compare(IPtr<iGroupElement>(a.get())));
  a->SetZ(Int(1));
  EXPECT_TRUE(a->Compare(IPtr<iGroupElement>(b.get())));
  // Not a point: False, and no result from the group operation.
  EXPECT_FALSE(a->Compare(IPtr<iGroupElement>(Int(5).get())));
  EXPECT_FALSE(a->Compare(IPtr<iGroupElement>()));
  IPtr<iGroupElement> r;
  a->GroupOperation(IPtr<iGroupElement>(Int(5).get()), Grp(c), r);
  EXPECT_FALSE(r);
  // Parameters that are not a curve.
  IPtr<iGroupElement> r2;
  EXPECT_FALSE(a->GroupOpIteration(Int(2), IPtr<iGroup>(), r2));
  // Clone and Assign copy coordinates and format, not references.
  a->SetFE2OSFormat(cHybrid);
  IPtr<iGroupElement> cl;
  a->Clone(cl);
  auto cp = Supports<iECPoint>(cl);
  EXPECT_TRUE(cp->Compare(IPtr<iGroupElement>(a.get())));
  // Distinct references mean that a later change to one point's coordinate object cannot reach the
  // other.
  EXPECT_NE(cp->GetX().get(), a->GetX().get());
  EXPECT_EQ(cp->GetFE2OSFormat(), cHybrid);
  // The generator's curve is read-only.
  EXPECT_THROW(g->SetCurve(c), eDSIException);
}

TEST(ECCurves, InfinityOnACurveWithBZero) {
  // y^2 = x^3 - x over GF(23): (0, 0) is a point, so infinity is (0, 1).
  IPtr<iECurve> e = NewECurve();
  // Neither an order nor a generator is set: creating infinity, the curve check and the doubling
  // must manage with p, a and b.
  e->SetQ(Int(23));
  e->SetA(Int(-1));
  e->SetB(Int(0));
  auto inf = tECPointRefCounted::CreateInf(e);
  // 1^2 = 1 while 0^3 - 0 = 0, so (0, 1) is off this curve and free to stand for infinity.
  EXPECT_TRUE(inf->GetY()->IsOne());
  EXPECT_TRUE(inf->IsInf());
  auto z = Pt(e, Int(0), Int(0));
  EXPECT_FALSE(z->IsInf());
  EXPECT_TRUE(z->IsOnCurve());
  // A point with y = 0 is its own negative, so doubling it gives infinity.
  EXPECT_TRUE(Mul(e, z, Int(2))->IsInf());  // (0, 0) has order 2
}

// Decompress computes a y from x and the wanted parity. About half of all x values have no point,
// so it must report failure rather than store a false root. Each refusal is checked independently
// through the Legendre symbol.
TEST(ECCurves, DecompressVerifiesTheRoot) {
  std::mt19937_64 rng(vqtest::TestSeed());
  for (const auto& nc : kCurves) {
    SCOPED_TRACE(nc.fName);
    IPtr<iECurve> c = Curve(nc.fOID);
    const DSI p = c->GetQ();
    int refused = 0, kept = 0;
    for (int i = 0; i < 40; ++i) {
      DSI x;
      // One bit shorter than p, which keeps x below p; a refusal then cannot be due to the range.
      GetDSIRandom()->DSIRawRandom(x, p->MSB() - 1, false);
      auto pt = tECPointRefCounted::Create(c);
      pt->SetX(x);
      const bool bit = rng() & 1;
      if (!pt->Decompress(bit)) {
        // No point with this x: the right-hand side is a non-residue.
        const DSI r = x->MulTo(x, true)->MulTo(x, true)->AddTo(x->MulTo(c->GetA(), true), true)->AddTo(c->GetB(), true)->ModTo(p, true);
        EXPECT_EQ(r->LegendreSymbol(p), -1);
        // A failed call leaves y unset.
        EXPECT_FALSE(pt->GetY());
        ++refused;
        continue;
      }
      ++kept;
      EXPECT_TRUE(pt->IsOnCurve());
      EXPECT_EQ(pt->CompressedBit(), bit);
    }
    // Both outcomes must occur among the 40 draws, or one of the branches above would have gone
    // untested.
    EXPECT_GT(refused, 0);
    EXPECT_GT(kept, 0);
    // x >= p is refused.
    auto big = tECPointRefCounted::Create(c);
    // p + Gx has the same residue as Gx, for which a root does exist, so the refusal rests on the
    // range check alone.
    big->SetX(p->AddTo(c->GetG()->GetX(), false));
    EXPECT_FALSE(big->Decompress(false));
    // The generator's own x gives back its y with its parity, the other root otherwise.
    IPtr<iECPoint> g = c->GetG();
    auto a = tECPointRefCounted::Create(c);
    a->SetX(g->GetX());
    ASSERT_TRUE(a->Decompress(g->GetY()->IsOdd()));
    EXPECT_TRUE(Eq(a->GetY(), g->GetY()));
    // p is odd, so y and p - y differ in parity and the bit picks exactly one of them. The second
    // call replaces the y of the first.
    ASSERT_TRUE(a->Decompress(!g->GetY()->IsOdd()));
    EXPECT_TRUE(Eq(a->GetY(), p->SubTo(g->GetY(), true)));
  }
}

TEST(ECCurves, CavpKeyPairs) {
  vqtest::tCavpFile f("cavp/dss/186-3ecdsatestvectors/KeyPair.rsp");
  size_t done = 0;
  f.ForEach([&](vqtest::tCavpBlock& b) {
    const ec::tNamedPrimeCurve* def = SectionCurve(b);
    if (b.Has("N")) b.Ignore("N");
    if (!def || !b.Has("d")) {  // the K- and B- curves are binary curves
      for (const char* k : {"d", "Qx", "Qy"})
        if (b.Has(k)) b.Ignore(k);
      return;
    }
    IPtr<iECurve> c = Curve(def->fOID);
    auto q = Mul(c, c->GetG(), Hex(b.Get("d")));
    EXPECT_EQ(HexOf(q->GetX()), HexOf(Hex(b.Get("Qx")))) << b.Where();
    // The vector's text is parsed and printed again, so padding zeros and letter case play no part
    // in the comparison.
    EXPECT_EQ(HexOf(q->GetY()), HexOf(Hex(b.Get("Qy")))) << b.Where();
    ++done;
  });
  // Guards against a run that passes because no section was matched and nothing was compared.
  EXPECT_EQ(done, 50u);
}

TEST(ECCurves, CavpPublicKeyValidation) {
  vqtest::tCavpFile f("cavp/dss/186-3ecdsatestvectors/PKV.rsp");
  IPtr<iDSIEC> ec = MustGetDSIEC();
  size_t done = 0;
  f.ForEach([&](vqtest::tCavpBlock& b) {
    const ec::tNamedPrimeCurve* def = SectionCurve(b);
    if (!def) {
      for (const char* k : {"Qx", "Qy", "Result"}) b.Ignore(k);
      return;
    }
    IPtr<iECurve> c = Curve(def->fOID);
    // The result text starts with P or F and may go on with a reason, so the first character
    // decides.
    const bool pass = b.Get("Result")[0] == 'P';
    auto pt = Pt(c, Hex(b.Get("Qx")), Hex(b.Get("Qy")));
    EXPECT_EQ(pt->IsOnCurve(), pass) << b.Where();
    // A public key of these points validates exactly when the vector passes.
    auto key = ec->NewPublicKey(Field(c));
    key->SetW(GE(pt.get()));
    // The key has to reach the same verdict as the point itself: bad points are stored by SetW and
    // refused by Validate.
    EXPECT_EQ(key->Validate(), pass) << b.Where();
    ++done;
  });
  EXPECT_EQ(done, 60u);
}

// The NIST curves run k P, k G, u1 G + u2 W, decompression and the field hooks on the
// fixed-size backends; with the backends switched off the same calls take the generic
// engine. Both give the same results.
TEST(ECCurves, FixedBackendsAgreeWithTheGenericPath) {
  std::mt19937_64 rng(vqtest::TestSeed());
  struct tRestore {
    // The switch is global, so it is put back on leaving the test, also when an ASSERT returns
    // early. Otherwise later tests would run on the generic engine unnoticed.
    ~tRestore() { ecb::SetBackendsEnabled(true); }
  } restore;
  for (const auto& nc : kCurves) {
    if (!nc.fNIST) continue;
    SCOPED_TRACE(nc.fName);
    IPtr<iECurve> c = Curve(nc.fOID);
    auto* cc = dynamic_cast<tCustomECurve*>(c.get());
    ASSERT_TRUE(cc);
    EXPECT_NE(cc->FixedBackendId(), ecb::kNoBackend);
    const DSI n = c->GetR(), p = c->GetQ();
    IPtr<iECPoint> g = c->GetG();
    std::vector<DSI> ks = {Int(0), Int(1), Int(2), n->AddInt32To(-1, false), n, n->AddInt32To(1, false),
                           n->MulUInt32To(3, false)->AddInt32To(5, false)};
    for (int i = 0; i < 8; ++i) {
      DSI k;
      GetDSIRandom()->DSIRawRandom(k, 1 + static_cast<Cardinal>(rng() % n->MSB()), false);
      ks.push_back(k);
    }
    // The loops below leave the switch off, so from the second NIST curve on this point comes from
    // the generic engine.
    auto w = Mul(c, g, Int(987654321));
    for (const DSI& k : ks) {
      for (const IPtr<iECPoint>& base : {g, IPtr<iECPoint>(w.get())}) {
        ecb::SetBackendsEnabled(true);
        auto fast = Mul(c, base, k);
        ecb::SetBackendsEnabled(false);
        auto slow = Mul(c, base, k);
        EXPECT_TRUE(fast->Compare(GE(slow.get()))) << HexOf(k);
      }
      IPtr<iECPoint> r1, r2;
      ecb::SetBackendsEnabled(true);
      // ks[3] is n - 1, so the sum is k G - W; for k = 0 that leaves just -W.
      ASSERT_TRUE(ECDoubleScalarMulVartime(c, k, ks[3], IPtr<iECPoint>(w.get()), r1));
      ecb::SetBackendsEnabled(false);
      ASSERT_TRUE(ECDoubleScalarMulVartime(c, k, ks[3], IPtr<iECPoint>(w.get()), r2));
      EXPECT_TRUE(r1->Compare(GE(r2.get()))) << HexOf(k);
    }
    // u1 G + u2 W at infinity: W = G, u1 + u2 = n.
    IPtr<iECPoint> z;
    // Has to be switched on again, as the loop above ended with it off. 5 G + (n - 5) G = n G,
    // which is infinity.
    ecb::SetBackendsEnabled(true);
    ASSERT_TRUE(ECDoubleScalarMulVartime(c, Int(5), n->AddInt32To(-5, false), g, z));
    EXPECT_TRUE(Supports<iECPointInternal>(z)->IsInf());
    // Decompression and the field hooks.
    for (int i = 0; i < 30; ++i) {
      DSI x, y;
      // x has the full length of p and may be p or more; both engines must then refuse it alike.
      GetDSIRandom()->DSIRawRandom(x, p->MSB(), false);
      GetDSIRandom()->DSIRawRandom(y, 2 * p->MSB(), false);
      const bool bit = rng() & 1;
      ecb::SetBackendsEnabled(true);
      auto a = tECPointRefCounted::Create(c);
      a->SetX(x);
      const bool okFast = a->Decompress(bit);
      DSI m1 = y;
      c->ModProc(m1);
      // y has twice the length of p for ModProc, so it is reduced before it serves as a factor
      // here.
      const DSI mm1 = c->MulModProc(x, y->ModTo(p, true));
      ecb::SetBackendsEnabled(false);
      auto b = tECPointRefCounted::Create(c);
      b->SetX(x);
      const bool okSlow = b->Decompress(bit);
      DSI m2 = y;
      c->ModProc(m2);
      const DSI mm2 = c->MulModProc(x, y->ModTo(p, true));
      EXPECT_EQ(okFast, okSlow);
      // After a refusal there is no y to compare; the agreement of the two verdicts is already
      // checked above.
      if (okFast && okSlow) {
        EXPECT_TRUE(Eq(a->GetY(), b->GetY()));
      }
      EXPECT_TRUE(Eq(m1, m2));
      EXPECT_TRUE(Eq(mm1, mm2));
    }
  }
}
