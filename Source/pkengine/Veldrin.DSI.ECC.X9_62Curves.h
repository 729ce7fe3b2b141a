// Module Veldrin.DSI.ECC.X9_62Curves: the ANSI X9.62 named prime curves. prime192v2 and
// prime192v3 share the P-192 prime and its reduction; the three 239-bit curves use the
// general reduction; prime192v1 and prime256v1 are P-192 and P-256 under their X9.62
// names. Every curve here stores a as p - 3 (non-negative).
#pragma once

#include "Veldrin.DSI.ECC.NISTCurves.h"

namespace VQ_API vq {

// Base of the 239-bit curves: the general remainder and a class test by values.
class tCustomECurveP : public tCustomECurve {
 public:
  const char* ClassName() const noexcept override { return "tCustomECurveP"; }
  void ModProc(DSI& aA) override;
  DSI MulModProc(const DSI& aX, const DSI& aY) override;

 protected:
  friend struct tConstruct;
  using tCustomECurve::tCustomECurve;
  // p, n, b, Gx, Gy from tables of eight words, most significant first; K = 1, A = p - 3.
  void InitFromTables(const Cardinal* const aTables[5], const char* aOID);
  // IsCurve of class C: an instance of C (or derived), or a curve whose prime equals
  // C's and whose a, b, n and generator equal those of a fresh C.
  template <class C>
  static bool IsCurveOf(const IPtr<iECurve>& aCurve) {
    if (!aCurve) return false;
    if (dynamic_cast<C*>(aCurve.get())) return true;
    IPtr<C> c = NewCurve<C>();
    const DSI p = aCurve->GetQ();
    if (!p || p->CmpOffset(c->GetP(), 0) != 0) return false;
    return c->SameValues(aCurve);
  }
};

#define VQ_X962_239_CLASS(Name)                                       \
  class Name : public tCustomECurveP {                                \
   public:                                                            \
    const char* ClassName() const noexcept override { return #Name; } \
    void InternalInit() override;                                     \
    bool IsCurve(const IPtr<iECurve>& aCurve) override;               \
                                                                      \
   protected:                                                         \
    friend struct tConstruct;                                         \
    using tCustomECurveP::tCustomECurveP;                             \
  }

VQ_X962_239_CLASS(tECurveP239v1);
VQ_X962_239_CLASS(tECurveP239v2);
VQ_X962_239_CLASS(tECurveP239v3);
#undef VQ_X962_239_CLASS

#define VQ_X962_192_CLASS(Name)                                                   \
  class Name : public tECurveP192 {                                               \
   public:                                                                        \
    const char* ClassName() const noexcept override { return #Name; }             \
    void InternalInit() override;                                                 \
    bool IsCurve(const IPtr<iECurve>& aCurve) override;                           \
    const tNamedCurveConstants& Constants() const noexcept override;              \
                                                                                  \
   protected:                                                                     \
    friend struct tConstruct;                                                     \
    using tECurveP192::tECurveP192;                                               \
  }

VQ_X962_192_CLASS(tECurveP192v2);
VQ_X962_192_CLASS(tECurveP192v3);
#undef VQ_X962_192_CLASS

// P-192 and P-256 under their X9.62 names (never made by the provider).
class tECurveP192v1 : public tECurveP192 {
 public:
  const char* ClassName() const noexcept override { return "tECurveP192v1"; }

 protected:
  friend struct tConstruct;
  using tECurveP192::tECurveP192;
};
class tECurveP256v1 : public tECurveP256 {
 public:
  const char* ClassName() const noexcept override { return "tECurveP256v1"; }

 protected:
  friend struct tConstruct;
  using tECurveP256::tECurveP256;
};

void Veldrin_DSI_ECC_X9_62Curves_Initialize();
void Veldrin_DSI_ECC_X9_62Curves_Finalize();

}  // namespace VQ_API vq
