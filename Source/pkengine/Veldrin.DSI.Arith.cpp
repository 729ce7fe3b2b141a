// The integer record, its counting and group-element operations, and the integer pool:
// allocation, resizing, freeing and the constructors from numbers and words.
#include <cstring>
#include <new>

#include "Veldrin.DSI.Arith.Internal.h"
#include "Veldrin.DSI.PKTypes.h"
#include "vqMemoryPool.h"

namespace vq {

using namespace dsi;

namespace {

// Never destroyed: the unload hook unregisters the pool after the static destructors.
union tPoolHolder {
  constexpr tPoolHolder() noexcept : fPool() {}
  ~tPoolHolder() {}
  tDSIPoolImpl fPool;
};
// Constant initialization makes the pool usable from static constructors in other modules,
// whatever their order.
constinit tPoolHolder gPoolHolder;
tDSIPoolImpl& gDSIPool = gPoolHolder.fPool;

// A proxy is a bare header without limbs. AsIntegerConv takes blocks of this size too, so tDSIConv
// must fit in it.
constexpr uint32_t kProxyBytes = sizeof(tDSIHeader);

// The pool that must hold a local block being resized or freed: the calling thread's.
// A thread without a pool cannot own the block (and acquires none for it).
iMemoryPool* OwnerPool() {
  iMemoryPool* pool = AttachedMemoryPool();
  if (!pool) AssertFailed("vqMemoryPool: block released through a pool that did not make it", __FILE__, __LINE__);
  return pool;
}

}  // namespace

namespace dsi {

void RaiseInteger(const std::string& aMessage) { throw eDSInteger(aMessage); }

void Overflow(const char* aOperation) { throw eDSInteger(std::string("Overflow in ") + aOperation); }

void CheckWritable(tDSInteger* r) {
  if (r->Flags() & (dsifConstant | dsifStatic)) throw eDSInteger("Cannot change a constant iDSInteger instance");
}

// aWords counts 32-bit words and is rounded up to whole 64-bit units, so 5 words give 3 units. The
// record starts with one reference, which the caller must adopt; with aZero false the caller must
// fill the limbs itself.
tDSInteger* NewRec(uint64_t aWords, bool aLocal, bool aZero) {
  const uint64_t size = (aWords + 1) / 2;
  // Checked in 64 bits, before the narrowing below could hide an oversized request.
  if (size > kDSIMaxUnits) RaiseInteger("Integer size out of range");
  const uint32_t fsize = static_cast<uint32_t>(size);
  const size_t bytes = BlockBytes(fsize);
  void* block;
  if (aLocal) {
    iMemoryPool* pool = CurrentMemoryPool();
    block = pool->GetBlock(static_cast<Cardinal>(bytes), sizeof(tDSInteger));
    // Each local block holds a reference on its pool, given back when the block is freed.
    pool->_AddRef();
  } else {
    block = GetGlobalMemoryPool()->GetBlock(static_cast<Cardinal>(bytes), sizeof(tDSInteger));
  }
  // Must precede the construction below, or it would erase the header.
  if (aZero) std::memset(block, 0, bytes);
  return new (block) tDSInteger(aLocal ? uint32_t{dsifLocal} : 0u, 1, fsize, 0);
}

// Copies into a capacity of aWords. A smaller capacity drops the higher limbs without any error,
// so a caller that shrinks must know that the value fits.
DSI CopyWords(tDSInteger* aSrc, uint64_t aWords, bool aLocal) {
  tDSInteger* r = NewRec(aWords, aLocal);
  // The two extra words past the capacity belong to the storage of both records and are copied as
  // well.
  const uint64_t n = std::min<uint64_t>(Words(aSrc), aWords) + 2;
  std::memcpy(r->Limbs(), aSrc->Limbs(), n * 4);
  r->StoreSign(aSrc->Sign());
  return Adopt(r);
}

// Has a side effect: a zero magnitude with a non-zero sign gets sign 0. Constructors such as
// FromIntegers leave that correction to this call, so run it before trusting the sign.
unsigned MSBOf(tDSInteger* r) noexcept {
  const unsigned b = limbs::BitLengthVartime(U(r), Units(r));
  if (b == 0 && r->Sign() != 0) r->StoreSign(0);
  return b;
}

bool FitsInto(tDSInteger* r, uint64_t aWords) noexcept {
  const uint64_t total = Words(r) + 2;
  if (aWords >= Words(r)) return true;
  // Collects the limbs above aWords, the two extra ones included, without an early exit; the time
  // does not show which limb is set, and only the yes or no is disclosed.
  uint32_t acc = 0;
  const tLimb* l = L(r);
  for (uint64_t i = aWords; i < total; ++i) acc |= l[i];
  return CTDeclassify(acc) == 0;
}

void CheckInvariants(tDSInteger* r) {
  VQ_ASSERT(r && r->Self() == r, "Veldrin.DSI.Arith: integer without storage record");
  VQ_ASSERT(r->Size() <= kDSIMaxUnits, "Veldrin.DSI.Arith: capacity out of range");
  const int32_t s = r->Sign();
  VQ_ASSERT(s >= -1 && s <= 1, "Veldrin.DSI.Arith: sign out of range");
  // Only one direction is an error: a zero magnitude that still has a sign is allowed, as MSBOf
  // settles it later.
  VQ_ASSERT(s != 0 || limbs::IsZeroMask(U(r), Units(r)), "Veldrin.DSI.Arith: sign 0 with a non-zero magnitude");
}

// Divides the magnitude by one word from the top limb down and returns the remainder; the sign is
// left alone and d must not be zero. The carried remainder is below d, so each quotient fits a
// limb: 2^32 / 3 leaves 1431655765 in the low limb and returns 1.
uint32_t DivWordInPlace(tDSInteger* r, uint32_t d) noexcept {
  tLimb* l = L(r);
  uint64_t rem = 0;
  for (uint32_t i = Words(r) + 2; i-- > 0;) {
    const uint64_t cur = (rem << 32) | l[i];
    l[i] = static_cast<uint32_t>(cur / d);
    rem = cur % d;
  }
  return static_cast<uint32_t>(rem);
}

// Missing source units become zero, surplus ones are dropped, and the sign is not touched.
void AssignUnits(tDSInteger* r, const tUnit* aSrc, size_t aSrcUnits) noexcept {
  tUnit* u = U(r);
  const size_t n = Units(r);
  for (size_t i = 0; i < n; ++i) u[i] = i < aSrcUnits ? aSrc[i] : 0;
}

}  // namespace dsi

// ---------------------------------------------------------------------------------------
// Counting and queries

HRESULT tDSIHeader::QueryInterface(const TGUID& aIID, void** aObj) noexcept {
  if (aIID == IInterface::IID || aIID == iGroupElement::IID || aIID == iDSInteger::IID) {
    _AddRef();
    *aObj = static_cast<iDSInteger*>(this);
    return S_OK;
  }
  *aObj = nullptr;
  return E_NOINTERFACE;
}

// Constants are not counted. A local object uses a plain load and store in place of an atomic
// increment, so its handles must stay on one thread or counts get lost; global objects may be
// shared.
int32_t tDSIHeader::_AddRef() noexcept {
  if (fFlags & dsifConstant) return -1;
  if (fFlags & dsifLocal) {
    const int32_t n = fRefCount.load(std::memory_order_relaxed) + 1;
    fRefCount.store(n, std::memory_order_relaxed);
    return n;
  }
  return fRefCount.fetch_add(1, std::memory_order_relaxed) + 1;
}

int32_t tDSIHeader::_Release() noexcept {
  if (fFlags & dsifConstant) return -1;
  int32_t n;
  if (fFlags & dsifLocal) {
    n = fRefCount.load(std::memory_order_relaxed) - 1;
    fRefCount.store(n, std::memory_order_relaxed);
  } else {
    // The acquire-release order makes the writes of other holders visible before the last one
    // wipes and frees the block.
    n = fRefCount.fetch_sub(1, std::memory_order_acq_rel) - 1;
  }
  // A misuse found while freeing (a local block released on a foreign thread) cannot
  // be reported from here: it ends the process rather than corrupt another pool.
  if (n == 0) gDSIPool.FreeElement(this);
  // n is a local copy because the object may be gone by now.
  return n;
}

void* tDSIHeader::GetInstance() { return fSelf; }
Cardinal tDSIHeader::GetSize() { return Words(fSelf); }

bool tDSIHeader::Compare(const IPtr<iGroupElement>& aOther) {
  // A null pointer or another implementation of the interface ends up as null and compares
  // unequal.
  auto* o = dynamic_cast<tDSIHeader*>(aOther.get());
  if (!o) return false;
  tDSInteger* x = fSelf;
  tDSInteger* y = o->Self();
  // Both calls must come before the signs are compared, since they bring a signed zero to sign 0.
  const unsigned bx = MSBOf(x), by = MSBOf(y);
  if (bx != by || x->Sign() != y->Sign()) return false;
  // Only the significant bytes are compared, so capacities may differ: 12 bits compare 2 bytes,
  // and two zeros compare none and are equal.
  return std::memcmp(x->Limbs(), y->Limbs(), (bx + 7) / 8) == 0;
}

void tDSIHeader::Clone(IPtr<iGroupElement>& aCopy) {
  // The copy follows the locality of the handle, so cloning a proxy gives a local copy of its
  // target.
  if (fFlags & dsifLocal) CloneToLocal(aCopy, 0);
  else CloneToGlobal(aCopy, 0);
}

// aSize counts words and 0 keeps the capacity; a smaller size cuts the value as in CopyWords.
void tDSIHeader::CloneToGlobal(IPtr<iGroupElement>& aCopy, Cardinal aSize) {
  aCopy = CopyWords(fSelf, aSize ? aSize : Words(fSelf), false);
}

void tDSIHeader::CloneToLocal(IPtr<iGroupElement>& aCopy, Cardinal aSize) {
  aCopy = CopyWords(fSelf, aSize ? aSize : Words(fSelf), true);
}

// Wraps a global integer in a local header that points at the same limbs. Handles on this thread
// then count on the proxy without atomic operations, while the proxy holds a single reference on
// the target. A local object is returned as it is.
void tDSIHeader::GetAsLocal(IPtr<iGroupElement>& aLocal) {
  if (fFlags & dsifLocal) {
    aLocal = IPtr<iGroupElement>(this);
    return;
  }
  iMemoryPool* pool = CurrentMemoryPool();
  void* block = pool->GetBlock(kProxyBytes, kProxyBytes);
  pool->_AddRef();
  // Given back by FreeElement when the proxy dies, as is the pool reference above.
  fSelf->_AddRef();
  auto* proxy = new (block) tDSIHeader(dsifProxy | dsifLocal, fSelf, 1);
  aLocal = IPtr<iGroupElement>::Adopt(proxy);
}

bool tDSIHeader::GroupOpIteration(const IPtr<iDSInteger>& aK, const IPtr<iGroup>& aGroup,
                                  IPtr<iGroupElement>& aResult) {
  // The group operation is multiplication modulo P, so repeating it is exponentiation: 3 iterated
  // 4 times modulo 7 is 81 mod 7 = 4.
  aResult = fSelf->ExpModTo(aK, aGroup->GetP(), false);
  return true;
}

void tDSIHeader::GroupOperation(const IPtr<iGroupElement>& aOther, const IPtr<iGroup>& aGroup,
                                IPtr<iGroupElement>& aResult) {
  DSI other = Supports<iDSInteger>(aOther);
  aResult = fSelf->MulModTo(other, aGroup->GetP(), false);
}

bool tDSIHeader::GroupElementToInteger(const IPtr<iGroup>&, IPtr<iDSInteger>& aResult) {
  // Hands out this object itself, not a copy.
  aResult = DSI(this);
  return true;
}

IPtr<iDSIPool> tDSIHeader::GetDSIPool() { return IPtr<iDSIPool>(&gDSIPool); }

// The conversion object lives in a local block and holds references on the pool and on the
// integer; tDSIConv::_Release returns both.
void tDSIHeader::AsIntegerConv(IPtr<iDSIntegerConv>& aConv) {
  aConv.reset();
  iMemoryPool* pool = CurrentMemoryPool();
  void* block = pool->GetBlock(kProxyBytes, kProxyBytes);
  pool->_AddRef();
  fSelf->_AddRef();
  aConv = IPtr<iDSIntegerConv>::Adopt(new (block) tDSIConv(fSelf));
}

// Looks at the magnitude alone, so a zero with a leftover sign counts as zero.
bool tDSIHeader::IsZero() {
  return limbs::IsZeroMask(U(fSelf), Units(fSelf)) != 0;
}

bool tDSIHeader::IsOne() {
  tDSInteger* r = fSelf;
  const tUnit* u = U(r);
  // Gathers all units without an early exit. The sign is ignored, so -1 gives true as well.
  uint64_t acc = u[0] ^ 1;
  for (size_t i = 1; i < Units(r); ++i) acc |= u[i];
  return acc == 0;
}

bool tDSIHeader::IsOdd() { return fSelf->Limbs()[0] & 1; }

// ---------------------------------------------------------------------------------------
// The conversion object's counting (its operations are with the conversions)

HRESULT tDSIConv::QueryInterface(const TGUID&, void** aObj) noexcept {
  *aObj = nullptr;
  return E_NOINTERFACE;
}

int32_t tDSIConv::_AddRef() noexcept { return ++fRefCount; }

int32_t tDSIConv::_Release() noexcept {
  const int32_t n = --fRefCount;
  if (n == 0) {
    // Saved before the wipe erases the field. The block goes back before the pool reference that
    // protects it is dropped, and the integer is released last.
    tDSInteger* self = fSelf;
    iMemoryPool* pool = OwnerPool();
    WipeMemory(this, sizeof *this);
    pool->FreeBlock(this);
    pool->_Release();
    self->_Release();
  }
  return n;
}

// ---------------------------------------------------------------------------------------
// The pool

HRESULT tDSIPoolImpl::QueryInterface(const TGUID& aIID, void** aObj) noexcept {
  // Unlike the integers, the static pool is handed out without an _AddRef here.
  if (aIID == IInterface::IID || aIID == iGroupPool::IID || aIID == iDSIPool::IID) {
    *aObj = static_cast<iDSIPool*>(this);
    return S_OK;
  }
  *aObj = nullptr;
  return E_NOINTERFACE;
}

bool tDSIPoolImpl::NewGlobal(Cardinal aSize, DSI& aResult) {
  aResult = NewInt(aSize, false);
  return true;
}

bool tDSIPoolImpl::NewLocal(Cardinal aSize, DSI& aResult) {
  aResult = NewInt(aSize, true);
  return true;
}

bool tDSIPoolImpl::NewGlobalCopy(const IPtr<iGroupElement>& aSource, DSI& aResult) {
  auto* h = dynamic_cast<tDSIHeader*>(aSource.get());
  // A foreign or null source returns false and leaves aResult as it was; a proxy is copied through
  // its target.
  if (!h) return false;
  aResult = CopyOf(h->Self(), false);
  return true;
}

bool tDSIPoolImpl::NewLocalCopy(const IPtr<iGroupElement>& aSource, DSI& aResult) {
  auto* h = dynamic_cast<tDSIHeader*>(aSource.get());
  if (!h) return false;
  aResult = CopyOf(h->Self(), true);
  return true;
}

// Changes the capacity to at least aSize words, rounded to whole units. Shrinking does not check
// that the value fits, and a shared element is replaced by a new record, so other holders keep the
// old one.
bool tDSIPoolImpl::ResizeElement(Cardinal aSize, DSI& aElement) {
  auto* h = static_cast<tDSIHeader*>(aElement.get());
  tDSInteger* r = h->Self();
  const uint64_t d64 = (uint64_t{aSize} + 1) / 2;
  if (d64 > kDSIMaxUnits) RaiseInteger("Integer size out of range");
  const uint32_t c = r->Size(), d = static_cast<uint32_t>(d64);
  const bool local = h->Flags() & dsifLocal;
  // Only a sole owner of a real record may change it in place: a proxy has no limbs of its own,
  // and static storage does not come from a pool.
  const bool inPlace = h->RefCount() == 1 && !(r->Flags() & (dsifStatic | dsifProxy)) &&
                       static_cast<tDSIHeader*>(r) == h;
  if (inPlace) {
    iMemoryPool* pool = local ? OwnerPool() : GetGlobalMemoryPool();
    const size_t oldBytes = BlockBytes(c), newBytes = BlockBytes(d);
    if (d < c) {  // the limbs that leave the value are wiped before the block shrinks
      WipeMemory(reinterpret_cast<char*>(r) + newBytes, oldBytes - newBytes);
    }
    void* p = r;
    // The block may move, so r is read back from p and the record's pointer to itself is renewed.
    pool->ResizeBlock(p, static_cast<Cardinal>(newBytes), sizeof(tDSInteger));
    r = static_cast<tDSInteger*>(p);
    if (p != h) tDSIAccess::SelfOf(r) = r;
    // The added bytes have unknown content, and limbs above the value must be zero.
    if (d > c) std::memset(reinterpret_cast<char*>(r) + oldBytes, 0, newBytes - oldBytes);
    tDSIAccess::SetSize(r, d);
    (void)aElement.Detach();
    // The reference count travelled inside the block. The old handle was detached without a
    // release, and the same reference is adopted again at the new address.
    aElement = DSI::Adopt(r);
    return true;
  }
  tDSInteger* n = NewRec(2 * uint64_t{d}, local);
  // Copies the smaller capacity plus the two extra words.
  const size_t limbsToCopy = c <= d ? 2 * size_t{c} + 2 : 2 * size_t{d} + 2;
  std::memcpy(n->Limbs(), r->Limbs(), limbsToCopy * 4);
  n->StoreSign(r->Sign());
  aElement = Adopt(n);
  return true;
}

// Called by _Release once the count reaches zero. Limbs are wiped before the memory returns to the
// pool, because a later allocation could otherwise see the value.
bool tDSIPoolImpl::FreeElement(iGroupElement* aElement) {
  auto* h = static_cast<tDSIHeader*>(static_cast<iDSInteger*>(aElement));
  if (h->RefCount() != 0) throw eDSIPool("Cannot deallocate iDSInteger with non-zero reference count");
  if (h->Flags() & dsifConstant) throw eDSIPool("Cannot deallocate constant iDSInteger instance");
  if (!(h->Flags() & dsifLocal)) {
    tDSInteger* r = h->Self();
    WipeMemory(r->Limbs(), Units(r) * 8);
    GetGlobalMemoryPool()->FreeBlock(h);
    return true;
  }
  // Fetched before anything is wiped, so a release on a thread without a pool stops here with the
  // block intact.
  iMemoryPool* pool = OwnerPool();
  if (h->Flags() & dsifProxy) {
    // Read before the wipe; the target is released only after the proxy is gone, and that may free
    // the target in turn.
    tDSInteger* target = h->Self();
    WipeMemory(h, kProxyBytes);
    pool->FreeBlock(h);
    pool->_Release();
    target->_Release();
    return true;
  }
  tDSInteger* r = h->Self();
  WipeMemory(r->Limbs(), Units(r) * 8);
  pool->FreeBlock(h);
  // Last, since this may drop the final reference on the pool that just took the block back.
  pool->_Release();
  return true;
}

bool tDSIPoolImpl::TrimElement(DSI& aElement) {
  // Rounds the bit length up to words: 65 bits need 3 words, hence 2 units. Zero shrinks to no
  // units and still reads as zero from the extra words.
  return ResizeElement((MSBOf(Rec(aElement)) + 31) / 32, aElement);
}

bool tDSIPoolImpl::NewInt32(Integer aValue, DSI& aResult, bool aLocal) {
  tDSInteger* r = NewRec(1, aLocal);
  // Negating in unsigned arithmetic also covers the lowest Integer, whose magnitude 2147483648 has
  // no signed counterpart.
  r->Limbs()[0] = aValue < 0 ? 0u - static_cast<uint32_t>(aValue) : static_cast<uint32_t>(aValue);
  r->StoreSign(aValue < 0 ? -1 : aValue > 0 ? 1 : 0);
  aResult = Adopt(r);
  return true;
}

// aInts starts with the least significant word.
bool tDSIPoolImpl::FromIntegers(std::span<const Cardinal> aInts, DSI& aResult, bool aNegative, bool aLocal) {
  tDSInteger* r = NewRec(aInts.size(), aLocal);
  if (!aInts.empty()) std::memcpy(r->Limbs(), aInts.data(), aInts.size() * 4);
  // Stored even when all words are zero; MSBOf puts it right later.
  r->StoreSign(aNegative ? -1 : 1);
  aResult = Adopt(r);
  return true;
}

bool tDSIPoolImpl::FromIntegersReverse(std::span<const Cardinal> aInts, DSI& aResult, bool aNegative, bool aLocal) {
  tDSInteger* r = NewRec(aInts.size(), aLocal);
  // Here the most significant word comes first: {1, 2} becomes 2^32 + 2.
  for (size_t i = 0; i < aInts.size(); ++i) r->Limbs()[i] = aInts[aInts.size() - 1 - i];
  r->StoreSign(aNegative ? -1 : 1);
  aResult = Adopt(r);
  return true;
}

// The layout is the word count, the sign, then the words from the most significant down: {2, 1, 1,
// 5} is 2^32 + 5. ToSignedWords writes the same form.
bool tDSIPoolImpl::FromSignedWords(const Cardinal* aSrc, DSI& aResult, bool aLocal) {
  const Cardinal count = aSrc[0];
  tDSInteger* r = NewRec(count, aLocal);
  for (Cardinal i = 0; i < count; ++i) r->Limbs()[i] = aSrc[2 + count - 1 - i];
  r->StoreSign(static_cast<int32_t>(aSrc[1]));
  aResult = Adopt(r);
  return true;
}

// aDst needs room for two words more than the count. The value 5 with aCount 3 gives {3, 1, 0, 0,
// 5}; a count below the value's length drops its high words.
bool tDSIPoolImpl::ToSignedWords(const DSI& aInt, Cardinal* aDst, Integer aCount) {
  if (aCount < 0) throw eDSInteger("ToSignedWords: negative count");
  tDSInteger* r = Rec(aInt);
  const uint32_t total = Words(r) + 2;
  const uint32_t* l = r->Limbs();
  uint32_t n = static_cast<uint32_t>(aCount);
  // A count of 0 means the full capacity, not the trimmed length, plus the extra words when they
  // are in use.
  if (n == 0) n = l[total - 1] ? total : l[total - 2] ? total - 1 : total - 2;
  aDst[0] = n;
  aDst[1] = static_cast<Cardinal>(r->Sign());
  // Beyond the integer's limbs the words are zero.
  for (uint32_t i = 0; i < n; ++i) {
    const uint32_t limb = n - 1 - i;
    aDst[2 + i] = limb < total ? l[limb] : 0;
  }
  return true;
}

// The integer part of sqrt(2) * 2^aN, found one bit per round: double r, then keep r + 1 if its
// square is still below 2^(2i + 3). For aN = 3 the values are 1, 2, 5, 11, and sqrt(2) * 8 =
// 11.31.
bool tDSIPoolImpl::Sqrt2Pow2(Cardinal aN, DSI& aResult, bool aLocal) {
  // The result has aN + 1 bits, rounded up to whole units: aN = 64 needs 65 bits, hence 4 words.
  DSI r = NewInt(2 * ((uint64_t{aN} + 1 + 63) / 64), true);
  r->AddUInt32Into(1);
  for (Cardinal i = 0; i < aN; ++i) {
    r->ShlInto(1);
    DSI t = r->AddUInt32To(1, true);
    DSI sq = t->SqrTo(true);
    // At most 2i + 3 bits is the same as being below 2^(2i + 3).
    if (sq->MSB() < 2 * i + 4) r = t;
  }
  aResult = aLocal ? r : CopyOf(Rec(r), false);
  return true;
}

// Garner's method: x grows by one modulus at a time in mixed radix form. Moduli 3, 5 with residues
// 2, 3 give c[1] = 2, u = (3 - 2) * 2 mod 5 = 2 and x = 2 + 2 * 3 = 8. On failure aResult stays
// null.
bool tDSIPoolImpl::CRTCombine(std::span<const DSI> aModuli, std::span<const DSI> aResidues, DSI& aResult,
                              bool aLocal) {
  aResult.reset();
  if (aModuli.size() != aResidues.size() || aModuli.empty()) return false;
  const size_t n = aModuli.size();
  std::vector<DSI> c(n);
  for (size_t i = 1; i < n; ++i) {
    DSI prod;
    NewInt32(1, prod, true);
    for (size_t k = 0; k < i; ++k) {
      DSI inv = aModuli[k]->InvModTo(aModuli[i], true);
      // No inverse exists when two moduli share a factor.
      if (!inv || inv->IsZero()) return false;
      prod = prod->MulModTo(inv, aModuli[i], true);
    }
    // The inverse of the product of all earlier moduli, modulo aModuli[i].
    c[i] = prod;
  }
  // Taken as it is, without reduction, so it should already lie in [0, aModuli[0]) for x to stay
  // below the product of the moduli.
  DSI x = CopyOf(Rec(aResidues[0]), true);
  DSI p;
  NewInt32(1, p, true);
  for (size_t i = 1; i < n; ++i) {
    DSI u = aResidues[i]->SubTo(x, true);
    u = u->MulTo(c[i], true)->ModTo(aModuli[i], true);
    // p is now the product of the moduli before i, so adding a multiple of it leaves the residues
    // already matched unchanged.
    p = p->MulTo(aModuli[i - 1], true);
    x = x->AddTo(u->MulTo(p, true), true);
  }
  aResult = aLocal ? x : CopyOf(Rec(x), false);
  return true;
}

// ---------------------------------------------------------------------------------------
// Exported routines

IPtr<iDSIPool> GetDSIPool() noexcept { return IPtr<iDSIPool>(&gDSIPool); }

// Points into the record itself: it is valid only while the integer is held and not resized.
uint32_t* GetDSIntData(const DSI& aInt) noexcept { return Rec(aInt)->Limbs(); }
uint32_t* GetDSIntData(tDSInteger* aRec) noexcept { return aRec->Self()->Limbs(); }
// A null handle passes through as a null record.
tDSInteger* CmnGetDSInteger(const DSI& aInt) noexcept { return aInt ? Rec(aInt) : nullptr; }
tDSInteger* CmnGetDSInteger(tDSIHeader* aHeader) noexcept { return aHeader ? aHeader->Self() : nullptr; }
bool CmnFitsInto(tDSInteger* aInt, Cardinal aSize) noexcept { return FitsInto(aInt->Self(), aSize); }

DSI IntToDSInt(const IPtr<iDSIPool>& aPool, Integer aValue, bool aLocal) {
  DSI r;
  aPool->NewInt32(aValue, r, aLocal);
  return r;
}

DSI IntegersToDSInt(const IPtr<iDSIPool>& aPool, std::span<const Cardinal> aInts, bool aNegative, bool aLocal) {
  DSI r;
  aPool->FromIntegers(aInts, r, aNegative, aLocal);
  return r;
}

void MoveIntegersToUntyped(std::span<const Cardinal> aInts, void* aDest) noexcept {
  // An empty span may have a null data pointer, which memcpy must not receive.
  if (!aInts.empty()) std::memcpy(aDest, aInts.data(), aInts.size() * 4);
}

void MoveIntegersReverseToUntyped(std::span<const Cardinal> aInts, void* aDest) noexcept {
  auto* d = static_cast<uint8_t*>(aDest);
  // Copied word by word through memcpy because aDest need not be aligned; the two areas must not
  // overlap.
  for (size_t i = 0; i < aInts.size(); ++i) std::memcpy(d + 4 * i, &aInts[aInts.size() - 1 - i], 4);
}

void Veldrin_DSI_Arith_Initialize() { RegisterDSIArith(IPtr<IInterface>(static_cast<iDSIPool*>(&gDSIPool))); }

// Withdraws the registration before freeing the shared random source and the scratch memory. The
// pool object itself remains, so integers released after this still find it.
void Veldrin_DSI_Arith_Finalize() {
  UnregisterDSIArith(IPtr<IInterface>(static_cast<iDSIPool*>(&gDSIPool)));
  FreeDSIRandom();
  limbs::ReleaseScratch();
}

}  // namespace vq
