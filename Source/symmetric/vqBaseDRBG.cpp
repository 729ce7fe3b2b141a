/*
 * Runs a random generator through instantiation, reseeding and output, around algorithm steps and
 * limits that come from the concrete generator class. The inner functions report status codes;
 * NewSeed, RawRandom and ForceReseed sit on top, pass fSeed along as additional input and turn a
 * bad status into eRandom. A recursive mutex serializes the work on the state. The self test
 * replays stored vectors through a generator fed by tTestEntropy, and tSecondaryEntropy lets one
 * generator draw its entropy from another.
 */
#include "vqBaseDRBG.h"

#include <climits>

#include "process.h"

namespace vq {

const char* DrbgStatusName(tDrbgStatus aStatus) noexcept {
  switch (aStatus) {
    case drbgSuccess: return "drbgSuccess";
    case drbgErrorReseedRequired: return "drbgErrorReseedRequired";
    case drbgErrorFlag: return "drbgErrorFlag";
    case drbgCatastrophicErrorFlag: return "drbgCatastrophicErrorFlag";
  }
  return "unknown status";
}

// A class without its own rounding function gets its highest strength whatever was asked;
// InstantiateFunction has refused larger requests before it calls this.
uint32_t NextSupportedSecurityStrength(tDrbgClass aClass, uint32_t aRequested) noexcept {
  return aClass->NextSupportedSecurityStrength ? aClass->NextSupportedSecurityStrength(aRequested)
                                               : aClass->HighestSupportedSecurityStrength;
}

namespace {

IPtr<iSecretKey> KeyOf(const void* aData, size_t aLen) {
  IPtr<tSecretKey> k = tSecretKey::Create();
  k->SetKey(aData, static_cast<int32_t>(aLen), 0);
  return IPtr<iSecretKey>(k.get());
}

// A null input counts as absent and passes for any limit.
bool TooLong(const IPtr<iSecretKey>& aInput, uint32_t aLimit) {
  return aInput && static_cast<uint32_t>(aInput->GetKeyLen()) > aLimit;
}

}  // namespace

// ---------------------------------------------------------------------------------------

tBaseDrbg::tBaseDrbg(bool aRefCounted, tOwned<tBaseEntropy>& aEntropy, uint32_t aSecurityStrength,
                     bool aPredictionResistanceFlag, const TBytes& aPersonalizationString,
                     const IPtr<iSecretKey>& aEntropyInput)
    : tOptionallyRefCountedObject(aRefCounted),
      fEntropy(std::move(aEntropy)),
      fPredictionResistanceFlag(aPredictionResistanceFlag),
      fSecurityStrength(aSecurityStrength),
      fForkGeneration(ForkGeneration()),
      fPendingPersonalization(aPersonalizationString.Share()),
      fPendingEntropyInput(aEntropyInput) {}

tBaseDrbg::~tBaseDrbg() = default;

// Order matters: Init makes the mutex first, then the state is instantiated from the entropy and
// personalization the constructor kept. Both are dropped afterwards, so the generator does not
// hold its seed material for the rest of its life.
void tBaseDrbg::AfterConstruction() {
  Init();
  InstantiateAlgorithm(fPendingEntropyInput, fPendingPersonalization);
  fPendingEntropyInput.reset();
  fPendingPersonalization.Clear();
  tOptionallyRefCountedObject::AfterConstruction();
}

// Recursive because NewSeed, RawRandom and ForceReseed hold the lock while GenerateFunction or
// ReseedFunction takes it again on the same thread.
void tBaseDrbg::Init() { fLock = std::make_unique<std::recursive_mutex>(); }

void tBaseDrbg::Lock() {
  if (fLock) fLock->lock();
}

void tBaseDrbg::Unlock() {
  if (fLock) fLock->unlock();
}

namespace {
// Scope guard: the lock is given back on early returns and when an exception passes through.
struct tDrbgLock {
  explicit tDrbgLock(tBaseDrbg& d) : fDrbg(d) { d.Lock(); }
  ~tDrbgLock() { fDrbg.Unlock(); }
  tBaseDrbg& fDrbg;
};
}  // namespace

// Checks the request against the class limits before any entropy is drawn. aDrbg is assigned only
// on success. A source that is missing or refuses gives drbgCatastrophicErrorFlag, while an
// exception from the source or from Create becomes drbgErrorFlag.
tDrbgStatus tBaseDrbg::InstantiateFunction(tDrbgClass C, bool aRefCounted,
                                           uint32_t aRequestedInstantiationSecurityStrength,
                                           bool aPredictionResistanceFlag, const TBytes& aPersonalizationString,
                                           tBaseDrbg*& aDrbg) {
  if (aRequestedInstantiationSecurityStrength > C->HighestSupportedSecurityStrength) return drbgErrorFlag;
  if (aPredictionResistanceFlag && !C->PredictionResistanceSupported) return drbgErrorFlag;
  if (static_cast<uint64_t>(aPersonalizationString.size()) > C->MaxPersonalizationStringOctetLength)
    return drbgErrorFlag;
  if (!C->CreateEntropySource || !C->Create) return drbgErrorFlag;
  const uint32_t s = NextSupportedSecurityStrength(C, aRequestedInstantiationSecurityStrength);
  try {
    tOwned<tBaseEntropy> e(C->CreateEntropySource());
    // For s = 256 the strength requested below is 3 * 256 / 2 = 384, the extra half being the
    // nonce's share.
    IPtr<iSecretKey> input;
    // One request covers the entropy input and the nonce.
    if (!e || !e->GetEntropyInput(3 * s / 2, C->MaxEntropyInputOctetLength, input)) return drbgCatastrophicErrorFlag;
    aDrbg = C->Create(aRefCounted, e, s, aPredictionResistanceFlag, aPersonalizationString, input);
    return drbgSuccess;
  } catch (...) {
    return drbgErrorFlag;
  }
}

tDrbgStatus tBaseDrbg::GetEntropyInput(uint32_t aSecurityStrength, uint32_t aOctetLength,
                                       IPtr<iSecretKey>& aEntropyInput) {
  return fEntropy && fEntropy->GetEntropyInput(aSecurityStrength, aOctetLength, aEntropyInput) ? drbgSuccess
                                                                                               : drbgErrorFlag;
}

// Mixes fresh entropy and the optional additional input into the state. Nothing is thrown from the
// source or the algorithm: callers must look at the status, as GenerateFunction and CheckStatus
// do.
tDrbgStatus tBaseDrbg::ReseedFunction(const IPtr<iSecretKey>& aAdditionalInput) {
  tDrbgLock lock(*this);
  const tDrbgClass C = ClassType();
  if (TooLong(aAdditionalInput, C->MaxAdditionalInputLength)) return drbgErrorFlag;
  IPtr<iSecretKey> input;
  // Read before the entropy is fetched and stored only after success. If a fork happens in
  // between, the child keeps the older number and reseeds again at its next output; a failed
  // reseed likewise leaves the mismatch in place.
  const uint32_t generation = ForkGeneration();
  try {
    if (!fEntropy || !fEntropy->GetEntropyInput(fSecurityStrength, C->MaxEntropyInputOctetLength, input))
      return drbgCatastrophicErrorFlag;
    ReseedAlgorithm(input, aAdditionalInput);
  } catch (...) {
    return drbgErrorFlag;
  }
  fForkGeneration = generation;
  return drbgSuccess;
}

tDrbgStatus tBaseDrbg::GenerateFunction(uint32_t aRequestedNumberOfOctets, uint32_t aRequestedSecurityStrength,
                                        bool aPredictionResistanceRequest, const IPtr<iSecretKey>& aAdditionalInput,
                                        void* aPseudoRandomOctets) {
  const tDrbgClass C = ClassType();
  if (aRequestedNumberOfOctets > C->MaxNumberOfOctetsPerRequest) return drbgErrorFlag;
  if (aRequestedSecurityStrength > fSecurityStrength) return drbgErrorFlag;
  if (TooLong(aAdditionalInput, C->MaxAdditionalInputLength)) return drbgErrorFlag;
  if (aPredictionResistanceRequest && !fPredictionResistanceFlag) return drbgErrorFlag;
  tDrbgLock lock(*this);
  // A local reference, so that dropping it after a reseed leaves the caller's input alone.
  IPtr<iSecretKey> additional = aAdditionalInput;
  // A state copied into a forked child reseeds before its first output there.
  bool reseedRequired = fForkGeneration != ForkGeneration();
  // Ends at the first status other than drbgErrorReseedRequired. When the algorithm asks for a
  // reseed, the next pass feeds the additional input to ReseedFunction and then generates without
  // it, so that input is not used twice. The prediction resistance request is cleared because
  // reseedRequired already forces that reseed.
  for (;;) {
    if (aPredictionResistanceRequest || reseedRequired) {
      tDrbgStatus st = ReseedFunction(additional);
      if (st != drbgSuccess) return st;
      additional.reset();  // used by the reseed
      reseedRequired = false;
    }
    tDrbgStatus st = GenerateAlgorithm(aRequestedNumberOfOctets, additional, aPseudoRandomOctets);
    if (st != drbgErrorReseedRequired) return st;
    reseedRequired = true;
    aPredictionResistanceRequest = false;
  }
}

// The pointer is passed by value: after drbgSuccess the caller's copy refers to a freed object and
// must not be used. A null pointer or a generator without an entropy source gives drbgErrorFlag.
tDrbgStatus tBaseDrbg::UninstantiateFunction(tBaseDrbg* aDrbg) {
  if (!aDrbg || !aDrbg->fEntropy) return drbgErrorFlag;
  try {
    Free(aDrbg);  // a counted generator with references refuses and stays as it was
    return drbgSuccess;
  } catch (...) {
    return drbgErrorFlag;
  }
}

// The bridge from status codes to exceptions; aWhat names the public call in the message.
void tBaseDrbg::CheckStatus(tDrbgStatus aStatus, const char* aWhat) {
  if (aStatus != drbgSuccess) throw eRandom(Format("%s: the random generator failed (%s)", aWhat, DrbgStatusName(aStatus)));
}

void tBaseDrbg::GetSeed(IPtr<iSecretKey>& aSeed) {
  tDrbgLock lock(*this);
  aSeed = fSeed;
}

// The seed is not the generator's state but the additional input of later NewSeed, RawRandom and
// ForceReseed calls. Setting it does not reseed, and null means no additional input.
void tBaseDrbg::SetSeed(const IPtr<iSecretKey>& aSeed) {
  tDrbgLock lock(*this);
  fSeed = aSeed;
}

// A zero or negative count stores a key built from zero octets, not a null seed, so ForceReseed
// still sees a seed as present.
void tBaseDrbg::SetSeedBuf(const void* aBuf, int32_t aCount) {
  IPtr<iSecretKey> k = KeyOf(aBuf, aCount > 0 ? static_cast<size_t>(aCount) : 0);
  tDrbgLock lock(*this);
  fSeed = k;
}

// Generates fSecurityStrength / 8 octets, 32 for a strength of 256. The result goes to the caller
// only: fSeed serves as additional input and is not replaced.
void tBaseDrbg::NewSeed(IPtr<iSecretKey>& aSeed) {
  tDrbgLock lock(*this);
  IPtr<tSecretKey> k = tSecretKey::Create();
  k->SetLength(static_cast<int32_t>(fSecurityStrength / 8));
  // Prediction resistance only where the generator was instantiated with it.
  CheckStatus(GenerateFunction(static_cast<uint32_t>(k->GetKeyLen()), fSecurityStrength, fPredictionResistanceFlag,
                               fSeed, k->GetKey()),
              "NewSeed");
  aSeed = IPtr<iSecretKey>(k.get());
}

void tBaseDrbg::RawRandom(void* aX, uint32_t aMaxBitSize) {
  if (aMaxBitSize == 0) throw Exception("HighBit must be non-zero.");
  const uint64_t octets = (uint64_t{aMaxBitSize} + 7) / 8;  // no wrap for huge bit counts
  if (octets > ClassType()->MaxNumberOfOctetsPerRequest)
    CheckStatus(drbgErrorFlag, "RawRandom");
  tDrbgLock lock(*this);
  CheckStatus(GenerateFunction(static_cast<uint32_t>(octets), fSecurityStrength, false, fSeed, aX), "RawRandom");
  // Clears the surplus high bits of the first octet, so the buffer read as a big-endian number
  // stays below 2^aMaxBitSize. For 12 bits two octets are generated and the first is masked with
  // (1 << 4) - 1 = 0x0F.
  if (aMaxBitSize % 8) static_cast<uint8_t*>(aX)[0] &= static_cast<uint8_t>((1u << (aMaxBitSize % 8)) - 1);
}

void tBaseDrbg::RawRandom(TBytes& aX) {
  // Compared before the cast to 32 bits: a size of 2^32 + 16 would otherwise shrink to 16 and
  // leave the rest of the array unfilled.
  if (aX.size() > ClassType()->MaxNumberOfOctetsPerRequest) CheckStatus(drbgErrorFlag, "RawRandom");
  tDrbgLock lock(*this);
  CheckStatus(GenerateFunction(static_cast<uint32_t>(aX.size()), fSecurityStrength, false, fSeed, aX.data()),
              "RawRandom");
}

// The sum is formed in 64 bits so that it cannot wrap. With offset 4 and 12 bits the window takes
// 2 octets, so the array needs at least 6. The masking falls on the window's first octet.
void tBaseDrbg::RawRandom(TBytes& aX, uint32_t aByteOffset, uint32_t aMaxBitSize) {
  const uint64_t octets = (uint64_t{aMaxBitSize} + 7) / 8;
  if (uint64_t{aByteOffset} + octets > aX.size()) throw eRandom("RawRandom: the window lies outside the array");
  RawRandom(aX.data() + aByteOffset, aMaxBitSize);
}

// With a seed present and new data given, this reseeds twice: first with the old seed, then with
// the new one, which stays as fSeed. With new data but no old seed only the second reseed runs.
// The lock spans both, so no other thread's output falls between them.
void tBaseDrbg::ForceReseed(const void* aBuf, int32_t aCount) {
  tDrbgLock lock(*this);
  // With no seed and nothing new the generator still reseeds: that is what was asked.
  if (fSeed || aCount <= 0) CheckStatus(ReseedFunction(fSeed), "ForceReseed");
  if (aCount > 0) {
    fSeed = KeyOf(aBuf, static_cast<size_t>(aCount));
    CheckStatus(ReseedFunction(fSeed), "ForceReseed");
  }
}

// ---------------------------------------------------------------------------------------
// Self test

namespace {

// Both tables follow the column order of a stored trial. Names repeat in this one, which is why
// Validate picks values by line index and not by name.
const char* const kLabelsPR[8] = {"EntropyInput",   "Nonce",           "PersonalizationString", "AdditionalInput",
                                  "EntropyInputPR", "AdditionalInput", "EntropyInputPR",        "ReturnedBits"};
const char* const kLabelsNoPR[8] = {"EntropyInput",       "Nonce",
                                    "PersonalizationString", "AdditionalInput",
                                    "EntropyInputReseed", "AdditionalInputReseed",
                                    "AdditionalInput",    "ReturnedBits"};

UnicodeString Trim(const UnicodeString& s) {
  size_t a = 0, b = s.size();
  while (a < b && s[a] <= u' ') ++a;
  while (b > a && s[b - 1] <= u' ') --b;
  return s.substr(a, b - a);
}

// Changes only A to Z, which is enough for the True and False of the header lines.
UnicodeString LowerCase(UnicodeString s) {
  for (auto& c : s)
    if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c - u'A' + u'a');
  return s;
}

// The value of line aIndex ("name = value"), trimmed.
UnicodeString ValueAt(const TStrings& aValues, int32_t aIndex) {
  UnicodeString line = aValues.Get(aIndex);
  // A line without "=" yields an empty value.
  size_t eq = line.find(u'=');
  return Trim(eq == UnicodeString::npos ? UnicodeString() : line.substr(eq + 1));
}

// The value of the line that starts with aName ("[PredictionResistance "), after its "=".
UnicodeString ValueOf(const TStrings& aLines, const UnicodeString& aName) {
  // The first match wins. The closing bracket stays in the result: "[PredictionResistance = True]"
  // gives " True]", hence the comparison with "true]" in Validate.
  for (int32_t i = 0; i < aLines.Count(); ++i) {
    UnicodeString line = aLines.Get(i);
    if (line.compare(0, aName.size(), aName) == 0) {
      size_t eq = line.find(u'=', aName.size());
      return eq == UnicodeString::npos ? UnicodeString() : line.substr(eq + 1);
    }
  }
  return {};
}

UnicodeString ToLowerHex(const uint8_t* p, size_t n) {
  static const char16_t* kDigits = u"0123456789abcdef";
  UnicodeString s;
  s.reserve(2 * n);
  for (size_t i = 0; i < n; ++i) {
    s.push_back(kDigits[p[i] >> 4]);
    s.push_back(kDigits[p[i] & 15]);
  }
  return s;
}

std::string MessageOf(const std::exception& e) {
  if (auto* x = dynamic_cast<const Exception*>(&e)) return x->Message();
  return e.what();
}

// Runs aStep; an exception becomes Exception(aFormat with its message).
template <class F>
auto Step(const char* aFormat, F&& aStep) -> decltype(aStep()) {
  // aFormat needs one %s for the message. Exceptions not derived from std::exception pass through
  // unchanged.
  try {
    return aStep();
  } catch (const std::exception& e) {
    throw Exception(Format(aFormat, MessageOf(e)));
  }
}

IPtr<iSecretKey> KeyOfHex(const UnicodeString& aHex) {
  TBytes b = HexToBytes(aHex);
  return KeyOf(b.data(), b.size());
}

}  // namespace

