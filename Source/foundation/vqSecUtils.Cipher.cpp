/*
 * Implements the shared base of the ciphers, of ciphers with a final MAC value, and of the block
 * paddings attached to them. Class records supply the factories: an object is built unkeyed, then
 * keyed through CreateKeyed, which calls SetUp. The byte-array, string and secret-key forms of
 * encryption and decryption all reduce to the buffer forms. A padding and its encryptor refer to
 * each other, and the padding holds a counted reference only to a cipher it was told to own.
 */
#include <sys/mman.h>

#include <algorithm>

#include "vqSecUtils.h"

namespace vq {

// ---------------------------------------------------------------------------------------
// tCipher

void tCipher::AfterConstruction() {
  // Done here rather than in a constructor, where the object's dynamic class would not yet be the
  // final one and its size would be wrong.
  VirtualLock();
  tOptionallyRefCountedObject::AfterConstruction();
}

tCipher::~tCipher() { VirtualUnlock(); }

void tCipher::VirtualLock() noexcept {
  size_t n = ClassType()->InstanceSize;
  // A second call must not lock again, since VirtualUnlock undoes a single recorded range.
  if (n == 0 || fLockedAt) return;
  // A refused lock (limits, privileges) is not an error.
  if (::mlock(dynamic_cast<void*>(this), n) == 0) {
    // The address and size are remembered because VirtualUnlock runs from the destructor, where
    // the derived parts are gone and neither could be worked out again.
    fLockedAt = dynamic_cast<void*>(this);
    fLockedSize = n;
  }
}

void tCipher::VirtualUnlock() noexcept {
  if (!fLockedAt) return;
  ::munlock(fLockedAt, fLockedSize);
  fLockedAt = nullptr;
  fLockedSize = 0;
}

namespace {

void Destroy(tCipher* p) noexcept { delete p; }

}  // namespace

tCipher* tCipher::CreateUnkeyed(tCipherClass aClass, bool aRefCounted) {
  VQ_ASSERT(aClass && aClass->CreateUnkeyed, "tCipher.CreateUnkeyed: class without constructor");
  return aClass->CreateUnkeyed(aRefCounted);
}

tCipher* tCipher::Create(tCipherClass aClass, const void* aKey, int32_t aCount, bool aSetIV, bool aRefCounted) {
  tCipher* p = CreateUnkeyed(aClass, aRefCounted);
  // A counted object has no reference yet: guard it while the keying hands it out.
  p->fRefCount.fetch_add(1);
  try {
    p->CreateKeyed(aKey, aCount, aSetIV);
  } catch (...) {
    p->fRefCount.fetch_sub(1);
    Destroy(p);
    throw;
  }
  // Lowers the count without the release that would free the object at zero; the caller receives
  // it with no reference held and takes the first one.
  p->fRefCount.fetch_sub(1);
  return p;
}

tCipher* tCipher::CreateBytes(tCipherClass aClass, const TBytes& aKey, int32_t aOffset, int32_t aCount, bool aSetIV,
                              bool aRefCounted) {
  // The sum is formed in 64 bits, so a large offset plus count cannot wrap around and pass. With
  // aCount of 0 or less the offset is ignored and a null key is passed on.
  if (aCount > 0 && (aOffset < 0 || static_cast<int64_t>(aOffset) + aCount > aKey.Length())) throw ERangeError();
  return Create(aClass, aCount > 0 ? aKey.data() + aOffset : nullptr, aCount, aSetIV, aRefCounted);
}

// The key's own algorithm decides whether it carries an IV; aSetIV counts only when that algorithm
// is empty. aSecretKey must not be null.
tCipher* tCipher::CreateIntf(tCipherClass aClass, const IPtr<iSecretKey>& aSecretKey, bool aSetIV, bool aRefCounted) {
  const int32_t n = aSecretKey->GetKeyLen();
  const ObjectIdentifier t = aSecretKey->GetAlgorithm();
  const uint8_t* bytes = aSecretKey->GetKey();
  if (t.empty()) return Create(aClass, bytes, n, aSetIV, aRefCounted);
  if (t == CipherClassOID(aClass, n)) return Create(aClass, bytes, n, false, aRefCounted);
  // The length covers key and IV together, so the IV is taken off for the lookup: 48 bytes with a
  // 16-byte IV are matched as a 32-byte key.
  if (t == CipherClassKeyedIVOID(aClass, n - aClass->IVLength)) return Create(aClass, bytes, n, true, aRefCounted);
  AssertFailed("TCipher.CreateIntf: Algorithm mismatch", __FILE__, __LINE__);
}

bool tCipher::ClassIsRegistered(tCipherClass aClass) {
  // Comparing pointers means that a class whose algorithm and mode are registered to another class
  // counts as not registered. Classes with caUnknown are looked up by name instead.
  if (aClass->Algorithm != caUnknown) return FindCipherClass(aClass->Algorithm, aClass->Mode) == aClass;
  return FindCipherClass(UnicodeString(aClass->AlgorithmName ? aClass->AlgorithmName : u""), aClass->Mode) == aClass;
}

void tCipher::CreateKeyed(const void* aKey, int32_t aCount, bool aSetIV) {
  // The identifier is in place before SetUp runs. SetUp then gets the full count, IV bytes
  // included, while KeyedIVOID gets the length of the key alone.
  fCipherOID = aSetIV ? KeyedIVOID(aCount - IVLength()) : OID(aCount);
  SetUp(aKey, aCount);
}

// A class that is to be cloned must override this; the base form always throws.
void tCipher::CloneFrom(tCipher& aSource) {
  throw Exception(Format("CreateClone not implemented for class %s with source %s", ClassName(), aSource.ClassName()));
}

IPtr<iCipher> tCipher::Clone() {
  // The clone constructor decides the counting; a clone handed out as an interface is counted.
  tCipher* p = CreateUnkeyed(ClassType(), true);
  // Takes the first reference before the state is copied, so a throwing CloneFrom releases the
  // half-made clone.
  IPtr<iCipher> r(p);
  p->CloneFrom(*this);
  return r;
}

void tCipher::SetUpIntf(const IPtr<iSecretKey>& aSecretKey) {
  const int32_t n = aSecretKey->GetKeyLen();
  const ObjectIdentifier t = aSecretKey->GetAlgorithm();
  // Accepts an unnamed key or the plain identifier for this length; unlike CreateIntf, it has no
  // case for a key that carries its IV.
  VQ_ASSERT(t.empty() || t == OID(n), "tCipher.SetUpIntf: Algorithm mismatch");
  SetUp(aSecretKey->GetKey(), n);
}

void tCipher::SetIVector(const OctetString& aValue) {
  // Stored first, because Reset hands fIVector to SetVector.
  fIVector = aValue;
  Reset(0, false);
}

UnicodeString tCipher::GetAlgorithmName() {
  const char16_t* n = ClassType()->AlgorithmName;
  return n ? UnicodeString(n) : UnicodeString();
}

// Encrypt and EncryptToBuf are written in terms of each other, so a derived class must override at
// least one of them or the calls never end. Decrypt and DecryptToBuf follow the same rule.
bool tCipher::Encrypt(void* aBuf, int32_t& aCount) { return EncryptToBuf(aBuf, aCount, aBuf, aCount); }

bool tCipher::EncryptToBuf(const void* aSrc, int32_t aSrcCount, void* aDst, int32_t& aDstCount) {
  // Refuses before anything is copied, and leaves aDstCount as it was.
  if (aDstCount < aSrcCount) return false;
  // memmove, since source and destination may overlap; working in place skips the copy.
  if (aSrcCount > 0 && aDst != aSrc) std::memmove(aDst, aSrc, static_cast<size_t>(aSrcCount));
  int32_t n = aSrcCount;
  bool r = Encrypt(aDst, n);
  aDstCount = n;
  return r;
}

bool tCipher::Decrypt(void* aBuf, int32_t& aCount) { return DecryptToBuf(aBuf, aCount, aBuf, aCount); }

bool tCipher::DecryptToBuf(const void* aSrc, int32_t aSrcCount, void* aDst, int32_t& aDstCount) {
  if (aDstCount < aSrcCount) return false;
  if (aSrcCount > 0 && aDst != aSrc) std::memmove(aDst, aSrc, static_cast<size_t>(aSrcCount));
  int32_t n = aSrcCount;
  bool r = Decrypt(aDst, n);
  aDstCount = n;
  return r;
}

// Works in place on the array's bytes although aBuf is const. On success aOffset moves past the
// bytes produced, so calls can be chained; on failure it stays, while aCount still takes the
// reported count.
bool tCipher::EncryptBytes(const TBytes& aBuf, int32_t& aOffset, int32_t& aCount) {
  if (aCount < 0) return false;  // nothing to process, and no offset to move back
  if (aCount > 0 && (aOffset < 0 || static_cast<int64_t>(aOffset) + aCount > aBuf.Length())) throw ERangeError();
  int32_t n = aCount;
  bool r = Encrypt(aCount > 0 ? aBuf.data() + aOffset : nullptr, n);
  aCount = n;
  if (r && n > 0) aOffset += n;  // n <= the checked count, so the sum stays in the array
  return r;
}

bool tCipher::DecryptBytes(const TBytes& aBuf, int32_t& aOffset, int32_t& aCount) {
  if (aCount < 0) return false;  // nothing to process, and no offset to move back
  if (aCount > 0 && (aOffset < 0 || static_cast<int64_t>(aOffset) + aCount > aBuf.Length())) throw ERangeError();
  int32_t n = aCount;
  bool r = Decrypt(aCount > 0 ? aBuf.data() + aOffset : nullptr, n);
  aCount = n;
  if (r && n > 0) aOffset += n;  // n <= the checked count, so the sum stays in the array
  return r;
}

bool tCipher::EncryptIntf(const IPtr<iSecretKey>& aBuf) {
  int32_t n = aBuf->GetKeyLen();
  bool r = Encrypt(aBuf->GetKey(), n);
  // The key is cut to the encrypted length only on success; DecryptIntf passes on the reported
  // count in either case.
  if (r) aBuf->TrimLength(n);
  return r;
}

bool tCipher::DecryptIntf(const IPtr<iSecretKey>& aBuf) {
  int32_t n = aBuf->GetKeyLen();
  bool r = Decrypt(aBuf->GetKey(), n);
  aBuf->TrimLength(n);
  return r;
}

OctetString tCipher::EncryptStr(const OctetString& aBuf) {
  // Leaves 16 bytes of room for output longer than the input. n goes in as the capacity and comes
  // back as the length produced, to which the string is then cut.
  OctetString r(aBuf.size() + 16, 0);
  if (!aBuf.empty()) std::memcpy(r.data(), aBuf.data(), aBuf.size());
  int32_t n = r.Length();
  if (!EncryptToBuf(aBuf.data(), aBuf.Length(), r.data(), n)) return {};
  r.resize(static_cast<size_t>(std::max(n, 0)));
  return r;
}

OctetString tCipher::DecryptStr(const OctetString& aBuf) {
  OctetString r(aBuf.size() + 16, 0);
  int32_t n = r.Length();
  if (!DecryptToBuf(aBuf.data(), aBuf.Length(), r.data(), n)) return {};
  r.resize(static_cast<size_t>(std::max(n, 0)));
  return r;
}

void tCipher::GetVectorBuf(void* aIV, int32_t aCount) {
  // Copies at most the stored vector: asking for 16 bytes of a 12-byte vector writes 12 and leaves
  // the last 4 untouched.
  int32_t n = std::min(aCount, fIVector.Length());
  if (n > 0) std::memcpy(aIV, fIVector.data(), static_cast<size_t>(n));
}

bool tCipher::Reset(int32_t aPosition, bool aOverride) {
  // The base can only go back to the start, by loading the stored vector again; another position
  // or an override request is refused.
  if (aPosition != 0 || aOverride) return false;
  SetVector(fIVector);
  return true;
}

bool tCipher::SetVectorBuf(const void* aIV, int32_t aCount) {
  // The length must match exactly; a shorter or longer vector is refused and the current one
  // stays.
  if (aCount != IVLength()) return false;
  SetIVector(OctetString(aIV, static_cast<size_t>(std::max(aCount, 0))));
  return true;
}

// ---------------------------------------------------------------------------------------
// tCipherMAC

OctetString tCipherMAC::EncryptStr(const OctetString& aBuf) {
  const int32_t bs = BlockSize();
  // Room for padding and the final value: 20 bytes with a 16-byte block get a 52-byte buffer. If
  // encryption yields 32 bytes and the final value has 16, total is 48 and the string is cut to
  // that.
  int32_t n = aBuf.Length() + (bs <= 16 ? 32 : 2 * bs);
  OctetString r(static_cast<size_t>(n), 0);
  if (!EncryptToBuf(aBuf.data(), aBuf.Length(), r.data(), n)) return {};
  const int32_t fl = GetFinalLen();
  const int32_t total = n + std::max(fl, 0);
  // Must grow before GetFinalBuf writes behind the encrypted bytes; the later resize only trims
  // the spare room.
  if (static_cast<size_t>(total) > r.size()) r.resize(static_cast<size_t>(total));
  if (fl > 0) GetFinalBuf(r.data() + n, fl);
  else GetFinalBuf(nullptr, 0);  // still finishes the message
  r.resize(static_cast<size_t>(total));
  return r;
}

OctetString tCipherMAC::DecryptStr(const OctetString& aBuf) {
  OctetString r(aBuf.size(), 0);
  int32_t n = r.Length();
  // The input is passed whole, final value included, and decrypted bytes are returned only if the
  // verification succeeds; otherwise the result is empty.
  if (!VerifyFinalBuf(aBuf.data(), aBuf.Length(), r.data(), n)) return {};
  r.resize(static_cast<size_t>(std::max(n, 0)));
  return r;
}

// Runs the data through the cipher for its effect on the state and drops the output in a scratch
// buffer.
bool tCipherMAC::EncryptToNil(const void* aBuf, int32_t aCount) {
  TBytes scratch(static_cast<size_t>(BlockSize() + std::max(aCount, 0)));
  int32_t n = aCount;
  return EncryptToBuf(aBuf, aCount, scratch.data(), n);
}

void tCipherMAC::GetFinalBuf(void* aMac, int32_t aCount) {
  // Called even when aCount is 0, which EncryptStr relies on to finish the message. A shorter
  // aCount takes the leading bytes.
  OctetString f = GetFinal();
  int32_t n = std::min(aCount, f.Length());
  if (n > 0) std::memcpy(aMac, f.data(), static_cast<size_t>(n));
  ProtectClear(f);
}

bool tCipherMAC::VerifyFinalBuf(const void* aSrc, int32_t aSrcCount) {
  // A null destination with a count of 0 asks for the check alone, without output.
  int32_t n = 0;
  return InternalVerifyFinalBuf(aSrc, aSrcCount, nullptr, n);
}

bool tCipherMAC::VerifyFinalBuf(const void* aSrc, int32_t aSrcCount, void* aDst, int32_t& aDstCount) {
  return InternalVerifyFinalBuf(aSrc, aSrcCount, aDst, aDstCount);
}

// ---------------------------------------------------------------------------------------
// tBlockPadding

tBlockPadding* tBlockPadding::Create(tBlockPaddingClass aClass, const IPtr<iBlockEncryptor>& aBlockEncryptor) {
  VQ_ASSERT(aClass && aClass->Create, "tBlockPadding.Create: class without constructor");
  return aClass->Create(aBlockEncryptor);
}

tBlockPadding* tBlockPadding::Create(tBlockPaddingClass aClass, tCipher* aBlockEncryptor) {
  return Create(aClass, Supports<iBlockEncryptor>(aBlockEncryptor));
}

void tBlockPadding::AfterConstruction() {
  // Moves the reference out of fBinding, so it ends with this function and only uncounted pointers
  // remain in the padding.
  IPtr<iBlockEncryptor> enc = std::move(fBinding);
  if (!enc) throw ePaddingError("BlockEncryptor must be assigned");
  // A padding class without a SupportsCipherMode function is refused for every mode.
  if (!ClassType()->SupportsCipherMode || !ClassType()->SupportsCipherMode(enc->GetMode()))
    throw ePaddingError("Unsupported mode");
  fBlockEncryptor = enc.get();
  IPtr<iCipherMAC> mac = Supports<iCipherMAC>(enc);
  if (!mac) {
    fBlockEncryptor = nullptr;
    throw ePaddingError("BlockEncryptor must support iCipherMac");
  }
  // Keep it uncounted: the padding never keeps its encryptor alive. Dropping the query's
  // count cannot free the encryptor here, since enc still counts it until the binding
  // ends; and the release cannot raise. So "BlockEncryptor strong reference failure",
  // for an encryptor that only the query kept alive, has no case in this library.
  fCipher = mac.Detach();
  fCipher->_Release();
  IPtr<iSetPadding> sp = Supports<iSetPadding>(enc);
  if (!sp) {
    // Both pointers are cleared on failure, so the destructor finds no encryptor to detach from.
    fCipher = nullptr;
    fBlockEncryptor = nullptr;
    throw ePaddingError("BlockEncryptor must support iSetPadding");
  }
  // Comes last, when all checks have passed and the padding's pointers are set.
  sp->SetPadding(this);
}

tBlockPadding::~tBlockPadding() {
  // Casts rather than queries: the encryptor may be in its own destruction.
  if (fBlockEncryptor) {
    if (auto* sp = dynamic_cast<iSetPadding*>(fBlockEncryptor)) sp->RemovePadding(this);
    fBlockEncryptor = nullptr;
  }
  if (fOwnedCipher && fCipher) {
    if (auto* sp = dynamic_cast<iSetPadding*>(fCipher)) sp->RemovePadding(this);
    iCipherMAC* c = fCipher;
    // Cleared before the release, which may destroy the cipher, so the field never points to a
    // freed object.
    fCipher = nullptr;
    c->_Release();
  }
  fCipher = nullptr;
}

void tBlockPadding::ChangeCipher(iBlockEncryptor* aBlockEncryptor) {
  // An owned cipher (SetCipher with aOwned) is let go here, or its reference would be
  // lost with the pointer and the cipher, key and all, never freed. It forgets this
  // padding first, so that its going cannot free the padding under us.
  if (fOwnedCipher && fCipher) {
    iCipherMAC* c = fCipher;
    fCipher = nullptr;
    fOwnedCipher = false;
    if (auto* sp = dynamic_cast<iSetPadding*>(c)) sp->RemovePadding(this);
    c->_Release();
  }
  fBlockEncryptor = aBlockEncryptor;
  // No reference is taken and SetPadding is not called. Null detaches the padding, and fCipher is
  // also null for an encryptor without iCipherMAC.
  fCipher = aBlockEncryptor ? dynamic_cast<iCipherMAC*>(aBlockEncryptor) : nullptr;
}

void tBlockPadding::SetCipher(const IPtr<iBlockEncryptor>& aBlockEncryptor, bool aOwned) {
  fCipher = nullptr;
  IPtr<iCipherMAC> mac = Supports<iCipherMAC>(aBlockEncryptor);
  fCipher = mac.Detach();
  // Detach leaves the query's reference with this object. An owned cipher keeps it until the
  // destructor or ChangeCipher releases it; otherwise it is dropped here, and the caller must keep
  // the cipher alive.
  if (fCipher && !aOwned) fCipher->_Release();
  if (fCipher) {
    auto* sp = dynamic_cast<iSetPadding*>(fCipher);
    if (!sp) throw EIntfCastError("Interface not supported");
    sp->SetPadding(this);
  }
  fOwnedCipher = aOwned;
}

}  // namespace vq
