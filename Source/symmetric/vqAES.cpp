/*
 * Drives the AES kernels for a family of cipher classes and adds AES key wrap on top. SetUp
 * expands a key into one schedule per direction and a round count; the block, ECB, CBC and counter
 * methods refuse to run while that count is zero, then hand whole blocks to the kernels. Chaining
 * state lives in the object's IV buffer, so successive calls continue one stream. Key wrap uses
 * the same buffer for its running check value. The free functions at the end build a short-lived
 * wrap cipher through the class registry, which the initialize routine fills.
 */
#include "vqAES.Internal.h"

#include "ct.h"
#include "vqAESKernels.h"

namespace vq {

// Key sizes are in octets and shift the last arc by 20 per step: CBC with a 32-byte key gives 2 +
// 40 = 42, so the result ends in .42. A mode or key size outside the two switches gives an empty
// identifier.
ObjectIdentifier AESOID(tCipherMode aMode, int32_t aKeySize) {
  int arc;
  switch (aMode) {
    case cmECB: arc = 1; break;
    case cmCBC: arc = 2; break;
    case cmOFB: arc = 3; break;
    case cmCFB: arc = 4; break;
    case cmKeyWrap: arc = 5; break;
    default: return {};
  }
  switch (aKeySize) {
    case 16: break;
    case 24: arc += 20; break;
    case 32: arc += 40; break;
    default: return {};
  }
  return "2.16.840.1.101.3.4.1." + IntToStr(arc);
}

// The IV length in each record is block size times vector count: 16 for CBC, 32 for CCM and GCM,
// 48 for EAX, and 0 for ECB and key wrap.
VQ_AES_CLASS_RECORDS(nullptr);

// ---------------------------------------------------------------------------------------
// tRijndael_ECB

tRijndael_ECB::~tRijndael_ECB() {
  BeginDestruction();
  // The first words of fRk are the key itself, so the schedules have to be wiped with the object.
  // The IV buffer goes too, as it can hold unused key stream from Encrypt_CTR.
  WipeSchedule();
  WipeMemory(fIVBuf, sizeof fIVBuf);
}

void tRijndael_ECB::AfterConstruction() {
  tBlockCipher::AfterConstruction();
  // Also on the unkeyed path, so that a cipher keyed later by SetUp has its segment size.
  const tCipherMode m = Mode();
  if (m == cmCFB || m == cmOFB || m == cmCTR) SetModeRatio(16);
}

void tRijndael_ECB::CreateKeyed(const void* aKey, int32_t aCount, bool aSetIV) {
  fIV = fIVBuf;
  const tCipherMode m = Mode();
  // A segment of 16 makes these modes work on full blocks; Encrypt_CTR takes its fast path only
  // with that segment.
  if (m == cmCFB || m == cmOFB || m == cmCTR) SetModeRatio(16);
  if (m == cmKeyWrap) SetIVector(OctetString(cKeyWrapDefaultIV, sizeof cKeyWrapDefaultIV));
  tBlockCipher::CreateKeyed(aKey, aCount, aSetIV);
}

void tRijndael_ECB::CloneFrom(tCipher& aSource) {
  auto* src = dynamic_cast<tRijndael_ECB*>(&aSource);
  if (!src) {
    tBlockCipher::CloneFrom(aSource);
    return;
  }
  // fIV has to point into this object's own buffer, not the source's, or both ciphers would
  // advance one IV.
  fIV = fIVBuf;
  fNumrounds = src->fNumrounds;
  std::memcpy(fRk, src->fRk, sizeof fRk);
  std::memcpy(fDrk, src->fDrk, sizeof fDrk);
  // The index and the whole IV buffer, key stream half included, are copied together so that a
  // clone taken in the middle of a CTR block continues at the same byte.
  fFBIndex = src->fFBIndex;
  std::memcpy(fIVBuf, src->fIVBuf, sizeof fIVBuf);
  SetModeRatio(src->fModeRatio);
}

void tRijndael_ECB::WipeSchedule() noexcept {
  WipeMemory(fRk, sizeof fRk);
  WipeMemory(fDrk, sizeof fDrk);
  // Zero rounds is the mark for "no key"; CheckKeyed throws on it until SetUp succeeds again.
  fNumrounds = 0;
}

void tRijndael_ECB::CleanUp() {
  WipeSchedule();
  WipeMemory(fIVBuf, sizeof fIVBuf);
  fIV = fIVBuf;
}

// Replaces the key. CleanUp also clears the IV buffer, so an IV loaded before this call is gone;
// the key wrap methods therefore load theirs afterwards. Keys of 16, 24 and 32 bytes give 10, 12
// and 14 rounds.
void tRijndael_ECB::SetUp(const void* aKey, int32_t aCount) {
  CleanUp();  // the old schedule goes first, also when the new key is refused
  if (aCount != 16 && aCount != 24 && aCount != 32)
    throw eCipherError(Format("Unsupported key size for %s: %d", ClassName(), aCount));
  // AES-NI expands the key where the processor has it: the table expansion indexes by key bytes.
  fNumrounds = AESExpandKey(static_cast<const uint8_t*>(aKey), aCount, fRk, fDrk);
}

void tRijndael_ECB::CheckKeyed() const {
  // A block operation without a schedule would pass the plaintext through.
  if (fNumrounds == 0) throw eCipherError(Format("No key set up for %s", ClassName()));
}

// Works in place, which the kernels allow when input and output are the same block. Decryption
// needs fDrk, whose round keys are stored in their order of use for the inverse cipher.
void tRijndael_ECB::EncryptBlock(void* aBlock) {
  CheckKeyed();
  AESEncryptBlock(fRk, fNumrounds, static_cast<const uint8_t*>(aBlock), static_cast<uint8_t*>(aBlock));
}

void tRijndael_ECB::DecryptBlock(void* aBlock) {
  CheckKeyed();
  AESDecryptBlock(fDrk, fNumrounds, static_cast<const uint8_t*>(aBlock), static_cast<uint8_t*>(aBlock));
}

void tRijndael_ECB::EncryptBlockToDst(void* aDst, const void* aSrc) {
  CheckKeyed();
  AESEncryptBlock(fRk, fNumrounds, static_cast<const uint8_t*>(aSrc), static_cast<uint8_t*>(aDst));
}

void tRijndael_ECB::DecryptBlockToDst(void* aDst, const void* aSrc) {
  CheckKeyed();
  AESDecryptBlock(fDrk, fNumrounds, static_cast<const uint8_t*>(aSrc), static_cast<uint8_t*>(aDst));
}

void tRijndael_ECB::Crypt_ECB(const uint8_t* aSrc, int32_t aCount, uint8_t* aDst, bool aEncrypt) {
  // tAES_Wrap has a block size of 8 in its record, so the 16-byte kernels do not fit it and the
  // base class takes over.
  if (BlockSize() != 16) return tBlockCipher::Crypt_ECB(aSrc, aCount, aDst, aEncrypt);
  CheckKeyed();
  const size_t blocks = static_cast<size_t>(aCount) / 16;
  if (aEncrypt) AESEncryptECB(fRk, fNumrounds, aSrc, aDst, blocks);
  else AESDecryptECB(fDrk, fNumrounds, aSrc, aDst, blocks);
}

bool tRijndael_ECB::Encrypt_CBC(const uint8_t* aSrc, int32_t aSrcCount, uint8_t* aDst, int32_t aDstCount) {
  if (BlockSize() != 16) return tBlockCipher::Encrypt_CBC(aSrc, aSrcCount, aDst, aDstCount);
  CheckKeyed();
  // The kernel leaves the last ciphertext block in fIV, which chains the next call to this one.
  // Only whole blocks are processed: a count of 40 covers 32 bytes.
  AESEncryptCBC(fRk, fNumrounds, fIV, aSrc, aDst, static_cast<size_t>(aSrcCount) / 16);
  return true;
}

bool tRijndael_ECB::Decrypt_CBC(const uint8_t* aSrc, int32_t aSrcCount, uint8_t* aDst, int32_t aDstCount) {
  if (BlockSize() != 16) return tBlockCipher::Decrypt_CBC(aSrc, aSrcCount, aDst, aDstCount);
  CheckKeyed();
  AESDecryptCBC(fDrk, fNumrounds, fIV, aSrc, aDst, static_cast<size_t>(aSrcCount) / 16);
  return true;
}

bool tRijndael_ECB::Encrypt_CTR(const uint8_t* aSrc, int32_t aSrcCount, uint8_t* aDst, int32_t aDstCount) {
  if (BlockSize() != 16 || Segment() != 16) return tBlockCipher::Encrypt_CTR(aSrc, aSrcCount, aDst, aDstCount);
  if (aSrcCount <= 0) return true;  // as every mode: nothing to do, not a count to convert
  CheckKeyed();
  // The second 16 bytes of the IV buffer keep the key stream of a partly used block; fFBIndex is
  // the next unused byte in it, and 0 means none is left.
  uint8_t* ks = fIV + 16;
  int32_t i = 0;
  // Use up the leftover key stream first. After a 20-byte call fFBIndex is 4, so a following
  // 12-byte call takes ks[4] to ks[15] and brings the index back to 0.
  while (fFBIndex > 0 && i < aSrcCount) {
    aDst[i] = aSrc[i] ^ ks[fFBIndex];
    ++i;
    if (++fFBIndex >= 16) fFBIndex = 0;
  }
  const size_t blocks = static_cast<size_t>(aSrcCount - i) / 16;
  if (blocks) {
    AESCryptCTR(fRk, fNumrounds, fIV, aSrc + i, aDst + i, blocks, tAESCounterMode{true, 16});
    i += static_cast<int32_t>(blocks * 16);
  }
  const int32_t r = aSrcCount - i;
  if (r > 0) {
    // The tail must step the counter before encrypting it, as the kernel does in increment-first
    // mode; otherwise it would reuse the key stream of the block before.
    AESIncrementCounter(fIV, 16);
    AESEncryptBlock(fRk, fNumrounds, fIV, ks);
    XORBytes(aDst + i, aSrc + i, ks, r);
    fFBIndex = r;
  }
  return true;
}

void tRijndael_ECB::CounterBlocks(uint8_t* aCounter, const uint8_t* aSrc, uint8_t* aDst, size_t aBlocks) {
  if (BlockSize() != 16) return tBlockCipher::CounterBlocks(aCounter, aSrc, aDst, aBlocks);
  CheckKeyed();
  // Unlike Encrypt_CTR, this encrypts the counter and then increments it: starting from N, the
  // first block uses K(N) here but K(N + 1) there. The caller's counter ends as the next one to
  // use.
  AESCryptCTR(fRk, fNumrounds, aCounter, aSrc, aDst, aBlocks, tAESCounterMode{false, 16});
}

size_t tRijndael_ECB::CounterBlocksHashed(uint8_t* aCounter, const uint8_t* aSrc, uint8_t* aDst, size_t aBlocks,
                                          tGhash& aHash, bool aEncrypt) {
  // The result is the number of blocks taken, so 0 leaves all the work to the caller.
  if (BlockSize() != 16) return 0;
  CheckKeyed();
  return AESGCMBlocks(fRk, fNumrounds, aCounter, aSrc, aDst, aBlocks, aHash, aEncrypt);
}

// ---------------------------------------------------------------------------------------
// Key wrap

void tRijndael_ECB::WrapPasses(uint8_t* aR, int32_t aBlocks) {
  if (aBlocks <= 0) return;
  CheckKeyed();
  uint8_t b[16];
  uint8_t* a = fIVBuf;
  // The step number t runs on across all six passes: two blocks give t = 1 to 12.
  uint32_t t = 1;
  for (int j = 0; j < 6; ++j)
    for (int32_t i = 0; i < aBlocks; ++i, ++t) {
      std::memcpy(b, a, 8);
      std::memcpy(b + 8, aR + 8 * i, 8);
      AESEncryptBlock(fRk, fNumrounds, b, b);
      std::memcpy(aR + 8 * i, b + 8, 8);
      std::memcpy(a, b, 8);
      // XORs t into the low half of the big-endian 64-bit check value. 32 bits suffice, since the
      // callers' int32_t lengths allow fewer than 2^28 blocks and 6 * 2^28 is below 2^32.
      StoreBE32(a + 4, LoadBE32(a + 4) ^ t);
    }
  WipeMemory(b, sizeof b);
}

// Undoes WrapPasses step by step in reverse: t starts at 6 * aBlocks (12 for two blocks) and falls
// to 1, blocks go from last to first, and t is XORed in before the decryption instead of after the
// encryption.
void tRijndael_ECB::UnwrapPasses(uint8_t* aR, int32_t aBlocks) {
  if (aBlocks <= 0) return;
  CheckKeyed();
  uint8_t b[16];
  uint8_t* a = fIVBuf;
  uint32_t t = 6 * static_cast<uint32_t>(aBlocks);
  for (int j = 0; j < 6; ++j)
    for (int32_t i = aBlocks - 1; i >= 0; --i, --t) {
      StoreBE32(a + 4, LoadBE32(a + 4) ^ t);
      std::memcpy(b, a, 8);
      std::memcpy(b + 8, aR + 8 * i, 8);
      AESDecryptBlock(fDrk, fNumrounds, b, b);
      std::memcpy(a, b, 8);
      std::memcpy(aR + 8 * i, b + 8, 8);
    }
  WipeMemory(b, sizeof b);
}

int32_t tRijndael_ECB::DoKeyWrapEncrypt(const void* aSrc, int32_t aSrcLen, const void* aKEK, int32_t aKEKLen, void* aDst,
                                        int32_t aDstLen) {
  // The output is 8 bytes longer than the input, so 16 bytes need room for 24. Testing aDstLen
  // first and subtracting from it keeps the comparison from overflowing.
  if (aSrcLen < 0 || aDstLen < 8 || aSrcLen > aDstLen - 8 || aSrcLen % 8 != 0) return 0;
  auto* out = static_cast<uint8_t*>(aDst);
  // memmove, because source and destination may overlap when wrapping in place.
  if (aSrcLen > 0) std::memmove(out + 8, aSrc, static_cast<size_t>(aSrcLen));
  if (aKEKLen > 0) SetUp(aKEK, aKEKLen);
  std::memcpy(fIVBuf, cKeyWrapDefaultIV, 8);  // always the default IV, whatever the IV property holds
  WrapPasses(out + 8, aSrcLen / 8);
  std::memcpy(out, fIVBuf, 8);
  return aSrcLen + 8;
}

int32_t tRijndael_ECB::DoKeyWrapDecrypt(const void* aSrc, int32_t aSrcLen, const void* aKEK, int32_t aKEKLen, void* aDst,
                                        int32_t aDstLen) {
  if (aSrcLen < 8 || aSrcLen - 8 > aDstLen || aSrcLen % 8 != 0) return 0;
  if (aKEKLen > 0) SetUp(aKEK, aKEKLen);
  const auto* in = static_cast<const uint8_t*>(aSrc);
  auto* out = static_cast<uint8_t*>(aDst);
  // Has to follow SetUp, which clears this buffer, and precede the memmove, which overwrites the
  // first 8 bytes when unwrapping in place.
  std::memcpy(fIVBuf, in, 8);
  if (aSrcLen > 8) std::memmove(out, in + 8, static_cast<size_t>(aSrcLen - 8));
  UnwrapPasses(out, (aSrcLen - 8) / 8);
  // After the passes the check value must be the default IV again; a wrong KEK or altered data
  // shows up here.
  if (!CTDeclassify(CTEqual(fIVBuf, cKeyWrapDefaultIV, 8))) {
    WipeMemory(out, static_cast<size_t>(aSrcLen - 8));  // unchecked key data must not linger
    return 0;
  }
  return aSrcLen - 8;
}

bool tRijndael_ECB::DoKeyWrapEncrypt(const IPtr<iSecretKey>& aSrc, const IPtr<iSecretKey>& aKEK, IPtr<iSecretKey>& aDst) {
  const int32_t n = aSrc->GetKeyLen();
  if (n > INT32_MAX - 8) return false;
  // The destination may be the source or the KEK: both are read (the source copied, the
  // KEK keyed) before its length is set, which wipes it.
  TBytes src(aSrc->GetKey(), static_cast<size_t>(n));
  if (aKEK) SetUpIntf(aKEK);
  if (!aDst) aDst = tSecretKey::Create();
  aDst->SetLength(n + 8);
  // A KEK length of 0 keeps the schedule that SetUpIntf has just built, or the one already present
  // when aKEK is null.
  return DoKeyWrapEncrypt(src.data(), n, nullptr, 0, aDst->GetKey(), aDst->GetKeyLen()) > 0;
}

bool tRijndael_ECB::DoKeyWrapDecrypt(const IPtr<iSecretKey>& aSrc, const IPtr<iSecretKey>& aKEK, IPtr<iSecretKey>& aDst) {
  const int32_t n = aSrc->GetKeyLen();
  // Keeps the length set below from going negative.
  if (n < 8) return false;
  TBytes src(aSrc->GetKey(), static_cast<size_t>(n));
  if (aKEK) SetUpIntf(aKEK);
  if (!aDst) aDst = tSecretKey::Create();
  aDst->SetLength(n - 8);
  return DoKeyWrapDecrypt(src.data(), n, nullptr, 0, aDst->GetKey(), aDst->GetKeyLen()) > 0;
}


// ---------------------------------------------------------------------------------------
// Module routines

namespace {

template <class F>
auto WithKeyWrap(F&& aBody) {
  // The cipher is not reference-counted, so tOwned holds it; the interface reference passed to
  // aBody is valid only during the call.
  tOwned<tCipher> c(tCipher::CreateUnkeyed(MustFindCipherClass(caRijndael, cmKeyWrap), false));
  auto* kw = dynamic_cast<iKeyWrap*>(c.get());
  if (!kw) throw EIntfCastError("Interface not supported");
  return aBody(*kw);
}

}  // namespace

int32_t KeyWrapEncrypt(const void* aSrc, int32_t aSrcLen, const void* aKEK, int32_t aKEKLen, void* aDst, int32_t aDstLen) {
  return WithKeyWrap([&](iKeyWrap& k) { return k.KeyWrapEncrypt(aSrc, aSrcLen, aKEK, aKEKLen, aDst, aDstLen); });
}

int32_t KeyWrapDecrypt(const void* aSrc, int32_t aSrcLen, const void* aKEK, int32_t aKEKLen, void* aDst, int32_t aDstLen) {
  return WithKeyWrap([&](iKeyWrap& k) { return k.KeyWrapDecrypt(aSrc, aSrcLen, aKEK, aKEKLen, aDst, aDstLen); });
}

bool KeyWrapEncrypt(const IPtr<iSecretKey>& aSrc, const IPtr<iSecretKey>& aKEK, IPtr<iSecretKey>& aDst) {
  return WithKeyWrap([&](iKeyWrap& k) { return k.KeyWrapEncrypt(aSrc, aKEK, aDst); });
}

bool KeyWrapDecrypt(const IPtr<iSecretKey>& aSrc, const IPtr<iSecretKey>& aKEK, IPtr<iSecretKey>& aDst) {
  return WithKeyWrap([&](iKeyWrap& k) { return k.KeyWrapDecrypt(aSrc, aKEK, aDst); });
}

namespace {

const tCipherClass kAESClasses[] = {&tRijndael_ECB::Class, &tRijndael_CBC::Class, &tRijndael_CFB::Class,
                                    &tRijndael_CTR::Class, &tRijndael_OFB::Class, &tAES_Wrap::Class,
                                    &tRijndael_CCM::Class, &tRijndael_EAX::Class, &tRijndael_GCM::Class,
                                    &tRijndael_SSH::Class};

}  // namespace

void vqAES_Initialize() {
  // With a provider present none of these classes are registered.
  if (InstanceHasProvider()) return;
  for (tCipherClass c : kAESClasses) RegisterCipherClass(c);
}

void vqAES_Finalize() {
  for (tCipherClass c : kAESClasses) UnregisterCipherClass(c);
}

}  // namespace vq
