// Helpers shared by the sources of the integer engine.
#pragma once

#include <memory>
#include <vector>

#include "Veldrin.DSI.Arith.h"
#include "vqLimbs.h"

namespace vq {

class tDSIPoolImpl;

struct tDSIAccess {
  static std::atomic<int32_t>& Count(tDSIHeader* h) noexcept { return h->fRefCount; }
  static uint32_t& Flags(tDSIHeader* h) noexcept { return h->fFlags; }
  static tDSInteger*& SelfOf(tDSIHeader* h) noexcept { return h->fSelf; }
  static void SetSize(tDSInteger* r, uint32_t aSize) noexcept { r->fSize = aSize; }
};

namespace dsi {

using limbs::tLimb;
using limbs::tUnit;

inline tUnit* U(tDSInteger* r) noexcept { return reinterpret_cast<tUnit*>(r->Limbs()); }
inline tLimb* L(tDSInteger* r) noexcept { return reinterpret_cast<tLimb*>(r->Limbs()); }
// Units including the spare pair.
inline size_t Units(const tDSInteger* r) noexcept { return size_t{r->Size()} + 1; }
inline uint32_t Words(const tDSInteger* r) noexcept { return 2 * r->Size(); }
inline size_t BlockBytes(uint32_t aSize) noexcept { return sizeof(tDSInteger) + (size_t{aSize} + 1) * 8; }

// The storage record behind a reference.
inline tDSInteger* Rec(const DSI& a) noexcept { return static_cast<tDSIHeader*>(a.get())->Self(); }
inline tDSInteger* Rec(iDSInteger* a) noexcept { return static_cast<tDSIHeader*>(a)->Self(); }

[[noreturn]] void RaiseInteger(const std::string& aMessage);
[[noreturn]] void Overflow(const char* aOperation);
// Into forms and setters refuse static constants.
void CheckWritable(tDSInteger* r);

// A new zero integer of aWords 32-bit words (fSize = (aWords + 1) div 2), count 1.
tDSInteger* NewRec(uint64_t aWords, bool aLocal, bool aZero = true);
// The same with limbs left as the block holds them: the caller writes every limb.
inline tDSInteger* NewRecToFill(uint64_t aWords, bool aLocal) { return NewRec(aWords, aLocal, false); }
inline DSI Adopt(tDSInteger* r) noexcept { return DSI::Adopt(r); }
inline DSI NewInt(uint64_t aWords, bool aLocal) { return Adopt(NewRec(aWords, aLocal)); }
// A new integer of exactly aWords words receiving the lowest min(2 fSize, aWords) + 2
// limbs of aSrc and its sign.
DSI CopyWords(tDSInteger* aSrc, uint64_t aWords, bool aLocal);
// A new integer of aSrc's capacity, sign and limbs.
inline DSI CopyOf(tDSInteger* aSrc, bool aLocal) { return CopyWords(aSrc, Words(aSrc), aLocal); }

// Bit length of the magnitude; a zero magnitude gets sign 0.
unsigned MSBOf(tDSInteger* r) noexcept;
// Whether the limbs from aWords up to the top spare limb are all zero (or aWords covers
// the capacity).
bool FitsInto(tDSInteger* r, uint64_t aWords) noexcept;
// Replaces r's limbs (capacity and spare) by the low limbs of aSrc (aSrcUnits units), which
// must fit; the limbs beyond aSrcUnits are cleared.
void AssignUnits(tDSInteger* r, const tUnit* aSrc, size_t aSrcUnits) noexcept;

// The record's invariants: a sign of -1, 0 or +1, sign 0 only with a zero magnitude, a
// capacity within the largest integer. Debug builds check them where operations finish
// (EAssertionFailed); release builds do not.
void CheckInvariants(tDSInteger* r);
#ifndef NDEBUG
inline void CheckOperand(tDSInteger* r) { CheckInvariants(r); }
inline iDSInteger* Checked(tDSIHeader* h) { CheckInvariants(h->Self()); return h; }
inline DSI&& Checked(DSI& a) {
  if (a) CheckInvariants(Rec(a));
  return std::move(a);
}
#else
inline void CheckOperand(tDSInteger*) noexcept {}
inline iDSInteger* Checked(tDSIHeader* h) noexcept { return h; }
inline DSI&& Checked(DSI& a) noexcept { return std::move(a); }
#endif

// Replaces the magnitude of r by |r| div d (d != 0); answers |r| mod d.
uint32_t DivWordInPlace(tDSInteger* r, uint32_t d) noexcept;

}  // namespace dsi

// The pool: one static object, not counted.
class tDSIPoolImpl final : public iDSIPool {
 public:
  constexpr tDSIPoolImpl() noexcept = default;
  HRESULT QueryInterface(const TGUID& aIID, void** aObj) noexcept override;
  int32_t _AddRef() noexcept override { return -1; }
  int32_t _Release() noexcept override { return -1; }
  bool NewGlobal(Cardinal aSize, DSI& aResult) override;
  bool NewGlobalCopy(const IPtr<iGroupElement>& aSource, DSI& aResult) override;
  bool NewLocal(Cardinal aSize, DSI& aResult) override;
  bool NewLocalCopy(const IPtr<iGroupElement>& aSource, DSI& aResult) override;
  bool ResizeElement(Cardinal aSize, DSI& aElement) override;
  bool FreeElement(iGroupElement* aElement) override;
  bool TrimElement(DSI& aElement) override;
  bool NewInt32(Integer aValue, DSI& aResult, bool aLocal) override;
  bool FromIntegers(std::span<const Cardinal> aInts, DSI& aResult, bool aNegative, bool aLocal) override;
  bool FromIntegersReverse(std::span<const Cardinal> aInts, DSI& aResult, bool aNegative, bool aLocal) override;
  bool FromSignedWords(const Cardinal* aSrc, DSI& aResult, bool aLocal) override;
  bool ToSignedWords(const DSI& aInt, Cardinal* aDst, Integer aCount) override;
  bool FromBase16(const AnsiString& aText, DSI& aResult, bool aLocal) override;
  bool FromBase256_0(const TBytes& aData, DSI& aResult, bool aLocal) override;
  bool FromBase256_1(const TBytes& aData, Cardinal aBitLimit, DSI& aResult, bool aLocal) override;
  bool FromBase256_2(const TBytes& aData, Integer aOffset, Integer aCount, Cardinal aBitLimit, DSI& aResult,
                     bool aLocal) override;
  bool FromBase256(const uint8_t* aData, Integer aCount, Cardinal aBitLimit, DSI& aResult, bool aLocal) override;
  bool UFromBase256_0(const TBytes& aData, DSI& aResult, bool aLocal) override;
  bool UFromBase256_1(const TBytes& aData, Cardinal aBitLimit, DSI& aResult, bool aLocal) override;
  bool UFromBase256_2(const TBytes& aData, Integer aOffset, Integer aCount, Cardinal aBitLimit, DSI& aResult,
                      bool aLocal) override;
  bool UFromBase256(const uint8_t* aData, Integer aCount, Cardinal aBitLimit, DSI& aResult, bool aLocal) override;
  bool FromBaseB(Cardinal aBase, const AnsiString& aDigits, const AnsiString& aText, DSI& aResult,
                 bool aLocal) override;
  bool FromBase10(const AnsiString& aText, DSI& aResult, bool aLocal) override;
  bool Sqrt2Pow2(Cardinal aN, DSI& aResult, bool aLocal) override;
  bool CRTCombine(std::span<const DSI> aModuli, std::span<const DSI> aResidues, DSI& aResult, bool aLocal) override;
};

// The conversion object: a local header over an integer's storage record.
class tDSIConv final : public iDSIntegerConv {
 public:
  tDSIConv(tDSInteger* aSelf) noexcept : fRefCount(1), fFlags(dsifProxy | dsifLocal), fSelf(aSelf) {}
  HRESULT QueryInterface(const TGUID& aIID, void** aObj) noexcept override;
  int32_t _AddRef() noexcept override;
  int32_t _Release() noexcept override;
  AnsiString ToBase16() override;
  TBytes ToBase256_0() override;
  TBytes ToBase256_1(Cardinal aFixedOutputLen) override;
  void ToBase256_2(uint8_t* aBuf, Integer aLen) override;
  void UToBase256(uint8_t* aBuf, Integer aLen) override;
  AnsiString ToBaseB(Cardinal aBase, const AnsiString& aDigits) override;
  AnsiString ToBase10() override;
  tDSInteger* Self() const noexcept { return fSelf; }

