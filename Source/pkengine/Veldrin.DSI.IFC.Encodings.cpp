// RSA message encodings: EME1 (OAEP), EME-PKCS1-v1_5, EMSA2, EMSA3, EMSA4 (PSS),
// the TLS block, EMSR3 (PSS with message recovery) and MGF1.
#include <algorithm>
#include <atomic>
#include <cstring>
#include <vector>

#include "Veldrin.DSI.Arith.h"
#include "Veldrin.DSI.IFC.Internal.h"
#include "bytes.h"
#include "ct.h"
#include "vqRandom.h"

namespace vq {

namespace {

// Builds and checks the padded blocks that RSA encrypts or signs, as integers on one side and
// octets on the other. Encoders fill a buffer of emLen octets and convert it with FromOctets;
// decoders convert back and work on the last emLen octets of a possibly longer buffer. The two
// decryption decoders gather all their findings in masks and branch once at the end, while the
// signature checks return at the first mismatch. EMSA4 is a thin layer over EMSR3. Shared state is
// the replaceable random source and the trailer sets, each read through an atomic.
std::atomic<tIFCRandomSource> gRandomSource{nullptr};

// A wiped scratch buffer.
struct tSecretBuf {
  std::vector<uint8_t, tWipingAllocator<uint8_t>> v;
  // The buffer starts as zeros. EME1Encoding and EMSR3 rely on this for zero padding that they
  // never write.
  explicit tSecretBuf(size_t n) : v(n) {}
  uint8_t* data() noexcept { return v.data(); }
  size_t size() const noexcept { return v.size(); }
  uint8_t& operator[](size_t i) noexcept { return v[i]; }
};

// Both signs are tested before the casts, so a negative value cannot pass as a large one. An empty
// window at the very end of the buffer is allowed.
void CheckWindow(const TBytes& aBuf, Integer aOffset, Integer aCount) {
  if (aOffset < 0 || aCount < 0 || static_cast<size_t>(aOffset) + static_cast<size_t>(aCount) > aBuf.size())
    throw ERangeError();
}
// Expects a window that has already been checked. An empty buffer gives null, so users of the
// pointer must also look at the count.
const uint8_t* At(const TBytes& aBuf, Integer aOffset) noexcept {
  return aBuf.empty() ? nullptr : aBuf.data() + aOffset;
}

// An unregistered algorithm gives 0, which the minimum-length tests in the OAEP methods then
// refuse as well.
int32_t DigestSizeOf(tHashAlgorithm aAlg) noexcept {
  tHashClass c = FindHashClass(aAlg);
  return c ? c->DigestSize : 0;
}

// Hash of the concatenated pieces into aOut (DigestSize octets).
struct tPiece {
  const uint8_t* p;
  size_t n;
};
void HashPieces(tHashClass aClass, std::initializer_list<tPiece> aPieces, uint8_t* aOut) {
  tOwned<tHash> h(CreateHash(aClass, false));
  // Empty pieces are skipped because their pointer may be null.
  for (const tPiece& x : aPieces)
    if (x.n) h->HashData(x.p, static_cast<int64_t>(x.n));
  h->Done(aOut);
}

// Hashes the seed with a rising big-endian counter and cuts the last block to fit. With a 20-octet
// hash and a 50-octet mask, counters 0, 1 and 2 supply 20, 20 and 10 octets.
void MGF1Raw(tHashClass aClass, const uint8_t* aSeed, size_t aSeedLen, uint8_t* aMask, size_t aMaskLen) {
  const size_t hLen = static_cast<size_t>(aClass->DigestSize);
  tSecretBuf t(hLen);
  uint8_t counter[4];
  for (uint32_t i = 0; size_t{i} * hLen < aMaskLen; ++i) {
    StoreBE32(counter, i);
    HashPieces(aClass, {{aSeed, aSeedLen}, {counter, 4}}, t.data());
    std::memcpy(aMask + size_t{i} * hLen, t.data(), std::min(hLen, aMaskLen - size_t{i} * hLen));
  }
}

// aMask ^= MGF1(aSeed) over aLen octets.
void XorMask(tHashClass aClass, const uint8_t* aSeed, size_t aSeedLen, uint8_t* aData, size_t aLen) {
  // XOR undoes itself, so encoders and decoders share this helper. The mask is complete before any
  // octet of aData changes.
  tSecretBuf m(aLen);
  MGF1Raw(aClass, aSeed, aSeedLen, m.data(), aLen);
  for (size_t i = 0; i < aLen; ++i) aData[i] ^= m[i];
}

DSI FromOctets(const uint8_t* aData, size_t aLen, Cardinal aBitLimit, bool aLocal) {
  DSI r;
  GetDSIPool()->UFromBase256(aData, static_cast<Integer>(aLen), aBitLimit, r, aLocal);
  return r;
}

// The integer as L octets, L at least aLen and enough for every limb the integer holds,
// so that the conversion never refuses a value. Answers the all-ones mask when the
// octets above the last aLen are zero, i.e. aX < 2^(8 aLen), without a branch on aX.
uint32_t ToOctetsCT(const DSI& aX, size_t aLen, tSecretBuf& aOut) {
  // Four octets per limb and eight spare ones. A 256-octet block held in 64 limbs gives max(256,
  // 264) = 264, so callers must find their block at the end of the buffer, not at its start.
  const size_t total = std::max(aLen, size_t{4} * aX->GetSize() + 8);
  aOut.v.assign(total, 0);
  IPtr<iDSIntegerConv> conv;
  aX->AsIntegerConv(conv);
  conv->UToBase256(aOut.data(), static_cast<Integer>(total));
  uint32_t high = 0;
  // Collects all octets above the block with OR and no early exit, so the time does not tell where
  // a non-zero one stands.
  for (size_t i = 0; i < total - aLen; ++i) high |= aOut[i];
  return CTIsZeroMask(high);
}

// Public values: the same conversion with a plain answer.
bool ToOctets(const DSI& aX, size_t aLen, tSecretBuf& aOut) { return CTDeclassify(ToOctetsCT(aX, aLen, aOut)) != 0; }

// The old contents are cleared before the copy, so aData must not point into aOut.
void ReplaceOutput(TBytes& aOut, const uint8_t* aData, size_t aLen) {
  if (!aOut.empty()) ProtectClear(aOut);
  aOut = TBytes(aLen);
  if (aLen) std::memcpy(aOut.data(), aData, aLen);
}

// Callers take one snapshot per call, so their assertions and their later choices see the same set
// even if it is changed meanwhile.
tTrailerFields StoredSet(const std::atomic<tTrailerFields>& a) noexcept { return a.load(); }

}  // namespace

// These two hashes have an identifier octet in this code: 0x33 for SHA-1 and 0x31 for RIPEMD-160.
bool HashHasTrailerID(tHashAlgorithm aHashAlgorithm) noexcept {
  return aHashAlgorithm == haSHA1 || aHashAlgorithm == haRipeMD160;
}

// Passing null brings back the default generator.
void SetIFCRandomSource(tIFCRandomSource aSource) noexcept { gRandomSource.store(aSource); }

void IFCRandomBytes(uint8_t* aBuf, size_t aCount) {
  if (!aCount) return;
  // Loaded once into a local, so a concurrent change cannot make the pointer null between the test
  // and the call.
  if (tIFCRandomSource s = gRandomSource.load()) {
    s(aBuf, aCount);
    return;
  }
  // RawRandom is given a number of bits, 160 for 20 octets. The product must fit 32 bits, which
  // keeps aCount below 2^29.
  GetRawRandom(false)->RawRandom(aBuf, static_cast<uint32_t>(8 * aCount));
}

// aMask must already hold at least aMaskLen octets: it is neither allocated nor resized, and
// octets beyond aMaskLen stay as they are.
void MGF1(const TBytes& aSeed, Integer aSeedOffset, Integer aSeedCount, Integer aMaskLen, TBytes& aMask,
          tHashAlgorithm aHashAlgorithm) {
  VQ_ASSERT(aSeedOffset >= 0 && aSeedCount >= 0 && size_t(aSeedOffset) + size_t(aSeedCount) <= aSeed.size(),
            "Assertion failure");
  VQ_ASSERT(aMaskLen >= 0 && aMask.size() >= size_t(aMaskLen), "Assertion failure");
  tHashClass c = FindHashClass(aHashAlgorithm);
  if (!c) throw Exception("MGF1: Unsupported hash algorithm");
  if (aMaskLen == 0) return;
  MGF1Raw(c, At(aSeed, aSeedOffset), size_t(aSeedCount), aMask.data(), size_t(aMaskLen));
}

// ---------------------------------------------------------------------------------------
// EME1 (OAEP): EM = maskedSeed || maskedDB, DB = Hash(P) || 0..0 || 0x01 || M.

DSI tDSIIF::EME1Encoding(const TBytes& aMsg, Integer aMOffset, Integer aMCount, const TBytes& aP, Integer aPOffset,
                         Integer aPCount, tHashAlgorithm aHashAlgorithm, tHashAlgorithm aMGFHashAlgorithm,
                         Cardinal aBits, bool aLocal) {
  CheckWindow(aMsg, aMOffset, aMCount);
  CheckWindow(aP, aPOffset, aPCount);
  const size_t hLen = static_cast<size_t>(DigestSizeOf(aHashAlgorithm));
  if (hLen < 20) throw Exception("EME1Encoding: Unsupported hash algorithm");
  tHashClass mgf = FindHashClass(aMGFHashAlgorithm);
  if (!mgf) throw Exception("MGF1: Unsupported hash algorithm");
  // Rounds down: 2047 bits give 255 octets, so the encoded value has fewer than aBits bits
  // whatever its first octet is.
  const size_t emLen = aBits / 8, mLen = size_t(aMCount);
  // Two digests and the 0x01 separator are the overhead. With 255 octets and a 20-octet hash, at
  // most 255 - 41 = 214 message octets fit.
  VQ_ASSERT(2 * hLen < emLen && mLen + 2 * hLen + 1 <= emLen, "Assertion failure");
  tSecretBuf em(emLen);
  HashPieces(FindHashClass(aHashAlgorithm), {{At(aP, aPOffset), size_t(aPCount)}}, em.data() + hLen);
  // The zero run fills what is left: 255 octets, a 100-octet message and a 20-octet hash leave
  // 114. Only the separator after it is written, since the buffer is already zero.
  const size_t psLen = emLen - mLen - 2 * hLen - 1;
  em[2 * hLen + psLen] = 0x01;
  if (mLen) std::memcpy(em.data() + 2 * hLen + psLen + 1, At(aMsg, aMOffset), mLen);
  tSecretBuf seed(hLen);
  IFCRandomBytes(seed.data(), hLen);
  // The order matters. DB is masked with the plain seed, and the seed is then masked with the
  // masked DB, so a decoder can recover the seed first and DB second.
  XorMask(mgf, seed.data(), hLen, em.data() + hLen, emLen - hLen);
  std::memcpy(em.data(), seed.data(), hLen);
  XorMask(mgf, em.data() + hLen, emLen - hLen, em.data(), hLen);
  return FromOctets(em.data(), emLen, aBits, aLocal);
}

bool tDSIIF::EME1Decoding(const DSI& aEM, TBytes& aMsg, const TBytes& aP, Integer aPOffset, Integer aPCount,
                          tHashAlgorithm aHashAlgorithm, tHashAlgorithm aMGFHashAlgorithm, Cardinal aBits) {
  CheckWindow(aP, aPOffset, aPCount);
  const size_t hLen = static_cast<size_t>(DigestSizeOf(aHashAlgorithm));
  if (hLen < 20) throw Exception("EME1Decoding: Unsupported hash algorithm");
  tHashClass mgf = FindHashClass(aMGFHashAlgorithm);
  if (!mgf) throw Exception("MGF1: Unsupported hash algorithm");
  const size_t emLen = aBits / 8;
  if (2 * hLen >= emLen || !aEM) return false;  // lengths only
  // Every check below folds into one mask; nothing branches on the octets before it.
  tSecretBuf all(0);
  uint32_t good = ToOctetsCT(aEM, emLen, all);  // the top octet must be zero as well
  uint8_t* em = all.data() + all.size() - emLen;
  // Undoes the encoder's steps in reverse: the DB mask depends on the plain seed, so the seed must
  // be restored first.
  XorMask(mgf, em + hLen, emLen - hLen, em, hLen);  // seed
  XorMask(mgf, em, hLen, em + hLen, emLen - hLen);  // DB
  const uint8_t* db = em + hLen;
  const size_t dbLen = emLen - hLen;
  tSecretBuf lHash(hLen);
  HashPieces(FindHashClass(aHashAlgorithm), {{At(aP, aPOffset), size_t(aPCount)}}, lHash.data());
  uint32_t diff = 0;
  // Every octet is compared, so the time does not depend on where the hashes differ.
  for (size_t i = 0; i < hLen; ++i) diff |= uint32_t(db[i] ^ lHash[i]);
  good &= CTIsZeroMask(diff);
  uint32_t found = 0, index = 0;
  // Finds the separator without stopping. For 00 00 01 41 after the hash, the index settles on the
  // third octet and found turns to all ones, after which later octets change nothing. A 02 in that
  // place would clear good.
  for (size_t i = hLen; i < dbLen; ++i) {
    const uint32_t isZero = CTIsZeroMask(db[i]);
    const uint32_t isOne = CTEqualMask(db[i], 1);
    good &= ~(~found & ~isZero & ~isOne);  // the first non-zero octet is 0x01
    index = CTSelect(~found & isOne, static_cast<uint32_t>(i), index);
    found |= ~isZero;
  }
  // A DB with nothing but zeros after the hash has no separator and is refused.
  good &= found;
  // The only branch on the decoded octets. Every kind of failure ends here with the same answer,
  // and aMsg is not touched.
  if (!CTDeclassify(good & 1u)) return false;
  // The index becomes public only after the block has been accepted. A separator in the last octet
  // gives an empty message.
  const size_t start = CTDeclassify(index) + 1;
  ReplaceOutput(aMsg, db + start, dbLen - start);
  return true;
}

// ---------------------------------------------------------------------------------------
// EME-PKCS1-v1_5: EM = 0x02 || PS (non-zero) || 0x00 || M.

DSI tDSIIF::EME_PKCS1_v1_5_Encoding(const TBytes& aMsg, Integer aOffset, Integer aCount, Cardinal aBits,
                                    bool aLocal) {
  CheckWindow(aMsg, aOffset, aCount);
  const size_t emLen = aBits / 8, mLen = size_t(aCount);
  // Ten octets are the type octet, at least eight padding octets and the zero separator.
  VQ_ASSERT(emLen >= mLen + 10, "Message too large");
  const size_t psLen = emLen - mLen - 2;
  tSecretBuf em(emLen);
  em[0] = 0x02;
  // Draws a few octets more than needed, since zeros are thrown away: emLen 255 gives 255 + 510 /
  // 128 = 258. If still too few remain, the loop draws again.
  const size_t batch = emLen + (emLen + 255) / 128;
  tSecretBuf r(batch);
  // Padding must contain no zero, because the decoder takes the first zero as its end.
  for (size_t have = 0; have < psLen;) {
    IFCRandomBytes(r.data(), batch);
    for (size_t i = 0; i < batch && have < psLen; ++i)
      if (r[i]) em[1 + have++] = r[i];
  }
  em[1 + psLen] = 0x00;
  if (mLen) std::memcpy(em.data() + 2 + psLen, At(aMsg, aOffset), mLen);
  return FromOctets(em.data(), emLen, aBits, aLocal);
}

bool tDSIIF::EME_PKCS1_v1_5_Decoding(const DSI& aEM, TBytes& aMsg, Cardinal aBits) {
  // Below 80 bits there is no room for the ten octets of an empty message's block.
  if (aBits < 80 || !aEM) return false;
  const size_t emLen = aBits / 8;
  tSecretBuf all(0);
  uint32_t good = ToOctetsCT(aEM, emLen, all);
  const uint8_t* em = all.data() + all.size() - emLen;
  // A wrong type octet only clears the mask; the scan below runs all the same.
  good &= CTEqualMask(em[0], 0x02);
  uint32_t found = 0, index = 0;
  // Walks the whole block and keeps the position of the first zero only, so zeros inside the
  // message have no effect.
  for (size_t i = 1; i < emLen; ++i) {
    const uint32_t isZero = CTIsZeroMask(em[i]);
    index = CTSelect(~found & isZero, static_cast<uint32_t>(i), index);
    found |= isZero;
  }
  // Position 0 is the type octet, so a first zero at 9 leaves exactly positions 1 to 8 as padding.
  // Without any zero, found stays 0 and refuses the block.
  good &= found & ~CTLessMask(index, 9);  // at least eight padding octets
  // One branch for all causes, so the answer does not tell which test failed.
  if (!CTDeclassify(good & 1u)) return false;
  const size_t start = CTDeclassify(index) + 1;
  ReplaceOutput(aMsg, em + start, emLen - start);
  return true;
}

// ---------------------------------------------------------------------------------------
// EMSA2 (IEEE 1363, as ANSI X9.31): 0x6B (0x4B: empty message) || 0xBB.. || 0xBA ||
// H || id || 0xCC.

namespace {
void CheckEMSA2(tHashAlgorithm aHashAlgorithm, Integer aCount, Cardinal aBits) {
  VQ_ASSERT(HashHasTrailerID(aHashAlgorithm) && aCount == 20, "Assertion failure");
  // A remainder of 7 makes aBits + 1 a whole number of octets, and both header octets have a clear
  // top bit, so the value fits aBits. The minimum of 191 gives 24 octets: the fixed parts and no
  // 0xBB.
  VQ_ASSERT(aBits >= 191 && aBits % 8 == 7, "Assertion failure");
}
}  // namespace

DSI tDSIIF::EMSA2(const TBytes& aDigest, Integer aOffset, Integer aCount, tHashAlgorithm aHashAlgorithm,
                  bool aNullMsg, Cardinal aBits, bool aLocal) {
  CheckWindow(aDigest, aOffset, aCount);
  CheckEMSA2(aHashAlgorithm, aCount, aBits);
  const size_t emLen = (aBits + 1) / 8;
  tSecretBuf em(emLen);
  em[0] = aNullMsg ? 0x4B : 0x6B;
  // The other parts take 24 octets: header, 0xBA, a 20-octet digest and two trailer octets. For
  // 1023 bits the block has 128 octets, 104 of them 0xBB.
  std::memset(em.data() + 1, 0xBB, emLen - 24);
  em[emLen - 23] = 0xBA;
  std::memcpy(em.data() + emLen - 22, At(aDigest, aOffset), 20);
  // CheckEMSA2 has let only two algorithms through, so the second value means RIPEMD-160.
  em[emLen - 2] = aHashAlgorithm == haSHA1 ? 0x33 : 0x31;
  em[emLen - 1] = 0xCC;
  return FromOctets(em.data(), emLen, 8 * Cardinal(emLen), aLocal);
}

// Unsuitable arguments raise an error, as in EMSA2, while a block that does not match answers
// false.
bool tDSIIF::EMSA2Verification(const DSI& aEM, const TBytes& aDigest, Integer aOffset, Integer aCount,
                               tHashAlgorithm aHashAlgorithm, bool aNullMsg, Cardinal aBits) {
  CheckWindow(aDigest, aOffset, aCount);
  CheckEMSA2(aHashAlgorithm, aCount, aBits);
  const size_t emLen = (aBits + 1) / 8;
  tSecretBuf all(0);
  if (!aEM || !ToOctets(aEM, emLen, all)) return false;
  const uint8_t* em = all.data() + all.size() - emLen;
  if (em[0] != (aNullMsg ? 0x4B : 0x6B)) return false;
  // Covers the same emLen - 24 octets that EMSA2 fills, and makes no pass for the shortest block.
  for (size_t i = 1; i <= emLen - 24; ++i)
    if (em[i] != 0xBB) return false;
  return em[emLen - 23] == 0xBA && em[emLen - 2] == (aHashAlgorithm == haSHA1 ? 0x33 : 0x31) &&
         em[emLen - 1] == 0xCC && std::memcmp(em + emLen - 22, At(aDigest, aOffset), 20) == 0;
}

// ---------------------------------------------------------------------------------------
// EMSA3 (PKCS #1 v1.5) and the TLS block: 0x01 || 0xFF.. || 0x00 || T.

namespace {

// T = DigestInfo prefix || digest (the bare digest when no class is registered).
std::vector<uint8_t> EMSA3T(const TBytes& aDigest, Integer aOffset, Integer aCount, tHashAlgorithm aHashAlgorithm) {
  std::vector<uint8_t> t;
  if (tHashClass c = FindHashClass(aHashAlgorithm)) {
    // A registered hash fixes the digest length. Without a class the octets are taken at whatever
    // length the caller gives.
    VQ_ASSERT(aCount == c->DigestSize, "Assertion failure");
    t.assign(c->DERPrefix.begin(), c->DERPrefix.end());
  }
  const uint8_t* d = At(aDigest, aOffset);
  t.insert(t.end(), d, d + aCount);
  return t;
}

// Needs emLen >= aTLen + 2, or the unsigned fill length would wrap; the callers ensure at least
// 10. With 128 octets and a T of 35, the fill is 91.
DSI Type1Block(const uint8_t* aT, size_t aTLen, size_t emLen, bool aLocal) {
  tSecretBuf em(emLen);
  em[0] = 0x01;
  std::memset(em.data() + 1, 0xFF, emLen - aTLen - 2);
  em[emLen - aTLen - 1] = 0x00;
  std::memcpy(em.data() + emLen - aTLen, aT, aTLen);
  return FromOctets(em.data(), emLen, 8 * Cardinal(emLen), aLocal);
}

// The encoded value must fit emLen octets and hold exactly the type-1 block around aT.
bool IsType1Block(const DSI& aEM, const uint8_t* aT, size_t aTLen, size_t emLen) {
  // The block is compared with its one expected form instead of being parsed, so no octet goes
  // unchecked and no length is taken from the input.
  tSecretBuf all(0);
  if (!aEM || !ToOctets(aEM, emLen, all)) return false;
  const uint8_t* em = all.data() + all.size() - emLen;
  if (em[0] != 0x01) return false;
  for (size_t i = 1; i < emLen - aTLen - 1; ++i)
    if (em[i] != 0xFF) return false;
  return em[emLen - aTLen - 1] == 0x00 && std::memcmp(em + emLen - aTLen, aT, aTLen) == 0;
}

}  // namespace

DSI tDSIIF::EMSA3(const TBytes& aDigest, Integer aOffset, Integer aCount, tHashAlgorithm aHashAlgorithm, bool,
                  Cardinal aBits, bool aLocal) {
  CheckWindow(aDigest, aOffset, aCount);
  const auto t = EMSA3T(aDigest, aOffset, aCount, aHashAlgorithm);
  // The 80 bits are ten octets: 0x01, 0x00 and at least eight of 0xFF.
  VQ_ASSERT(aBits >= 8 * t.size() + 80, "Assertion failure");
  return Type1Block(t.data(), t.size(), aBits / 8, aLocal);
}

bool tDSIIF::EMSA3Verification(const DSI& aEM, const TBytes& aDigest, Integer aOffset, Integer aCount,
                               tHashAlgorithm aHashAlgorithm, bool, Cardinal aBits) {
  CheckWindow(aDigest, aOffset, aCount);
  const auto t = EMSA3T(aDigest, aOffset, aCount, aHashAlgorithm);
  // Too few bits for the digest answer false here, whereas EMSA3 treats them as an assertion
  // failure.
  if (aBits < 8 * t.size() + 80) return false;
  return IsType1Block(aEM, t.data(), t.size(), aBits / 8);
}

DSI tDSIIF::EMSA_TLS(const TBytes& aDigest, Integer aOffset, Integer aCount, Cardinal aBits, bool aLocal) {
  CheckWindow(aDigest, aOffset, aCount);
  // The value is used bare, with no DigestInfo prefix. 368 is 8 * 36 + 80, the same minimum of
  // eight fill octets as in EMSA3.
  VQ_ASSERT(aCount == 36 && aBits >= 368, "Assertion failure");
  return Type1Block(At(aDigest, aOffset), 36, aBits / 8, aLocal);
}

bool tDSIIF::EMSA_TLSVerification(const DSI& aEM, const TBytes& aDigest, Integer aOffset, Integer aCount,
                                  Cardinal aBits) {
  CheckWindow(aDigest, aOffset, aCount);
  VQ_ASSERT(aCount == 36, "Assertion failure");
  // A key too short for the block is a failed verification, not an error.
  if (aBits < 368) return false;
  return IsType1Block(aEM, At(aDigest, aOffset), 36, aBits / 8);
}

// ---------------------------------------------------------------------------------------
// EMSA4 (PSS) over EMSR3 with an empty M1.

DSI tDSIIF::EMSA4(const TBytes& aDigest, Integer aOffset, Integer aCount, tHashAlgorithm aHashAlgorithm,
                  tHashAlgorithm aMGFHashAlgorithm, Cardinal aSaltLen, bool, Cardinal aBits, bool aLocal) {
  Cardinal sLen = aSaltLen;
  // Zero stands for a salt as long as the digest, not for an empty salt; EMSR3 itself takes zero
  // literally. EMSA4Verification must apply the same rule, or the two would disagree on the
  // layout.
  if (sLen == 0) {
    tHashClass c = FindHashClass(aHashAlgorithm);
    if (!c) throw Exception("EMSA4: Unsupported hash algorithm");
    sLen = Cardinal(c->DigestSize);
  }
  return EMSR3(TBytes(), 0, 0, aDigest, aOffset, aCount, aHashAlgorithm, aMGFHashAlgorithm,
               HashHasTrailerID(aHashAlgorithm), sLen, aBits, aLocal);
}

bool tDSIIF::EMSA4Verification(const DSI& aEM, const TBytes& aDigest, Integer aOffset, Integer aCount,
                               tHashAlgorithm aHashAlgorithm, tHashAlgorithm aMGFHashAlgorithm, Cardinal aSaltLen,
                               bool, Cardinal aBits) {
  Cardinal sLen = aSaltLen;
  if (sLen == 0) {
    tHashClass c = FindHashClass(aHashAlgorithm);
    if (!c) throw Exception("EMSA4Verification: Unsupported hash algorithm");
    sLen = Cardinal(c->DigestSize);
  }
  // Receives whatever message part the block carries. A valid block with a non-empty part is
  // refused, because this form leaves no room for recovered data.
  TBytes m1;
  return EMSR3Verification(aEM, m1, aDigest, aOffset, aCount, aHashAlgorithm, aMGFHashAlgorithm,
                           HashHasTrailerID(aHashAlgorithm), sLen, aBits) &&
         m1.empty();
}

// ---------------------------------------------------------------------------------------
// EMSR3: EM = maskedDB || H || trailer, DB = 0..0 || 0x01 || M1 || salt,
// H = Hash(bitlen(M1) as 8 octets || M1 || Hash(M2) || salt).

DSI tDSIIF::EMSR3(const TBytes& aM1, Integer aM1Offset, Integer aM1Count, const TBytes& aHashM2, Integer aHOffset,
                  Integer aHCount, tHashAlgorithm aHashAlgorithm, tHashAlgorithm aMGFHashAlgorithm,
                  bool aTrailerID, Cardinal aSaltLen, Cardinal aBits, bool aLocal) {
  CheckWindow(aM1, aM1Offset, aM1Count);
  CheckWindow(aHashM2, aHOffset, aHCount);
  const tTrailerFields use = StoredSet(fUseTrailerFields);
  VQ_ASSERT(!aTrailerID || HashHasTrailerID(aHashAlgorithm), "Assertion failure");
  // The two-octet trailer needs both the caller's request and tfCC in the set. Otherwise the
  // one-octet form is used, and tfBC must then be present.
  const bool two = aTrailerID && use.Contains(tfCC);
  VQ_ASSERT(two || use.Contains(tfBC), "Assertion failure");
  tHashClass hc = FindHashClass(aHashAlgorithm);
  if (!hc) throw Exception("EMSR3: Unsupported hash algorithm");
  tHashClass mgf = FindHashClass(aMGFHashAlgorithm);
  if (!mgf) throw Exception("MGF1: Unsupported hash algorithm");
  const uint64_t m1Len = uint64_t(aM1Count), sLen = aSaltLen, hLen = uint64_t(hc->DigestSize);
  VQ_ASSERT(m1Len < (uint64_t{1} << 29), "Assertion failure");
  // Beyond M1, salt and hash, the trailer takes 8 or 16 bits and the separator at least one.
  // SHA-256 with a 32-octet salt and no M1 needs 8 * 64 + 9 = 521 bits.
  VQ_ASSERT(uint64_t{aBits} >= 8 * (m1Len + sLen + hLen) + (two ? 17 : 9), "Assertion failure");
  // Rounds up here, so the first octet may be only partly usable; excess counts its unusable top
  // bits. 2047 bits give 256 octets and an excess of 1.
  const size_t emLen = (aBits + 7) / 8, t = two ? 2 : 1, excess = 8 * emLen - aBits;
  tSecretBuf salt(sLen);
  IFCRandomBytes(salt.data(), sLen);
  uint8_t c[8];
  // The length of M1 is hashed in bits, which fixes where M1 ends within the hashed data.
  StoreBE64(c, 8 * m1Len);
  tSecretBuf h(hLen);
  HashPieces(hc, {{c, 8}, {At(aM1, aM1Offset), m1Len}, {At(aHashM2, aHOffset), size_t(aHCount)}, {salt.data(), sLen}},
             h.data());
  // First octet after the separator. In the 521-bit case it is 66 - 32 - 32 - 1 = 1, so the
  // separator is octet 0 and there is no zero padding.
  const size_t psEnd = emLen - m1Len - sLen - hLen - t;
  tSecretBuf em(emLen);
  em[psEnd - 1] = 0x01;
  if (m1Len) std::memcpy(em.data() + psEnd, At(aM1, aM1Offset), m1Len);
  if (sLen) std::memcpy(em.data() + psEnd + m1Len, salt.data(), sLen);
  // Only DB is masked. The hash stays readable, since the verifier needs it to rebuild the mask.
  XorMask(mgf, h.data(), hLen, em.data(), psEnd + m1Len + sLen);
  // Has to follow the masking, which can set these bits. An excess of 1 keeps 0x7F of the first
  // octet, so the value stays below 2^aBits.
  if (excess) em[0] &= uint8_t((1u << (8 - excess)) - 1);
  std::memcpy(em.data() + emLen - t - hLen, h.data(), hLen);
  if (two) {
    em[emLen - 2] = aHashAlgorithm == haSHA1 ? 0x33 : 0x31;
    em[emLen - 1] = 0xCC;
  } else {
    em[emLen - 1] = 0xBC;
  }
  return FromOctets(em.data(), emLen, aBits, aLocal);
}

bool tDSIIF::EMSR3Verification(const DSI& aEM, TBytes& aM1, const TBytes& aHashM2, Integer aHOffset,
                               Integer aHCount, tHashAlgorithm aHashAlgorithm, tHashAlgorithm aMGFHashAlgorithm,
                               bool aTrailerID, Cardinal aSaltLen, Cardinal aBits) {
  CheckWindow(aHashM2, aHOffset, aHCount);
  const tTrailerFields allow = StoredSet(fAllowTrailerFields);
  VQ_ASSERT(!aTrailerID || HashHasTrailerID(aHashAlgorithm), "Assertion failure");
  const bool twoAllowed = aTrailerID && allow.Contains(tfCC);
  VQ_ASSERT(twoAllowed || allow.Contains(tfBC), "Assertion failure");
  tHashClass hc = FindHashClass(aHashAlgorithm);
  if (!hc) throw Exception("EMSR3Verification: Unsupported hash algorithm");
  tHashClass mgf = FindHashClass(aMGFHashAlgorithm);
  if (!mgf) throw Exception("MGF1: Unsupported hash algorithm");
  const uint64_t sLen = aSaltLen, hLen = uint64_t(hc->DigestSize);
  // The length of M1 is not known yet, so this is the bound for an empty one.
  if (uint64_t{aBits} < 8 * (sLen + hLen) + (twoAllowed ? 17 : 9)) return false;
  // Bits above aBits must be refused now: the later clearing of the first octet would hide them
  // and let different integers pass as the same block.
  if (!aEM || aEM->MSB() > aBits) return false;
  const size_t emLen = (aBits + 7) / 8, excess = 8 * emLen - aBits;
  tSecretBuf all(0);
  if (!ToOctets(aEM, emLen, all)) return false;
  uint8_t* em = all.data() + all.size() - emLen;
  size_t t;
  // The last octet tells which trailer the block has, but it is accepted only if the allowed set
  // contains that form.
  if (em[emLen - 1] == 0xBC && allow.Contains(tfBC)) {
    t = 1;
  } else if (em[emLen - 1] == 0xCC && twoAllowed &&
             em[emLen - 2] == (aHashAlgorithm == haSHA1 ? 0x33 : 0x31)) {
    t = 2;
  } else {
    return false;
  }
  // Leaves DB at least one octet longer than the salt, so the subtraction for u cannot wrap.
  if (emLen < hLen + t + sLen + 1) return false;
  const uint8_t* h = em + emLen - hLen - t;
  const size_t dbLen = emLen - hLen - t;
  XorMask(mgf, h, hLen, em, dbLen);
  // The encoder cleared these bits after masking, so unmasking fills them with mask bits that must
  // go before the zero run is read.
  if (excess) em[0] &= uint8_t((1u << (8 - excess)) - 1);
  // The salt takes the last sLen octets of DB, so the separator has to come before u.
  const size_t u = dbLen - sLen;
  size_t i = 0;
  while (i < u && em[i] == 0) ++i;
  // Reaching u means the part before the salt is all zeros and has no separator.
  if (i == u || em[i] != 0x01) return false;
  const uint8_t* m1 = em + i + 1;
  // The length of M1 follows from the separator's place; a separator right before the salt gives
  // 0.
  const size_t m1Len = u - i - 1;
  uint8_t c[8];
  StoreBE64(c, 8 * uint64_t(m1Len));
  tSecretBuf h2(hLen);
  // Uses the same pieces in the same order as EMSR3, with M1 and the salt taken from the recovered
  // DB.
  HashPieces(hc, {{c, 8}, {m1, m1Len}, {At(aHashM2, aHOffset), size_t(aHCount)}, {em + u, sLen}}, h2.data());
  if (std::memcmp(h2.data(), h, hLen) != 0) return false;
  // aM1 is replaced only after the hash has matched, so a failed check leaves it as it was.
  ReplaceOutput(aM1, m1, m1Len);
  return true;
}

}  // namespace vq
