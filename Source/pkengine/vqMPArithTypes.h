// Module vqMPArithTypes: the older class-based arithmetic contracts, kept for applications
// and outside providers written against them: the iMPInteger family, the provider
// interface iBasicMPArith with its abstract base, and the older domain-parameter, curve
// and point interfaces with their base classes. No class of the library derives from
// these; an application's provider class registers through vqMPPKTypes.
//
// Names this module shares with Veldrin.DSI.ArithTypes / Veldrin.DSI.PKTypes live in the
// nested namespace vq::mparith; the others are in vq.
#pragma once

#include <atomic>

#include "Veldrin.DSI.PKTypes.h"
#include "vqSecUtils.h"

namespace VQ_API vq {

class tVdAbstractMPArith;
class tMPInteger;

// An older integer's word block, most significant word first.
using tMPIntData = Cardinal[65536];
using pMPIntData = Cardinal*;

enum tPrimeAlgo : uint8_t {
  paStandard, paStandardFast, paSafePrime, paSafePrimeFast, paSubGroup, paDSAPrime,
  paGordonStrongPrime, paMaurerPrime, paStrongPrime
};

namespace mparith {
// Twins of the newer declarations with the same members: the same C++ types.
using vq::tGetTerminate;
using vq::tECP2OSFormat;
struct iECurve;
struct iECPoint;
struct iDiscreteLogField;
class tCustomECurve;
class tECPoint;
}  // namespace mparith

struct iMPInteger;
struct iMPIntegerConv;
struct iMPIntegerConv2;
struct iMPIntegerEx;
struct iMPIntegerEx2;
struct iMPFiniteFieldElement;
struct iMPFiniteFieldElement2;

using MPI = IPtr<iMPInteger>;

struct iFieldElement : virtual IInterface {
  VQ_IID(iFieldElement, "{AFE1CD46-C379-455D-A994-360478456D42}");
  virtual TObject* GetInstance() = 0;
  virtual bool Compare(const IPtr<iFieldElement>& aElement) = 0;
};

// Its slot 24 (GetInstance, answering the object) is the one of iFieldElement in C++.
struct iMPInteger : virtual iFieldElement {
  VQ_IID(iMPInteger, "{65614338-4A07-4CE4-9E45-3F69DEFF401C}");
  virtual IPtr<iMPFiniteFieldElement> AsFiniteFieldElement() = 0;
  virtual IPtr<iMPIntegerConv> AsIntegerConv() = 0;
  virtual IPtr<iMPIntegerEx> AsIntegerEx() = 0;
  virtual IPtr<iMPFiniteFieldElement2> AsFiniteFieldElement2() = 0;
  virtual IPtr<iMPIntegerConv2> AsIntegerConv2() = 0;
  virtual IPtr<iMPIntegerEx2> AsIntegerEx2() = 0;
  virtual void Assign(const MPI& aSource) = 0;
  virtual void AssignTo(MPI& aDest) = 0;
  virtual MPI Clone() = 0;
  virtual void Realloc(Cardinal aNewSize) = 0;
  virtual void Clear() = 0;
  virtual Integer MSB() = 0;
  virtual bool MSBIsEqualTo(Integer aValue) = 0;
  virtual Integer CmpOffset(const MPI& aB, Cardinal aOffset) = 0;
  virtual Cardinal GetSize() = 0;
  virtual Integer GetSign() = 0;
  virtual Cardinal GetData(Cardinal aIndex) = 0;
  virtual pMPIntData GetDataPtr() = 0;
  virtual bool GetOwnerData() = 0;
  virtual tVdAbstractMPArith* GetPool() = 0;
  virtual void SetData(Cardinal aIndex, Cardinal aValue) = 0;
  virtual void SetDataPtr(pMPIntData aData, Cardinal aSize, bool aOwnerData) = 0;
  virtual void SetSign(Integer aValue) = 0;
};

// Interfaces no class of the library implements; an outside provider's integers do.
// Conversions, in place: the integer takes the value read.
struct iMPIntegerConv : virtual iMPInteger {
  VQ_IID(iMPIntegerConv, "{4167D551-1F08-4B02-8C8D-01415EC670AF}");
  virtual void FromBase256(const TBytes& aData) = 0;
  virtual void FromBase256Window(const TBytes& aData, Integer aOffset, Integer aCount) = 0;
  virtual void UFromBase256(const TBytes& aData) = 0;
  virtual void FromBase16(const AnsiString& aText) = 0;
  virtual void FromBase10(const AnsiString& aText) = 0;
  virtual void FromBaseB(Cardinal aBase, const AnsiString& aDigits, const AnsiString& aText) = 0;
  virtual void FromInt32(Integer aValue) = 0;
  virtual void FromUInt32(Cardinal aValue) = 0;
  virtual void FromInt64(Int64 aValue) = 0;
  virtual TBytes ToBase256() = 0;
  virtual TBytes ToBase256Fixed(Cardinal aLength) = 0;
  virtual void ToBase256Window(TBytes& aBuf, Integer aOffset, Integer aCount) = 0;
  virtual void UToBase256(TBytes& aBuf, Integer aOffset, Integer aCount) = 0;
  virtual AnsiString ToBase16() = 0;
  virtual AnsiString ToBase10() = 0;
  virtual AnsiString ToBaseB(Cardinal aBase, const AnsiString& aDigits) = 0;
  virtual Int64 ToInt64() = 0;
};

// The smaller conversion set: octets and words.
struct iMPIntegerConv2 : virtual iMPInteger {
  VQ_IID(iMPIntegerConv2, "{FAC088C2-ECDF-4A42-84F0-8E7C00AA2195}");
  virtual void FromOctets(const TBytes& aData, Integer aOffset, Integer aCount) = 0;
  virtual void FromUOctets(const TBytes& aData, Integer aOffset, Integer aCount) = 0;
  virtual void ToOctets(TBytes& aBuf, Integer aOffset, Integer aCount) = 0;
  virtual void ToUOctets(TBytes& aBuf, Integer aOffset, Integer aCount) = 0;
  virtual void FromWords(const Cardinal* aWords, Cardinal aCount, bool aNegative) = 0;
  virtual bool ToWords(Cardinal* aWords, Cardinal aCount) = 0;
  virtual Integer OctetLength() = 0;
};

// Arithmetic in place: the integer becomes the result (aM a modulus).
struct iMPIntegerEx : virtual iMPIntegerConv {
  VQ_IID(iMPIntegerEx, "{051D82EB-9990-45BC-96B7-9F3FB2862EDC}");
  virtual bool IsZero() = 0;
  virtual bool IsOne() = 0;
  virtual bool IsOdd() = 0;
  virtual bool IsNegative() = 0;
  virtual Integer AbsCmp(const MPI& aY) = 0;
  virtual void Neg() = 0;
  virtual void Abs() = 0;
  virtual void AddInt32(Integer aValue) = 0;
  virtual void AddUInt32(Cardinal aValue) = 0;
  virtual void SubUInt32(Cardinal aValue) = 0;
  virtual void MulUInt32(Cardinal aValue) = 0;
  virtual Cardinal DivUInt32(Cardinal aDivisor) = 0;  // answers the remainder
  virtual Cardinal ModUInt32(Cardinal aDivisor) = 0;
  virtual void Add(const MPI& aY) = 0;
  virtual void Sub(const MPI& aY) = 0;
  virtual void Mul(const MPI& aY) = 0;
  virtual void Sqr() = 0;
  virtual void Div(const MPI& aDivisor) = 0;
  virtual void Mod(const MPI& aDivisor) = 0;
  virtual void DivRem(const MPI& aDivisor, MPI& aRemainder) = 0;
  virtual void Shl(Cardinal aBits) = 0;
  virtual void Shr(Cardinal aBits) = 0;
  virtual void Mask(Cardinal aBits) = 0;
  virtual bool TestBit(Cardinal aBit) = 0;
  virtual void SetBit(Cardinal aBit, bool aValue) = 0;
  virtual void AddMod(const MPI& aY, const MPI& aM) = 0;
  virtual void SubMod(const MPI& aY, const MPI& aM) = 0;
  virtual void MulMod(const MPI& aY, const MPI& aM) = 0;
  virtual void SqrMod(const MPI& aM) = 0;
  virtual void NegMod(const MPI& aM) = 0;
  virtual void ShlMod(Cardinal aBits, const MPI& aM) = 0;
  virtual void ExpMod(const MPI& aE, const MPI& aM) = 0;
  virtual bool InvMod(const MPI& aM) = 0;  // False: no inverse
  virtual bool DivMod(const MPI& aDivisor, const MPI& aM) = 0;
  virtual void GCD(const MPI& aY) = 0;
  virtual void LCM(const MPI& aY) = 0;
  virtual void ExtGCD(const MPI& aY, MPI& aA, MPI& aB) = 0;
  virtual Integer JacobiSymbol(const MPI& aN) = 0;
  virtual Integer LegendreSymbol(const MPI& aP) = 0;
  virtual bool SqrtModPrime(const MPI& aP) = 0;
  virtual void Sqrt() = 0;
  virtual bool IsPerfectSquare() = 0;
  virtual bool TrialDiv(Integer aCount) = 0;
  virtual bool MillerRabinTest(Integer aIterations) = 0;
  virtual bool LucasTest() = 0;
  virtual bool IsProbablePrime() = 0;
  virtual bool NextPrime(const tGetTerminate& aTerminate) = 0;
  virtual void Random(Cardinal aBits) = 0;
  virtual void RandomBelow(const MPI& aBound) = 0;
  virtual void CRTCombine(const MPI& aP, const MPI& aQ, const MPI& aXp, const MPI& aXq, const MPI& aQInv) = 0;
  virtual void Swap(const MPI& aY) = 0;
};

// Arithmetic answering new integers; the operands stay as they are.
struct iMPIntegerEx2 : virtual iMPIntegerConv2 {
  VQ_IID(iMPIntegerEx2, "{AFA5CBBF-A6BE-42D2-9D54-4500B4EA3213}");
  virtual MPI NegTo() = 0;
  virtual MPI AbsTo() = 0;
  virtual MPI AddTo(const MPI& aY) = 0;
  virtual MPI SubTo(const MPI& aY) = 0;
  virtual MPI MulTo(const MPI& aY) = 0;
  virtual MPI SqrTo() = 0;
  virtual MPI DivTo(const MPI& aDivisor) = 0;
  virtual MPI ModTo(const MPI& aDivisor) = 0;
  virtual MPI DivRemTo(const MPI& aDivisor, MPI& aRemainder) = 0;
  virtual MPI ShlTo(Cardinal aBits) = 0;
  virtual MPI ShrTo(Cardinal aBits) = 0;
  virtual MPI MaskTo(Cardinal aBits) = 0;
  virtual MPI AddUInt32To(Cardinal aValue) = 0;
  virtual MPI MulUInt32To(Cardinal aValue) = 0;
  virtual Cardinal RemUInt32(Cardinal aDivisor) = 0;
  virtual MPI AddModTo(const MPI& aY, const MPI& aM) = 0;
  virtual MPI SubModTo(const MPI& aY, const MPI& aM) = 0;
  virtual MPI MulModTo(const MPI& aY, const MPI& aM) = 0;
  virtual MPI SqrModTo(const MPI& aM) = 0;
  virtual MPI NegModTo(const MPI& aM) = 0;
  virtual MPI ExpModTo(const MPI& aE, const MPI& aM) = 0;
  virtual MPI InvModTo(const MPI& aM) = 0;  // nil: no inverse
  virtual MPI GCDTo(const MPI& aY) = 0;
  virtual MPI LCMTo(const MPI& aY) = 0;
  virtual MPI SqrtModPrimeTo(const MPI& aP) = 0;  // nil: no root
  virtual bool IsZero() = 0;
  virtual bool IsOne() = 0;
  virtual bool IsOdd() = 0;
  virtual Integer AbsCmp(const MPI& aY) = 0;
  virtual bool TestBit(Cardinal aBit) = 0;
  virtual Cardinal BitLength() = 0;
  virtual bool PrimeTest(Integer aIterations) = 0;
};

// An element modulo a prime it holds, in place; a point hands a coordinate its curve's
// prime through SetPrime (the second operation).
struct iMPFiniteFieldElement : virtual iMPIntegerConv {
  VQ_IID(iMPFiniteFieldElement, "{ADEA37D7-B597-4FB7-A5BD-5D313D257434}");
  virtual IPtr<iMPIntegerEx2> GetPrime() = 0;
  virtual void SetPrime(const IPtr<iMPIntegerEx2>& aPrime) = 0;
  virtual void FieldAdd(const MPI& aY) = 0;
  virtual void FieldSub(const MPI& aY) = 0;
  virtual void FieldMul(const MPI& aY) = 0;
  virtual void FieldSqr() = 0;
  virtual void FieldNeg() = 0;
  virtual bool FieldInv() = 0;  // False for zero
  virtual bool FieldDiv(const MPI& aY) = 0;
  virtual void FieldExp(const MPI& aE) = 0;
  virtual bool FieldSqrt() = 0;  // False: not a square
  virtual void FieldHalve() = 0;
  virtual void FieldDouble() = 0;
  virtual void FieldTriple() = 0;
  virtual void FieldAddUInt32(Cardinal aValue) = 0;
  virtual void FieldMulUInt32(Cardinal aValue) = 0;
  virtual bool FieldIsZero() = 0;
  virtual bool FieldIsOne() = 0;
  virtual bool FieldEquals(const MPI& aY) = 0;
  virtual bool FieldIsSquare() = 0;
  virtual Integer FieldLegendre() = 0;
  virtual void Reduce() = 0;
  virtual void SetOne() = 0;
  virtual void SetZero() = 0;
  virtual void FieldRandom() = 0;
  virtual void ToMontgomery() = 0;
  virtual void FromMontgomery() = 0;
  virtual bool GetMontgomery() = 0;
  virtual void SetMontgomery(bool aValue) = 0;
  virtual void FieldAssign(const MPI& aSource) = 0;  // assigns and reduces
  virtual Integer FieldCompare(const MPI& aY) = 0;
};

// The same over the smaller conversion set, answering new elements.
struct iMPFiniteFieldElement2 : virtual iMPIntegerConv2 {
  VQ_IID(iMPFiniteFieldElement2, "{6E622B13-A184-438A-B7F2-4EC4E7BE2C6E}");
  virtual IPtr<iMPIntegerEx2> GetPrime() = 0;
  virtual void SetPrime(const IPtr<iMPIntegerEx2>& aPrime) = 0;
  virtual MPI FieldAddTo(const MPI& aY) = 0;
  virtual MPI FieldSubTo(const MPI& aY) = 0;
  virtual MPI FieldMulTo(const MPI& aY) = 0;
  virtual MPI FieldSqrTo() = 0;
  virtual MPI FieldNegTo() = 0;
  virtual MPI FieldInvTo() = 0;  // nil for zero
  virtual MPI FieldDivTo(const MPI& aY) = 0;
  virtual MPI FieldExpTo(const MPI& aE) = 0;
  virtual MPI FieldSqrtTo() = 0;  // nil: not a square
  virtual MPI FieldHalveTo() = 0;
  virtual MPI FieldDoubleTo() = 0;
  virtual bool FieldIsZero() = 0;
  virtual bool FieldIsOne() = 0;
  virtual bool FieldEquals(const MPI& aY) = 0;
  virtual bool FieldIsSquare() = 0;
  virtual void Reduce() = 0;
  virtual void FieldRandom() = 0;
  virtual void FieldAssign(const MPI& aSource) = 0;
  virtual Integer FieldCompare(const MPI& aY) = 0;
};

// A provider's generator; SetProvider is told which provider it serves.
struct iMPRawRandom : virtual iRawRandom {
  VQ_IID(iMPRawRandom, "{D8A7A52A-A045-441B-A661-96463BDA0446}");
  virtual void RandomInteger(MPI& aInteger, Cardinal aBitSize) = 0;
  virtual void RandomIntegerBelow(MPI& aInteger, const MPI& aBound) = 0;
  virtual void SetProvider(tVdAbstractMPArith* aProvider) = 0;
};

// Prime-generation parameters, for an outside provider's prime generators.
struct iPrimeGenParams : virtual IInterface {
  virtual Cardinal GetBitSize() = 0;
  virtual void SetBitSize(Cardinal aValue) = 0;
  virtual tPrimeAlgo GetAlgo() = 0;
  virtual tGetTerminate GetTerminate() = 0;
  virtual void SetTerminate(const tGetTerminate& aValue) = 0;
};
struct iStandardPrimeParams : virtual iPrimeGenParams {
  VQ_IID(iStandardPrimeParams, "{9CCDBECD-3142-45B5-AB05-46C1F750B3BB}");
  virtual MPI GetF() = 0;  // the prime p has gcd(p - 1, F) = 1
  virtual void SetF(const MPI& aValue) = 0;
  virtual Cardinal GetMod8() = 0;
  virtual void SetMod8(Cardinal aValue) = 0;
  virtual Integer GetIterations() = 0;
  virtual void SetIterations(Integer aValue) = 0;
  virtual Integer GetTrialDivisions() = 0;
  virtual void SetTrialDivisions(Integer aValue) = 0;
};
// p - 1 has the large factor r, p + 1 the large factor s, r - 1 the large factor t.
struct iStrongPrimeParams : virtual iStandardPrimeParams {
  VQ_IID(iStrongPrimeParams, "{7B4FEEB2-C59D-462A-84F9-865966354492}");
  virtual MPI GetR() = 0;
  virtual MPI GetS() = 0;
  virtual MPI GetT() = 0;
  virtual Cardinal GetRBitSize() = 0;
  virtual Cardinal GetSBitSize() = 0;
  virtual Cardinal GetTBitSize() = 0;
};
struct ISubGroupParams : virtual iPrimeGenParams {
  VQ_IID(ISubGroupParams, "{9042657C-2E66-43D3-ABB9-97A14C25A36A}");
  virtual MPI GetQ() = 0;
  virtual void SetQ(const MPI& aValue) = 0;
  virtual Cardinal GetQBitSize() = 0;
  virtual void SetQBitSize(Cardinal aValue) = 0;
  virtual MPI GetJ() = 0;
  virtual void SetJ(const MPI& aValue) = 0;
  virtual MPI GetG() = 0;
  virtual void SetG(const MPI& aValue) = 0;
  virtual TBytes GetSeed() = 0;
  virtual void SetSeed(const TBytes& aValue) = 0;
};
struct IDSAParams : virtual iPrimeGenParams {
  VQ_IID(IDSAParams, "{E194A990-8C92-4559-B299-9F345F718B38}");
  virtual TBytes GetSeed() = 0;
  virtual void SetSeed(const TBytes& aValue) = 0;
  virtual Integer GetCounter() = 0;
  virtual void SetCounter(Integer aValue) = 0;
  virtual MPI GetH() = 0;
  virtual void SetH(const MPI& aValue) = 0;
};
struct iMaurerParams : virtual iPrimeGenParams {
  VQ_IID(iMaurerParams, "{E7909C77-624F-4C83-90F4-4CCE3340BD2B}");
  virtual Integer GetRelativeSize() = 0;  // percent of the bit size in the factor
  virtual void SetRelativeSize(Integer aValue) = 0;
};

// The provider interface. NewInteger's flag is True at every call of the library.
struct iBasicMPArith : virtual IInterface {
  VQ_IID(iBasicMPArith, "{439A8C40-12F1-44AD-ADDA-C4CF7436E2B4}");
  virtual tVdAbstractMPArith* GetInstance() = 0;
  virtual bool IsUsed() = 0;
  virtual void NewIntegerFrom(MPI& aInteger, const MPI& aSource) = 0;
  virtual void NewInteger(MPI& aInteger, Cardinal aSize, bool aFlag) = 0;
  // Takes back the word block of an integer being destroyed (the integer itself is not
  // handed over: it is never resurrected).
  virtual void FreeIntegerData(pMPIntData aData, Cardinal aSize, bool aOwnerData) = 0;
};

namespace mparith {

struct iDiscreteLogField : virtual IInterface {
  VQ_IID(iDiscreteLogField, "{F33A5301-AA24-4AD4-9E39-434712FE1528}");
  virtual MPI GetQ() = 0;
  virtual MPI GetR() = 0;
  virtual MPI GetK() = 0;
  virtual IPtr<iFieldElement> GetGenerator() = 0;
  virtual void SetQ(const MPI& aValue) = 0;
  virtual void SetR(const MPI& aValue) = 0;
  virtual void SetK(const MPI& aValue) = 0;
  virtual void SetGenerator(const IPtr<iFieldElement>& aValue) = 0;
  virtual void Assign(const IPtr<IInterface>& aSource) = 0;
  virtual bool Compare(const IPtr<IInterface>& aParams) = 0;
  virtual bool Validate() = 0;
};

struct iECurve : virtual IInterface {
  VQ_IID(iECurve, "{11413F3A-34DC-42CB-AAC2-BD4109C299F6}");
  virtual tVdAbstractMPArith* GetPool() = 0;
  virtual tECP2OSFormat GetFE2OSFormat() = 0;
  virtual void SetFE2OSFormat(tECP2OSFormat aValue) = 0;
  virtual MPI GetA() = 0;
  virtual MPI GetB() = 0;
  virtual MPI GetPrime() = 0;
  virtual MPI GetOrder() = 0;
  virtual MPI GetCoFactor() = 0;
  virtual IPtr<iECPoint> GetG() = 0;
  virtual ObjectIdentifier GetCurveOID() = 0;
  virtual void SetA(const MPI& aValue) = 0;
  virtual void SetB(const MPI& aValue) = 0;
  virtual void SetPrime(const MPI& aValue) = 0;
  virtual void SetOrder(const MPI& aValue) = 0;
  virtual void SetCoFactor(const MPI& aValue) = 0;
  virtual void SetG(const IPtr<iECPoint>& aValue) = 0;
  virtual void SetCurveOID(const ObjectIdentifier& aValue) = 0;
};

struct iECPoint : virtual iFieldElement {
  VQ_IID(iECPoint, "{B4FAA7C5-72D6-429D-9959-82E706DE03EE}");
  virtual IPtr<iECurve> GetCurve() = 0;
  virtual tECP2OSFormat GetFE2OSFormat() = 0;
  virtual tVdAbstractMPArith* GetPool() = 0;
  virtual MPI GetX() = 0;
  virtual MPI GetY() = 0;
  virtual MPI GetZ() = 0;
  virtual void SetCurve(const IPtr<iECurve>& aCurve) = 0;
  virtual void SetFE2OSFormat(tECP2OSFormat aValue) = 0;
  virtual void SetX(const MPI& aValue) = 0;
  virtual void SetY(const MPI& aValue) = 0;
  virtual void SetZ(const MPI& aValue) = 0;
  virtual void Assign(const IPtr<iECPoint>& aSource) = 0;
};

}  // namespace mparith

// ---------------------------------------------------------------------------------------
// Provider classes. A class reference is its record: the registry files a class by the
// interfaces it or an ancestor declares, and makes objects through CreateDefault.

struct tVdMPArithClassRec {
  const char* ClassName;
  const tVdMPArithClassRec* Parent;
  std::span<const TGUID> Interfaces;         // declared by this class itself
  tVdAbstractMPArith* (*CreateDefault)();    // the virtual constructor; nil: abstract
};
using tVdMPArithClass = const tVdMPArithClassRec*;

// True when aClass or one of its ancestors declares the interface aIID.
bool ClassDeclares(tVdMPArithClass aClass, const TGUID& aIID) noexcept;

// The abstract provider. Counted: the factories hand out references, the integers it
// makes hold one, and the last release frees it.
class tVdAbstractMPArith : public tInterfacedObject, public virtual iBasicMPArith {
 public:
  static const tVdMPArithClassRec ClassRec;
  virtual tVdMPArithClass ClassType() const noexcept { return &ClassRec; }
  const char* ClassName() const noexcept override { return ClassType()->ClassName; }

