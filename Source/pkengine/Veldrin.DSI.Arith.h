// Module Veldrin.DSI.Arith: the multi-precision integer engine: the integer record behind
// iDSInteger, the integer pool and the routines that expose raw limbs.
#pragma once

#include <array>
#include <initializer_list>

#include "Veldrin.DSI.ArithTypes.h"

namespace VQ_API vq {

enum : uint32_t { dsifProxy = 1, dsifLocal = 2, dsifStatic = 4, dsifConstant = 8 };

class tDSInteger;

// The header every integer, proxy and conversion object starts with: the vtable, the
// count, the flags and the record that holds the value.
class tDSIHeader : public iDSInteger {
 public:
  constexpr tDSIHeader(uint32_t aFlags, tDSInteger* aSelf, int32_t aRefCount) noexcept
      : fRefCount(aRefCount), fFlags(aFlags), fSelf(aSelf) {}

  // IInterface
  HRESULT QueryInterface(const TGUID& aIID, void** aObj) noexcept override;
  int32_t _AddRef() noexcept override;
  int32_t _Release() noexcept override;
  // iGroupElement
  void* GetInstance() override;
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
  // iDSInteger
  IPtr<iDSIPool> GetDSIPool() override;
  void AsIntegerConv(IPtr<iDSIntegerConv>& aConv) override;
  Integer GetSign() override;
  void SetSign(Integer aSign) override;
  Cardinal GetData(Cardinal aIndex) override;
  void SetData(Cardinal aIndex, Cardinal aValue) override;
  bool IsZero() override;
  bool IsOne() override;
  bool IsOdd() override;
  Cardinal MSB() override;
  Integer LegendreSymbol(const DSI& aPrime) override;
  Integer JacobiSymbol(const DSI& aModulus) override;
  bool IsPerfectSquare() override;
  bool TrialDiv(Integer aCount) override;
  bool FastMillerRabinTest(Integer aIterations) override;
  bool MillerRabinTest(Integer aIterations) override;
  bool LucasTest() override;
  Integer CmpOffset(const DSI& aY, Cardinal aOffset) override;
  Integer AbsCmpOffset(const DSI& aY, Cardinal aOffset) override;
  iDSInteger* NegInto() override;
  DSI NegTo(bool aLocal) override;
  iDSInteger* AddInt32Into(Integer aValue) override;
  DSI AddInt32To(Integer aValue, bool aLocal) override;
  iDSInteger* AddInt64Into(Int64 aValue) override;
  DSI AddInt64To(Int64 aValue, bool aLocal) override;
  iDSInteger* AddUInt32Into(Cardinal aValue) override;
  DSI AddUInt32To(Cardinal aValue, bool aLocal) override;
  iDSInteger* AddUInt64Into(uint64_t aValue) override;
  DSI AddUInt64To(uint64_t aValue, bool aLocal) override;
  iDSInteger* MulUInt32Into(Cardinal aValue) override;
  DSI MulUInt32To(Cardinal aValue, bool aLocal) override;
  iDSInteger* ModUInt32Into(Cardinal aDivisor) override;
  Cardinal ModUInt32To(Cardinal aDivisor) override;
  iDSInteger* DivUInt32Into(Cardinal aDivisor) override;
  DSI DivUInt32To(Cardinal aDivisor, bool aLocal) override;
  iDSInteger* ModDivUInt32Into(Cardinal aDivisor, DSI& aQuotient, bool aLocal) override;
  Cardinal ModDivUInt32To(Cardinal aDivisor, DSI& aQuotient, bool aLocal) override;
  iDSInteger* AddInto(const DSI& aY) override;
  DSI AddTo(const DSI& aY, bool aLocal) override;
  iDSInteger* SubInto(const DSI& aY) override;
  DSI SubTo(const DSI& aY, bool aLocal) override;
  iDSInteger* MulInto(const DSI& aY) override;
  DSI MulTo(const DSI& aY, bool aLocal) override;
  iDSInteger* ShrInto(Cardinal aBits) override;
  DSI ShrTo(Cardinal aBits, bool aLocal) override;
  iDSInteger* ShlInto(Integer aBits) override;
  DSI ShlTo(Integer aBits, bool aLocal) override;
  iDSInteger* MaskInto(Cardinal aBits) override;
  DSI MaskTo(Cardinal aBits, bool aLocal) override;
  iDSInteger* ModInto(const DSI& aDivisor) override;
  DSI ModTo(const DSI& aDivisor, bool aLocal) override;
  iDSInteger* DivInto(const DSI& aDivisor) override;
  DSI DivTo(const DSI& aDivisor, bool aLocal) override;
  iDSInteger* ModDivInto(const DSI& aDivisor, DSI& aQuotient, bool aLocal) override;
  DSI ModDivTo(const DSI& aDivisor, DSI& aQuotient, bool aLocal) override;
  iDSInteger* SqrInto() override;
  DSI SqrTo(bool aLocal) override;
  iDSInteger* NegModInto(const DSI& aM) override;
  DSI NegModTo(const DSI& aM, bool aLocal) override;
  iDSInteger* AddModInto(const DSI& aTerm, const DSI& aM) override;
  DSI AddModTo(const DSI& aTerm, const DSI& aM, bool aLocal) override;
  iDSInteger* AddModSubInto(const DSI& aTerm, const DSI& aM) override;
  DSI AddModSubTo(const DSI& aTerm, const DSI& aM, bool aLocal) override;
  iDSInteger* SubModInto(const DSI& aTerm, const DSI& aM) override;
  DSI SubModTo(const DSI& aTerm, const DSI& aM, bool aLocal) override;
  iDSInteger* SubModAddInto(const DSI& aTerm, const DSI& aM) override;
  DSI SubModAddTo(const DSI& aTerm, const DSI& aM, bool aLocal) override;
  iDSInteger* MulModInto(const DSI& aFactor, const DSI& aM) override;
  DSI MulModTo(const DSI& aFactor, const DSI& aM, bool aLocal) override;
  iDSInteger* SqrModInto(const DSI& aM) override;
  DSI SqrModTo(const DSI& aM, bool aLocal) override;
  iDSInteger* ShlModInto(Cardinal aBits, const DSI& aM) override;
  DSI ShlModTo(Cardinal aBits, const DSI& aM, bool aLocal) override;
  iDSInteger* LargeShlModInto(const DSI& aE, const DSI& aM) override;
  DSI LargeShlModTo(const DSI& aE, const DSI& aM, bool aLocal) override;
  iDSInteger* ExpModInto(const DSI& aE, const DSI& aM) override;
  DSI ExpModTo(const DSI& aE, const DSI& aM, bool aLocal) override;
  iDSInteger* InvModInto(const DSI& aM) override;
  DSI InvModTo(const DSI& aM, bool aLocal) override;
  iDSInteger* DivModInto(const DSI& aDivisor, const DSI& aM) override;
  DSI DivModTo(const DSI& aDivisor, const DSI& aM, bool aLocal) override;
  iDSInteger* GCDInto(const DSI& aOther) override;
  DSI GCDTo(const DSI& aOther, bool aLocal) override;
  iDSInteger* LCMInto(const DSI& aOther) override;
  DSI LCMTo(const DSI& aOther, bool aLocal) override;
  iDSInteger* SqrtModPrimeInto(const DSI& aP) override;
  DSI SqrtModPrimeTo(const DSI& aP, bool aLocal) override;
  iDSInteger* Pow2ModInto(const DSI& aM) override;
  DSI Pow2ModTo(const DSI& aM, bool aLocal) override;
  iDSInteger* PowBModInto(Cardinal aB, const DSI& aM) override;
  DSI PowBModTo(Cardinal aB, const DSI& aM, bool aLocal) override;
  iDSInteger* FixedModInto(Cardinal aLength, const DSI& aM) override;
  DSI FixedModTo(Cardinal aLength, const DSI& aM, bool aLocal) override;
  DSI FixedSubModAddTo(const DSI& aTerm, const DSI& aM, bool aLocal) override;
  DSI FixedMulTo(Cardinal aLength, const DSI& aFactor, bool aLocal) override;

