/*
 * Runs the block cipher modes on top of a single-block transform supplied by a derived class. A
 * buffer call goes first to the bound padding object, then to the routine that a per-mode table
 * names for that direction. The routines keep their chaining state in fIV and their place within a
 * block in fFBIndex, so a message may be split over several calls. Setting a vector restarts that
 * state and clears the padding's must-initialize flag, which the in-place calls require.
 * GetPadding creates the padding on first use, and a mode ratio of -1 marks an object under
 * destruction.
 */
#include <algorithm>

#include "vqBlockCipher.Internal.h"

namespace vq {

using namespace blockcipher;

// ---------------------------------------------------------------------------------------
// Construction, destruction, keying

tBlockCipher::tBlockCipher(bool aRefCounted) : tCipherMAC(aRefCounted) {}

// Does nothing if BeginDestruction has already run, because the -1 marker makes the second call
// return at once.
tBlockCipher::~tBlockCipher() { BeginDestruction(); }

void tBlockCipher::BeginDestruction() noexcept {
  if (fModeRatio == -1) return;
  // Set before the padding is released, so that a call back into GetPadding, SetPaddingMode or
  // Reset during the release does not create or touch a padding.
  fModeRatio = -1;
  // The padding's unbinding must not see the count reach zero again.
  fRefCount.fetch_add(1);
  SetPadding(nullptr);
}

void tBlockCipher::CleanUp() {
  if (fIV) WipeMemory(fIV, static_cast<size_t>(VectorSize()));
  fKeyStream.reset();
  fKeyStreamPos = 0;
  fNextKeyStreams.reset();
}

// Covers the chaining value and the extra blocks some modes keep behind it: Encrypt_CTR uses a
// second block for key stream, and the ABC routines use three. A negative block count is treated
// as zero.
int32_t tBlockCipher::VectorSize() const noexcept { return BlockSize() * std::max(BlockVectorSize(), 0); }

void tBlockCipher::CreateKeyed(const void* aKey, int32_t aCount, bool aSetIV) { TestSecureSetUp(aKey, aCount, aSetIV); }

// With aSetIV the buffer is the IV followed by the key. For a 16-byte IV and 48 bytes in all,
// bytes 0 to 15 become the vector and bytes 16 to 47 the key. Buffers too short for the IV plus
// the minimum key are refused before any keying.
void tBlockCipher::TestSecureSetUp(const void* aKey, int32_t aCount, bool aSetIV) {
  if (!aSetIV) {
    SetUp(aKey, aCount);
    fCipherOID = OID(aCount);
    return;
  }
  const int32_t iv = IVLength();
  if (aCount <= iv)
    throw Exception(Format("The IVLength for %s is %d bytes and the key is %d bytes. Cannot initialize.", ClassName(), iv,
                           aCount));
  if (aCount < iv + MinKeySize())
    throw Exception(Format("The minimum key and IV size for %s is %d bytes.", ClassName(), iv + MinKeySize()));
  const auto* k = static_cast<const uint8_t*>(aKey);
  SetUp(k + iv, aCount - iv);
  // Copied after SetUp, so that the supplied IV is what fIV holds whatever the key setup did to
  // it.
  if (iv > 0) std::memcpy(fIV, k, static_cast<size_t>(iv));
  fCipherOID = KeyedIVOID(aCount - iv);
}

// Creates a separately keyed cipher from this object's own class. CBCMACEnd uses it to chain under
// a derived key while the original key stays available for the masks.
IPtr<iBlockEncryptor> tBlockCipher::CreateAnother(const void* aKey, int32_t aCount, bool aSetIV) {
  tCipher* p = tCipher::Create(ClassType(), aKey, aCount, aSetIV, true);
  return IPtr<iBlockEncryptor>(dynamic_cast<tBlockCipher*>(p));
}

// Accepts 1 to bs - 1; other values fall back to a full block, or to half a block for cmPCFB. With
// 16-byte blocks, 8 stays 8 and 0 becomes 16. Passing -1 also falls back, so this setter cannot
// set the destruction marker.
void tBlockCipher::SetModeRatio(int32_t aValue) {
  const int32_t bs = BlockSize();
  if (aValue >= 1 && aValue < bs) fModeRatio = aValue;
  else fModeRatio = Mode() == cmPCFB ? bs / 2 : bs;
}

// ---------------------------------------------------------------------------------------
// Block transforms: each pair defaults to the other member.

void tBlockCipher::EncryptBlock(void* aBlock) { EncryptBlockToDst(aBlock, aBlock); }
void tBlockCipher::DecryptBlock(void* aBlock) { DecryptBlockToDst(aBlock, aBlock); }

// EncryptBlock calls this method and this method calls EncryptBlock, so a concrete cipher must
// override at least one of each pair or the calls recurse without end. The same holds for
// decryption.
void tBlockCipher::EncryptBlockToDst(void* aDst, const void* aSrc) {
  if (aDst != aSrc) std::memmove(aDst, aSrc, static_cast<size_t>(BlockSize()));
  EncryptBlock(aDst);
}

void tBlockCipher::DecryptBlockToDst(void* aDst, const void* aSrc) {
  if (aDst != aSrc) std::memmove(aDst, aSrc, static_cast<size_t>(BlockSize()));
  DecryptBlock(aDst);
}

// ---------------------------------------------------------------------------------------
// Padding binding

tBlockPadding* tBlockCipher::GetPadding() {
  if (fPadding) return fPadding;
  if (fModeRatio == -1) return nullptr;
  tBlockPaddingClass cls = &tBlockPaddingNone::Class;
  switch (Mode()) {
    case cmCCM: cls = MustFindPaddingClass(bpmCCM); break;
    case cmEAX: cls = MustFindPaddingClass(bpmEAX); break;
    case cmSSH: cls = MustFindPaddingClass(bpmSSH); break;
    case cmGCM: cls = MustFindPaddingClass(bpmGCM); break;
    default: break;
  }
  // The temporary reference passed to Create would otherwise drop the count to zero when released,
  // destroying an object that nobody has counted yet. The plain decrement afterwards restores the
  // count without triggering a release.
  fRefCount.fetch_add(1);
  try {
    tBlockPadding::Create(cls, IPtr<iBlockEncryptor>(this));
  } catch (...) {
    fRefCount.fetch_sub(1);
    throw;
  }
  fRefCount.fetch_sub(1);
  // The result of Create is not used; callers get whatever was bound to fPadding during creation,
  // so a null here is possible and the callers test for it.
  return fPadding;
}

void tBlockCipher::RemovePadding(tBlockPadding* aPadding) {
  // A padding that has already been replaced is ignored, so its late removal cannot unbind its
  // successor.
  if (aPadding && aPadding == fPadding) {
    fPadding = nullptr;
    fGcmPadding = nullptr;
    fCompoundPadding = nullptr;
  }
}

void tBlockCipher::SetPadding(tBlockPadding* aPadding) {
  if (aPadding == fPadding) return;
  tBlockPadding* old = fPadding;
  // The fields are cleared before the old padding is detached, so a call back to RemovePadding
  // finds no match and a nested SetPadding(nullptr) returns at once.
  fPadding = nullptr;
  fGcmPadding = nullptr;
  fCompoundPadding = nullptr;
  if (old) {
    old->ChangeCipher(nullptr);
    try {
      Free(old);
    } catch (...) {
      delete old;
    }
  }
  fPadding = aPadding;
  // Typed views of the same object, null when it is not of that kind. They own nothing and must
  // change together with fPadding.
  fGcmPadding = dynamic_cast<tBlockPaddingGCM*>(aPadding);
  fCompoundPadding = dynamic_cast<tBlockPaddingCompoundMode*>(aPadding);
}

tBlockPaddingMode tBlockCipher::GetPaddingMode() { return fPadding ? fPadding->Mode() : bpmNone; }

void tBlockCipher::SetPaddingMode(tBlockPaddingMode aMode) {
  if (fPadding && fPadding->Mode() == aMode) return;
  tBlockPaddingClass cls = FindPaddingClass(aMode);
  // An unregistered mode is ignored without an error and the current padding stays bound.
  if (!cls || fModeRatio == -1) return;
  fRefCount.fetch_add(1);
  try {
    tBlockPadding::Create(cls, IPtr<iBlockEncryptor>(this));
  } catch (...) {
    fRefCount.fetch_sub(1);
    throw;
  }
  fRefCount.fetch_sub(1);
}

// In-place work needs a padding with no input waiting, since held-back bytes would shift the
// output against the buffer, and with its vector already set.
bool tBlockCipher::CanEncryptInplace() {
  tBlockPadding* p = GetPadding();
  return p && !p->GetHasCachedInput() && !p->GetMustInitialize();
}

bool tBlockCipher::CanDecryptInplace() { return CanEncryptInplace(); }

// ---------------------------------------------------------------------------------------
// Vector

OctetString tBlockCipher::GetVector() { return OctetString(fIV, static_cast<size_t>(VectorSize())); }

void tBlockCipher::GetVectorBuf(void* aIV, int32_t aCount) {
  int32_t n = std::min(aCount, VectorSize());
  if (n > 0) std::memcpy(aIV, fIV, static_cast<size_t>(n));
}

// Longer input is cut to the vector size. Shorter input wipes the whole vector first, so no bytes
// of the previous one remain behind it.
bool tBlockCipher::SetVectorBuf(const void* aIV, int32_t aCount) {
  const int32_t m = VectorSize();
  int32_t n = std::max(aCount, 0);
  if (n > m) n = m;
  if (n < m) WipeMemory(fIV, static_cast<size_t>(m));
  if (n > 0) std::memmove(fIV, aIV, static_cast<size_t>(n));
  // Remembers the starting vector so that Reset can seek from it; a value already stored is left
  // as it is.
  if (fIVector.empty() && m > 0) fIVector = OctetString(fIV, static_cast<size_t>(m));
  fFBIndex = 0;
  fKeyStream.reset();
  fKeyStreamPos = 0;
  if (Mode() == cmSSHCTR) {
    // A fresh chunk queue, and two chunks under way before the first packet arrives.
    fNextKeyStreams.reset(New<tThreadSafeInterfaceQueue>());
    for (int i = 0; i < 2; ++i) RequestKeyStream();
  }
  if (tBlockPadding* p = GetPadding()) p->SetMustInitialize(false);
  return true;
}

bool tBlockCipher::Reset(int32_t aPosition, bool aOverride) {
  if (fModeRatio == -1) return false;
  const int32_t bs = BlockSize();
  tBlockPadding* p = GetPadding();
  // Override moves just the offset within the current block and keeps the vector, so position 20
  // with 16-byte blocks gives offset 4.
  if (aOverride) {
    fFBIndex = aPosition % bs;
    if (p) p->SetMustInitialize(false);
    return true;
  }
  const tCipherMode m = Mode();
  if ((p && p->GetBlockLength() != 0) || (m != cmOFB && m != cmCTR) || aPosition <= 0) return tCipher::Reset(aPosition, aOverride);
  SetVector(fIVector);
  if (m == cmOFB) {
    // OFB has no shortcut to a later block, so the register is encrypted once per block started.
    // Position 20 with 16-byte blocks takes 2 encryptions and resumes at byte 4; position 32 also
    // takes 2, with offset 0, and the next data call makes the third.
    for (int32_t i = 0, n = (aPosition + bs - 1) / bs; i < n; ++i) EncryptBlock(fIV);
    fFBIndex = aPosition % bs;
    return true;
  }
  const int32_t r = aPosition % bs;
  // Inside a block the key stream must be ready, so the counter moves one further and is encrypted
  // now: position 20 adds 2 and resumes at byte 4. On a boundary, position 32 also adds 2, and
  // Encrypt_CTR adds the next 1 itself.
  if (r != 0) {
    IncBlockByInt(fIV, fIV, bs / 4, static_cast<uint32_t>(aPosition / bs + 1));
    EncryptBlockToDst(fIV + bs, fIV);
  } else {
    IncBlockByInt(fIV, fIV, bs / 4, static_cast<uint32_t>(aPosition / bs));
  }
  fFBIndex = r;
  return true;
}

// ---------------------------------------------------------------------------------------
// Data operations

// One row per mode: the routine of each direction, how in-place calls run, and the
// MAC-only routine of EncryptToNil. A nil routine answers False.
enum class tInPlace : uint8_t {
  ipNone,         // in-place calls answer False
  ipWholeBlocks,  // the largest whole number of blocks; the count becomes that
  ipStream,       // every byte
  ipToBuf,        // through EncryptToBuf / DecryptToBuf with the buffer as both ends
};

// The ECB, CBC, CFB, OFB, CTR and ABC routines leave the last argument unnamed and write according
// to the source count, so the destination must have room for that much.
struct tBlockCipher::tModeRoutines {
  using tRoutine = bool (tBlockCipher::*)(const uint8_t*, int32_t, uint8_t*, int32_t);
  tRoutine Encrypt = nullptr;
  tRoutine Decrypt = nullptr;
  tInPlace InPlace = tInPlace::ipNone;
  tRoutine Absorb = nullptr;
};

const tBlockCipher::tModeRoutines& tBlockCipher::RoutinesOf(tCipherMode aMode) noexcept {
  using B = tBlockCipher;
  using enum tInPlace;
  static const tModeRoutines kNone{};
  // Indexed directly by the mode's value, so the rows must stay in the order of the enum.
  static const tModeRoutines kTable[kCipherModeCount] = {
      /* cmNone */ {},
      /* cmECB */ {&B::EncryptECB, &B::DecryptECB, ipWholeBlocks, nullptr},
      /* cmCFB */ {&B::Encrypt_CFB, &B::Decrypt_CFB, ipStream, nullptr},
      /* cmCBC */ {&B::Encrypt_CBC, &B::Decrypt_CBC, ipWholeBlocks, &B::Encrypt_CBC},
      /* cmOFB: decryption is encryption */ {&B::Encrypt_OFB, &B::Encrypt_OFB, ipStream, nullptr},
      /* cmPCFB */ {},
      /* cmPipedPCFB */ {},
      /* cmABC */ {&B::Encrypt_ABC, &B::Decrypt_ABC, ipWholeBlocks, &B::Encrypt_ABC},
      /* cmCTR */ {&B::Encrypt_CTR, &B::Encrypt_CTR, ipStream, nullptr},
      /* cmKeyWrap: the key-wrap class runs its own entries */ {},
      /* cmCCM */ {&B::Encrypt_CCM, &B::Decrypt_CCM, ipToBuf, &B::Encrypt_CCM},
      /* cmEAX */ {&B::Encrypt_EAX, &B::Decrypt_EAX, ipToBuf, &B::Encrypt_EAX},
      /* cmSSH: CBC under the SSH padding, never in place */ {&B::Encrypt_CBC, &B::Decrypt_CBC, ipNone, nullptr},
      /* cmSSHCTR */ {&B::Encrypt_SSHCTR, &B::Encrypt_SSHCTR, ipNone, nullptr},
      /* cmGCM: the padding feeds GHASH */ {&B::Encrypt_GCM, &B::Decrypt_GCM, ipToBuf, &B::AbsorbNothing},
  };
  return static_cast<unsigned>(aMode) < kCipherModeCount ? kTable[aMode] : kNone;
}

bool tBlockCipher::EncryptECB(const uint8_t* aSrc, int32_t aSrcCount, uint8_t* aDst, int32_t) {
  Crypt_ECB(aSrc, aSrcCount / BlockSize() * BlockSize(), aDst, true);
  return true;
}

bool tBlockCipher::DecryptECB(const uint8_t* aSrc, int32_t aSrcCount, uint8_t* aDst, int32_t) {
  Crypt_ECB(aSrc, aSrcCount / BlockSize() * BlockSize(), aDst, false);
  return true;
}

bool tBlockCipher::Encrypt(void* aBuf, int32_t& aCount) {
  if (!CanEncryptInplace()) return false;
  const tModeRoutines& r = RoutinesOf(Mode());
  auto* p = static_cast<uint8_t*>(aBuf);
  switch (r.InPlace) {
    case tInPlace::ipWholeBlocks: {
      // With 16-byte blocks, 37 bytes process 32, set aCount to 32 and leave the last 5 untouched.
      // Fewer than 16 succeed with aCount set to 0.
      const int32_t n = aCount / BlockSize() * BlockSize();
      aCount = n;
      return n > 0 ? (this->*r.Encrypt)(p, n, p, n) : true;
    }
    case tInPlace::ipStream: return (this->*r.Encrypt)(p, aCount, p, aCount);
    // aCount is passed by value as the source size and by reference as the destination size, so
    // what EncryptToBuf stores there reaches the caller.
    case tInPlace::ipToBuf: return EncryptToBuf(aBuf, aCount, aBuf, aCount);
    case tInPlace::ipNone: break;
  }
  return false;
}

bool tBlockCipher::Decrypt(void* aBuf, int32_t& aCount) {
  if (!CanDecryptInplace()) return false;
  const tModeRoutines& r = RoutinesOf(Mode());
  auto* p = static_cast<uint8_t*>(aBuf);
  switch (r.InPlace) {
    case tInPlace::ipWholeBlocks: {
      const int32_t n = aCount / BlockSize() * BlockSize();
      aCount = n;
      return n > 0 ? (this->*r.Decrypt)(p, n, p, n) : true;
    }
    case tInPlace::ipStream: return (this->*r.Decrypt)(p, aCount, p, aCount);
    case tInPlace::ipToBuf: return DecryptToBuf(aBuf, aCount, aBuf, aCount);
    case tInPlace::ipNone: break;
  }
  return false;
}

bool tBlockCipher::EncryptToBuf(const void* aSrc, int32_t aSrcCount, void* aDst, int32_t& aDstCount) {
  tBlockPadding* pad = GetPadding();
  if (!pad) return false;
  const auto* s = static_cast<const uint8_t*>(aSrc);
  auto* d = static_cast<uint8_t*>(aDst);
  int32_t n = aSrcCount;
  // The padding goes first and can fail the call. If no input or output count remains after it,
  // the call succeeds without running the mode routine.
  const bool r = pad->BeforeEncrypt(s, n, d, aDstCount);
  if (!r) return false;
  if (aDstCount <= 0 || n <= 0) return r;
  const auto routine = RoutinesOf(Mode()).Encrypt;
  return routine && (this->*routine)(s, n, d, aDstCount);
}

bool tBlockCipher::DecryptToBuf(const void* aSrc, int32_t aSrcCount, void* aDst, int32_t& aDstCount) {
  tBlockPadding* pad = GetPadding();
  if (!pad) return false;
  const auto* s = static_cast<const uint8_t*>(aSrc);
  auto* d = static_cast<uint8_t*>(aDst);
  int32_t n = aSrcCount;
  const bool r = pad->BeforeDecrypt(s, n, d, aDstCount);
  if (!r) return false;
  if (aDstCount <= 0 || n <= 0) return r;
  const auto routine = RoutinesOf(Mode()).Decrypt;
  return routine && (this->*routine)(s, n, d, aDstCount);
}

bool tBlockCipher::EncryptToNil(const void* aBuf, int32_t aCount) {
  tBlockPadding* pad = GetPadding();
  if (!pad) return false;
  const auto* p = static_cast<const uint8_t*>(aBuf);
  int32_t n = aCount;
  if (!pad->BeforeEncryptToNil(p, n)) return false;
  const auto routine = RoutinesOf(Mode()).Absorb;
  // Tested before the count, so a mode without a MAC-only routine answers false even for empty
  // input.
  if (!routine) return false;
  return n > 0 ? (this->*routine)(p, n, nullptr, 0) : true;
}

OctetString tBlockCipher::GetFinal() {
  OctetString r(static_cast<size_t>(std::max(GetFinalLen(), 0)), 0);
  GetFinalBuf(r.data(), r.Length());
  return r;
}

int32_t tBlockCipher::GetFinalLen() {
  tBlockPadding* p = GetPadding();
  return p ? p->GetFinalLen() : 0;
}

void tBlockCipher::GetFinalBuf(void* aMac, int32_t aCount) {
  if (tBlockPadding* p = GetPadding()) p->GetFinalBuf(aMac, aCount);
}

bool tBlockCipher::InternalVerifyFinalBuf(const void* aSrc, int32_t aSrcCount, void* aDst, int32_t& aDstCount) {
  tBlockPadding* p = GetPadding();
  // Without a padding there is nothing to check against, so verification fails instead of passing.
  return p && p->VerifyFinalBuf(aSrc, aSrcCount, aDst, aDstCount);
}

// ---------------------------------------------------------------------------------------
// Mode routines

void tBlockCipher::Crypt_ECB(const uint8_t* aSrc, int32_t aCount, uint8_t* aDst, bool aEncrypt) {
  const int32_t bs = BlockSize();
  for (int32_t i = 0; i + bs <= aCount; i += bs) {
    if (aEncrypt) EncryptBlockToDst(aDst + i, aSrc + i);
    else DecryptBlockToDst(aDst + i, aSrc + i);
  }
}

bool tBlockCipher::Encrypt_CBC(const uint8_t* aSrc, int32_t aSrcCount, uint8_t* aDst, int32_t) {
  const int32_t bs = BlockSize();
  // With no destination the chaining value is updated in fIV alone, which is how EncryptToNil gets
  // a MAC without storing ciphertext.
  if (!aDst) {
    for (int32_t i = 0; i + bs <= aSrcCount; i += bs) {
      XORBytes(fIV, aSrc + i, bs);
      EncryptBlock(fIV);
    }
    return true;
  }
  // The previous ciphertext is read from the output through a pointer, so fIV is written once at
  // the end. Encrypting in place works because each source block is read before its ciphertext
  // replaces it.
  const uint8_t* prev = fIV;
  int32_t i = 0;
  for (; i + bs <= aSrcCount; i += bs) {
    XORBytes(aDst + i, aSrc + i, prev, bs);
    EncryptBlock(aDst + i);
    prev = aDst + i;
  }
  if (i > 0) std::memcpy(fIV, prev, static_cast<size_t>(bs));
  return true;
}

bool tBlockCipher::Decrypt_CBC(const uint8_t* aSrc, int32_t aSrcCount, uint8_t* aDst, int32_t) {
  const int32_t bs = BlockSize();
  uint8_t c[kMaxBlock];
  for (int32_t i = 0; i + bs <= aSrcCount; i += bs) {
    std::memcpy(c, aSrc + i, static_cast<size_t>(bs));  // private copy: source may be the destination
    DecryptBlockToDst(aDst + i, c);
    // fIV still holds the previous ciphertext block here; it takes the current one only after this
    // XOR.
    XORBytes(aDst + i, fIV, bs);
    std::memcpy(fIV, c, static_cast<size_t>(bs));
  }
  return true;
}

bool tBlockCipher::Encrypt_CFB(const uint8_t* aSrc, int32_t aSrcCount, uint8_t* aDst, int32_t) {
  return CryptCFB(aSrc, aSrcCount, aDst, true);
}

bool tBlockCipher::Decrypt_CFB(const uint8_t* aSrc, int32_t aSrcCount, uint8_t* aDst, int32_t) {
  return CryptCFB(aSrc, aSrcCount, aDst, false);
}

bool tBlockCipher::CryptCFB(const uint8_t* aSrc, int32_t aCount, uint8_t* aDst, bool aEncrypt) {
  const int32_t bs = BlockSize();
  const int32_t s = fModeRatio > 0 && fModeRatio < bs ? fModeRatio : bs;  // an unset ratio is a full block
  // A position at or beyond the segment (Reset keeping the vector, or a ratio lowered
  // within a segment) has no key stream left in the register: the next byte starts anew.
  if (fFBIndex < 0 || fFBIndex >= s) fFBIndex = 0;
  uint8_t* v = fIV;
  int32_t i = 0;
  auto step = [&](uint8_t& aKs) {  // one byte: the key stream byte is replaced by ciphertext
    // The input byte is read before the output is written, because both may be the same address.
    // The register must receive ciphertext in both directions: the output when encrypting, the
    // input when decrypting.
    const uint8_t in = aSrc[i];
    const uint8_t out = in ^ aKs;
    aDst[i] = out;
    aKs = aEncrypt ? out : in;
    ++i;
  };
  if (s == bs) {
    // Uses up the key stream left by an earlier call. Bytes below fFBIndex already hold
    // ciphertext, while those from it onward are still key stream.
    while (fFBIndex > 0 && i < aCount) {
      step(v[fFBIndex]);
      if (++fFBIndex >= bs) fFBIndex = 0;
    }
    uint8_t c[kMaxBlock];
    for (; aCount - i >= bs; i += bs) {
      EncryptBlock(v);
      // In-place decryption overwrites the ciphertext with plaintext, so this copy is what goes
      // back into the register.
      std::memcpy(c, aSrc + i, static_cast<size_t>(bs));
      XORBytes(aDst + i, c, v, bs);
      std::memcpy(v, aEncrypt ? aDst + i : c, static_cast<size_t>(bs));
    }
    const int32_t r = aCount - i;
    if (r > 0) {
      EncryptBlock(v);
      for (int32_t j = 0; j < r; ++j) step(v[j]);
      fFBIndex = r;
    }
    return true;
  }
  // s-byte segments: the register shifts left by s per segment.
  const int32_t tail = bs - s;
  while (fFBIndex > 0 && i < aCount) {
    step(v[tail + fFBIndex]);
    if (++fFBIndex >= s) fFBIndex = 0;
  }
  uint8_t ks[kMaxBlock];
  while (i < aCount) {
    // The old register is encrypted in a copy because its last tail bytes are still needed for the
    // shift. With 16-byte blocks and s = 8, bytes 8 to 15 move to 0 to 7, and the first 8 key
    // stream bytes fill 8 to 15 until step turns them into ciphertext.
    std::memcpy(ks, v, static_cast<size_t>(bs));
    EncryptBlock(ks);
    std::memmove(v, v + s, static_cast<size_t>(tail));
    std::memcpy(v + tail, ks, static_cast<size_t>(s));
    const int32_t r = std::min(s, aCount - i);
    for (int32_t j = 0; j < r; ++j) step(v[tail + j]);
    fFBIndex = r < s ? r : 0;
  }
  return true;
}

bool tBlockCipher::Encrypt_OFB(const uint8_t* aSrc, int32_t aSrcCount, uint8_t* aDst, int32_t) {
  const int32_t bs = BlockSize();
  const int32_t s = fModeRatio > 0 && fModeRatio <= bs ? fModeRatio : bs;
  int32_t i = 0;
  while (fFBIndex > 0 && i < aSrcCount) {
    aDst[i] = aSrc[i] ^ fIV[fFBIndex];
    ++i;
    if (++fFBIndex >= s) fFBIndex = 0;
  }
  for (; aSrcCount - i >= s; i += s) {
    // The whole register feeds back into itself, whatever the ratio; a ratio below the block size
    // just uses fewer bytes of each encryption. Data never enters the register, which is why the
    // same routine decrypts.
    EncryptBlock(fIV);
    XORBytes(aDst + i, aSrc + i, fIV, s);
  }
  const int32_t r = aSrcCount - i;
  if (r > 0) {
    EncryptBlock(fIV);
    XORBytes(aDst + i, aSrc + i, fIV, r);
    fFBIndex = r;
  }
  return true;
}

bool tBlockCipher::Encrypt_CTR(const uint8_t* aSrc, int32_t aSrcCount, uint8_t* aDst, int32_t) {
  const int32_t bs = BlockSize();
  const int32_t s = std::min(Segment(), bs);
  // The key stream sits in the vector's second block so that its unused part survives between
  // calls. After 20 bytes with 16-byte segments, fFBIndex is 4 and the next call starts at ks[4].
  uint8_t* ks = fIV + bs;
  int32_t i = 0;
  while (fFBIndex > 0 && i < aSrcCount) {
    aDst[i] = aSrc[i] ^ ks[fFBIndex];
    ++i;
    if (++fFBIndex >= s) fFBIndex = 0;
  }
  // The counter is incremented before each use.
  for (; aSrcCount - i >= s; i += s) {
    IncBlockByInt(fIV, fIV, bs / 4, 1);
    EncryptBlockToDst(ks, fIV);
    XORBytes(aDst + i, aSrc + i, ks, s);
  }
  const int32_t r = aSrcCount - i;
  if (r > 0) {
    IncBlockByInt(fIV, fIV, bs / 4, 1);
    EncryptBlockToDst(ks, fIV);
    XORBytes(aDst + i, aSrc + i, ks, r);
    fFBIndex = r;
  }
  return true;
}

bool tBlockCipher::Encrypt_ABC(const uint8_t* aSrc, int32_t aSrcCount, uint8_t* aDst, int32_t) {
  const int32_t bs = BlockSize();
  uint8_t* h = fIV;
  uint8_t* c = fIV + bs;
  uint8_t* t = fIV + 2 * bs;
  uint8_t x[kMaxBlock];
  for (int32_t i = 0; i + bs <= aSrcCount; i += bs) {
    // Keeps the old h, which is needed after h absorbs the plaintext. The new h is the plaintext
    // XOR the old h, and the ciphertext is E(new h XOR previous ciphertext) XOR the old h.
    std::memcpy(t, h, static_cast<size_t>(bs));
    XORBytes(h, aSrc + i, bs);
    XORBytes(x, c, h, bs);
    EncryptBlock(x);
    XORBytes(x, t, bs);
    std::memcpy(c, x, static_cast<size_t>(bs));
    if (aDst) std::memcpy(aDst + i, x, static_cast<size_t>(bs));
  }
  return true;
}

bool tBlockCipher::Decrypt_ABC(const uint8_t* aSrc, int32_t aSrcCount, uint8_t* aDst, int32_t) {
  const int32_t bs = BlockSize();
  uint8_t* h = fIV;
  uint8_t* c = fIV + bs;
  uint8_t* t = fIV + 2 * bs;
  uint8_t ct[kMaxBlock];
  for (int32_t i = 0; i + bs <= aSrcCount; i += bs) {
    std::memcpy(ct, aSrc + i, static_cast<size_t>(bs));
    std::memcpy(t, h, static_cast<size_t>(bs));
    // Undoes Encrypt_ABC from the outside in: removing the old h and decrypting leaves the new h
    // XOR the previous ciphertext, so c must still hold that block until the XOR below has used
    // it.
    XORBytes(h, ct, bs);
    DecryptBlock(h);
    if (bs != 8 && bs != 16) throw eModeError("Block length not supported by ABC mode");
    XORBytes(h, c, bs);                // h := c xor D(...)
    XORBytes(aDst + i, h, t, bs);      // P = (c xor D(...)) xor t
    std::memcpy(c, ct, static_cast<size_t>(bs));
  }
  return true;
}

}  // namespace vq