  void NewIntegerFrom(MPI& aInteger, const MPI& aSource) override;
  void NewInteger(MPI& aInteger, Cardinal aSize, bool aFlag) override;
  void FreeIntegerData(pMPIntData aData, Cardinal aSize, bool aOwnerData) override;
  bool IsUsed() override;
  tVdAbstractMPArith* GetInstance() override { return this; }

  // Keeps the generator and tells it, when given, that it serves this provider.
  void SetPRNG(const IPtr<iMPRawRandom>& aPRNG);
  IPtr<iMPRawRandom> GetPRNG() const { return fPRNG; }
  Integer IntegerCount() const noexcept { return fIntegerCount.load(); }
  // The integer count, changed by the integers themselves (on any thread).
  void IncIntegerCount() noexcept { fIntegerCount.fetch_add(1); }
  void DecIntegerCount() noexcept { fIntegerCount.fetch_sub(1); }

 protected:
  tVdAbstractMPArith() = default;
  friend struct tConstruct;
  IPtr<iMPRawRandom> fPRNG;
  std::atomic<Integer> fIntegerCount{0};
};

// The older integer base: its words in a block most significant first.
class tMPInteger : public tInterfacedObject, public virtual iMPInteger {
 public:
  const char* ClassName() const noexcept override { return "tMPInteger"; }
  ~tMPInteger() override;