  tDSInteger* Self() const noexcept { return fSelf; }
  uint32_t Flags() const noexcept { return fFlags; }
  int32_t RefCount() const noexcept { return fRefCount.load(std::memory_order_relaxed); }

 protected:
  friend class tDSIPoolImpl;
  friend struct tDSIAccess;
  std::atomic<int32_t> fRefCount;
  uint32_t fFlags;
  tDSInteger* fSelf;
};

// The storage record: header, capacity in 64-bit units, sign, then 2 * fSize + 2 limbs.
class tDSInteger : public tDSIHeader {
 public:
  constexpr tDSInteger(uint32_t aFlags, int32_t aRefCount, uint32_t aSize, int32_t aSign) noexcept
      : tDSIHeader(aFlags, this, aRefCount), fSize(aSize), fSign(aSign) {}

  uint32_t* Limbs() noexcept { return reinterpret_cast<uint32_t*>(reinterpret_cast<char*>(this) + sizeof(tDSInteger)); }
  uint32_t Size() const noexcept { return fSize; }
  // The sign is read and normalized by concurrent readers of shared integers: relaxed.
  int32_t Sign() const noexcept { return fSign.load(std::memory_order_relaxed); }
  void StoreSign(int32_t aSign) noexcept { fSign.store(aSign, std::memory_order_relaxed); }