// Numbers the trials of all cases in one sequence, 15 to a case: index 32 is case 2, trial 2. A
// result of false means the index is out of range, which is how SelfTest finds the end.
bool tBaseDrbg::GetTestData(tDrbgClass C, int32_t aIndex, TStrings& aHeader, TStrings& aValues) {
  if (aIndex < 0 || static_cast<size_t>(aIndex) >= C->TestCases.size() * 15) return false;
  try {
    const tDrbgTestCaseValues& tc = C->TestCases[static_cast<size_t>(aIndex) / 15];
    const int32_t trial = aIndex % 15;
    aHeader.Clear();
    aHeader.Add(W(std::string("[") + tc.Params.Algorithm + "]"));
    aHeader.Add(tc.Params.PredictionResistance ? u"[PredictionResistance = True]" : u"[PredictionResistance = False]");
    aHeader.Add(W(Format("[%s = %d]", "EntropyInputLen", tc.Params.EntropyInputLen)));
    aHeader.Add(W(Format("[%s = %d]", "NonceLen", tc.Params.NonceLen)));
    aHeader.Add(W(Format("[%s = %d]", "PersonalizationStringLen", tc.Params.PersonalizationStringLen)));
    aHeader.Add(W(Format("[%s = %d]", "AdditionalInputLen", tc.Params.AdditionalInputLen)));
    aValues.Clear();
    aValues.Add(W("COUNT = " + IntToStr(trial)));
    const char* const* labels = tc.Params.PredictionResistance ? kLabelsPR : kLabelsNoPR;
    for (int i = 0; i < 8; ++i) aValues.Add(W(Format("%s = %s", labels[i], tc.Trials[trial][i])));
  } catch (const std::exception& e) {
    throw Exception(Format("Exception in GetTestData: \"%s\"", MessageOf(e)));
  } catch (...) {
    throw Exception("Exception in GetTestData: (unknown)");
  }
  return true;
}

