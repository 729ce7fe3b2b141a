// Module Veldrin.DSI.ArithTypes: the contracts of the multi-precision integers, their
// pool and conversions, the group element, the random-integer source and the prime
// generators.
//
// The integer interfaces derive from IInterface directly rather than virtually: an
// integer is a plain record behind one vtable, so that static constants can be constinit
// records. Into forms change the integer and answer it (no reference added); To forms
// answer a new counted integer.
#pragma once

#include <functional>

#include "rtl.h"
#include "vqSecUtils.h"

namespace VQ_API vq {

// Catching eDSIException also catches the pool, integer and random errors, which are siblings
// under it, so a handler for one of those three misses the other two.
VQ_EXCEPTION_CLASS(eDSIException, Exception);
VQ_EXCEPTION_CLASS(eDSIPool, eDSIException);
VQ_EXCEPTION_CLASS(eDSInteger, eDSIException);
VQ_EXCEPTION_CLASS(eDSIRandom, eDSIException);

// Limb storage: little-endian 32-bit words, and the same bytes as 64-bit units.
using tDSIntegerData = uint32_t[65536];
using pDSIntegerData = uint32_t*;
using tDSInt64Data = uint64_t[16384];
using pDSInt64Data = uint64_t*;

// Polled by long searches; True abandons them.
using tGetTerminate = std::function<bool()>;

// Needed ahead of the definitions because the types refer to each other: iGroupElement takes
// IPtr<iDSInteger> in its signatures, while iDSInteger derives from iGroupElement.
struct iDSInteger;
struct iDSIPool;
struct iDSIntegerConv;
struct iGroup;

// Keep this chain free of virtual bases and data members. tDSIHeader adds a count, flags and a
// record pointer to one vtable pointer, 8 + 4 + 4 + 8 = 24 bytes, and tDSInteger adds two 4-byte
// fields for 32; a static_assert holds both sizes, and the limbs start right behind the record.
struct iGroupElement : IInterface {
  static constexpr TGUID IID = StringToGUID("{B9483352-4568-4EE0-A94F-4F857786757F}");
  virtual void* GetInstance() = 0;
  virtual Cardinal GetSize() = 0;
  virtual bool Compare(const IPtr<iGroupElement>& aOther) = 0;
  virtual void Clone(IPtr<iGroupElement>& aCopy) = 0;
  virtual void CloneToGlobal(IPtr<iGroupElement>& aCopy, Cardinal aSize) = 0;
  virtual void CloneToLocal(IPtr<iGroupElement>& aCopy, Cardinal aSize) = 0;
  virtual void GetAsLocal(IPtr<iGroupElement>& aLocal) = 0;
  virtual bool GroupOpIteration(const IPtr<iDSInteger>& aK, const IPtr<iGroup>& aGroup,
                                IPtr<iGroupElement>& aResult) = 0;
  // Nothing is returned here, unlike the two bool operations around it, so the outcome reaches the
  // caller through aResult alone.
  virtual void GroupOperation(const IPtr<iGroupElement>& aOther, const IPtr<iGroup>& aGroup,
                              IPtr<iGroupElement>& aResult) = 0;
  virtual bool GroupElementToInteger(const IPtr<iGroup>& aGroup, IPtr<iDSInteger>& aResult) = 0;
};

// Derives virtually, unlike iGroupElement, so a class that joins several such interfaces still
// holds a single IInterface base.
struct iGroup : virtual IInterface {
  static constexpr TGUID IID = StringToGUID("{4A40380C-4145-4FFE-AE5F-D384A75507E9}");
  virtual IPtr<iDSInteger> GetP() = 0;
  virtual void SetP(const IPtr<iDSInteger>& aP) = 0;
};

using DSI = IPtr<iDSInteger>;

// Callers reach these methods by vtable slot, so inserting or reordering one shifts the slots
// after it and everything compiled against this header has to be rebuilt together.
struct iDSInteger : iGroupElement {
  static constexpr TGUID IID = StringToGUID("{D5881C3D-CF88-4731-9D40-ECE4F16EC0E8}");
  // Queries and tests.
  virtual IPtr<iDSIPool> GetDSIPool() = 0;
  // The conversion object comes back through aConv; text and byte output is asked of that object,
  // not of the integer.
  virtual void AsIntegerConv(IPtr<iDSIntegerConv>& aConv) = 0;
  // The sign is stored apart from the limbs, which hold the magnitude: -5 is limb 5 with sign -1,
  // not a two's complement pattern.
  virtual Integer GetSign() = 0;
  virtual void SetSign(Integer aSign) = 0;
  // The storage record keeps its 32-bit limbs least significant first: 2^32 + 7 is limb 0 = 7 and
  // limb 1 = 1. A record of fSize units has 2 * fSize + 2 limbs, so its last index is 2 * fSize +
  // 1.
  virtual Cardinal GetData(Cardinal aIndex) = 0;
  virtual void SetData(Cardinal aIndex, Cardinal aValue) = 0;
  virtual bool IsZero() = 0;
  virtual bool IsOne() = 0;
  virtual bool IsOdd() = 0;
  virtual Cardinal MSB() = 0;
  virtual Integer LegendreSymbol(const DSI& aPrime) = 0;
  // Unlike a Legendre symbol, a Jacobi symbol of 1 does not prove a square when the modulus is
  // composite: for 2 modulo 15 it is (-1)(-1) = 1, yet 2 is no square modulo 3 or 5.
  virtual Integer JacobiSymbol(const DSI& aModulus) = 0;
  virtual bool IsPerfectSquare() = 0;
  virtual bool TrialDiv(Integer aCount) = 0;
  virtual bool FastMillerRabinTest(Integer aIterations) = 0;
  // Miller-Rabin can prove a number composite but not prime. A random base misses an odd composite
  // with probability at most 1/4, so 64 independent rounds leave at most 2^-128.
  virtual bool MillerRabinTest(Integer aIterations) = 0;
  virtual bool LucasTest() = 0;
  virtual Integer CmpOffset(const DSI& aY, Cardinal aOffset) = 0;
  virtual Integer AbsCmpOffset(const DSI& aY, Cardinal aOffset) = 0;
  // Pairs: in place, then new result.
  virtual iDSInteger* NegInto() = 0;
  // DSI is a counted pointer, so an Into call changes the value seen by every holder of the same
  // integer; take the To form when the operand is shared or a static constant. aLocal concerns
  // newly made results, which is why most Into forms lack it.
  virtual DSI NegTo(bool aLocal) = 0;
  virtual iDSInteger* AddInt32Into(Integer aValue) = 0;
  virtual DSI AddInt32To(Integer aValue, bool aLocal) = 0;
  virtual iDSInteger* AddInt64Into(Int64 aValue) = 0;
  virtual DSI AddInt64To(Int64 aValue, bool aLocal) = 0;
  // Signed and unsigned adds are not interchangeable: the bits FFFFFFFF add -1 as an Integer but
  // 4294967295 as a Cardinal.
  virtual iDSInteger* AddUInt32Into(Cardinal aValue) = 0;
  virtual DSI AddUInt32To(Cardinal aValue, bool aLocal) = 0;
  virtual iDSInteger* AddUInt64Into(uint64_t aValue) = 0;
  virtual DSI AddUInt64To(uint64_t aValue, bool aLocal) = 0;
  virtual iDSInteger* MulUInt32Into(Cardinal aValue) = 0;
  virtual DSI MulUInt32To(Cardinal aValue, bool aLocal) = 0;
  virtual iDSInteger* ModUInt32Into(Cardinal aDivisor) = 0;
  // A remainder by a 32-bit divisor fits one word, so this To form returns a plain Cardinal and
  // needs no aLocal. Being unsigned, it cannot carry a negative remainder.
  virtual Cardinal ModUInt32To(Cardinal aDivisor) = 0;
  virtual iDSInteger* DivUInt32Into(Cardinal aDivisor) = 0;
  virtual DSI DivUInt32To(Cardinal aDivisor, bool aLocal) = 0;
  virtual iDSInteger* ModDivUInt32Into(Cardinal aDivisor, DSI& aQuotient, bool aLocal) = 0;
  // The remainder is the return value and the quotient goes to aQuotient: 17 by 5 returns 2 and
  // leaves 3 there. aLocal applies to the quotient.
  virtual Cardinal ModDivUInt32To(Cardinal aDivisor, DSI& aQuotient, bool aLocal) = 0;
  virtual iDSInteger* AddInto(const DSI& aY) = 0;
  virtual DSI AddTo(const DSI& aY, bool aLocal) = 0;
  virtual iDSInteger* SubInto(const DSI& aY) = 0;
  virtual DSI SubTo(const DSI& aY, bool aLocal) = 0;
  virtual iDSInteger* MulInto(const DSI& aY) = 0;
  virtual DSI MulTo(const DSI& aY, bool aLocal) = 0;
  virtual iDSInteger* ShrInto(Cardinal aBits) = 0;
  virtual DSI ShrTo(Cardinal aBits, bool aLocal) = 0;
  // The count is signed here but unsigned in ShrInto, so a Cardinal of 2^31 or more turns negative
  // on the way in.
  virtual iDSInteger* ShlInto(Integer aBits) = 0;
  virtual DSI ShlTo(Integer aBits, bool aLocal) = 0;
  virtual iDSInteger* MaskInto(Cardinal aBits) = 0;
  virtual DSI MaskTo(Cardinal aBits, bool aLocal) = 0;
  virtual iDSInteger* ModInto(const DSI& aDivisor) = 0;
  virtual DSI ModTo(const DSI& aDivisor, bool aLocal) = 0;
  virtual iDSInteger* DivInto(const DSI& aDivisor) = 0;
  virtual DSI DivTo(const DSI& aDivisor, bool aLocal) = 0;
  virtual iDSInteger* ModDivInto(const DSI& aDivisor, DSI& aQuotient, bool aLocal) = 0;
  virtual DSI ModDivTo(const DSI& aDivisor, DSI& aQuotient, bool aLocal) = 0;
  virtual iDSInteger* SqrInto() = 0;
  virtual DSI SqrTo(bool aLocal) = 0;
  virtual iDSInteger* NegModInto(const DSI& aM) = 0;
  virtual DSI NegModTo(const DSI& aM, bool aLocal) = 0;
  virtual iDSInteger* AddModInto(const DSI& aTerm, const DSI& aM) = 0;
  virtual DSI AddModTo(const DSI& aTerm, const DSI& aM, bool aLocal) = 0;
  virtual iDSInteger* AddModSubInto(const DSI& aTerm, const DSI& aM) = 0;
  virtual DSI AddModSubTo(const DSI& aTerm, const DSI& aM, bool aLocal) = 0;
  virtual iDSInteger* SubModInto(const DSI& aTerm, const DSI& aM) = 0;
  virtual DSI SubModTo(const DSI& aTerm, const DSI& aM, bool aLocal) = 0;
  virtual iDSInteger* SubModAddInto(const DSI& aTerm, const DSI& aM) = 0;
  virtual DSI SubModAddTo(const DSI& aTerm, const DSI& aM, bool aLocal) = 0;
  virtual iDSInteger* MulModInto(const DSI& aFactor, const DSI& aM) = 0;
  virtual DSI MulModTo(const DSI& aFactor, const DSI& aM, bool aLocal) = 0;
  virtual iDSInteger* SqrModInto(const DSI& aM) = 0;
  virtual DSI SqrModTo(const DSI& aM, bool aLocal) = 0;
  virtual iDSInteger* ShlModInto(Cardinal aBits, const DSI& aM) = 0;
  virtual DSI ShlModTo(Cardinal aBits, const DSI& aM, bool aLocal) = 0;
  // The shift count is itself a multi-precision integer, for exponents that the Cardinal of
  // ShlModInto cannot hold. For example, 3 shifted by 5 modulo 7 is 96 mod 7 = 5.
  virtual iDSInteger* LargeShlModInto(const DSI& aE, const DSI& aM) = 0;
  virtual DSI LargeShlModTo(const DSI& aE, const DSI& aM, bool aLocal) = 0;
  virtual iDSInteger* ExpModInto(const DSI& aE, const DSI& aM) = 0;
  virtual DSI ExpModTo(const DSI& aE, const DSI& aM, bool aLocal) = 0;
  // An inverse exists only when the value and modulus share no factor: 3 has the inverse 4 modulo
  // 11, as 12 mod 11 = 1, but 2 has none modulo 4. DivModInto puts the same condition on its
  // divisor.
  virtual iDSInteger* InvModInto(const DSI& aM) = 0;
  virtual DSI InvModTo(const DSI& aM, bool aLocal) = 0;
  virtual iDSInteger* DivModInto(const DSI& aDivisor, const DSI& aM) = 0;
  virtual DSI DivModTo(const DSI& aDivisor, const DSI& aM, bool aLocal) = 0;
  virtual iDSInteger* GCDInto(const DSI& aOther) = 0;
  virtual DSI GCDTo(const DSI& aOther, bool aLocal) = 0;
  virtual iDSInteger* LCMInto(const DSI& aOther) = 0;
  virtual DSI LCMTo(const DSI& aOther, bool aLocal) = 0;
  // A root exists only for squares modulo the prime, and a nonzero square has two, r and P - r: 2
  // modulo 7 has 3 and 4. Callers that need a particular one must choose it themselves.
  virtual iDSInteger* SqrtModPrimeInto(const DSI& aP) = 0;
  virtual DSI SqrtModPrimeTo(const DSI& aP, bool aLocal) = 0;
  virtual iDSInteger* Pow2ModInto(const DSI& aM) = 0;
  virtual DSI Pow2ModTo(const DSI& aM, bool aLocal) = 0;
  virtual iDSInteger* PowBModInto(Cardinal aB, const DSI& aM) = 0;
  virtual DSI PowBModTo(Cardinal aB, const DSI& aM, bool aLocal) = 0;
  // Fixed-time entry points.
  virtual iDSInteger* FixedModInto(Cardinal aLength, const DSI& aM) = 0;
  // An explicit length lets the work follow a number the caller supplies instead of the
  // significant size of the value, so aLength should not be derived from a secret.
  virtual DSI FixedModTo(Cardinal aLength, const DSI& aM, bool aLocal) = 0;
  virtual DSI FixedSubModAddTo(const DSI& aTerm, const DSI& aM, bool aLocal) = 0;
  virtual DSI FixedMulTo(Cardinal aLength, const DSI& aFactor, bool aLocal) = 0;
};

struct iDSIntegerConv : IInterface {
  static constexpr TGUID IID = StringToGUID("{4AB541E0-3870-4B37-8034-C17EDFA45D90}");
  virtual AnsiString ToBase16() = 0;
  virtual TBytes ToBase256_0() = 0;
  virtual TBytes ToBase256_1(Cardinal aFixedOutputLen) = 0;
  // Writes into memory the caller owns and returns no count, so the buffer must have room for aLen
  // bytes before the call.
  virtual void ToBase256_2(uint8_t* aBuf, Integer aLen) = 0;
  virtual void UToBase256(uint8_t* aBuf, Integer aLen) = 0;
  // aDigits supplies the characters that stand for the digit values, so it needs one for each
  // value below aBase; reading the text back through FromBaseB takes the same base and digits.
  virtual AnsiString ToBaseB(Cardinal aBase, const AnsiString& aDigits) = 0;
  virtual AnsiString ToBase10() = 0;
};

// aSize counts 32-bit words; every operation answers True on success.
struct iGroupPool : IInterface {
  static constexpr TGUID IID = StringToGUID("{86D17867-D6B1-4F24-AE53-3B81FC1A5E42}");
  // Mind the units: sizes here are 32-bit words, while a record's fSize counts 64-bit units and
  // excludes the spare one. fSize 3 means 2 * 3 + 2 = 8 words, and the largest, 32767, means
  // 65,536.
  virtual bool NewGlobal(Cardinal aSize, DSI& aResult) = 0;
  virtual bool NewGlobalCopy(const IPtr<iGroupElement>& aSource, DSI& aResult) = 0;
  virtual bool NewLocal(Cardinal aSize, DSI& aResult) = 0;
  virtual bool NewLocalCopy(const IPtr<iGroupElement>& aSource, DSI& aResult) = 0;
  // The element is passed by reference so that it can be replaced: the limbs sit in the same block
  // as the record, and a larger capacity may need another block. Fetch raw record or limb pointers
  // again afterwards.
  virtual bool ResizeElement(Cardinal aSize, DSI& aElement) = 0;
  // Frees an element whose count has reached 0 (the count operations call it).
  virtual bool FreeElement(iGroupElement* aElement) = 0;
  virtual bool TrimElement(DSI& aElement) = 0;
};

struct iDSIPool : iGroupPool {
  static constexpr TGUID IID = StringToGUID("{45EF09D1-816B-46AF-8BA7-5FAF2BEE6250}");
  virtual bool NewInt32(Integer aValue, DSI& aResult, bool aLocal) = 0;
  // Cardinals carry no sign, hence aNegative. This form and the Reverse one read opposite limb
  // orders: {1, 2} is 1 + 2 * 2^32 in one and 2 + 2^32 in the other.
  virtual bool FromIntegers(std::span<const Cardinal> aInts, DSI& aResult, bool aNegative, bool aLocal) = 0;
  virtual bool FromIntegersReverse(std::span<const Cardinal> aInts, DSI& aResult, bool aNegative, bool aLocal) = 0;
  // No count accompanies aSrc, so the extent has to follow from the words themselves and the
  // buffer must be complete; ToSignedWords is told the count for its destination.
  virtual bool FromSignedWords(const Cardinal* aSrc, DSI& aResult, bool aLocal) = 0;
  virtual bool ToSignedWords(const DSI& aInt, Cardinal* aDst, Integer aCount) = 0;
  virtual bool FromBase16(const AnsiString& aText, DSI& aResult, bool aLocal) = 0;
  virtual bool FromBase256_0(const TBytes& aData, DSI& aResult, bool aLocal) = 0;
  virtual bool FromBase256_1(const TBytes& aData, Cardinal aBitLimit, DSI& aResult, bool aLocal) = 0;
  virtual bool FromBase256_2(const TBytes& aData, Integer aOffset, Integer aCount, Cardinal aBitLimit, DSI& aResult,
                             bool aLocal) = 0;
  // With a bare pointer only aCount marks the end of the input; the TBytes forms carry their own
  // length.
  virtual bool FromBase256(const uint8_t* aData, Integer aCount, Cardinal aBitLimit, DSI& aResult, bool aLocal) = 0;
  virtual bool UFromBase256_0(const TBytes& aData, DSI& aResult, bool aLocal) = 0;
  virtual bool UFromBase256_1(const TBytes& aData, Cardinal aBitLimit, DSI& aResult, bool aLocal) = 0;
  virtual bool UFromBase256_2(const TBytes& aData, Integer aOffset, Integer aCount, Cardinal aBitLimit, DSI& aResult,
                              bool aLocal) = 0;
  virtual bool UFromBase256(const uint8_t* aData, Integer aCount, Cardinal aBitLimit, DSI& aResult, bool aLocal) = 0;
  // aDigits and aText have the same type and stand side by side, so swapping them compiles without
  // complaint.
  virtual bool FromBaseB(Cardinal aBase, const AnsiString& aDigits, const AnsiString& aText, DSI& aResult,
                         bool aLocal) = 0;
  virtual bool FromBase10(const AnsiString& aText, DSI& aResult, bool aLocal) = 0;
  virtual bool Sqrt2Pow2(Cardinal aN, DSI& aResult, bool aLocal) = 0;
  // Moduli and residues pair up by index, so both spans need the same length, and the moduli must
  // be pairwise coprime for a unique answer below their product: residues 2 and 3 for moduli 3 and
  // 5 give 8.
  virtual bool CRTCombine(std::span<const DSI> aModuli, std::span<const DSI> aResidues, DSI& aResult,
                          bool aLocal) = 0;
};

// Random integers over the random front.
struct iDSIRandomEx : virtual iRawRandomEx {
  static constexpr TGUID IID = StringToGUID("{7FC98318-50A5-42B3-BA27-A6D7897725F9}");
  // These calls return no status, unlike the pool's, so there is no result to test after them.
  virtual void DSIRawRandom(DSI& aX, Cardinal aMaxBitSize, bool aLocal) = 0;
  virtual void DSIRandom(DSI& aX, Cardinal aHighBit, bool aLocal) = 0;
  virtual void DSIRandomBound(DSI& aX, const DSI& aXMin, const DSI& aXUBound, bool aLocal) = 0;
};

// The virtual base matters: tNISTProvablePrimeGeneratorRSA reaches this interface through both its
// base class and its own interface, and sharing one copy lets a single DSIPrime serve both.
struct iPrimeGenerator : virtual IInterface {
  static constexpr TGUID IID = StringToGUID("{DF177804-F2B2-4156-AEC4-80592209F517}");
  // Use aPrime only after True. Invoking an empty std::function throws std::bad_function_call, so
  // an implementation must test aTerminate before polling it.
  virtual bool DSIPrime(DSI& aPrime, Cardinal aBitSize, const tGetTerminate& aTerminate, bool aLocal) = 0;
};

struct iStandardPrimeGenerator : virtual iPrimeGenerator {
  static constexpr TGUID IID = StringToGUID("{101BC3B4-3FA2-4515-BB48-E7121AE7F08D}");
  virtual DSI GetF() = 0;
  virtual Cardinal GetMod8() = 0;
  virtual DSI GetPMin() = 0;
  virtual DSI GetPUBound() = 0;
  virtual void SetF(const DSI& aValue) = 0;
  // tStandardPrimeGenerator narrows the value to 8 bits, so 259 is stored, and read back, as 3.
  virtual void SetMod8(Cardinal aValue) = 0;
  virtual void SetPMin(const DSI& aValue) = 0;
  virtual void SetPUBound(const DSI& aValue) = 0;
};

// tSubGroupPrimeGenerator receives all five values in its constructor; a setter replaces one of
// them for later searches.
struct iSubGroupPrimeGenerator : virtual iPrimeGenerator {
  static constexpr TGUID IID = StringToGUID("{60B8AE12-3DC3-4E74-928B-E3B866E2BAF8}");
  virtual DSI Getc() = 0;
  virtual DSI Getq() = 0;
  virtual Cardinal Getl() = 0;
  virtual DSI GetPMin() = 0;
  virtual DSI GetPUBound() = 0;
  virtual void Setc(const DSI& aValue) = 0;
  virtual void Setq(const DSI& aValue) = 0;
  virtual void Setl(Cardinal aValue) = 0;
  virtual void SetPMin(const DSI& aValue) = 0;
  virtual void SetPUBound(const DSI& aValue) = 0;
};

struct iNISTProbablePrimeGeneratorRSA : virtual iPrimeGenerator {
  static constexpr TGUID IID = StringToGUID("{55B123C2-A4ED-4388-A87D-0896F34E4CD4}");
  virtual DSI GetQ() = 0;
  virtual DSI GetE() = 0;
  virtual void SetQ(const DSI& aValue) = 0;
  virtual void SetE(const DSI& aValue) = 0;
};

// One class implements this and iNISTProbablePrimeGeneratorRSA. The matching signatures share one
// override and one pair of fields, so a value set through either interface is read through the
// other.
struct iNISTProvablePrimeGeneratorRSA : virtual iPrimeGenerator {
  static constexpr TGUID IID = StringToGUID("{3A5D4D1C-1266-49F0-B235-D41CCDD8611B}");
  virtual DSI GetQ() = 0;
  virtual DSI GetE() = 0;
  // Read the seed and counter after a search and before the next one, as they are running values:
  // one HashSeed call with aN = 2 moves the seed on by 3.
  virtual TBytes GetSeed() = 0;
  virtual Cardinal GetPrimeGenCounter() = 0;
  virtual void SetQ(const DSI& aValue) = 0;
  virtual void SetE(const DSI& aValue) = 0;
  virtual void SetSeed(const TBytes& aValue) = 0;
};

// One search yields two primes: DSIPrime hands out p, and q is then fetched with GetQ, which has
// no setter.
struct iNISTProvablePrimeGeneratorDSS : virtual iPrimeGenerator {
  static constexpr TGUID IID = StringToGUID("{56937533-9159-48E0-BDED-14216528D7B0}");
  virtual Cardinal GetQSize() = 0;
  // Set this before the search; tNISTProvablePrimeGeneratorDSS starts with 224.
  virtual void SetQSize(Cardinal aValue) = 0;
  virtual DSI GetQ() = 0;
  virtual TBytes GetSeed() = 0;
  // The seeds and counters for p and q are kept apart from the starting seed, and only that one
  // can be set. Together with the hash algorithm they are the validation data, so collect them
  // before the generator is used again.
  virtual TBytes GetQSeed() = 0;
  virtual TBytes GetPSeed() = 0;
  virtual Cardinal GetPrimeGenCounter() = 0;
  virtual Cardinal GetQPrimeGenCounter() = 0;
  virtual tHashAlgorithm GetHashAlgorithm() = 0;
  virtual void SetSeed(const TBytes& aValue) = 0;
};

}  // namespace vq