 private:
  friend class tDSIPoolImpl;
  friend struct tDSIAccess;
  uint32_t fSize;
  std::atomic<int32_t> fSign;
};
static_assert(sizeof(tDSIHeader) == 24 && sizeof(tDSInteger) == 32);

// A static constant of aUnits 64-bit units: count -1, flags static and constant, never
// freed, never changed; made at compile time (constinit).
// The record is never destroyed (the unload hooks may still read constants after the
// static destructors ran): it sits in a union whose destructor leaves it alone.
template <size_t aUnits>
struct tDSIStaticConstant {
  static_assert(aUnits >= 1);
  // aLimbs least significant first; aSign -1, 0 or +1.
  constexpr tDSIStaticConstant(std::initializer_list<uint32_t> aLimbs, int32_t aSign) noexcept
      : fRec(dsifStatic | dsifConstant, -1, static_cast<uint32_t>(aUnits - 1), aSign), fLimbs{} {
    size_t i = 0;
    for (uint32_t v : aLimbs) fLimbs[i++] = v;
  }
  ~tDSIStaticConstant() {}
  iDSInteger* Get() noexcept { return &fRec; }
  union {
    tDSInteger fRec;
  };
  uint32_t fLimbs[2 * aUnits];
};

// The integer pool (the registered arithmetic provider).
IPtr<iDSIPool> GetDSIPool() noexcept;
// Limb 0 of the storage record; 2 * fSize + 2 little-endian 32-bit limbs are there.
uint32_t* GetDSIntData(const DSI& aInt) noexcept;
uint32_t* GetDSIntData(tDSInteger* aRec) noexcept;
tDSInteger* CmnGetDSInteger(const DSI& aInt) noexcept;
tDSInteger* CmnGetDSInteger(tDSIHeader* aHeader) noexcept;
// True when aSize >= 2 * fSize or every limb from aSize up to the top spare limb is 0.
bool CmnFitsInto(tDSInteger* aInt, Cardinal aSize) noexcept;

DSI IntToDSInt(const IPtr<iDSIPool>& aPool, Integer aValue, bool aLocal);
DSI IntegersToDSInt(const IPtr<iDSIPool>& aPool, std::span<const Cardinal> aInts, bool aNegative, bool aLocal);
void MoveIntegersToUntyped(std::span<const Cardinal> aInts, void* aDest) noexcept;
void MoveIntegersReverseToUntyped(std::span<const Cardinal> aInts, void* aDest) noexcept;

// The largest capacity in 64-bit units (2 * fSize + 2 limbs within one 65,536-limb block).
inline constexpr uint32_t kDSIMaxUnits = 32767;

// Random integers over a generator of the random front. Not counted: the process-wide
// instance lives until the module finalizes, a private one as long as its owner keeps it.
class tDSIRandom final : public iDSIRandomEx {
 public:
  // aSecondary False: over the process-wide generator; True: over a new one of its own.
  explicit tDSIRandom(bool aSecondary);
  tDSIRandom(const tDSIRandom&) = delete;
  tDSIRandom& operator=(const tDSIRandom&) = delete;
  HRESULT QueryInterface(const TGUID& aIID, void** aObj) noexcept override;
  int32_t _AddRef() noexcept override { return -1; }
  int32_t _Release() noexcept override { return -1; }
  void GetSeed(IPtr<iSecretKey>& aSeed) override { fRawRandom->GetSeed(aSeed); }
  void NewSeed(IPtr<iSecretKey>& aSeed) override { fRawRandom->NewSeed(aSeed); }
  void RawRandom(void* aX, uint32_t aMaxBitSize) override { fRawRandom->RawRandom(aX, aMaxBitSize); }
  void RawRandom(TBytes& aX) override { fRawRandom->RawRandom(aX); }
  void RawRandom(TBytes& aX, uint32_t aByteOffset, uint32_t aMaxBitSize) override {
    fRawRandom->RawRandom(aX, aByteOffset, aMaxBitSize);
  }
  void SetSeed(const IPtr<iSecretKey>& aSeed) override { fRawRandom->SetSeed(aSeed); }
  uint32_t GetSecurityStrength() override { return fRawRandom->GetSecurityStrength(); }
  void SetSeedBuf(const void* aBuf, int32_t aCount) override { fRawRandom->SetSeedBuf(aBuf, aCount); }
  void ForceReseed(const void* aBuf, int32_t aCount) override { fRawRandom->ForceReseed(aBuf, aCount); }
  void DSIRawRandom(DSI& aX, Cardinal aMaxBitSize, bool aLocal) override;
  void DSIRandom(DSI& aX, Cardinal aHighBit, bool aLocal) override;
  void DSIRandomBound(DSI& aX, const DSI& aXMin, const DSI& aXUBound, bool aLocal) override;

