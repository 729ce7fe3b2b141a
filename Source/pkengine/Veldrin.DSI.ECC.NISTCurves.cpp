// The NIST prime curves: constants, reduction hooks and the class test.
#include "Veldrin.DSI.ECC.NISTCurves.h"

#include <vector>

#include "Veldrin.DSI.Arith.h"
#include "vqDLIntegers.h"
#include "vqECBackend.h"

namespace vq {

namespace {

// p, n, b, Gx, Gy of FIPS 186-4 D.1.2.1 to D.1.2.5, 32-bit words least significant first.
constinit tDSIStaticConstant<3> kP192_p{{0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFE, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF}, 1};
constinit tDSIStaticConstant<3> kP192_n{{0xB4D22831, 0x146BC9B1, 0x99DEF836, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF}, 1};
constinit tDSIStaticConstant<3> kP192_b{{0xC146B9B1, 0xFEB8DEEC, 0x72243049, 0x0FA7E9AB, 0xE59C80E7, 0x64210519}, 1};
constinit tDSIStaticConstant<3> kP192_gx{{0x82FF1012, 0xF4FF0AFD, 0x43A18800, 0x7CBF20EB, 0xB03090F6, 0x188DA80E}, 1};
constinit tDSIStaticConstant<3> kP192_gy{{0x1E794811, 0x73F977A1, 0x6B24CDD5, 0x631011ED, 0xFFC8DA78, 0x07192B95}, 1};
// The template argument counts 64-bit units of two words each, so the seven words of a 224-bit
// value need four units, and the upper half of the last unit is not listed.
constinit tDSIStaticConstant<4> kP224_p{{0x00000001, 0x00000000, 0x00000000, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF}, 1};
constinit tDSIStaticConstant<4> kP224_n{{0x5C5C2A3D, 0x13DD2945, 0xE0B8F03E, 0xFFFF16A2, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF}, 1};
constinit tDSIStaticConstant<4> kP224_b{{0x2355FFB4, 0x270B3943, 0xD7BFD8BA, 0x5044B0B7, 0xF5413256, 0x0C04B3AB, 0xB4050A85}, 1};
constinit tDSIStaticConstant<4> kP224_gx{{0x115C1D21, 0x343280D6, 0x56C21122, 0x4A03C1D3, 0x321390B9, 0x6BB4BF7F, 0xB70E0CBD}, 1};
constinit tDSIStaticConstant<4> kP224_gy{{0x85007E34, 0x44D58199, 0x5A074764, 0xCD4375A0, 0x4C22DFE6, 0xB5F723FB, 0xBD376388}, 1};
constinit tDSIStaticConstant<4> kP256_p{{0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0x00000000, 0x00000000, 0x00000000, 0x00000001, 0xFFFFFFFF}, 1};
constinit tDSIStaticConstant<4> kP256_n{{0xFC632551, 0xF3B9CAC2, 0xA7179E84, 0xBCE6FAAD, 0xFFFFFFFF, 0xFFFFFFFF, 0x00000000, 0xFFFFFFFF}, 1};
constinit tDSIStaticConstant<4> kP256_b{{0x27D2604B, 0x3BCE3C3E, 0xCC53B0F6, 0x651D06B0, 0x769886BC, 0xB3EBBD55, 0xAA3A93E7, 0x5AC635D8}, 1};
constinit tDSIStaticConstant<4> kP256_gx{{0xD898C296, 0xF4A13945, 0x2DEB33A0, 0x77037D81, 0x63A440F2, 0xF8BCE6E5, 0xE12C4247, 0x6B17D1F2}, 1};
constinit tDSIStaticConstant<4> kP256_gy{{0x37BF51F5, 0xCBB64068, 0x6B315ECE, 0x2BCE3357, 0x7C0F9E16, 0x8EE7EB4A, 0xFE1A7F9B, 0x4FE342E2}, 1};
constinit tDSIStaticConstant<6> kP384_p{{0xFFFFFFFF, 0x00000000, 0x00000000, 0xFFFFFFFF, 0xFFFFFFFE, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF}, 1};
constinit tDSIStaticConstant<6> kP384_n{{0xCCC52973, 0xECEC196A, 0x48B0A77A, 0x581A0DB2, 0xF4372DDF, 0xC7634D81, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF}, 1};
constinit tDSIStaticConstant<6> kP384_b{{0xD3EC2AEF, 0x2A85C8ED, 0x8A2ED19D, 0xC656398D, 0x5013875A, 0x0314088F, 0xFE814112, 0x181D9C6E, 0xE3F82D19, 0x988E056B, 0xE23EE7E4, 0xB3312FA7}, 1};
constinit tDSIStaticConstant<6> kP384_gx{{0x72760AB7, 0x3A545E38, 0xBF55296C, 0x5502F25D, 0x82542A38, 0x59F741E0, 0x8BA79B98, 0x6E1D3B62, 0xF320AD74, 0x8EB1C71E, 0xBE8B0537, 0xAA87CA22}, 1};
constinit tDSIStaticConstant<6> kP384_gy{{0x90EA0E5F, 0x7A431D7C, 0x1D7E819D, 0x0A60B1CE, 0xB5F0B8C0, 0xE9DA3113, 0x289A147C, 0xF8F41DBD, 0x9292DC29, 0x5D9E98BF, 0x96262C6F, 0x3617DE4A}, 1};
// Sixteen full words give 512 bits and the last word, 0x1FF, adds nine more, which makes 521.
// Seventeen words take nine 64-bit units, the size of the result arrays in ModProc and MulModProc.
constinit tDSIStaticConstant<9> kP521_p{{0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0x000001FF}, 1};
constinit tDSIStaticConstant<9> kP521_n{{0x91386409, 0xBB6FB71E, 0x899C47AE, 0x3BB5C9B8, 0xF709A5D0, 0x7FCC0148, 0xBF2F966B, 0x51868783, 0xFFFFFFFA, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0x000001FF}, 1};
constinit tDSIStaticConstant<9> kP521_b{{0x6B503F00, 0xEF451FD4, 0x3D2C34F1, 0x3573DF88, 0x3BB1BF07, 0x1652C0BD, 0xEC7E937B, 0x56193951, 0x8EF109E1, 0xB8B48991, 0x99B315F3, 0xA2DA725B, 0xB68540EE, 0x929A21A0, 0x8E1C9A1F, 0x953EB961, 0x00000051}, 1};
constinit tDSIStaticConstant<9> kP521_gx{{0xC2E5BD66, 0xF97E7E31, 0x856A429B, 0x3348B3C1, 0xA2FFA8DE, 0xFE1DC127, 0xEFE75928, 0xA14B5E77, 0x6B4D3DBA, 0xF828AF60, 0x053FB521, 0x9C648139, 0x2395B442, 0x9E3ECB66, 0x0404E9CD, 0x858E06B7, 0x000000C6}, 1};
constinit tDSIStaticConstant<9> kP521_gy{{0x9FD16650, 0x88BE9476, 0xA272C240, 0x353C7086, 0x3FAD0761, 0xC550B901, 0x5EF42640, 0x97EE7299, 0x273E662C, 0x17AFBD17, 0x579B4468, 0x98F54449, 0x2C7D1BD9, 0x5C8A5FB4, 0x9A3BC004, 0x39296A78, 0x00000118}, 1};

// The constants above are constinit, so they are ready before this record is built. It keeps plain
// pointers to them, and FixedBackendId later compares those of p and b by address.
const tNamedCurveConstants kP192{kP192_p.Get(), kP192_n.Get(), kP192_b.Get(), kP192_gx.Get(), kP192_gy.Get(),
                                 "1.2.840.10045.3.1.1", 0, 0};
const tNamedCurveConstants kP224{kP224_p.Get(), kP224_n.Get(), kP224_b.Get(), kP224_gx.Get(), kP224_gy.Get(),
                                 "1.3.132.0.33", 1, 1};
const tNamedCurveConstants kP256{kP256_p.Get(), kP256_n.Get(), kP256_b.Get(), kP256_gx.Get(), kP256_gy.Get(),
                                 "1.2.840.10045.3.1.7", 2, 2};
const tNamedCurveConstants kP384{kP384_p.Get(), kP384_n.Get(), kP384_b.Get(), kP384_gx.Get(), kP384_gy.Get(),
                                 "1.3.132.0.34", 3, 3};
const tNamedCurveConstants kP521{kP521_p.Get(), kP521_n.Get(), kP521_b.Get(), kP521_gx.Get(), kP521_gy.Get(),
                                 "1.3.132.0.35", 4, 4};

}  // namespace

// fQ and fB must end up holding the record's own objects, because FixedBackendId compares their
// addresses. Copying the numbers into new integers here would turn the fixed-size curve backend
// off.
void tECurveNIST::InitFrom(const tNamedCurveConstants& aC) {
  fQ = DSI(aC.fP);
  fR = DSI(aC.fN);
  fK = dlint::NewInt(1, false);
  // A is the signed number -3 here, not p - 3; the X9.62 classes that call this method replace it
  // afterwards.
  fA = dlint::NewInt(-3, false);
  fB = DSI(aC.fB);
  // The coordinates are written into an existing point object, so fGImpl must be set before this
  // call.
  fGImpl->SetX(DSI(aC.fGX));
  fGImpl->SetY(DSI(aC.fGY));
  fCurveOID = aC.fOID;
}

// By the size of aA: negative or wider than twice the prime, the general remainder;
// below p, unchanged; up to 2w words, the backend's reduction (when linked).
void tECurveNIST::ModProc(DSI& aA) {
  // The modulus comes from the class's record through the virtual Constants(), not from fQ, so a
  // derived class selects its prime by overriding that method.
  const tNamedCurveConstants& c = Constants();
  const DSI p(c.fP);
  // The sign is tested first because the cases below are chosen by bit length, which says nothing
  // about it.
  if (aA->GetSign() < 0) {
    aA = aA->ModTo(p, true);
    return;
  }
  const Cardinal bits = aA->MSB(), pbits = p->MSB();
  if (bits < pbits) return;
  if (bits == pbits) {
    // One subtraction is enough at equal length k: aA is below 2^k and p is at least 2^(k-1), so
    // the difference is below p. With a 4-bit p of 13, 15 becomes 2, and 13 itself becomes 0
    // because the test includes equality.
    if (aA->CmpOffset(p, 0) >= 0) aA = aA->SubTo(p, true);
    if (aA->CmpOffset(p, 0) >= 0) aA = aA->ModTo(p, true);
    return;
  }
  const size_t n = ecb::FieldUnits(c.fFieldBackend);
  // Twice n units hold the product of two n-unit factors: with n = 3 the limit is 384 bits. The
  // arrays fit n up to 9, so a wider field would need larger ones. An n of 0 skips the backend.
  if (n && bits <= 128 * n) {
    uint64_t in[18], out[9];
    dlint::ToUnits(aA, in, 2 * n);
    // The backend works on a copy of the number, so when it returns false aA is still whole and
    // the general remainder below takes over.
    if (ecb::ModReduce(c.fFieldBackend, in, out)) {
      aA = dlint::FromUnits(out, n, true);
      return;
    }
  }
  aA = aA->ModTo(p, true);
}

// Multiplies and reduces in one backend call when both factors fit the field's units; otherwise it
// forms the full product and hands it to ModProc.
DSI tECurveNIST::MulModProc(const DSI& aX, const DSI& aY) {
  const tNamedCurveConstants& c = Constants();
  const DSI p(c.fP);
  const size_t n = ecb::FieldUnits(c.fFieldBackend);
  // Only the width of the factors is checked, not that they are below p; with n = 4 each may have
  // up to 256 bits.
  if (n && aX->MSB() <= 64 * n && aY->MSB() <= 64 * n) {
    uint64_t a[9], b[9], r[9];
    dlint::ToUnits(aX, a, n);
    dlint::ToUnits(aY, b, n);
    if (ecb::ModMul(c.fFieldBackend, a, b, r)) {
      // Worked with small numbers, -2 times 3 modulo 7: the magnitudes give 6, and 7 - 6 = 1 is
      // the result. Zero is left alone, since p - 0 would be p, which is outside 0 to p - 1.
      DSI res = dlint::FromUnits(r, n, true);
      // |x| |y| mod p; the product of operands of different signs is its negation.
      if (aX->GetSign() * aY->GetSign() < 0 && !res->IsZero()) res = p->SubTo(res, true);
      return res;
    }
  }
  // The product may be negative or wider than the backend takes; ModProc covers both cases. It
  // replaces the value in t, so the caller's factors stay as they were.
  DSI t = aX->MulTo(aY, true);
  ModProc(t);
  return t;
}

// Answers a backend only if every parameter still matches the record. p and b are compared by
// address, so equal numbers held in other objects do not pass; n and the generator are compared by
// value.
int tECurveNIST::FixedBackendId() {
  const tNamedCurveConstants& c = Constants();
  if (c.fCurveBackend < 0) return ecb::kNoBackend;
  // Only while the object still carries the class's own curve.
  if (fQ.get() != c.fP || fB.get() != c.fB || !dlint::IsMinus3(fA) || !fR || fR->CmpOffset(DSI(c.fN), 0) != 0)
    return ecb::kNoBackend;
  // A curve given another base point fails here and gets no backend. The null tests come first
  // because the comparisons call through both coordinates.
  const DSI gx = fGImpl->GetX(), gy = fGImpl->GetY();
  if (!gx || !gy || gx->CmpOffset(DSI(c.fGX), 0) != 0 || gy->CmpOffset(DSI(c.fGY), 0) != 0) return ecb::kNoBackend;
  return c.fCurveBackend;
}

// InternalInit and IsCurve use the named record directly, while Constants() is virtual. A class
// derived from one of these inherits ClassConstants() and so still gets the parent's record from
// it.
#define VQ_NIST_CURVE_IMPL(Name, Consts)                                                           \
  const tNamedCurveConstants& Name::ClassConstants() noexcept { return Consts; }                    \
  const tNamedCurveConstants& Name::Constants() const noexcept { return Consts; }                   \
  void Name::InternalInit() { InitFrom(Consts); }                                                   \
  bool Name::IsCurve(const IPtr<iECurve>& aCurve) { return IsCurveOf<Name>(aCurve, Consts.fOID); }

// Class and record are paired only in these lines. A wrong pair would still compile, since the
// records all have one type.
VQ_NIST_CURVE_IMPL(tECurveP192, kP192)
VQ_NIST_CURVE_IMPL(tECurveP224, kP224)
VQ_NIST_CURVE_IMPL(tECurveP256, kP256)
VQ_NIST_CURVE_IMPL(tECurveP384, kP384)
VQ_NIST_CURVE_IMPL(tECurveP521, kP521)

#undef VQ_NIST_CURVE_IMPL

void Veldrin_DSI_ECC_NISTCurves_Initialize() {}
void Veldrin_DSI_ECC_NISTCurves_Finalize() {}

}  // namespace vq
