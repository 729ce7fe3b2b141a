// A provider written against the older integer contracts, as an application would write
// one: its integers are a thin adapter over the library's own integers.
#pragma once

#include <atomic>
#include <vector>

#include "Veldrin.DSI.Arith.h"
#include "vqMPArithTypes.h"

namespace vqtest {

using namespace vq;

// Declared early because the integer's Realloc needs the provider's allocator, while the provider
// creates these integers.
class tTestArith;

// Words most significant first in a block the provider allocates.
class tTestInteger : public tMPInteger {
 public:
  const char* ClassName() const noexcept override { return "tTestInteger"; }

  // Copies the words, least significant first, into one of the library's integers, which then does
  // the real work for MSB and CmpOffset. A negative fSign carries over as the sign.
  DSI ToDSI() {
    std::vector<Cardinal> w(fSize);
    for (Cardinal i = 0; i < fSize; ++i) w[i] = GetData(i);
    return IntegersToDSInt(GetDSIPool(), w, fSign < 0, false);
  }
  static DSI ToDSI(const MPI& a) {
    std::vector<Cardinal> w(a->GetSize());
    for (Cardinal i = 0; i < a->GetSize(); ++i) w[i] = a->GetData(i);
    return IntegersToDSInt(GetDSIPool(), w, a->GetSign() < 0, false);
  }
  void Assign(const MPI& aSource) override {
    const Cardinal n = aSource->GetSize();
    // The block only grows. Copying one word into a three-word integer keeps three words, and the
    // Clear that follows makes the upper two zero.
    if (n > fSize) Realloc(n);
    Clear();
    for (Cardinal i = 0; i < n; ++i) SetData(i, aSource->GetData(i));
    // Must come after Clear, which resets the sign to 0.
    fSign = aSource->GetSign();
  }
  void AssignTo(MPI& aDest) override { aDest->Assign(MPI(this)); }
  MPI Clone() override {
    MPI r;
    // Asks for at least one word, so an integer without words can be cloned too.
    fPoolIntf->NewInteger(r, fSize ? fSize : 1, true);
    r->Assign(MPI(this));
    return r;
  }
  void Realloc(Cardinal aNewSize) override;
  void Clear() override {
    for (Cardinal i = 0; i < fSize; ++i) fData[i] = 0;
    fSign = 0;
  }
  Integer MSB() override { return static_cast<Integer>(ToDSI()->MSB()); }
  Integer CmpOffset(const MPI& aB, Cardinal aOffset) override { return ToDSI()->CmpOffset(ToDSI(aB), aOffset); }

 protected:
  using tMPInteger::tMPInteger;
  friend struct vq::tConstruct;
};

// The two counters let a test see leaks: once all integers and providers are released, both should
// be back at their starting values.
class tTestArith : public tVdAbstractMPArith {
 public:
  tVdMPArithClass ClassType() const noexcept override;
  static tVdAbstractMPArith* CreateDefault() { return New<tTestArith>(); }
  static inline std::atomic<int> gLive{0};     // provider objects alive
  static inline std::atomic<int> gBlocks{0};   // word blocks not yet given back

  void NewIntegerFrom(MPI& aInteger, const MPI& aSource) override {
    NewInteger(aInteger, aSource->GetSize(), true);
    aInteger->Assign(aSource);
  }
  void NewInteger(MPI& aInteger, Cardinal aSize, bool) override {
    IPtr<tTestInteger> i = NewIntf<tTestInteger>(static_cast<tVdAbstractMPArith*>(this));
    // The final true marks the block as owned, the condition on which FreeIntegerData deletes it
    // and lowers gBlocks.
    i->SetDataPtr(AllocBlock(aSize), aSize, true);
    aInteger = MPI(i.get());
  }
  void FreeIntegerData(pMPIntData aData, Cardinal, bool aOwnerData) override {
    // Borrowed or null blocks are neither deleted nor counted, which keeps gBlocks in step with
    // AllocBlock.
    if (aOwnerData && aData) {
      delete[] aData;
      --gBlocks;
    }
  }
  bool IsUsed() override { return IntegerCount() > 0; }
  static pMPIntData AllocBlock(Cardinal aSize) {
    ++gBlocks;
    // The trailing parentheses zero the words, and Realloc relies on this for the words it adds. A
    // size of 0 still allocates one word.
    return new Cardinal[aSize ? aSize : 1]();
  }
  ~tTestArith() override { --gLive; }

 protected:
  tTestArith() { ++gLive; }
  friend struct vq::tConstruct;
};

// Describes the provider to the library: its name, its parent class and the factory that creates
// it.
inline const tVdMPArithClassRec kTestArithClass = {
    .ClassName = "tTestArith",
    .Parent = &tVdAbstractMPArith::ClassRec,
    .Interfaces = {},
    .CreateDefault = &tTestArith::CreateDefault,
};
// Defined after the record because it returns its address, while the record itself needs the
// complete class for CreateDefault.
inline tVdMPArithClass tTestArith::ClassType() const noexcept { return &kTestArithClass; }

inline void tTestInteger::Realloc(Cardinal aNewSize) {
  pMPIntData d = tTestArith::AllocBlock(aNewSize);
  const Cardinal keep = aNewSize < fSize ? aNewSize : fSize;
  // With the most significant word first, low words sit at the end and are aligned from there.
  // Growing {A, B} to three words gives {0, A, B}; shrinking it to one keeps B.
  for (Cardinal i = 0; i < keep; ++i) d[aNewSize - 1 - i] = fData[fSize - 1 - i];
  // The switch comes last, since the loop still reads the old block.
  SetDataPtr(d, aNewSize, true);
}

// A generator of the provider: records the seeds it is given.
class tTestMPRandom : public tInterfacedObject, public iMPRawRandom {
 public:
  void GetSeed(IPtr<iSecretKey>& aSeed) override { aSeed = fSeed; }
  void NewSeed(IPtr<iSecretKey>& aSeed) override { aSeed = fSeed; }
  // The random operations do nothing and leave their outputs untouched; this class only records
  // what it is given.
  void RawRandom(void*, uint32_t) override {}
  void RawRandom(TBytes&) override {}
  void RawRandom(TBytes&, uint32_t, uint32_t) override {}
  void SetSeed(const IPtr<iSecretKey>& aSeed) override { fSeed = aSeed; ++fSeeds; }
  void RandomInteger(MPI&, Cardinal) override {}
  void RandomIntegerBelow(MPI&, const MPI&) override {}
  void SetProvider(tVdAbstractMPArith* aProvider) override { fProvider = aProvider; }
  IPtr<iSecretKey> fSeed;
  // Counts calls to SetSeed, including those that pass the same seed again.
  int fSeeds = 0;
  tVdAbstractMPArith* fProvider = nullptr;
};

// The integer of a small value from the provider.
inline MPI MakeInt(const IPtr<iBasicMPArith>& aArith, std::initializer_list<Cardinal> aWordsMSFirst, Integer aSign = 1) {
  MPI r;
  aArith->NewInteger(r, static_cast<Cardinal>(aWordsMSFirst.size()), true);
  // Words arrive most significant first but are indexed from the least, so the index counts down.
  // {1, 0} sets word 1 to 1 and word 0 to 0, the value 2^32.
  Cardinal i = static_cast<Cardinal>(aWordsMSFirst.size());
  for (Cardinal w : aWordsMSFirst) r->SetData(--i, w);
  // The sign is not derived from the words, so a caller making zero should pass 0 for it.
  r->SetSign(aSign);
  return r;
}

}  // namespace vqtest
