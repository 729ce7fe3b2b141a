// The authenticated modes CCM, EAX and GCM: the engine's data paths and the compound-mode
// paddings that hold their parameters, build their first blocks and compute their tags.
#include <algorithm>

#include "ct.h"
#include "vqBlockCipher.Internal.h"
#include "vqGHash.h"

namespace vq {

using namespace blockcipher;

namespace {

// These three fill the SupportsCipherMode slot of the class records below; each answers true for
// one mode alone, so no two of these paddings claim the same cipher mode.
bool SupportsCCM(tCipherMode m) { return m == cmCCM; }
bool SupportsEAX(tCipherMode m) { return m == cmEAX; }
bool SupportsGCM(tCipherMode m) { return m == cmGCM; }

// Adds one to the big-endian number in aCount bytes at p (carry out dropped). No early
// exit: EAX's counter starts at N', a value made under the key.
void IncrementBE(uint8_t* p, int32_t aCount) noexcept {
  // The carry starts at 1, which is the increment itself, and runs through every byte whatever its
  // value. Example with two bytes: 00 FF gives v = 0x100 at the low end, stores 00 and carries 1,
  // which makes the high byte 01.
  uint32_t carry = 1;
  for (int32_t i = aCount - 1; i >= 0; --i) {
    const uint32_t v = p[i] + carry;
    p[i] = static_cast<uint8_t>(v);
    carry = v >> 8;
  }
}


}  // namespace

// The three records describe the paddings to the engine: the mode number, its display name, the
// predicate above and a factory. None has a parent class record.
const tBlockPaddingClassRec tBlockPaddingCCM::Class{.ClassName = "tBlockPaddingCCM", .Parent = nullptr, .Mode = bpmCCM,
                                                    .ModeName = u"CCM", .SupportsCipherMode = SupportsCCM,
                                                    .Create = Make<tBlockPaddingCCM>};
const tBlockPaddingClassRec tBlockPaddingEAX::Class{.ClassName = "tBlockPaddingEAX", .Parent = nullptr, .Mode = bpmEAX,
                                                    .ModeName = u"EAX", .SupportsCipherMode = SupportsEAX,
                                                    .Create = Make<tBlockPaddingEAX>};
const tBlockPaddingClassRec tBlockPaddingGCM::Class{.ClassName = "tBlockPaddingGCM", .Parent = nullptr, .Mode = bpmGCM,
                                                    .ModeName = u"GCM", .SupportsCipherMode = SupportsGCM,
                                                    .Create = Make<tBlockPaddingGCM>};

// ---------------------------------------------------------------------------------------
// Engine: parameters and data paths

tBlockPaddingCompoundMode& tBlockCipher::CompoundPadding() {
  GetPadding();  // binds the mode's padding when none is yet
  // A mode whose padding is not of the compound kind has none of these parameters, so asking for
  // them is an error rather than a null result.
  if (!fCompoundPadding) throw EInvalidCast("Invalid class typecast");
  return *fCompoundPadding;
}

// Of the modes here, GCM is the one whose padding holds a value derived from the key ahead of any
// message (the hash key), so the other modes leave at once.
void tBlockCipher::KeyChanged() {
  if (Mode() != cmGCM) return;
  // A padding made now takes its hash key from the new key as it binds: once per key.
  const bool made = !fPadding;
  GetPadding();
  if (!fGcmPadding) throw EInvalidCast("Invalid class typecast");
  // A padding that existed before this call still holds the old hash key, and so needs an explicit
  // re-key.
  if (!made) fGcmPadding->SetUpNewKey(*this);
}

// Plain counter mode over whole blocks. On return aCounter holds the next unused value, so a
// following call or a partial tail continues from it without a gap.
void tBlockCipher::CounterBlocks(uint8_t* aCounter, const uint8_t* aSrc, uint8_t* aDst, size_t aBlocks) {
  const int32_t bs = BlockSize();
  uint8_t ks[kMaxBlock];
  for (size_t b = 0; b < aBlocks; ++b) {
    EncryptBlockToDst(ks, aCounter);
    IncrementBE(aCounter, bs);
    XORBytes(aDst + b * bs, aSrc + b * bs, ks, bs);
  }
  // The last key stream block would reveal plaintext to whoever also holds the ciphertext, so it
  // does not stay on the stack.
  WipeMemory(ks, sizeof ks);
}

// Block 0 counter (its last 8 bytes count), block 1 CBC-MAC state, block 2 key stream.
// The data bytes go straight into the MAC state, which is encrypted once a block is full.
bool tBlockCipher::CryptCCM(const uint8_t* aSrc, int32_t aCount, uint8_t* aDst, bool aEncrypt) {
  // One index, fFBIndex, serves both as the position in the MAC block and as the position in the
  // key stream block. That works because the padding fills the additional data up to a block
  // boundary before the first message byte, so both start together at 0.
  const int32_t bs = BlockSize();
  uint8_t* ctr = fIV;
  uint8_t* mac = fIV + bs;
  uint8_t* ks = fIV + 2 * bs;
  int32_t i = 0;
  if (!aDst) {  // additional data: MAC only
    for (; i < aCount; ++i) {
      mac[fFBIndex] ^= aSrc[i];
      if (++fFBIndex == bs) {
        EncryptBlock(mac);
        fFBIndex = 0;
      }
    }
    return true;
  }
  auto step = [&]() {
    if (fFBIndex == 0) {
      // The increment comes before the encryption because the vector starts at counter 0, whose
      // key stream block is kept for masking the tag. The first data byte therefore uses counter
      // 1.
      IncrementBE(ctr + bs - 8, 8);
      EncryptBlockToDst(ks, ctr);
    }
    const uint8_t in = aSrc[i];
    const uint8_t k = ks[fFBIndex];
    // CBC-MAC runs over the plaintext in both directions: that is the input when encrypting, and
    // the input XOR key stream when decrypting. The input byte is read before aDst is written, so
    // both may be the same buffer.
    const uint8_t p = aEncrypt ? in : static_cast<uint8_t>(in ^ k);
    aDst[i] = static_cast<uint8_t>(in ^ k);
    mac[fFBIndex] ^= p;
    ++i;
    if (++fFBIndex == bs) {
      EncryptBlock(mac);
      fFBIndex = 0;
    }
  };
  while (fFBIndex > 0 && i < aCount) step();
  uint8_t p[kMaxBlock];
  // Either fFBIndex is 0 here or the input is used up. Example with 16-byte blocks, fFBIndex 5 and
  // 40 bytes: 11 bytes finish the open block, one whole block goes through this loop, and the last
  // 13 bytes leave fFBIndex at 13.
  for (; aCount - i >= bs; i += bs) {
    IncrementBE(ctr + bs - 8, 8);
    EncryptBlockToDst(ks, ctr);
    if (aEncrypt) std::memcpy(p, aSrc + i, static_cast<size_t>(bs));
    else XORBytes(p, aSrc + i, ks, bs);
    // p holds the plaintext in a separate buffer, so the MAC gets the right bytes even when the
    // write to aDst overwrites aSrc.
    XORBytes(mac, p, bs);
    EncryptBlock(mac);
    if (aEncrypt) XORBytes(aDst + i, p, ks, bs);
    else std::memcpy(aDst + i, p, static_cast<size_t>(bs));
  }
  WipeMemory(p, sizeof p);
  while (i < aCount) step();
  return true;
}

bool tBlockCipher::Encrypt_CCM(const uint8_t* aSrc, int32_t aSrcCount, uint8_t* aDst, int32_t) {
  return CryptCCM(aSrc, aSrcCount, aDst, true);
}
bool tBlockCipher::Decrypt_CCM(const uint8_t* aSrc, int32_t aSrcCount, uint8_t* aDst, int32_t) {
  return CryptCCM(aSrc, aSrcCount, aDst, false);
}

// Block 0 counter (encrypt, then increment the whole block), block 1 OMAC state, block 2
// key stream that turns into the pending ciphertext (or header) block. At fFBIndex 0 the
// pending block is full and is absorbed before the next byte.
bool tBlockCipher::CryptEAX(const uint8_t* aSrc, int32_t aCount, uint8_t* aDst, bool aEncrypt) {
  // The pending block is absorbed late on purpose: OMAC treats its last block differently (a
  // subkey is mixed in before the encryption), and whether a block is the last is known only when
  // more data arrives or FinishOMAC is called.
  const int32_t bs = BlockSize();
  uint8_t* ctr = fIV;
  uint8_t* mac = fIV + bs;
  uint8_t* pend = fIV + 2 * bs;
  int32_t i = 0;
  if (!aDst) {
    for (; i < aCount; ++i) {
      // For the first header byte the pending block is the tweak block that Initialize put there,
      // so the tweak enters the MAC before any header data.
      if (fFBIndex == 0) {
        XORBytes(mac, pend, bs);
        EncryptBlock(mac);
      }
      pend[fFBIndex] = aSrc[i];
      if (++fFBIndex == bs) fFBIndex = 0;
    }
    return true;
  }
  auto newBlock = [&]() {
    // The full pending block must go into the MAC before the next line but one reuses its space
    // for key stream.
    XORBytes(mac, pend, bs);
    EncryptBlock(mac);
    EncryptBlockToDst(pend, ctr);
    IncrementBE(ctr, bs);
  };
  auto step = [&]() {
    if (fFBIndex == 0) newBlock();
    const uint8_t in = aSrc[i];
    const uint8_t out = static_cast<uint8_t>(in ^ pend[fFBIndex]);
    // The key stream byte is used up, so its place takes the ciphertext byte: the output when
    // encrypting, the input when decrypting. The OMAC thus covers the ciphertext in both
    // directions.
    pend[fFBIndex] = aEncrypt ? out : in;
    aDst[i] = out;
    ++i;
    if (++fFBIndex == bs) fFBIndex = 0;
  };
  while (fFBIndex > 0 && i < aCount) step();
  uint8_t c[kMaxBlock];
  for (; aCount - i >= bs; i += bs) {
    newBlock();
    // The input is saved first because, with one buffer for source and destination, the XOR would
    // destroy the ciphertext that decryption still has to put into the pending block.
    std::memcpy(c, aSrc + i, static_cast<size_t>(bs));
    XORBytes(aDst + i, c, pend, bs);
    std::memcpy(pend, aEncrypt ? aDst + i : c, static_cast<size_t>(bs));
  }
  while (i < aCount) step();
  return true;
}

bool tBlockCipher::Encrypt_EAX(const uint8_t* aSrc, int32_t aSrcCount, uint8_t* aDst, int32_t) {
  return CryptEAX(aSrc, aSrcCount, aDst, true);
}
bool tBlockCipher::Decrypt_EAX(const uint8_t* aSrc, int32_t aSrcCount, uint8_t* aDst, int32_t) {
  return CryptEAX(aSrc, aSrcCount, aDst, false);
}

// Counter mode, encrypt then increment, segment = mode ratio or the block size; the
// key stream block is block 1.
void tBlockCipher::CryptGCM(const uint8_t* aSrc, int32_t aCount, uint8_t* aDst) {
  const int32_t bs = BlockSize();
  // With a segment shorter than the block, only the first s bytes of each key stream block are
  // used and the counter still moves on by one per segment.
  const int32_t s = std::min(Segment(), bs);
  uint8_t* ks = fIV + bs;
  int32_t i = 0;
  // Uses up the key stream that the previous call left over, so that splitting a message into
  // several calls gives the same output as one call.
  while (fFBIndex > 0 && i < aCount) {
    aDst[i] = aSrc[i] ^ ks[fFBIndex];
    ++i;
    if (++fFBIndex >= s) fFBIndex = 0;
  }
  if (s == bs) {
    // fFBIndex is 0 here unless the input has run out, in which case blocks is 0.
    const size_t blocks = static_cast<size_t>(aCount - i) / static_cast<size_t>(bs);
    if (blocks) {
      CounterBlocks(fIV, aSrc + i, aDst + i, blocks);
      i += static_cast<int32_t>(blocks) * bs;
    }
  }
  while (i < aCount) {
    EncryptBlockToDst(ks, fIV);
    IncrementBE(fIV, bs);
    const int32_t r = std::min(s, aCount - i);
    XORBytes(aDst + i, aSrc + i, ks, r);
    i += r;
    // A short segment leaves its key stream block in the vector for the next call. Example with s
    // = 16 and 20 bytes: one whole block, then 4 bytes, so fFBIndex becomes 4 and the next call
    // starts at ks[4].
    fFBIndex = r < s ? r : 0;
  }
}

// The whole blocks at the start in one pass where the class has a kernel for it (no
// key stream pending, whole-block segments); returns the bytes done.
int32_t tBlockCipher::HashedGCM(const uint8_t* aSrc, int32_t aCount, uint8_t* aDst, tGhash* aHash, bool aEncrypt) {
  // A result of 0 is no failure: the callers then take all the bytes through CryptGCM and hash
  // them separately.
  if (!aHash || fFBIndex != 0 || BlockSize() != 16 || Segment() != 16 || aCount < 16) return 0;
  return 16 * static_cast<int32_t>(CounterBlocksHashed(fIV, aSrc, aDst, static_cast<size_t>(aCount / 16), *aHash, aEncrypt));
}

bool tBlockCipher::Encrypt_GCM(const uint8_t* aSrc, int32_t aSrcCount, uint8_t* aDst, int32_t) {
  // GHASH runs over ciphertext, so here the hash of the remaining bytes follows their encryption.
  // Without a GCM padding bound, the data is encrypted and no hash is kept.
  tGhash* g = fGcmPadding ? fGcmPadding->GHash() : nullptr;
  const int32_t done = HashedGCM(aSrc, aSrcCount, aDst, g, true);
  CryptGCM(aSrc + done, aSrcCount - done, aDst + done);
  if (g) g->CalcD(aDst + done, aSrcCount - done);
  return true;
}

bool tBlockCipher::Decrypt_GCM(const uint8_t* aSrc, int32_t aSrcCount, uint8_t* aDst, int32_t) {
  tGhash* g = fGcmPadding ? fGcmPadding->GHash() : nullptr;
  const int32_t done = HashedGCM(aSrc, aSrcCount, aDst, g, false);
  if (g) g->CalcD(aSrc + done, aSrcCount - done);  // before: source and destination may be one buffer
  CryptGCM(aSrc + done, aSrcCount - done, aDst + done);
  return true;
}

// ---------------------------------------------------------------------------------------
// tBlockPaddingCompoundMode

tBlockPaddingCompoundMode::~tBlockPaddingCompoundMode() { ProtectClear(fN); }

void tBlockPaddingCompoundMode::AfterConstruction() {
  tBlockPadding::AfterConstruction();
  // No data call before the first Initialize: the vector holds no message yet.
  fMustInitialize = true;
}

tBlockCipher& tBlockPaddingCompoundMode::Engine() {
  // The checked cast covers both a missing encryptor and one that is not this engine; the paddings
  // need the real engine because they read and write its vector and fFBIndex directly.
  auto* c = dynamic_cast<tBlockCipher*>(fBlockEncryptor);
  if (!c) throw ePaddingError("BlockEncryptor not assigned");
  return *c;
}

// After a message the counter advances. When it runs out (negative, or 2^(8c) for a
// counter of c < 8 bytes) it restarts at 0 and N is cleared, so that the next Initialize
// fails until a fresh nonce part is set; with no N at all (n = 0) the spent flag does
// that job, so that no nonce comes round a second time.
void tBlockPaddingCompoundMode::SetMustInitialize(bool aValue) {
  tCustomBlockPadding::SetMustInitialize(aValue);
  if (!aValue) return;
  // The addition is done unsigned because a signed one would overflow at the largest int64_t; the
  // wrapped result shows up as a negative v.
  int64_t v = static_cast<int64_t>(static_cast<uint64_t>(fMessageCounter) + 1);
  const int32_t c = fMessageCounterLength;
  // Example with c = 1: after counter 255, v is 256, which reaches 1 << 8, so the counter is
  // spent. With c = 0 the limit is 1, so N alone makes the nonce and serves one message. For c of
  // 8 or more the shift is skipped, and the sign test does the work.
  if (v < 0 || (c < 8 && v >= (int64_t(1) << (8 * std::max(c, 0))))) {
    v = 0;
    ProtectClear(fN);
    fN = OctetString();
    fCounterSpent = true;
  }
  fMessageCounter = v;
  // The next message has either a new counter value or, if spent, is stopped by CheckNonce, so the
  // used mark can go.
  fNonceUsed = false;
}

void tBlockPaddingCompoundMode::SetMessageCounter(int64_t aValue) {
  // Storing the same value again leaves the nonce as it was, so the mark must survive it.
  if (aValue != fMessageCounter) fNonceUsed = false;
  fMessageCounter = aValue;
  fCounterSpent = false;
}

void tBlockPaddingCompoundMode::CheckNonce() const {
  // With fNLength 0 an empty N passes the length test, which is why the spent flag is tested as
  // well.
  if (fN.Length() != fNLength || fCounterSpent) throw ePaddingError("Nonce N is not set");
}

void tBlockPaddingCompoundMode::CheckFreshNonce() const {
  if (fNonceUsed) throw ePaddingError("Nonce N is not set");
}

void tBlockPaddingCompoundMode::PutCounter(uint8_t* aOut, int32_t aCount) const noexcept {
  uint64_t v = static_cast<uint64_t>(fMessageCounter);
  for (int32_t i = aCount - 1; i >= 0; --i) {
    aOut[i] = static_cast<uint8_t>(v);
    // The counter has eight bytes, so a wider field gets zeros in front. Example: counter 0x0102
    // in 4 bytes gives 00 00 01 02.
    v = aCount - i < 8 ? v >> 8 : 0;
  }
}

void tBlockPaddingCompoundMode::SetNChecked(const OctetString& aValue) {
  // The mode's own SetNLength decides whether the length is allowed. If it refuses, fNLength keeps
  // its old value, and an N of another length is then dropped without an error.
  SetNLength(aValue.Length());
  if (aValue.Length() == fNLength) {
    if (aValue != fN) fNonceUsed = false;
    ProtectClear(fN);
    fN = aValue;
    fCounterSpent = false;
  }
}

bool tBlockPaddingCompoundMode::VerifyFinalBuf(const void* aSrc, int32_t aSrcCount, void* aDst, int32_t& aDstCount) {
  const int32_t M = VerifyTagLength();
  // Without a message under way, or with input shorter than the tag, nothing is decrypted and
  // aDstCount stays as it was.
  if (!CanVerify() || aSrcCount < M) return false;
  const auto* src = static_cast<const uint8_t*>(aSrc);
  int32_t written = 0;
  if (aSrcCount > M) {
    written = aDstCount;
    // Decryption has to come before ExpectedTag: it feeds the MAC and the length counters from
    // which the tag is computed. Input of exactly M bytes is a tag with no data, and skips this
    // step.
    if (!Cipher().DecryptToBuf(src, aSrcCount - M, aDst, written)) return false;
    written = std::max(written, 0);
  }
  aDstCount = written;
  alignas(16) uint8_t tag[kMaxBlock];
  bool ok;
  if (ExpectedTag(tag)) {
    ok = CheckTag(tag, src + aSrcCount - M, M, aDst, aDstCount, written);
  } else {
    // Plaintext that could not be authenticated must not reach the caller, so it is wiped and its
    // count set to 0.
    if (aDst && written > 0) WipeMemory(aDst, static_cast<size_t>(written));
    aDstCount = 0;
    ok = false;
  }
  WipeMemory(tag, sizeof tag);
  AfterVerify();
  return ok;
}

bool tBlockPaddingCompoundMode::CheckTag(const uint8_t* aExpected, const uint8_t* aTag, int32_t aLen, void* aDst,
                                         int32_t& aDstCount, int32_t aWritten) {
  // Only the answer is public, not where the tags differ.
  const bool ok = CTDeclassify(CTEqual(aExpected, aTag, static_cast<size_t>(aLen)));
  if (!ok) {
    if (aDst && aWritten > 0) WipeMemory(aDst, static_cast<size_t>(aWritten));
    aDstCount = 0;
  }
  return ok;
}

// ---------------------------------------------------------------------------------------
// CCM

void tBlockPaddingCCM::AfterConstruction() {
  // CCM's first blocks are one flag byte and 15 bytes shared by counter, N and length field, so
  // fMessageCounterLength + fNLength + fLengthLength is 15. The defaults give 7 + 0 + 8, and the
  // length setters keep that sum.
  tBlockPaddingCompoundMode::AfterConstruction();
  fMACLength = 16;
  fMessageCounterLength = 7;
  fNLength = 0;
  fLengthLength = 8;
}

tBlockPaddingCCM::~tBlockPaddingCCM() { WipeMemory(fS0, sizeof fS0); }

void tBlockPaddingCCM::SetMACLength(int32_t aValue) {
  // Other values are ignored without an error. The flag byte stores the length as (M - 2) / 2,
  // which can express just the even ones.
  if (aValue >= 4 && aValue <= 16 && aValue % 2 == 0) fMACLength = aValue;
}

void tBlockPaddingCCM::SetLengthLength(int32_t aValue) {
  // RFC 3610's L: 2 to 8 octets (a nonce of 7 to 13). A larger L would not fit B0's flags.
  if (aValue < 2 || aValue > 8) return;
  fLengthLength = aValue;
  // With no N, the counter takes all the room the length field leaves; with one, N keeps its
  // length and SetNLength recomputes the counter's share.
  if (fNLength <= 0) {
    fMessageCounterLength = 15 - aValue;
  } else {
    SetNLength(fNLength);
    if (fN.Length() != fNLength) fN.resize(static_cast<size_t>(std::max(fNLength, 0)));
  }
}

// The counter gives way first, then the length field. Example from L = 8: n = 5 leaves a counter
// of 2 bytes, while n = 12 would leave -5, so the counter gets 0 bytes and L shrinks to 3.
void tBlockPaddingCCM::SetNLength(int32_t aValue) {
  if (aValue < 0 || aValue > 13) return;
  fMessageCounterLength = 15 - aValue - fLengthLength;
  if (fMessageCounterLength < 0) {
    fMessageCounterLength = 0;
    fLengthLength = 15 - aValue;
  }
  fNLength = aValue;
}

// The mirror of SetNLength: the counter gets the length asked for, and N takes what remains. If
// that changes fNLength, CheckNonce refuses the message until an N of the new length is set.
void tBlockPaddingCCM::SetMessageCounterLength(int32_t aValue) {
  if (aValue < 0 || aValue > 13) return;
  fNLength = 15 - aValue - fLengthLength;
  if (fNLength < 0) {
    fNLength = 0;
    fLengthLength = 15 - aValue;
  }
  fMessageCounterLength = aValue;
}

void tBlockPaddingCCM::Initialize() {
  CheckNonce();
  CheckFreshNonce();
  const int32_t L = fLengthLength, M = fMACLength, c = fMessageCounterLength, n = fNLength;
  // The message length must fit in L octets: a longer message would truncate B0's length
  // field and carry the counter into the nonce, reusing another nonce's key stream.
  if (fMessageLength < 0 || (L < 8 && static_cast<uint64_t>(fMessageLength) >> (8 * L) != 0))
    throw ePaddingError("The length of the input data does not match the parameters");
  // Laid out like the engine's vector: A0 in the first block, B0 in the second. The last L bytes
  // of A0 stay zero, which is block counter 0.
  alignas(16) uint8_t v[48] = {};
  uint8_t* a0 = v;
  uint8_t* b0 = v + 16;
  PutCounter(a0 + 1, c);
  if (n > 0) std::memcpy(a0 + 1 + c, fN.data(), static_cast<size_t>(n));
  std::memcpy(b0 + 1, a0 + 1, static_cast<size_t>(15 - L));
  a0[0] = static_cast<uint8_t>(L - 1);
  // Example with additional data, M = 16 and L = 8: 0x40 + 7 * 8 + 7 = 0x7F. Without additional
  // data, M = 8 and L = 2 give 3 * 8 + 1 = 0x19.
  b0[0] = static_cast<uint8_t>((fAdditionalDataLength > 0 ? 0x40 : 0) + ((M - 2) / 2) * 8 + (L - 1));
  uint64_t len = static_cast<uint64_t>(fMessageLength);
  // The length fills the last L bytes, big-endian. With L = 2 and 0x1234 bytes, b0[14] is 0x12 and
  // b0[15] is 0x34.
  for (int32_t i = 15; i >= 16 - L && i >= 8; --i, len >>= 8) b0[i] = static_cast<uint8_t>(len);
  // The CBC-MAC starts from zero, so encrypting B0 in place already yields the state after the
  // first block.
  fBlockEncryptor->EncryptBlock(b0);
  std::memcpy(fS0, a0, 16);
  // The encryption of A0 masks the tag in ComputeTag; it is kept here because the engine's counter
  // moves on from A0 before its first use.
  fBlockEncryptor->EncryptBlock(fS0);
  Cipher().SetVectorBuf(v, 32);
  WipeMemory(v, sizeof v);
  fMessageIndex = 0;
  fInitialized = true;
  const int64_t a = fAdditionalDataLength;
  // An index of -1 means that no additional data is expected or that it is closed; from 0 up it
  // counts the bytes received.
  fAdditionalDataIndex = a > 0 ? 0 : -1;
  fPrefixLength = 0;
  if (a > 0) {
    uint8_t prefix[10];
    if (a < 0xFF00) {
      // Writes four bytes, of which the first two count: for a = 24 they are 00 18, followed by
      // two unused zeros.
      StoreBE32(prefix, static_cast<uint32_t>(a) << 16);
      fPrefixLength = 2;
    } else if (a <= 0xFFFFFFFFll) {
      prefix[0] = 0xFF;
      prefix[1] = 0xFE;
      StoreBE32(prefix + 2, static_cast<uint32_t>(a));
      fPrefixLength = 6;
    } else {
      prefix[0] = 0xFF;
      prefix[1] = 0xFF;
      StoreBE32(prefix + 2, static_cast<uint32_t>(static_cast<uint64_t>(a) >> 32));
      StoreBE32(prefix + 6, static_cast<uint32_t>(a));
      fPrefixLength = 10;
    }
    // The length prefix is the start of the authenticated additional data, so it must follow
    // SetVectorBuf, which installs the MAC state it goes into.
    RecEncryptToNil(prefix, fPrefixLength);
  }
}

bool tBlockPaddingCCM::BeforeEncryptToNil(const uint8_t*&, int32_t& aCount) {
  // The padding's own prefix and zero fill pass through uncounted; fAdditionalDataIndex covers the
  // caller's bytes alone.
  if (fRecursion) return true;
  if (fMustInitialize || fAdditionalDataIndex < 0 || aCount < 0) return false;
  if (fAdditionalDataIndex + aCount > fAdditionalDataLength) return false;
  fAdditionalDataIndex += aCount;
  return true;
}

bool tBlockPaddingCCM::DataCall(int32_t aSrcCount, int32_t& aDstCount) {
  if (fMustInitialize || !fInitialized || aSrcCount < 0) return false;
  // Message data may start once all the announced additional data has arrived. A call with no
  // bytes closes it too, which LengthsMatch requires for a message without data.
  if (fMessageIndex == 0 && fAdditionalDataIndex >= 0 && fAdditionalDataIndex == fAdditionalDataLength) {
    // Close the additional data: zero bytes up to the block boundary.
    const int32_t r = static_cast<int32_t>((fAdditionalDataLength + fPrefixLength) % 16);
    if (r != 0) {
      static constexpr uint8_t kZero[16] = {};
      RecEncryptToNil(kZero, 16 - r);
    }
    fAdditionalDataIndex = -1;
  }
  if (fAdditionalDataIndex >= 0) return false;
  // B0 has already committed to the message length, so bytes beyond it are refused before any
  // index moves.
  if (fMessageIndex + aSrcCount > fMessageLength) return false;
  if (aDstCount < aSrcCount) return false;
  aDstCount = aSrcCount;
  fMessageIndex += aSrcCount;
  return true;
}

bool tBlockPaddingCCM::BeforeEncrypt(const uint8_t*&, int32_t& aSrcCount, uint8_t*&, int32_t& aDstCount) {
  if (!DataCall(aSrcCount, aDstCount)) return false;
  // Decryption sends out no ciphertext, so it does not use up the nonce.
  if (aSrcCount > 0) MarkNonceUsed();
  return true;
}

bool tBlockPaddingCCM::BeforeDecrypt(const uint8_t*&, int32_t& aSrcCount, uint8_t*&, int32_t& aDstCount) {
  return DataCall(aSrcCount, aDstCount);
}

void tBlockPaddingCCM::ComputeTag(uint8_t* aTag) {
  tBlockCipher& e = Engine();
  uint8_t* mac = e.fIV + 16;
  if (e.fFBIndex > 0) {  // the partial last block, zero-filled
    fBlockEncryptor->EncryptBlock(mac);
    e.fFBIndex = 0;
  }
  // S0 hides the raw CBC-MAC value; a shorter tag is its leading fMACLength bytes.
  XORBytes(aTag, mac, fS0, fMACLength);
}

void tBlockPaddingCCM::GetFinalBuf(void* aMac, int32_t aCount) {
  if (aCount != fMACLength) throw ePaddingError("Buffer too small");
  // Stopping short of the announced lengths would give a tag that contradicts B0.
  if (!fInitialized || !LengthsMatch())
    throw ePaddingError("The length of the input data does not match the parameters");
  ComputeTag(static_cast<uint8_t*>(aMac));
  fInitialized = false;
  // Ending the message advances the counter, so the next Initialize gets another nonce or fails
  // when the counter is spent.
  SetMustInitialize(true);
}

bool tBlockPaddingCCM::ExpectedTag(uint8_t* aTag) {
  if (!fInitialized || !LengthsMatch()) return false;
  ComputeTag(aTag);
  return true;
}

// Checked or not, the message is over.
void tBlockPaddingCCM::AfterVerify() {
  fInitialized = false;
  SetMustInitialize(true);
}

// ---------------------------------------------------------------------------------------
// EAX

void tBlockPaddingEAX::AfterConstruction() {
  // Counter and N together fill exactly one block; by default the counter has all of it. The two
  // length setters keep that sum, so with 16-byte blocks an N of 12 bytes leaves a counter of 4.
  tBlockPaddingCompoundMode::AfterConstruction();
  const int32_t bs = fBlockEncryptor->GetBlockSize();
  fBlockLength = bs;
  fMACLength = bs;
  fMessageCounterLength = bs;
  fNLength = 0;
}

tBlockPaddingEAX::~tBlockPaddingEAX() {
  WipeMemory(fHeaderMAC, sizeof fHeaderMAC);
  WipeMemory(fNonceMAC, sizeof fNonceMAC);
  WipeMemory(fCipherTextMAC, sizeof fCipherTextMAC);
}

void tBlockPaddingEAX::SetMustInitialize(bool aValue) {
  tBlockPaddingCompoundMode::SetMustInitialize(aValue);
  if (aValue) fNonceMACSet = false;  // the next message needs its Initialize
}

void tBlockPaddingEAX::SetMACLength(int32_t aValue) {
  if (aValue >= 1 && aValue <= fBlockLength) fMACLength = aValue;
}

void tBlockPaddingEAX::SetNLength(int32_t aValue) {
  if (aValue < 0 || aValue > fBlockLength) return;
  fMessageCounterLength = fBlockLength - aValue;
  fNLength = aValue;
}

void tBlockPaddingEAX::SetMessageCounterLength(int32_t aValue) {
  if (aValue < 0 || aValue > fBlockLength) return;
  fNLength = fBlockLength - aValue;
  fMessageCounterLength = aValue;
}

void tBlockPaddingEAX::Initialize() {
  CheckNonce();
  CheckFreshNonce();
  const int32_t bs = fBlockLength;
  // The first block stays zero as the nonce's tweak; the second is the counter followed by N.
  // Header and ciphertext use the tweaks 1 and 2, which keeps the three OMACs apart.
  uint8_t msg[2 * kMaxBlock] = {};
  PutCounter(msg + bs, fMessageCounterLength);
  if (fNLength > 0) std::memcpy(msg + bs + fMessageCounterLength, fN.data(), static_cast<size_t>(fNLength));
  uint8_t state[kMaxBlock] = {};
  CBCMACEnd(IPtr<iBlockEncryptor>(fBlockEncryptor), state, bs, msg, 2 * bs, fNonceMAC, bs, cmpOMAC);
  uint8_t v[3 * kMaxBlock] = {};
  // The nonce's OMAC is also the starting counter. Behind it go a zero MAC state and a pending
  // block that holds the header tweak.
  std::memcpy(v, fNonceMAC, static_cast<size_t>(bs));
  v[3 * bs - 1] = 1;
  Cipher().SetVectorBuf(v, 3 * bs);
  WipeMemory(msg, sizeof msg);
  WipeMemory(state, sizeof state);
  WipeMemory(v, sizeof v);
  fIndex = 0;
  fNonceMACSet = true;
  // A header finished in the previous message stays valid, so messages with the same header need
  // not send it again. New header data clears the flag in BeforeEncryptToNil.
  fHeaderMACSet = fHeaderMACSet || fHeaderMACDone;
  fHeaderMACDone = false;
  fCipherTextMACSet = false;
}

bool tBlockPaddingEAX::BeforeEncryptToNil(const uint8_t*&, int32_t& aCount) {
  if (fRecursion) return true;
  if (fMustInitialize || !fNonceMACSet || fHeaderMACDone || aCount < 0) return false;
  fHeaderMACSet = false;
  // Follows the fill of the pending block for FinishOMAC, where 0 means a full block, not an empty
  // one.
  fIndex = (fIndex + aCount) % fBlockLength;
  return true;
}

void tBlockPaddingEAX::FinishOMAC(uint8_t* aOut) {
  const int32_t bs = fBlockLength;
  tBlockCipher& e = Engine();
  const uint8_t* state = e.fIV + bs;
  const uint8_t* pend = e.fIV + 2 * bs;
  // Encrypting a zero block and doubling it gives the subkey for a full last block; a second
  // doubling gives the one for a partial block.
  uint8_t sub[kMaxBlock] = {};
  fBlockEncryptor->EncryptBlock(sub);
  CmacDouble(sub, bs);
  const int32_t p = fIndex;
  if (p > 0) {
    CmacDouble(sub, bs);
    // Only the first p pending bytes are data; what follows is leftover key stream or older bytes.
    // They are left out, so the padding is 0x80 and then zeros. Example: p = 5 takes bytes 0 to 4
    // and sets the mark in byte 5.
    sub[p] ^= 0x80;
    XORBytes(sub, pend, p);
  } else {
    XORBytes(sub, pend, bs);
  }
  XORBytes(aOut, sub, state, bs);
  fBlockEncryptor->EncryptBlock(aOut);
  WipeMemory(sub, sizeof sub);
}

void tBlockPaddingEAX::StartCipherText() {
  const int32_t bs = fBlockLength;
  // Must come before the memset, which clears the state and pending block that the header's OMAC
  // is finished from.
  if (!fHeaderMACSet) FinishOMAC(fHeaderMAC);
  tBlockCipher& e = Engine();
  // Clears the second and third vector blocks; the counter in the first stays as Initialize set
  // it, since header data does not move it.
  std::memset(e.fIV + bs, 0, static_cast<size_t>(2 * bs));
  e.fIV[3 * bs - 1] = 2;
  e.fFBIndex = 0;
  fHeaderMACSet = true;
  fHeaderMACDone = true;
  fIndex = 0;
}

bool tBlockPaddingEAX::DataCall(int32_t aSrcCount, int32_t& aDstCount) {
  // After the tag the ciphertext MAC is fixed: more data would go unauthenticated.
  if (fMustInitialize || !fNonceMACSet || fCipherTextMACSet || aSrcCount < 0 || aDstCount < aSrcCount) return false;
  if (!fHeaderMACDone) StartCipherText();
  aDstCount = aSrcCount;
  fIndex = (fIndex + aSrcCount) % fBlockLength;
  return true;
}

bool tBlockPaddingEAX::BeforeEncrypt(const uint8_t*&, int32_t& aSrcCount, uint8_t*&, int32_t& aDstCount) {
  if (!DataCall(aSrcCount, aDstCount)) return false;
  if (aSrcCount > 0) MarkNonceUsed();
  return true;
}

bool tBlockPaddingEAX::BeforeDecrypt(const uint8_t*&, int32_t& aSrcCount, uint8_t*&, int32_t& aDstCount) {
  return DataCall(aSrcCount, aDstCount);
}

void tBlockPaddingEAX::ComputeTag(uint8_t* aTag) {
  // A message without data still needs its header closed and the ciphertext tweak in place, so
  // that its OMAC covers the tweak block alone.
  if (!fHeaderMACDone) StartCipherText();
  // The finished OMAC is kept, so asking again within the same message gives the same tag.
  if (!fCipherTextMACSet) {
    FinishOMAC(fCipherTextMAC);
    fCipherTextMACSet = true;
  }
  for (int32_t i = 0; i < fMACLength; ++i) aTag[i] = fNonceMAC[i] ^ fHeaderMAC[i] ^ fCipherTextMAC[i];
}

void tBlockPaddingEAX::GetFinalBuf(void* aMac, int32_t aCount) {
  if (aCount < fMACLength) throw ePaddingError("Buffer too small");
  if (!fNonceMACSet) throw ePaddingError("EAX mode not initialized");
  ComputeTag(static_cast<uint8_t*>(aMac));
  // The tag itself depends on the nonce, so it counts as output even when no data was encrypted.
  MarkNonceUsed();
}

// ---------------------------------------------------------------------------------------
// GCM

void tBlockPaddingGCM::AfterConstruction() {
  tBlockPaddingCompoundMode::AfterConstruction();
  // N, the message counter and a 4-byte block counter share one block. For 16-byte blocks the
  // defaults are 4 + 8 + 4, and the length setters keep N and counter at 12 together.
  const int32_t bs = fBlockEncryptor->GetBlockSize();
  fBlockLength = bs;
  fMACLength = bs;
  fMessageCounterLength = bs / 2;
  fNLength = bs - bs / 2 - 4;
  fGHash = New<tGhashDefault>();
  // An unkeyed cipher gets its hash key from its SetUp (SetUpNewKey).
  try {
    fGHash->SetUpKey(*fBlockEncryptor);
  } catch (const eCipherError&) {
  }
}

tBlockPaddingGCM::~tBlockPaddingGCM() {
  delete fGHash;
  WipeMemory(fTagKey, sizeof fTagKey);
}

void tBlockPaddingGCM::SetUpNewKey(iBlockEncryptor& aEncryptor) {
  fGHash->SetUpKey(aEncryptor);
  fInitialized = false;  // the tag key of the old key is of no use
  fNonceUsed = false;    // under a new key the nonce is a new one
}

void tBlockPaddingGCM::SetMACLength(int32_t aValue) {
  if (aValue == fBlockLength) fMACLength = aValue;
}

void tBlockPaddingGCM::SetMessageCounter(int64_t aValue) {
  const int32_t c = fMessageCounterLength;
  // A value too wide for the field would be cut off by PutCounter and could repeat an earlier
  // nonce, so it is ignored. With c = 4, the first refused value is 2^32.
  if (aValue < 0 || (c < 8 && aValue >= (int64_t(1) << (8 * c)))) return;
  tBlockPaddingCompoundMode::SetMessageCounter(aValue);
}

void tBlockPaddingGCM::SetMessageCounterLength(int32_t aValue) {
  if (aValue < 4 || aValue > fBlockLength - 4) return;
  fNLength = fBlockLength - aValue - 4;
  // N no longer fits the new split; unless its length is now 0, it has to be set again before
  // Initialize.
  ProtectClear(fN);
  fN = OctetString();
  fMessageCounterLength = aValue;
}

void tBlockPaddingGCM::SetNLength(int32_t aValue) {
  if (aValue < 0 || aValue > fBlockLength - 4) return;
  fMessageCounterLength = fBlockLength - aValue - 4;
  fNLength = aValue;
}

void tBlockPaddingGCM::Initialize() {
  CheckNonce();
  CheckFreshNonce();
  alignas(16) uint8_t v[32] = {};
  // Here N comes first and the counter after it, the reverse of the order in CCM and EAX.
  if (fNLength > 0) std::memcpy(v, fN.data(), static_cast<size_t>(fNLength));
  PutCounter(v + fNLength, fMessageCounterLength);
  // Block counter 1 is encrypted to mask the tag, and data starts at 2, so the tag mask never
  // serves as key stream for data.
  v[15] = 1;
  std::memcpy(fTagKey, v, 16);
  fBlockEncryptor->EncryptBlock(fTagKey);
  v[15] = 2;
  Cipher().SetVectorBuf(v, 32);
  SecureZero(v, sizeof v);
  fGHash->Init();  // an abandoned message leaves nothing behind
  fHasCipherText = false;
  fInitialized = true;
  fDataLength = 0;
  fAdditionalDataCount = 0;
}

bool tBlockPaddingGCM::BeforeEncryptToNil(const uint8_t*& aBuf, int32_t& aCount) {
  if (fRecursion) return true;
  if (fMustInitialize || !fInitialized || fHasCipherText) return false;
  if (aCount > 0) {
    // Compared by subtraction, since adding first could overflow. The running count stays within
    // the limit, so the difference is not negative.
    if (aCount > kMaxAdditionalDataLength - fAdditionalDataCount) return false;
    fAdditionalDataCount += aCount;
  }
  fGHash->CalcA(aBuf, aCount);
  // The header has gone into GHASH and needs no cipher pass, so the count of 0 leaves the engine
  // nothing to process.
  aCount = 0;
  return true;
}

bool tBlockPaddingGCM::DataCall(int32_t aSrcCount, int32_t& aDstCount) {
  if (fMustInitialize || !fInitialized || aSrcCount < 0 || aDstCount < aSrcCount) return false;
  if (aSrcCount > kMaxDataLength - fDataLength) return false;
  fDataLength += aSrcCount;
  // The header part of the hash must be closed before the first ciphertext enters it, and this
  // hook runs ahead of the engine's data path.
  if (!fHasCipherText) fGHash->FinalA();
  aDstCount = aSrcCount;
  if (aSrcCount > 0) fHasCipherText = true;
  return true;
}

bool tBlockPaddingGCM::BeforeEncrypt(const uint8_t*&, int32_t& aSrcCount, uint8_t*&, int32_t& aDstCount) {
  if (!DataCall(aSrcCount, aDstCount)) return false;
  if (aSrcCount > 0) MarkNonceUsed();
  return true;
}

bool tBlockPaddingGCM::BeforeDecrypt(const uint8_t*&, int32_t& aSrcCount, uint8_t*&, int32_t& aDstCount) {
  return DataCall(aSrcCount, aDstCount);
}

void tBlockPaddingGCM::ComputeTag(uint8_t* aTag) {
  alignas(16) tBlock s;
  fGHash->FinalD(s);
  XORBytes(aTag, s, fTagKey, 16);
  WipeMemory(s, sizeof s);
  // Ends the message for data, header and tag calls alike until the next Initialize.
  fInitialized = false;
}

void tBlockPaddingGCM::GetFinalBuf(void* aMac, int32_t aCount) {
  // ComputeTag writes a whole block, so the room is checked against the block length and not the
  // MAC length.
  if (aCount < fBlockLength) throw ePaddingError("Buffer too small");
  // A second tag for the same nonce would hand out K(J0) itself.
  if (!fInitialized) throw ePaddingError("GCM mode not initialized");
  ComputeTag(static_cast<uint8_t*>(aMac));
  MarkNonceUsed();
}

}  // namespace vq
