// Module Veldrin.DSI.ECArith: curves y^2 = x^3 + a x + b over GF(p) and their points. A
// curve answers both iECurve and iDiscreteLogField, so it serves directly as the domain
// parameters of elliptic-curve keys. Points are objects holding affine coordinates; the
// arithmetic runs on the Jacobian working record tECPoint.
//
// Scalar multiplication of a point object (GroupOpIteration) never depends on the
// scalar's value: named curves with a fixed-size backend use it, every other curve that
// fits the fixed-length engine (p odd, at most 576 bits) runs a regular ladder over
// bits(n) bits with a constant-time conversion to affine coordinates; only curves beyond
// that take the variable-time sliding window of the working record.
#pragma once

#include "Veldrin.DSI.PKTypes.h"
#include "vqSecUtils.h"

namespace VQ_API vq {

struct iECPointInternal : iECPoint {
  static constexpr TGUID IID = StringToGUID("{EACD818D-EBEA-4720-A35A-C74E1B10BDD0}");
  // y from x: the square root of x^3 + a x + b whose low bit is aBit. False (point
  // unchanged) when x is not below p or the value has no square root.
  virtual bool Decompress(bool aBit) = 0;
  virtual bool CompressedBit() = 0;  // y is odd
  // False for infinity; True when 0 <= x, y < p and the equation holds.
  virtual bool IsOnCurve() = 0;
  // x = 0 and y = 0 (y = 1 on a curve with b = 0).
  virtual bool IsInf() = 0;
};

class tCustomECurve;

// The Jacobian working form: affine (X / Z^2, Y / Z^3); Z = 0 is the point at infinity.
struct tECPoint {
  DSI fX, fY, fZ;
  IPtr<iECurve> fCurve;

  tECPoint() = default;
  // The working form of a point object (infinity becomes (1, 1, 0)).
  tECPoint(const IPtr<iECPoint>& aPoint);  // NOLINT: implicit as the arithmetic reads it
  operator IPtr<iECPoint>() const { return ProjectiveToAffine(); }

  friend tECPoint operator+(const tECPoint& aP, const tECPoint& aQ);
  // Left-to-right sliding window; the sign of k is ignored. Variable-time: the point
  // objects use it only for curves the fixed-length engine cannot take.
  friend tECPoint operator*(const tECPoint& aP, const DSI& aK);

  IPtr<iECPoint> ProjectiveToAffine() const;
  static tECPoint MakeInf(const IPtr<iECurve>& aCurve);
  bool IsInf() const;

  // False when the points are equal (the caller doubles instead).
  bool InternalAdd(const tECPoint& aQ, tECPoint& aResult) const;
  tECPoint InternalDouble() const;
};

// The point object: affine x in fX, y in fY, fZ nil unless set.
class tECPointImpl : public TObject, public iECPointInternal {
 public:
  HRESULT QueryInterface(const TGUID& aIID, void** aObj) noexcept override;
  // iGroupElement
  void* GetInstance() override { return this; }
  Cardinal GetSize() override;
  bool Compare(const IPtr<iGroupElement>& aOther) override;
  void Clone(IPtr<iGroupElement>& aCopy) override;
  void CloneToGlobal(IPtr<iGroupElement>& aCopy, Cardinal aSize) override;
  void CloneToLocal(IPtr<iGroupElement>& aCopy, Cardinal aSize) override;
  void GetAsLocal(IPtr<iGroupElement>& aLocal) override;
  bool GroupOpIteration(const IPtr<iDSInteger>& aK, const IPtr<iGroup>& aGroup, IPtr<iGroupElement>& aResult) override;
  void GroupOperation(const IPtr<iGroupElement>& aOther, const IPtr<iGroup>& aGroup,
                      IPtr<iGroupElement>& aResult) override;
  bool GroupElementToInteger(const IPtr<iGroup>& aGroup, IPtr<iDSInteger>& aResult) override;
  // iECPoint
  tECP2OSFormat GetFE2OSFormat() override { return fE2OSFormat; }
  DSI GetX() override { return fData.fX; }
  DSI GetY() override { return fData.fY; }
  DSI GetZ() override { return fData.fZ; }
  void SetFE2OSFormat(tECP2OSFormat aValue) override { fE2OSFormat = aValue; }
  void SetX(const DSI& aValue) override { fData.fX = aValue; }
  void SetY(const DSI& aValue) override { fData.fY = aValue; }
  void SetZ(const DSI& aValue) override { fData.fZ = aValue; }
  void Assign(const IPtr<iECPoint>& aSource) override;
  // iECPointInternal
  bool Decompress(bool aBit) override;
  bool CompressedBit() override;
  bool IsOnCurve() override;
  bool IsInf() override;