// Replays one trial and returns the last output in lower-case hex. An empty string means the data
// is for another algorithm or needs prediction resistance the class lacks. The variable stage
// records the progress made, for the message of a failure.
UnicodeString tBaseDrbg::Validate(tDrbgClass C, const TStrings& aHeader, const TStrings& aValues) {
  if (aHeader.Count() == 0 || !SameText(aHeader.Get(0), W(std::string("[") + C->AlgorithmName + "]"))) return {};
  const bool pr = LowerCase(Trim(ValueOf(aHeader, u"[PredictionResistance "))) == u"true]";
  const char* stage = pr ? "PredictionResistance" : "no PredictionResistance";
  try {
    if (pr && !C->PredictionResistanceSupported) return {};
    const uint32_t s = C->HighestSupportedSecurityStrength;
    // Entropy input and nonce are joined because instantiation takes both from a single request,
    // as in InstantiateFunction.
    const UnicodeString seed = ValueAt(aValues, 1) + ValueAt(aValues, 2);
    std::vector<UnicodeString> values = pr ? std::vector<UnicodeString>{seed, ValueAt(aValues, 5), ValueAt(aValues, 7)}
                                           : std::vector<UnicodeString>{seed, ValueAt(aValues, 5)};
    tOwned<tBaseEntropy> e(Step("Exception in Validate tTestEntropy.Create: \"%s\"",
                                [&] { return New<tTestEntropy>(std::span<const UnicodeString>(values)); }));
    IPtr<iSecretKey> input;
    Step("Exception in Validate lE.GetEntropyInput: \"%s\"",
         [&] { return e->GetEntropyInput(s, C->MaxEntropyInputOctetLength, input); });
    const TBytes pers = HexToBytes(ValueAt(aValues, 3));
    if (pr) stage = "PredictionResistance: Create lDrbg";
    const std::string createFormat = std::string("Exception in Validate ") + (pr ? C->ClassName : "Self") +
                                     ".Create: \"%s\"";
    // Calls Create directly, so the generator gets the test source instead of the class's own. It
    // is not reference counted and belongs to this owner.
    tOwned<tBaseDrbg> drbg(Step(createFormat.c_str(), [&] { return C->Create(false, e, s, pr, pers, input); }));
    if (pr) stage = "PredictionResistance, lDrbg created ()";
    std::vector<uint8_t> out(C->OutputOctetLength);
    if (pr) stage = "PredictionResistance, lRnd allocated";
    // Each call overwrites out, so only the second output is compared; the first just moves the
    // state forward. With pr set, the call also reseeds and uses up the next test value.
    auto generate = [&](int aLine) {
      IPtr<iSecretKey> add = KeyOfHex(ValueAt(aValues, aLine));
      Step("Exception in Validate lDrbg.GenerateFunction: \"%s\"",
           [&] { return drbg->GenerateFunction(C->OutputOctetLength, s, pr, add, out.data()); });
    };
    if (pr) {
      stage = "PredictionResistance, lPersStrKey allocated, inside try except";
      generate(4);
      stage = "PredictionResistance, lRnd generated #1";
      generate(6);
    } else {
      generate(4);
      IPtr<iSecretKey> add = KeyOfHex(ValueAt(aValues, 6));
      Step("Exception in Validate lDrbg.ReseedFunction: \"%s\"", [&] { return drbg->ReseedFunction(add); });
      generate(7);
    }
    return ToLowerHex(out.data(), out.size());
  } catch (const std::exception& e) {
    throw Exception(Format("Exception in Validate step \"%s\": \"%s\"", stage, MessageOf(e)));
  }
}