  TObject* GetInstance() override { return this; }
  bool Compare(const IPtr<iFieldElement>& aElement) override;
  IPtr<iMPFiniteFieldElement> AsFiniteFieldElement() override;
  IPtr<iMPIntegerConv> AsIntegerConv() override;
  IPtr<iMPIntegerEx> AsIntegerEx() override;
  IPtr<iMPFiniteFieldElement2> AsFiniteFieldElement2() override;
  IPtr<iMPIntegerConv2> AsIntegerConv2() override;
  IPtr<iMPIntegerEx2> AsIntegerEx2() override;
  void Assign(const MPI& aSource) override;
  void AssignTo(MPI& aDest) override;
  MPI Clone() override;
  void Realloc(Cardinal aNewSize) override;
  void Clear() override;
  Integer MSB() override;
  bool MSBIsEqualTo(Integer aValue) override;
  Integer CmpOffset(const MPI& aB, Cardinal aOffset) override;
  Cardinal GetSize() override { return fSize; }
  Integer GetSign() override { return fSign; }
  Cardinal GetData(Cardinal aIndex) override;
  pMPIntData GetDataPtr() override { return fData; }
  bool GetOwnerData() override { return fOwnerData; }
  tVdAbstractMPArith* GetPool() override { return fPool; }
  void SetData(Cardinal aIndex, Cardinal aValue) override;
  void SetDataPtr(pMPIntData aData, Cardinal aSize, bool aOwnerData) override;
  void SetSign(Integer aValue) override { fSign = aValue; }
  // Moves the integer to another provider (nil: none).
  void SetPool(tVdAbstractMPArith* aPool);

