/*
 * Produces random octets by encrypting a running counter V under AES-256 and replaces both key and
 * V before a served request returns. Instantiation and reseeding squeeze their inputs into a
 * 48-octet seed, which Update folds into key and V. Generation may fold in additional input the
 * same way, then encrypts successive counter values and calls Update once more, so the state left
 * behind does not give back the output. Init must have created the key object before any of this.
 * The two class records describe the variants to the base class, and the factory at the end picks
 * one and instantiates it.
 */
#include "vqDrbgAesCtr.h"

#include <climits>

#include "bytes.h"
#include "ct.h"
#include "vqAesPrf.h"
#include "vqEntropySource.h"

namespace vq {

namespace {

constexpr uint32_t cNoLimit = 0xFFFFFFFFu;
constexpr size_t cSeedLen = 48;

tBaseEntropy* CreateJitterSource() { return New<tEntropy>(); }
tBaseEntropy* CreateSecondarySource() { return New<tSecondaryEntropy>(GetRawRandom(false)); }
uint32_t Strength256(uint32_t) { return 256; }
uint32_t Strength128(uint32_t) { return 128; }

template <class T>
tBaseDrbg* Construct(bool aRefCounted, tOwned<tBaseEntropy>& aEntropy, uint32_t aSecurityStrength, bool aPR,
                     const TBytes& aPersonalizationString, const IPtr<iSecretKey>& aEntropyInput) {
  return New<T>(aRefCounted, aEntropy, aSecurityStrength, aPR, aPersonalizationString, aEntropyInput);
}

// A null key stands for absent input: it gives a null pointer here and length 0 from KeyLen, so
// the callers below treat it like an empty one.
const uint8_t* KeyData(const IPtr<iSecretKey>& k) { return k ? k->GetKey() : nullptr; }
size_t KeyLen(const IPtr<iSecretKey>& k) { return k ? static_cast<size_t>(k->GetKeyLen()) : 0; }

}  // namespace

const tDrbgClassRec tDrbgAesCtr::Class = {
    .ClassName = "tDrbgAesCtr",
    .Parent = nullptr,
    .AlgorithmName = "AES-256 use df",
    .HighestSupportedSecurityStrength = 256,
    .PredictionResistanceSupported = true,
    .MaxPersonalizationStringOctetLength = cNoLimit,
    .MaxEntropyInputOctetLength = cNoLimit,
    .MaxAdditionalInputLength = cNoLimit,
    .MaxNumberOfOctetsPerRequest = 65536,
    .OutputOctetLength = 16,
    .ReseedInterval = int64_t{1} << 48,
    .TestCases = CtrDrbgTestCases,
    .CreateEntropySource = CreateJitterSource,
    .NextSupportedSecurityStrength = Strength256,
    .Create = Construct<tDrbgAesCtr>,
};

// Only the claimed strength and the entropy source differ from the parent record. The cipher, its
// 32-octet key and the 48-octet seed are inherited with the code of tDrbgAesCtr.
const tDrbgClassRec tDrbgAesCtrSecondary::Class = {
    .ClassName = "tDrbgAesCtrSecondary",
    .Parent = &tDrbgAesCtr::Class,
    .AlgorithmName = "AES-256 use df",
    .HighestSupportedSecurityStrength = 128,
    .PredictionResistanceSupported = true,
    .MaxPersonalizationStringOctetLength = cNoLimit,
    .MaxEntropyInputOctetLength = cNoLimit,
    .MaxAdditionalInputLength = cNoLimit,
    .MaxNumberOfOctetsPerRequest = 65536,
    .OutputOctetLength = 16,
    .ReseedInterval = int64_t{1} << 48,
    .TestCases = CtrDrbgTestCases,
    .CreateEntropySource = CreateSecondarySource,
    .NextSupportedSecurityStrength = Strength128,
    .Create = Construct<tDrbgAesCtrSecondary>,
};

tDrbgAesCtr::~tDrbgAesCtr() {
  WipeMemory(fV, sizeof fV);
  fKeyCipher.reset();
  fKey.reset();  // the AES object wipes its schedule as it goes
}

void tDrbgAesCtr::Init() {
  tBaseDrbg::Init();
  CreateKeyObject();
}

void tDrbgAesCtr::CreateKeyObject() {
  tCipher* c = tCipher::CreateUnkeyed(MustFindCipherClass(caRijndael, cmECB), true);
  // The smart pointer takes the raw object before Supports asks it for its second interface. Both
  // fields then refer to one object, so a SetUp through fKey also rekeys the runs sent through
  // fKeyCipher.
  fKeyCipher = IPtr<iCipher>(c);
  fKey = Supports<iBlockEncryptor>(c);
  VQ_ASSERT(fKey && fKey->GetBlockSize() == 16, "vqDrbgAesCtr: the AES-ECB class is no 16-octet block cipher");
}

// Encrypts V+1, V+2 and V+3 under the old key, which gives 48 octets, and XORs the provided data
// over them. Octets 0 to 31 become the new key and octets 32 to 47 the new V. The key is replaced
// last, because all three encryptions need the old one.
void tDrbgAesCtr::Update(const uint8_t (&aProvidedData)[48], iBlockEncryptor& aKey, tBlock128& aV) {
  alignas(16) uint8_t t[48], ctr[16];
  tWipeGuard g1(t, sizeof t), g2(ctr, sizeof ctr);
  std::memcpy(ctr, aV, 16);
  for (int j = 0; j < 3; ++j) {
    IncBlockByInt(ctr, ctr, 4, 1);
    aKey.EncryptBlockToDst(t + 16 * j, ctr);
  }
  XORBytes(t, aProvidedData, 48);
  std::memcpy(aV, t + 32, 16);
  aKey.SetUp(t, 32);
}

void tDrbgAesCtr::Reseed(const uint8_t* aFirst, size_t aFirstLen, const uint8_t* aSecond, size_t aSecondLen) {
  const size_t total = aFirstLen + aSecondLen;
  // Derive takes a 32-bit length, so a longer total has to be refused before the cast below could
  // cut it short.
  if (total > UINT32_MAX - 64) throw eRandom("Seed material too long");
  TBytes material(total);
  if (aFirstLen) std::memcpy(material.data(), aFirst, aFirstLen);
  if (aSecondLen) std::memcpy(material.data() + aFirstLen, aSecond, aSecondLen);
  uint8_t seed[cSeedLen];
  tWipeGuard g(seed, sizeof seed);
  tAesPrf::Derive(material.data(), static_cast<uint32_t>(total), seed, cSeedLen);
  ProtectClear(material);
  Update(seed, *fKey, fV);
  // Counting starts at 1 and not 0, and GenerateAlgorithm adds one for each request it serves.
  fReseedCounter = 1;
}

void tDrbgAesCtr::InstantiateAlgorithm(const IPtr<iSecretKey>& aEntropyInput, const TBytes& aPersonalizationString) {
  // The entropy input already holds the nonce (one request of 3/2 x strength bits).
  static const uint8_t kZeroKey[32] = {};
  // Update encrypts under the current key, so the object must be keyed and V reset before Reseed
  // runs. Otherwise the state of an earlier instantiation would flow into this one.
  fKey->SetUp(kZeroKey, 32);
  std::memset(fV, 0, sizeof fV);
  Reseed(KeyData(aEntropyInput), KeyLen(aEntropyInput), aPersonalizationString.data(), aPersonalizationString.size());
}

void tDrbgAesCtr::ReseedAlgorithm(const IPtr<iSecretKey>& aEntropyInput, const IPtr<iSecretKey>& aAdditionalInput) {
  Reseed(KeyData(aEntropyInput), KeyLen(aEntropyInput), KeyData(aAdditionalInput), KeyLen(aAdditionalInput));
}

tDrbgStatus tDrbgAesCtr::GenerateAlgorithm(uint32_t aRequestedNumberOfOctets, const IPtr<iSecretKey>& aAdditionalInput,
                                           void* aPseudoRandomOctets) {
  // Checked before anything changes, so key, V and the output buffer are untouched when the caller
  // is told to reseed.
  if (fReseedCounter >= ClassType()->ReseedInterval) return drbgErrorReseedRequired;
  VQ_ASSERT(fKey && fKey->GetBlockSize() == 16, "vqDrbgAesCtr: no 16-octet key object");
  // Stays zero when there is no additional input. Otherwise it holds the derived value, which is
  // used twice: before the output and again in the closing Update.
  uint8_t a[cSeedLen] = {};
  alignas(16) uint8_t block[16];
  tWipeGuard g1(a, sizeof a), g2(block, sizeof block);
  if (KeyLen(aAdditionalInput)) {
    const size_t len = KeyLen(aAdditionalInput);
    if (len > UINT32_MAX - 64) throw eRandom("Additional input too long");
    tAesPrf::Derive(aAdditionalInput->GetKey(), static_cast<uint32_t>(len), a, cSeedLen);
    Update(a, *fKey, fV);
  }
  auto* out = static_cast<uint8_t*>(aPseudoRandomOctets);
  // A request of 40 octets gives whole = 32, two blocks encrypted in place, and rest = 8, taken
  // from a third block.
  const uint32_t whole = aRequestedNumberOfOctets / 16 * 16;
  if (whole) {
    // The counter blocks go straight into the caller's buffer and are encrypted there in
    // one run, which lets the cipher pipeline its blocks.
    // V as two 64-bit halves while the run is written; the carry is branch-free (V is secret).
    uint64_t hi = LoadBE64(fV), lo = LoadBE64(fV + 8);
    // V is incremented before each block is written, so the first block is V+1. If lo is all ones,
    // ++lo gives 0, the mask becomes all ones and hi grows by 1; for other values hi gains 0.
    for (uint32_t i = 0; i < whole; i += 16) {
      ++lo;
      hi += CTIsZeroMask64(lo) & 1;
      StoreBE64(out + i, hi);
      StoreBE64(out + i + 8, lo);
    }
    StoreBE64(fV, hi);
    StoreBE64(fV + 8, lo);
    int32_t n = static_cast<int32_t>(whole);
    const bool ok = fKeyCipher->Encrypt(out, n) && n == static_cast<int32_t>(whole);
    VQ_ASSERT(ok, "vqDrbgAesCtr: the key object refused a run of whole blocks");
  }
  if (const uint32_t rest = aRequestedNumberOfOctets - whole) {
    IncBlockByInt(fV, fV, 4, 1);
    // The cipher writes 16 octets, more than the caller's buffer has left, so the last block goes
    // through a local one and only rest octets are copied.
    fKey->EncryptBlockToDst(block, fV);
    std::memcpy(out + whole, block, rest);
  }
  // Runs even for a request of 0 octets, and must follow the output because it replaces the key
  // that the output was encrypted under.
  Update(a, *fKey, fV);
  ++fReseedCounter;
  return drbgSuccess;
}

IPtr<iRawRandom> NewDrbgAesCtr(bool aNew) {
  tBaseDrbg* d = nullptr;
  tDrbgClass c = aNew ? &tDrbgAesCtrSecondary::Class : &tDrbgAesCtr::Class;
  if (tBaseDrbg::InstantiateFunction(c, true, aNew ? 128 : 256, true, TBytes(), d) != drbgSuccess || !d) return nullptr;
  return IPtr<iRawRandom>(d);
}

void vqDrbgAesCtr_Initialize() {
  // Also with the provider resource: only algorithm classes are left to the provider.
  RegisterRandomGenerator(NewDrbgAesCtr);
}

void vqDrbgAesCtr_Finalize() { UnregisterRandomGenerator(NewDrbgAesCtr); }

}  // namespace vq