// Tests the entropy source first and returns false without running a trial if it is missing or
// fails. Exceptions are wrapped at each level, so the final message names the iteration and the
// step.
bool tBaseDrbg::SelfTest(tDrbgClass C) {
  try {
    bool result;
    try {
      tOwned<tBaseEntropy> e(C->CreateEntropySource ? C->CreateEntropySource() : nullptr);
      result = e && e->SelfTest();
    } catch (...) {
      throw Exception("Exception in CreateEntropySource.SelfTest");
    }
    if (!result) return false;
    TStringList header, values;
    for (int32_t i = 0;; ++i) {
      try {
        if (!GetTestData(C, i, header, values)) break;
        const UnicodeString expected = ValueAt(values, 8);
        // Validate stands left of the && so that the remaining trials still run after a mismatch;
        // once false, the result stays false.
        result = SameText(Validate(C, header, values), expected) && result;
      } catch (const std::exception& e) {
        throw Exception(Format("Exception in iteration %d: \"%s\"", i, MessageOf(e)));
      }
    }
    return result;
  } catch (const std::exception& e) {
    throw Exception(Format("Exception in SelfTest: \"%s\"", MessageOf(e)));
  }
}

// ---------------------------------------------------------------------------------------
// Entropy sources over another generator and over given values

void tSecondaryEntropy::InternalGetEntropyInput(uint32_t aSecurityStrength, uint32_t aOctetLength,
                                                IPtr<iSecretKey>& aEntropyInput) {
  // The output stays null when there is no generator or it is weaker than the strength asked for.
  aEntropyInput.reset();
  if (!fRandom || fRandom->GetSecurityStrength() < aSecurityStrength) return;
  IPtr<tSecretKey> k = tSecretKey::Create();
  k->SetLength(static_cast<int32_t>(aOctetLength));
  // RawRandom refuses a bit count of zero, so a zero length skips it and returns an empty key.
  // Whole octets are requested, so no bits are masked off.
  if (aOctetLength) fRandom->RawRandom(k->GetKey(), aOctetLength * 8);
  aEntropyInput = IPtr<iSecretKey>(k.get());
}

tTestEntropy::tTestEntropy(std::span<const UnicodeString> aValues) {
  for (const auto& v : aValues) fValues.Add(v);
}

// Ignores the requested strength and length and hands out the given values in order, one per call.
// The index moves only after the read succeeded.
void tTestEntropy::InternalGetEntropyInput(uint32_t, uint32_t, IPtr<iSecretKey>& aEntropyInput) {
  UnicodeString hex = fValues.Get(fIndex);  // past the end: the list's index error
  ++fIndex;
  aEntropyInput = KeyOfHex(hex);
}

}  // namespace vq
