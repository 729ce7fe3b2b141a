// The X9.62 prime curves: constants and the class tests.
#include "Veldrin.DSI.ECC.X9_62Curves.h"

#include "Veldrin.DSI.Arith.h"
#include "vqDLIntegers.h"

namespace vq {

namespace {

// prime192v2 and prime192v3: p, n, b, Gx, Gy, 32-bit words least significant first.
constinit tDSIStaticConstant<3> kP192v2_p{{0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFE, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF}, 1};
constinit tDSIStaticConstant<3> kP192v2_n{{0x48D8DD31, 0xDC804186, 0x5FB1A724, 0xFFFFFFFE, 0xFFFFFFFF, 0xFFFFFFFF}, 1};
constinit tDSIStaticConstant<3> kP192v2_b{{0x1668D953, 0x0C393AA2, 0x64A4E598, 0xE49C0D63, 0xB95C6B25, 0xCC22D6DF}, 1};
constinit tDSIStaticConstant<3> kP192v2_gx{{0x6F48034A, 0xC072AD69, 0xCFE9C989, 0xF2DE7769, 0xE1497842, 0xEEA2BAE7}, 1};
constinit tDSIStaticConstant<3> kP192v2_gy{{0x70B2DE15, 0xB0847DE9, 0x083DF2F2, 0x672BB82A, 0x69B6EC7A, 0x6574D11D}, 1};
// The same number as prime192v2's p, in an object of its own. Both equal the P-192 prime, which is
// what lets their records name field backend 0.
constinit tDSIStaticConstant<3> kP192v3_p{{0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFE, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF}, 1};
constinit tDSIStaticConstant<3> kP192v3_n{{0xF640EC13, 0xC83F4294, 0x7A62D031, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF}, 1};
constinit tDSIStaticConstant<3> kP192v3_b{{0x6BD56916, 0xA7D46225, 0xCCC94760, 0xA7423DAE, 0x395A05CA, 0x22123DC2}, 1};
constinit tDSIStaticConstant<3> kP192v3_gx{{0x228F1896, 0x8B4AEE8E, 0x588DCE2B, 0xA1783716, 0x00C65A1D, 0x7D297781}, 1};
constinit tDSIStaticConstant<3> kP192v3_gy{{0x48A943B0, 0x978ACA76, 0x6A6DC8F9, 0x4B49DCB6, 0x63733733, 0x38A90F22}, 1};

// prime239v1 to prime239v3: p, n, b, Gx, Gy, eight 32-bit words most significant first.
constexpr Cardinal kP239v1_p[8] = {0x00007FFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFF7FFF, 0xFFFFFFFF, 0x80000000, 0x00007FFF, 0xFFFFFFFF};
// The first word carries the top 15 bits, 0x7FFF, and the seven others 224 more, which makes 239.
// The order of words is the reverse of the 192-bit constants above, so the two forms cannot be
// swapped.
constexpr Cardinal kP239v1_n[8] = {0x00007FFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFF7FFF, 0xFF9E5E9A, 0x9F5D9071, 0xFBD15226, 0x88909D0B};
constexpr Cardinal kP239v1_b[8] = {0x00006B01, 0x6C3BDCF1, 0x8941D0D6, 0x54921475, 0xCA71A9DB, 0x2FB27D1D, 0x37796185, 0xC2942C0A};
constexpr Cardinal kP239v1_gx[8] = {0x00000FFA, 0x963CDCA8, 0x816CCC33, 0xB8642BED, 0xF905C3D3, 0x58573D3F, 0x27FBBD3B, 0x3CB9AAAF};
constexpr Cardinal kP239v1_gy[8] = {0x00007DEB, 0xE8E4E90A, 0x5DAE6E40, 0x54CA530B, 0xA04654B3, 0x6818CE22, 0x6B39FCCB, 0x7B02F1AE};
// All three 239-bit curves have this same prime. The prime comparison in IsCurveOf therefore
// cannot tell them apart, and the decision falls to SameValues, which looks at the other
// parameters.
constexpr Cardinal kP239v2_p[8] = {0x00007FFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFF7FFF, 0xFFFFFFFF, 0x80000000, 0x00007FFF, 0xFFFFFFFF};
constexpr Cardinal kP239v2_n[8] = {0x00007FFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFF8000, 0x00CFA7E8, 0x594377D4, 0x14C03821, 0xBC582063};
constexpr Cardinal kP239v2_b[8] = {0x0000617F, 0xAB683257, 0x6CBBFED5, 0x0D99F024, 0x9C3FEE58, 0xB94BA003, 0x8C7AE84C, 0x8C832F2C};
constexpr Cardinal kP239v2_gx[8] = {0x000038AF, 0x09D98727, 0x705120C9, 0x21BB5E9E, 0x26296A3C, 0xDCF2F357, 0x57A0EAFD, 0x87B830E7};
constexpr Cardinal kP239v2_gy[8] = {0x00005B01, 0x25E4DBEA, 0x0EC7206D, 0xA0FC01D9, 0xB081329F, 0xB555DE6E, 0xF460237D, 0xFF8BE4BA};
constexpr Cardinal kP239v3_p[8] = {0x00007FFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFF7FFF, 0xFFFFFFFF, 0x80000000, 0x00007FFF, 0xFFFFFFFF};
constexpr Cardinal kP239v3_n[8] = {0x00007FFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFF7FFF, 0xFF975DEB, 0x41B3A605, 0x7C3C4321, 0x46526551};
constexpr Cardinal kP239v3_b[8] = {0x00002557, 0x05FA2A30, 0x6654B1F4, 0xCB03D6A7, 0x50A30C25, 0x0102D498, 0x8717D9BA, 0x15AB6D3E};
constexpr Cardinal kP239v3_gx[8] = {0x00006768, 0xAE8E18BB, 0x92CFCF00, 0x5C949AA2, 0xC6D94853, 0xD0E660BB, 0xF854B1C9, 0x505FE95A};
constexpr Cardinal kP239v3_gy[8] = {0x00001607, 0xE6898F39, 0x0C06BC1D, 0x552BAD22, 0x6F3B6FCF, 0xE48B6E81, 0x8499AF18, 0xE3ED6CF3};

// Field backend 0 is shared with P-192 because the prime is the same. The curve backend is -1
// because b, n and the generator differ, so FixedBackendId stops at its first test for these
// curves.
const tNamedCurveConstants kP192v2{kP192v2_p.Get(), kP192v2_n.Get(), kP192v2_b.Get(), kP192v2_gx.Get(),
                                   kP192v2_gy.Get(), "1.2.840.10045.3.1.2", 0, -1};
const tNamedCurveConstants kP192v3{kP192v3_p.Get(), kP192v3_n.Get(), kP192v3_b.Get(), kP192v3_gx.Get(),
                                   kP192v3_gy.Get(), "1.2.840.10045.3.1.3", 0, -1};

// The pointer carries no length, and eight words are always read, so a shorter table would be read
// past its end. Leading zero bits, as in 0x00007FFF, pad the top word.
DSI FromTable(const Cardinal* aWords) {
  DSI r;
  GetDSIPool()->FromIntegersReverse(std::span<const Cardinal>(aWords, 8), r, false, false);
  return r;
}

// Must run after InitFrom, which sets A to -3 and would otherwise overwrite the value stored here.
void InitX962_192(tCustomECurve& aCurve, const tNamedCurveConstants& aC, DSI& aA) {
  (void)aCurve;
  // Adding p gives the same residue in non-negative form: with a p of 23, -3 becomes 20. For the
  // 192-bit prime the lowest word changes from 0xFFFFFFFF to 0xFFFFFFFC and the others stay as
  // they are.
  aA = dlint::NewInt(-3, false)->AddTo(DSI(aC.fP), false);
}

}  // namespace

// The modulus is the object's own fQ, unlike the NIST classes, which read it from their record.
// InitFromTables must therefore have set fQ before any reduction.
void tCustomECurveP::ModProc(DSI& aA) { aA = aA->ModTo(fQ, true); }
// Product and remainder are left to a single call on the integer, without the fixed-size field
// backend and without passing through ModProc.
DSI tCustomECurveP::MulModProc(const DSI& aX, const DSI& aY) { return aX->MulModTo(aY, fQ, true); }

// The position in aTables decides the meaning: p, n, b, Gx, Gy. The tables share one type, so a
// wrong order would compile and give a different curve.
void tCustomECurveP::InitFromTables(const Cardinal* const aTables[5], const char* aOID) {
  fQ = FromTable(aTables[0]);
  fR = FromTable(aTables[1]);
  fB = FromTable(aTables[2]);
  // As in InitFrom, the point object must already exist; only its coordinates are set here.
  fGImpl->SetX(FromTable(aTables[3]));
  fGImpl->SetY(FromTable(aTables[4]));
  fK = dlint::NewInt(1, false);
  // Needs fQ, so it has to stay after the first assignment. The result is p - 3, whose lowest word
  // is 0xFFFFFFFC, since p ends in 0xFFFFFFFF.
  fA = dlint::NewInt(-3, false)->AddTo(fQ, false);
  fCurveOID = aOID;
}

// T is pasted into the table names, so P239v1 selects kP239v1_p, kP239v1_n and so on; a new curve
// needs five tables named that way. The list is static because it holds only addresses of constant
// tables, and it follows the order InitFromTables expects.
#define VQ_X962_239_IMPL(Name, T, OID)                                                          \
  void Name::InternalInit() {                                                                   \
    static const Cardinal* const kTables[5] = {k##T##_p, k##T##_n, k##T##_b, k##T##_gx, k##T##_gy}; \
    InitFromTables(kTables, OID);                                                               \
  }                                                                                             \
  bool Name::IsCurve(const IPtr<iECurve>& aCurve) { return IsCurveOf<Name>(aCurve); }

// The identifier is only stored in the object. IsCurve of these classes does not look at it: an
// instance of the class passes at once, and other curves are judged by their numbers.
VQ_X962_239_IMPL(tECurveP239v1, P239v1, "1.2.840.10045.3.1.4")
VQ_X962_239_IMPL(tECurveP239v2, P239v2, "1.2.840.10045.3.1.5")
VQ_X962_239_IMPL(tECurveP239v3, P239v3, "1.2.840.10045.3.1.6")
#undef VQ_X962_239_IMPL

// The class test inherited from P-192 demands P-192's identifier in its first step, so
// these objects are recognised by their values.
#define VQ_X962_192_IMPL(Name, Consts)                                                  \
  const tNamedCurveConstants& Name::Constants() const noexcept { return Consts; }        \
  void Name::InternalInit() {                                                            \
    InitFrom(Consts);                                                                    \
    InitX962_192(*this, Consts, fA);                                                     \
  }                                                                                      \
  bool Name::IsCurve(const IPtr<iECurve>& aCurve) {                                      \
    return IsCurveOf<Name>(aCurve, tECurveP192::ClassConstants().fOID);                  \
  }

VQ_X962_192_IMPL(tECurveP192v2, kP192v2)
VQ_X962_192_IMPL(tECurveP192v3, kP192v3)
#undef VQ_X962_192_IMPL

void Veldrin_DSI_ECC_X9_62Curves_Initialize() {}
void Veldrin_DSI_ECC_X9_62Curves_Finalize() {}

}  // namespace vq