 private:
  int32_t fRefCount;
  uint32_t fFlags;
  tDSInteger* fSelf;
};
static_assert(sizeof(tDSIConv) == sizeof(tDSIHeader));

}  // namespace vq

namespace vq::dsi {
// Copies a To result into an Into form's self; raises "Overflow in <aOperation>" (or a
// plain overflow for null) when it does not fit self's capacity.
iDSInteger* IntoResult(tDSIHeader* aSelf, const DSI& aResult, const char* aOperation);
// The working length in words of an exponentiation modulo b words.
uint32_t WorkingLength(uint32_t b) noexcept;
// aExpBits > 0: the exponent (below 2^aExpBits) is scanned over aExpBits bits with the
// window method whatever its own length, so a secret exponent's length stays hidden.
// aR2: R^2 mod m computed once by MontR2 (a key keeps it for its modulus and primes).
using tMontR2 = std::vector<uint64_t>;
DSI ExpModCore(tDSInteger* x, tDSInteger* e, tDSInteger* m, bool aLocal, unsigned aExpBits = 0,
               const tMontR2* aR2 = nullptr);
// R^2 mod m for an odd m > 1 (nil otherwise).
std::shared_ptr<const tMontR2> MontR2(const DSI& aM);
// x^e mod m with e < 2^aExpBits scanned over exactly aExpBits bits.
DSI ExpModSecret(const DSI& aX, const DSI& aE, const DSI& aM, unsigned aExpBits, bool aLocal,
                 const tMontR2* aR2 = nullptr);
// x^e mod m for a secret e; m odd, x and e non-negative (the fallback takes anything
// ExpModSecret takes).
struct tSecretExp {
  DSI x, e, m;
  const tMontR2* r2 = nullptr;
};
// The two exponentiations of a CRT, each exponent scanned over aExpBits bits: interleaved
// where the processor has a kernel for the moduli's length, else one after the other. The
// same results as two ExpModSecret calls (local integers).
void ExpModSecretPair(const tSecretExp& aFirst, const tSecretExp& aSecond, unsigned aExpBits, DSI& aOut1,
                      DSI& aOut2);
// x mod m for an odd m of n units and 0 <= x < m 2^(64 n) by one Montgomery reduction and
// one product: time and addresses depend on the lengths only.
DSI ModSecret(const DSI& aX, const DSI& aM, const tMontR2* aR2, bool aLocal);
// x^e mod m (public e) with a cached R^2.
DSI ExpModWith(const DSI& aX, const DSI& aE, const DSI& aM, const tMontR2* aR2, bool aLocal);
// a b mod m for an odd m and a, b < m in Montgomery form: time and addresses depend on
// m's length only (the unblinding of a private operation).
DSI MulModSecret(const DSI& aA, const DSI& aB, const DSI& aM, bool aLocal, const tMontR2* aR2 = nullptr);
// x^(p - 2) mod p by the fixed-window exponentiation: the inverse of a secret x modulo a
// prime p without the variable-time Euclid.
DSI InvModPrimeFixed(const DSI& aX, const DSI& aP, bool aLocal);
// Frees the process-wide random-integer source (module finalization).
void FreeDSIRandom() noexcept;
// Trial division for the generators: exact for values below 2^32 (a small prime is
// prime, not its own divisor), else no factor among the first aCount table primes.
bool PassesTrialDivision(tDSInteger* x, uint32_t aCount);
}  // namespace vq::dsi
