// Module Veldrin.DSI.ECC.NISTCurves: the NIST prime curves P-192 to P-521 (FIPS 186-4
// D.1.2) as curve classes. Their parameters are static constant integers shared by every
// instance; ModProc and MulModProc reduce modulo the class's prime through the
// fixed-size field backend where one is linked (the general remainder otherwise), and
// the scalar multiplications of point objects on them go to the fixed-size backend.
#pragma once

#include "Veldrin.DSI.ECArith.h"

namespace VQ_API vq {

// The five constants of a named curve (static records: never counted, never freed).
struct tNamedCurveConstants {
  iDSInteger* fP;
  iDSInteger* fN;
  iDSInteger* fB;
  iDSInteger* fGX;
  iDSInteger* fGY;
  const char* fOID;
  int fFieldBackend;  // the fixed-size field backend of the prime, or -1
  int fCurveBackend;  // the fixed-size backend of the whole curve (k P, k G), or -1
};

// The NIST classes' common behaviour over their constants.
class tECurveNIST : public tCustomECurve {
 public:
  void ModProc(DSI& aA) override;
  DSI MulModProc(const DSI& aX, const DSI& aY) override;
  // The class's own curve (its constants, a = -3) answers its backend.
  int FixedBackendId() override;

  virtual const tNamedCurveConstants& Constants() const noexcept = 0;

 protected:
  friend struct tConstruct;
  using tCustomECurve::tCustomECurve;
  // Q, R, B and the generator from the constants, K = 1, A = -3, the OID.
  void InitFrom(const tNamedCurveConstants& aC);
  // IsCurve of class C: an instance of C (or derived) carrying aOID, or a curve whose
  // prime equals C's and whose values all equal those of a fresh C.
  template <class C>
  static bool IsCurveOf(const IPtr<iECurve>& aCurve, const char* aOID) {
    if (!aCurve) return false;
    if (dynamic_cast<C*>(aCurve.get()) && aCurve->GetCurveOID() == aOID) return true;
    IPtr<C> c = NewCurve<C>();
    const DSI p = aCurve->GetQ();
    if (!p || p->CmpOffset(DSI(c->Constants().fP), 0) != 0) return false;
    return c->SameValues(aCurve);
  }
};

#define VQ_NIST_CURVE_CLASS(Name)                                                   \
  class Name : public tECurveNIST {                                                 \
   public:                                                                          \
    const char* ClassName() const noexcept override { return #Name; }               \
    void InternalInit() override;                                                   \
    bool IsCurve(const IPtr<iECurve>& aCurve) override;                             \
    const tNamedCurveConstants& Constants() const noexcept override;                \
    static const tNamedCurveConstants& ClassConstants() noexcept;                   \
                                                                                    \
   protected:                                                                       \
    friend struct tConstruct;                                                       \
    using tECurveNIST::tECurveNIST;                                                 \
  }

VQ_NIST_CURVE_CLASS(tECurveP192);
VQ_NIST_CURVE_CLASS(tECurveP224);
VQ_NIST_CURVE_CLASS(tECurveP256);
VQ_NIST_CURVE_CLASS(tECurveP384);
VQ_NIST_CURVE_CLASS(tECurveP521);

#undef VQ_NIST_CURVE_CLASS

void Veldrin_DSI_ECC_NISTCurves_Initialize();
void Veldrin_DSI_ECC_NISTCurves_Finalize();

}  // namespace VQ_API vq
