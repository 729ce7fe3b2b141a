// Module Veldrin.DSI.FFC: the finite-field member of the discrete-log engine (a prime-order
// subgroup of the integers modulo p): domain parameters with their generation (FIPS 186-4
// provable primes and the canonical generator, or a fast generic mode), the provider and
// the FF key classes.
#pragma once

#include <atomic>

#include "Veldrin.DSI.DiscreteLog.h"

namespace VQ_API vq {

struct iFFSystemParams : virtual IInterface {
  static constexpr TGUID IID = StringToGUID("{A1BBF3AA-8AF4-4CE2-A13C-4F366B1E413D}");
  virtual DSI GetP() = 0;
  virtual DSI GetQ() = 0;
  virtual DSI GetG() = 0;
  virtual DSI GetJ() = 0;
  virtual DSI GetDomainParameterSeed() = 0;
  virtual void SetP(const DSI& aValue) = 0;
  virtual void SetQ(const DSI& aValue) = 0;
  virtual void SetG(const DSI& aValue) = 0;
  virtual void SetJ(const DSI& aValue) = 0;
  virtual void SetDomainParameterSeed(const DSI& aValue) = 0;
  virtual void Assign(const IPtr<iFFSystemParams>& aSource) = 0;
  virtual IPtr<iFFSystemParams> Clone() = 0;
  virtual bool Compare(const IPtr<iFFSystemParams>& aParams) = 0;
  // Fresh p of aBitSize bits, q of aQBitSize bits, j and g (and, in NIST mode, the seed).
  virtual void Generate(Cardinal aBitSize, Cardinal aQBitSize) = 0;
  virtual bool Validate() = 0;
};

// Generation mode of the parameters: FIPS 186-4 (True, the default) or generic.
extern std::atomic<bool> gNISTMode;

class tFFSystemParams : public tInterfacedObject, public virtual iFFSystemParams, public virtual iDiscreteLogField {
 public:
  const char* ClassName() const noexcept override { return "tFFSystemParams"; }
  static IPtr<tFFSystemParams> Create(const IPtr<iDSIDLArith>& aPool);

  // Shared by both interfaces (p, the order q, the cofactor j).
  DSI GetP() override { return fP; }
  void SetP(const DSI& aValue) override { fP = aValue; }
  DSI GetQ() override { return fQ; }
  void SetQ(const DSI& aValue) override { fQ = aValue; }
  DSI GetJ() override { return fJ; }
  void SetJ(const DSI& aValue) override { fJ = aValue; }
  bool Validate() override;
  // iFFSystemParams
  DSI GetG() override { return fG; }
  void SetG(const DSI& aValue) override { fG = aValue; }
  DSI GetDomainParameterSeed() override { return fDomainParamaterSeed; }
  void SetDomainParameterSeed(const DSI& aValue) override { fDomainParamaterSeed = aValue; }
  void Assign(const IPtr<iFFSystemParams>& aSource) override;
  IPtr<iFFSystemParams> Clone() override;
  bool Compare(const IPtr<iFFSystemParams>& aParams) override;
  void Generate(Cardinal aBitSize, Cardinal aQBitSize) override;
  // iDiscreteLogField
  GE GetGenerator() override { return GE(fG.get()); }
  // nil clears g; an element that is no integer leaves g nil.
  void SetGenerator(const GE& aValue) override { fG = Supports<iDSInteger>(aValue); }
  void Assign(const IPtr<iDiscreteLogField>& aSource) override;
  bool Compare(const IPtr<iDiscreteLogField>& aParams) override;

  IPtr<iDSIDLArithInternal> GetPool() const { return fPool; }

 protected:
  friend struct tConstruct;
  explicit tFFSystemParams(const IPtr<iDSIDLArith>& aPool);
  void NISTGenerate(Cardinal aBitSize, Cardinal aQBitSize);
  void GenericGenerate(Cardinal aBitSize, Cardinal aQBitSize);

  IPtr<iDSIDLArithInternal> fPool;
  DSI fP, fQ, fG, fJ;
  DSI fDomainParamaterSeed;
};

class tDSIFF : public tDSIDLArith, public virtual iDSIFF {
 public:
  const char* ClassName() const noexcept override { return "tDSIFF"; }
  using tDSIDLArith::BytesToFieldElement;
  using tDSIDLArith::FieldElementToBytes;
  using tDSIDLArith::NewKeys;

  DSI FieldElementToInteger(const GE& aElement, const Params& aParams) override;
  Priv CreatePrivateKey(const IPtr<iDSIDLArith>& aPool, const Params& aParams) override;
  Publ CreatePublicKey(const IPtr<iDSIDLArith>& aPool, const Params& aParams) override;
  // An integer y with 1 < y < p that is not the generator.
  bool IsNonTrivialFieldElement(const GE& aElement, const Params& aParams) override;
  // An integer y with 0 < y < p and y^q mod p = 1.
  bool IsGroupElement(const GE& aElement, const Params& aParams) override;
  // y^u mod p, u scanned over bits(q) bits (bits(p) without q) whatever its own length, so
  // the exponentiation's time shows nothing of a u below the order.
  GE SecretGroupOpIteration(const GE& aElement, const DSI& aU, const Params& aParams) override;
  // The magnitude as minimal unsigned big-endian octets (0: none); aParams takes no part.
  bool FieldElementToBytes(const GE& aElement, const Params& aParams, const TBytes& aDst, Integer aDstOffset,
                           Integer& aDstCount) override;
  // The unsigned big-endian integer of the octets (no range check: validation makes it).
  GE BytesToFieldElement(const TBytes& aSrc, Integer aSrcOffset, Integer aSrcCount, const Params& aParams) override;
  // A key pair on fresh parameters; aTerminate is not polled (generation cannot stop).
  void NewKeys(Cardinal aBitSize, Cardinal aQBitSize, Priv& aPriv, Publ& aPubl,
               const tGetTerminate& aTerminate) override;

  static bool NISTMode() noexcept;
  static void EnableNISTMode() noexcept;
  static void DisableNISTMode() noexcept;

 protected:
  friend struct tConstruct;
  tDSIFF() = default;
};

class tFFPrivateKey : public tDLPrivateKey, public virtual iFFPrivateKey {
 public:
  const char* ClassName() const noexcept override { return "tFFPrivateKey"; }
  using tDLPrivateKey::NewKeys;
  void NewKeys(Cardinal aBitSize, Cardinal aQBitSize, IPtr<iDLPublicKey>& aPubl) override;

 protected:
  friend struct tConstruct;
  using tDLPrivateKey::tDLPrivateKey;
  IPtr<iDiscreteLogField> CreateParam() override;
};

class tFFPublicKey : public tDLPublicKey, public virtual IFFPublicKey {
 public:
  const char* ClassName() const noexcept override { return "tFFPublicKey"; }

 protected:
  friend struct tConstruct;
  using tDLPublicKey::tDLPublicKey;
  IPtr<iDiscreteLogField> CreateParam() override;
};

void Veldrin_DSI_FFC_Initialize();
void Veldrin_DSI_FFC_Finalize();

}  // namespace VQ_API vq