 private:
  IPtr<iRawRandomEx> fRawRandom;
};

// Prime generators. DSIPrime answers False only when the terminate callback stopped the
// search; the callback is polled after every rejected candidate.
class tAbstractPrimeGenerator : public tInterfacedObject, public virtual iPrimeGenerator {
 public:
  const char* ClassName() const noexcept override { return "tAbstractPrimeGenerator"; }
  virtual Integer GetMillerRabinIterations(Cardinal aBitSize);
  static bool DoGetTerminate(const tGetTerminate& aTerminate);
};

class tStandardPrimeGenerator : public tAbstractPrimeGenerator, public iStandardPrimeGenerator {
 public:
  const char* ClassName() const noexcept override { return "tStandardPrimeGenerator"; }
  bool DSIPrime(DSI& aPrime, Cardinal aBitSize, const tGetTerminate& aTerminate, bool aLocal) override;
  DSI GetF() override { return fF; }
  Cardinal GetMod8() override { return fMod8; }
  DSI GetPMin() override { return fPMin; }
  DSI GetPUBound() override { return fPUBound; }
  void SetF(const DSI& aValue) override { fF = aValue; }
  void SetMod8(Cardinal aValue) override { fMod8 = static_cast<uint8_t>(aValue); }
  void SetPMin(const DSI& aValue) override { fPMin = aValue; }
  void SetPUBound(const DSI& aValue) override { fPUBound = aValue; }

 private:
  DSI fPMin, fPUBound, fF;
  uint8_t fMod8 = 0;
};

class tSubGroupPrimeGenerator : public tAbstractPrimeGenerator, public iSubGroupPrimeGenerator {
 public:
  tSubGroupPrimeGenerator(const DSI& aPMin, const DSI& aPUBound, const DSI& ac, const DSI& aq, Cardinal al)
      : fPMin(aPMin), fPUBound(aPUBound), fc(ac), fq(aq), fl(al) {}
  const char* ClassName() const noexcept override { return "tSubGroupPrimeGenerator"; }
  bool DSIPrime(DSI& aPrime, Cardinal aBitSize, const tGetTerminate& aTerminate, bool aLocal) override;
  DSI Getc() override { return fc; }
  DSI Getq() override { return fq; }
  Cardinal Getl() override { return fl; }
  DSI GetPMin() override { return fPMin; }
  DSI GetPUBound() override { return fPUBound; }
  void Setc(const DSI& aValue) override { fc = aValue; }
  void Setq(const DSI& aValue) override { fq = aValue; }
  void Setl(Cardinal aValue) override { fl = aValue; }
  void SetPMin(const DSI& aValue) override { fPMin = aValue; }
  void SetPUBound(const DSI& aValue) override { fPUBound = aValue; }