 protected:
  explicit tMPInteger(tVdAbstractMPArith* aPool);
  friend struct tConstruct;
  Cardinal fSize = 0;
  Integer fSign = 0;
  pMPIntData fData = nullptr;
  bool fOwnerData = false;
  tVdAbstractMPArith* fPool = nullptr;
  IPtr<iBasicMPArith> fPoolIntf;
};

namespace mparith {

struct tECurveClassRec {
  const char* ClassName;
  const tECurveClassRec* Parent;
  tCustomECurve* (*Create)(tVdAbstractMPArith* aPool);
};
using tECurveClass = const tECurveClassRec*;

// The curve base. It holds counted references to its parameters and its generator; the
// generator it made refers back to it without a count, so the pair is freed with the
// last outside reference to the curve.
class tCustomECurve : public tInterfacedObject, public virtual iDiscreteLogField {
 public:
  static const tECurveClassRec ClassRec;
  virtual tECurveClass ClassType() const noexcept { return &ClassRec; }
  const char* ClassName() const noexcept override { return ClassType()->ClassName; }
  ~tCustomECurve() override;
  void AfterConstruction() override;

  virtual ObjectIdentifier GetCurveOID() { return fCurveOID; }
  virtual void InternalInit();
  bool Compare(const IPtr<IInterface>& aParams) override;
  bool Validate() override;
  // The class function: whether aCurve is the curve this class describes.
  virtual bool IsCurve(const IPtr<iECurve>& aCurve) const;

