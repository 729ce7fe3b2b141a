// Module Veldrin.DSI.ECC: the elliptic-curve member of the discrete-log engine (ANSI X9.62
// / SEC 1 point coding, membership tests, named curves by object identifier) and the EC
// key classes.
#pragma once

#include "Veldrin.DSI.DiscreteLog.h"
#include "Veldrin.DSI.ECC.X9_62Curves.h"

namespace VQ_API vq {

class tDSIEC : public tDSIDLArith, public virtual iDSIEC {
 public:
  const char* ClassName() const noexcept override { return "tDSIEC"; }
  using tDSIDLArith::BytesToFieldElement;
  using tDSIDLArith::FieldElementToBytes;

  // A copy of the point's affine x (0 for infinity); nil for a non-point.
  DSI FieldElementToInteger(const GE& aElement, const Params& aParams) override;
  Priv CreatePrivateKey(const IPtr<iDSIDLArith>& aPool, const Params& aParams) override;
  Publ CreatePublicKey(const IPtr<iDSIDLArith>& aPool, const Params& aParams) override;
  // A point of this library, not infinity, whose curve equals the parameters (the curve
  // equation is not tested).
  bool IsNonTrivialFieldElement(const GE& aElement, const Params& aParams) override;
  // A point on its curve, which equals the parameters. With sub-group validation on, a
  // curve whose cofactor is not 1 also needs n W = infinity.
  bool IsGroupElement(const GE& aElement, const Params& aParams) override;
  // SEC 1 octets: 00 for infinity, 02/03 x, 04 x y, 06/07 x y; each coordinate
  // ceil(bits(p) / 8) octets. A size query (aDst empty) answers False and the length,
  // except for infinity (True, 1).
  bool FieldElementToBytes(const GE& aElement, const Params& aParams, const TBytes& aDst, Integer aDstOffset,
                           Integer& aDstCount) override;
  // The point those octets hold on the curve aParams, or nil. Octets past the form are
  // ignored and never read.
  GE BytesToFieldElement(const TBytes& aSrc, Integer aSrcOffset, Integer aSrcCount, const Params& aParams) override;

  bool OIDToCurve(const ObjectIdentifier& aOID, IPtr<iECurve>& aCurve) override;

  // The format of points whose own format is cDefault (initially cUncompressed).
  static tECP2OSFormat GetFE2OSFormat() noexcept;
  static void SetFE2OSFormat(tECP2OSFormat aFormat) noexcept;

 protected:
  friend struct tConstruct;
  tDSIEC() = default;
};

class tECPrivateKey : public tDLPrivateKey, public virtual iECPrivateKey {
 public:
  const char* ClassName() const noexcept override { return "tECPrivateKey"; }

 protected:
  friend struct tConstruct;
  using tDLPrivateKey::tDLPrivateKey;
  IPtr<iDiscreteLogField> CreateParam() override;
};

class tECPublicKey : public tDLPublicKey, public virtual iECPublicKey {
 public:
  const char* ClassName() const noexcept override { return "tECPublicKey"; }

 protected:
  friend struct tConstruct;
  using tDLPublicKey::tDLPublicKey;
  IPtr<iDiscreteLogField> CreateParam() override;
};

// The curve of a named-curve identifier (a new counted object), or nil.
IPtr<iECurve> NamedCurveByOID(const ObjectIdentifier& aOID);
// The identifiers OIDToCurve knows, in its table's order.
std::span<const char* const> NamedCurveOIDs() noexcept;

void Veldrin_DSI_ECC_Initialize();
void Veldrin_DSI_ECC_Finalize();

}  // namespace VQ_API vq