 private:
  DSI fPMin, fPUBound, fc, fq;
  Cardinal fl;
};

class tHash;

// The FIPS 186-4 generators: a running seed and counter (the validation data).
class tAbstractNISTPrimeGenerator : public tAbstractPrimeGenerator {
 public:
  const char* ClassName() const noexcept override { return "tAbstractNISTPrimeGenerator"; }
  // aOut := sum of Hash(seed + i) 2^(i outlen) for i = 0 .. aN, the seed written as its low
  // aSeedBytes bytes big-endian; the seed advances by aN + 1.
  void HashSeed(tHash& aHash, DSI& aOut, Cardinal aSeedBytes, Cardinal aN);
  // The low aN bits of x with bit aN - 1 set.
  static void MaskSetHighBit(const DSI& aX, Cardinal aN);
  // The provable prime of aLength bits from the seed (Shawe-Taylor), or nil.
  DSI ShaweTaylorRandomPrime(Cardinal aLength, Cardinal aHalfSeedBits, tHash& aHash);
  DSI fSeed;
  Cardinal fPrimeGenCounter = 0;
};

// Probable primes of an RSA key: Miller-Rabin then Lucas.
class tNISTProbablePrimeGeneratorRSASign : public tAbstractNISTPrimeGenerator,
                                           public virtual iNISTProbablePrimeGeneratorRSA {
 public:
  const char* ClassName() const noexcept override { return "tNISTProbablePrimeGeneratorRSASign"; }
  Integer GetMillerRabinIterations(Cardinal aBitSize) override;
  virtual Cardinal GetSecurityStrength(Cardinal aBitSize);
  bool DSIPrime(DSI& aPrime, Cardinal aBitSize, const tGetTerminate& aTerminate, bool aLocal) override;
  DSI GetQ() override { return fQ; }
  DSI GetE() override { return fE; }
  void SetQ(const DSI& aValue) override { fQ = aValue; }
  void SetE(const DSI& aValue) override { fE = aValue; }

 protected:
  bool ExponentAcceptable() const;
  DSI fQ, fE;
};

class tNISTProbablePrimeGeneratorRSAKeyTrans : public tNISTProbablePrimeGeneratorRSASign {
 public:
  const char* ClassName() const noexcept override { return "tNISTProbablePrimeGeneratorRSAKeyTrans"; }
  Integer GetMillerRabinIterations(Cardinal aBitSize) override;
  Cardinal GetSecurityStrength(Cardinal aBitSize) override;
};

// Provable primes of an RSA key (the construction without auxiliary primes).
class tNISTProvablePrimeGeneratorRSA : public tNISTProbablePrimeGeneratorRSASign,
                                       public iNISTProvablePrimeGeneratorRSA {
 public:
  const char* ClassName() const noexcept override { return "tNISTProvablePrimeGeneratorRSA"; }
  bool DSIPrime(DSI& aPrime, Cardinal aBitSize, const tGetTerminate& aTerminate, bool aLocal) override;
  DSI GetQ() override { return fQ; }
  DSI GetE() override { return fE; }
  void SetQ(const DSI& aValue) override { fQ = aValue; }
  void SetE(const DSI& aValue) override { fE = aValue; }
  TBytes GetSeed() override;
  Cardinal GetPrimeGenCounter() override { return fPrimeGenCounter; }
  void SetSeed(const TBytes& aValue) override;

 private:
  Cardinal fSeedBits = 0;
};

// The provable domain primes p and q of DSA and Diffie-Hellman.
class tNISTProvablePrimeGeneratorDSS : public tAbstractNISTPrimeGenerator, public iNISTProvablePrimeGeneratorDSS {
 public:
  const char* ClassName() const noexcept override { return "tNISTProvablePrimeGeneratorDSS"; }
  static bool CheckBitSizes(Cardinal& aL, Cardinal& aN, Cardinal& aStrength);
  bool DSIPrime(DSI& aPrime, Cardinal aBitSize, const tGetTerminate& aTerminate, bool aLocal) override;
  Cardinal GetQSize() override { return fQSize; }
  void SetQSize(Cardinal aValue) override;
  DSI GetQ() override { return fQ; }
  TBytes GetSeed() override;
  TBytes GetQSeed() override;
  TBytes GetPSeed() override;
  Cardinal GetPrimeGenCounter() override { return fPrimeGenCounter; }
  Cardinal GetQPrimeGenCounter() override { return fQPrimeGenCounter; }
  tHashAlgorithm GetHashAlgorithm() override { return fHashAlgorithm; }
  void SetSeed(const TBytes& aValue) override;

 private:
  Cardinal fQPrimeGenCounter = 0, fQSize = 224;
  DSI fQ, fQSeed, fPSeed;
  tHashAlgorithm fHashAlgorithm = haSHA224;
};

// A hash of at least the security strength from the registry (the next stronger one when
// the natural choice is not registered); raises eDSIRandom when none is.
tHash* NewNISTHash(Cardinal aStrength);

// The test for numbers from outside (domain and key validation): 64 Miller-Rabin rounds
// with random bases and the Lucas test, exact for small values.
bool ValidatePrime(const DSI& aN);

// The process-wide random-integer source, made on first use.
IPtr<iDSIRandomEx> GetDSIRandom();

void Veldrin_DSI_Arith_Initialize();
void Veldrin_DSI_Arith_Finalize();

}  // namespace vq