  // Fills the coordinates with the encoding of infinity.
  void InitInf();

 protected:
  tECPointImpl() = default;
  tECPoint fData;
  tECP2OSFormat fE2OSFormat = cDefault;
};

// The generator of a curve: lives and dies with it; its counts are the curve's.
class tECPointContained final : public tECPointImpl {
 public:
  const char* ClassName() const noexcept override { return "tECPointContained"; }
  int32_t _AddRef() noexcept override;
  int32_t _Release() noexcept override;
  IPtr<iECurve> GetCurve() override;
  // Raises eDSIException "Curve property read-only".
  void SetCurve(const IPtr<iECurve>& aValue) override;

 private:
  friend class tCustomECurve;
  friend struct tConstruct;
  explicit tECPointContained(tCustomECurve* aCurve) noexcept : fOwner(aCurve) {}
  tCustomECurve* fOwner;  // not counted: the curve owns this point
};

class tECPointRefCounted final : public tECPointImpl {
 public:
  const char* ClassName() const noexcept override { return "tECPointRefCounted"; }
  int32_t _AddRef() noexcept override { return ++fRefCount; }
  int32_t _Release() noexcept override;
  void AfterConstruction() override { --fRefCount; }
  IPtr<iECurve> GetCurve() override { return fData.fCurve; }
  void SetCurve(const IPtr<iECurve>& aValue) override { fData.fCurve = aValue; }

  // A point of that curve without coordinates, and the point at infinity.
  static IPtr<iECPointInternal> Create(const IPtr<iECurve>& aCurve);
  static IPtr<iECPointInternal> CreateInf(const IPtr<iECurve>& aCurve);

 private:
  friend struct tConstruct;
  tECPointRefCounted() = default;
  std::atomic<int32_t> fRefCount{1};
};

// iECurve and iDiscreteLogField both name a GetQ and a SetQ (the prime for the curve,
// the order for the parameters): each interface reaches its own through these adapters.
struct tECurveFace : virtual iECurve {
  DSI GetQ() final { return CurveGetQ(); }
  void SetQ(const DSI& aValue) final { CurveSetQ(aValue); }
  virtual DSI CurveGetQ() = 0;
  virtual void CurveSetQ(const DSI& aValue) = 0;
};
struct tDLFieldFace : virtual iDiscreteLogField {
  DSI GetQ() final { return FieldGetQ(); }
  void SetQ(const DSI& aValue) final { FieldSetQ(aValue); }
  virtual DSI FieldGetQ() = 0;
  virtual void FieldSetQ(const DSI& aValue) = 0;
};

// The curve base. A plain instance compares equal to nothing and does not validate.
class tCustomECurve : public tOptionallyRefCountedObject, public tECurveFace, public tDLFieldFace {
 public:
  const char* ClassName() const noexcept override { return "tCustomECurve"; }
  ~tCustomECurve() override;
  void AfterConstruction() override;

  // Virtual operations.
  virtual void InternalInit() {}
  bool Compare(const IPtr<iDiscreteLogField>& aParams) override;
  bool Compare(const IPtr<iECurve>& aCurve) override;
  bool Validate() override;
  ObjectIdentifier GetCurveOID() override { return fCurveOID; }
  void ModProc(DSI& aA) override;
  DSI MulModProc(const DSI& aX, const DSI& aY) override;
  // True when aCurve is this class's curve (a class function: it reads no field).
  virtual bool IsCurve(const IPtr<iECurve>& aCurve);