  MPI GetQ() override { return fQ; }
  MPI GetR() override { return fR; }
  MPI GetK() override { return fK; }
  IPtr<iFieldElement> GetGenerator() override;
  void SetQ(const MPI& aValue) override { fQ = aValue; }
  void SetR(const MPI& aValue) override { fR = aValue; }
  void SetK(const MPI& aValue) override { fK = aValue; }
  void SetGenerator(const IPtr<iFieldElement>& aValue) override;
  void Assign(const IPtr<IInterface>& aSource) override;

  MPI GetA() const { return fA; }
  MPI GetB() const { return fB; }
  IPtr<iECPoint> GetG() const { return fG; }
  void SetA(const MPI& aValue) { fA = aValue; }
  void SetB(const MPI& aValue) { fB = aValue; }
  void SetCurveOID(const ObjectIdentifier& aValue) { fCurveOID = aValue; }
  tVdAbstractMPArith* GetPool() const { return fPool; }

 protected:
  explicit tCustomECurve(tVdAbstractMPArith* aPool);
  friend struct vq::tConstruct;
  tVdAbstractMPArith* fPool = nullptr;
  IPtr<iBasicMPArith> fPoolIntf;
  MPI fA, fB, fQ, fR, fK;
  IPtr<iECPoint> fG;
  ObjectIdentifier fCurveOID;
  tECPoint* fOwnG = nullptr;  // the generator made here, which points back uncounted
};

class tECPoint : public tInterfacedObject, public virtual iECPoint {
 public:
  const char* ClassName() const noexcept override { return "TECPoint"; }
  void AfterConstruction() override;
  TObject* GetInstance() override { return this; }
  bool Compare(const IPtr<iFieldElement>& aElement) override;
  IPtr<iECurve> GetCurve() override;
  tECP2OSFormat GetFE2OSFormat() override { return fFE2OSFormat; }
  tVdAbstractMPArith* GetPool() override { return fPool; }
  MPI GetX() override { return fX; }
  MPI GetY() override { return fY; }
  MPI GetZ() override { return fZ; }
  void SetCurve(const IPtr<iECurve>& aCurve) override;
  void SetFE2OSFormat(tECP2OSFormat aValue) override { fFE2OSFormat = aValue; }
  void SetX(const MPI& aValue) override;
  void SetY(const MPI& aValue) override;
  void SetZ(const MPI& aValue) override;
  void Assign(const IPtr<iECPoint>& aSource) override;

 protected:
  tECPoint(tVdAbstractMPArith* aPool, const IPtr<iECurve>& aCurve);
  friend struct vq::tConstruct;
  friend class tCustomECurve;
  void SetCoordinate(MPI& aField, const MPI& aValue);
  tECP2OSFormat fFE2OSFormat = cDefault;
  IPtr<iECurve> fCurve;
  iECurve* fOwnerCurve = nullptr;  // set for the generator of that curve, uncounted
  tVdAbstractMPArith* fPool = nullptr;
  IPtr<iBasicMPArith> fPoolIntf;
  MPI fX, fY, fZ;
};

}  // namespace mparith

}  // namespace vq