  // iECurve
  void Assign(const IPtr<iECurve>& aSource) override;
  DSI GetA() override { return fA; }
  DSI GetB() override { return fB; }
  DSI CurveGetQ() override { return fQ; }
  DSI GetR() override { return fR; }
  DSI GetK() override { return fK; }
  IPtr<iECPoint> GetG() override;
  void SetA(const DSI& aValue) override { fA = aValue; }
  void SetB(const DSI& aValue) override { fB = aValue; }
  void CurveSetQ(const DSI& aValue) override { fQ = aValue; }
  void SetR(const DSI& aValue) override { fR = aValue; }
  void SetK(const DSI& aValue) override { fK = aValue; }
  // iDiscreteLogField (GetP/SetP: the prime; GetQ: the order; GetJ: the cofactor)
  DSI GetP() override { return fQ; }
  void SetP(const DSI& aValue) override { fQ = aValue; }
  DSI FieldGetQ() override { return fR; }
  void FieldSetQ(const DSI& aValue) override { fR = aValue; }
  DSI GetJ() override { return fK; }
  void SetJ(const DSI& aValue) override { fK = aValue; }
  GE GetGenerator() override;
  void SetGenerator(const GE& aValue) override;
  void Assign(const IPtr<iDiscreteLogField>& aSource) override;

  void SetCurveOID(const ObjectIdentifier& aOID) { fCurveOID = aOID; }

  // A fixed-size backend that computes k P and k G for this curve, or -1. Named curves
  // answer theirs while their parameters are the class's own.
  virtual int FixedBackendId() { return -1; }

  // IsCurve's comparison of values: a, b, p, n and the generators' x and y equal (the
  // integers compared with their signs), both generators having both coordinates.
  bool SameValues(const IPtr<iECurve>& aOther);

  // Creates an instance of a curve class (counted), second phase included.
  template <class C>
  static IPtr<C> NewCurve() {
    return IPtr<C>(New<C>(true));
  }

 protected:
  friend struct tConstruct;
  explicit tCustomECurve(bool aRefCounted = true) : tOptionallyRefCountedObject(aRefCounted) {}

  DSI fA, fB, fQ, fR, fK;
  tECPointContained* fGImpl = nullptr;
  ObjectIdentifier fCurveOID;
};

// The curve whose parameters are set one by one.
class tECurve : public tCustomECurve {
 public:
  const char* ClassName() const noexcept override { return "tECurve"; }
  bool Compare(const IPtr<iDiscreteLogField>& aParams) override;
  bool Compare(const IPtr<iECurve>& aCurve) override;
  // Checks explicit parameters: p prime, 4a^3 + 27b^2 != 0 mod p, a and b below p, G on
  // the curve, n prime and n G the point at infinity (primes by 64 random Miller-Rabin
  // rounds and the Lucas test).
  bool Validate() override;

 protected:
  friend struct tConstruct;
  using tCustomECurve::tCustomECurve;
};

// A new empty counted tECurve.
IPtr<iECurve> NewECurve();

// Internal support for the discrete-log schemes over curves: u1 G + u2 W with public u1,
// u2, W (verification), through the curve's backend where it has one.
bool ECDoubleScalarMulVartime(const IPtr<iECurve>& aCurve, const DSI& aU1, const DSI& aU2,
                              const IPtr<iECPoint>& aW, IPtr<iECPoint>& aResult);
// Whether FE2I(u1 G + u2 W) = r mod n (0 < r < n), checked in the backend's coordinates
// without the final inversion: 1 yes, 0 no, -1 no backend for it (compute the point).
int ECDoubleScalarMulMatchXVartime(const IPtr<iECurve>& aCurve, const DSI& aU1, const DSI& aU2,
                                   const IPtr<iECPoint>& aW, const DSI& aR);

}  // namespace VQ_API vq
