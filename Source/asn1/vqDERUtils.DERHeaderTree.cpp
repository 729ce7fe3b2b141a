// Trees of DER headers: links, name paths and the item loop over indefinite contents.
#include "vqDERUtils.DERHeader.h"

#include <algorithm>
#include <climits>

namespace vq {

const tMappedObjectClassRec tDERHeader::ClassRec = {
    .ClassName = "tDERHeader", .Parent = &tBaseDERHeader::ClassRec, .Create = nullptr};

namespace {

// Nesting of item reads on this thread: each level of indefinite contents is one call.
thread_local int32_t gItemDepth = 0;

// The limit is tested before the count goes up, and a guard whose constructor throws is not
// destroyed, so a refused level leaves gItemDepth as it was. Copying is barred because a second
// destructor would count one level down twice.
struct tDepthGuard {
  explicit tDepthGuard(const tDERHeader& aNode) {
    if (gItemDepth >= cMaxDERHeaderNesting) throw eInvalidTag(Format("Nesting too deep in %s", aNode.GetNamePath()));
    ++gItemDepth;
  }
  ~tDepthGuard() { --gItemDepth; }
  tDepthGuard(const tDepthGuard&) = delete;
  tDepthGuard& operator=(const tDepthGuard&) = delete;
};

}  // namespace

tDERHeader* tDERHeader::OwnerOf(iBaseInterface* aOwner) noexcept {
  return aOwner ? dynamic_cast<tDERHeader*>(aOwner->GetInstance()) : nullptr;
}

// The node is linked to its parent before the class is checked, so a throw leaves those links set;
// AbandonCreate takes them back.
void tDERHeader::InitTag(tDERHeader* aParent, uint8_t aCls, bool aConstructed, uint32_t aTag, bool aCheck,
                         const UnicodeString& aName) {
  SetParent(aParent);
  // The class sits in the top two bits: 0x00, 0x40, 0x80 and 0xC0 pass, while 0x20 throws, since
  // the constructed bit comes as its own argument.
  if (aCls & 0x3F) throw eInvalidTag("Unknown Cls value");
  fCls = aCls;
  fConstructed = aConstructed;
  fTag = aTag;
  fCheckType = aCheck;
  fVarName = aName;
}

void tDERHeader::InitBuf(tDERHeader* aParent, const TBytes& aBuf, int32_t& aPos, int32_t& aCount,
                         const UnicodeString& aName) {
  // Parent and name are set before the read so that the error below can give the full path of the
  // node.
  SetParent(aParent);
  fVarName = aName;
  if (!ReadHeaderFromBuf(aBuf, aPos, aCount))
    throw eInvalidTag("Unable to read DER header from buffer: " + ToUtf8(GetNamePath()));
}

void tDERHeader::AbandonCreate() noexcept {
  try {
    if (fParent) fParent->RemoveChild(this);
  } catch (...) {
    // The node goes anyway; the parent's list is the subclass's to keep.
  }
  fParent = nullptr;
  // An owner left pointing here would go on forwarding its getters and content reads to a node
  // that is going away.
  if (fOwner && fOwner->fDelegate == this) {
    fOwner->fDelegate = nullptr;
    fOwner->fHasDelegate = false;
  }
  fOwner = nullptr;
}

void tDERHeader::BeforeDestruction() {
  tBaseDERHeader::BeforeDestruction();
  ClearChildren();
}

// ---------------------------------------------------------------------------------------
// Accessors through container and delegate

bool tDERHeader::GetCheckType() const {
  // Questions of place and setting (check type, name, parent, owner, path, length) go up to the
  // container; class, tag, constructed and type name go down to the delegate. The pair thus
  // answers as one node.
  if (tDERHeader* c = Container()) return c->GetCheckType();
  return fCheckType;
}

uint8_t tDERHeader::GetCls() const { return fHasDelegate && fDelegate ? fDelegate->GetCls() : fCls; }

bool tDERHeader::GetConstructed() const {
  return fHasDelegate && fDelegate ? fDelegate->GetConstructed() : fConstructed;
}

uint32_t tDERHeader::GetTag() const { return fHasDelegate && fDelegate ? fDelegate->GetTag() : fTag; }

UnicodeString tDERHeader::GetTypeName() const {
  if (fHasDelegate && fDelegate) return fDelegate->GetTypeName();
  return tMappedObject::GetTypeName();
}

UnicodeString tDERHeader::GetVarName() const {
  if (tDERHeader* c = Container()) return c->GetVarName();
  return fVarName;
}

tDERHeader* tDERHeader::GetParent() const {
  if (tDERHeader* c = Container()) return c->GetParent();
  return fParent;
}

tDERHeader* tDERHeader::GetOwner() {
  if (tDERHeader* c = Container()) return c->GetOwner();
  // The parent becomes the owner on first request and is then kept: a later change of parent does
  // not change the owner.
  if (!fOwner) fOwner = fParent;
  return fOwner;
}

void tDERHeader::SetLength(int64_t aValue) {
  if (tDERHeader* c = Container()) c->SetLength(aValue);
  else tBaseDERHeader::SetLength(aValue);
}

UnicodeString tDERHeader::GetNamePath() const {
  if (tDERHeader* c = Container()) return c->GetNamePath();
  if (!fParent) return fVarName;
  if (!fVarName.empty()) return fParent->GetNamePath() + u"/" + fVarName;
  // An unnamed node is told apart by its index in the parent's list, as in a/[2], where a named
  // one gives a/b.
  return W(Format("%s/[%d]", fParent->GetNamePath(), fParent->IndexOf(this)));
}

// A negative result means indefinite contents, which both DoReadContents forms and ReadItems test
// for.
int64_t tDERHeader::ContentLength() const noexcept {
  if (tDERHeader* c = Container()) return c->fLength;
  return fLength;
}

// ---------------------------------------------------------------------------------------
// Links

void tDERHeader::SetAsContainer(tDERHeader* aNode) {
  if (aNode == fDelegate) return;
  // The old delegate is released first, because its SetAsDelegate(false) may clear both delegate
  // fields of this node; the lines below then fill them for the new one.
  if (fDelegate) fDelegate->SetAsDelegate(false);
  fDelegate = aNode;
  fHasDelegate = aNode != nullptr;
  if (aNode) aNode->fHasContainer = true;
}

void tDERHeader::SetAsDelegate(bool aValue) {
  // Without an owner there is nothing to stand in for, so even true leaves the container flag off.
  if (!fOwner) {
    fHasContainer = false;
    return;
  }
  fHasContainer = aValue;
  if (aValue) {
    // On release, the owner's fields are cleared only while they still name this node; another
    // delegate that has taken its place stays.
    fOwner->SetAsContainer(this);
  } else if (fOwner->fDelegate == this) {
    fOwner->fDelegate = nullptr;
    fOwner->fHasDelegate = false;
  }
}

void tDERHeader::SetOwner(tDERHeader* aOwner) {
  if (aOwner == fOwner) return;
  // This must run before fOwner changes: SetAsContainer(nullptr) calls back SetAsDelegate(false),
  // which finds the old owner through fOwner and clears the container flag.
  if (fOwner && fOwner->fDelegate == this) fOwner->SetAsContainer(nullptr);
  fOwner = aOwner;
}

// A missing owner is filled in even when the parent stays the same. Moving a fresh node to parent
// a and then to b leaves a as its owner. The early return keeps an unchanged parent from adding
// the child twice.
void tDERHeader::SetParent(tDERHeader* aParent) {
  if (fHasContainer) throw eInternalASN1Error("This instance cannot change Parent");
  if (!fOwner) fOwner = aParent;
  if (aParent == fParent) return;
  if (fParent) fParent->RemoveChild(this);
  fParent = aParent;
  if (aParent) aParent->AddChild(this);
}

// Sets the links alone: unlike SetParent, it tells neither the old nor the new parent, so the
// child lists are the caller's to keep in step.
void tDERHeader::SetParentInherited(tDERHeader* aParent) {
  if (fHasContainer) throw eInternalASN1Error("This instance cannot change Parent");
  if (!fOwner) fOwner = aParent;
  fParent = aParent;
}

void tDERHeader::ClearByOwner() {
  fOwner = nullptr;
  fParent = nullptr;
}

void tDERHeader::Assign(const tMappedObject* aSource, const tAddMustResolveEvent& aAddMustResolve) {
  if (fHasDelegate) throw eInvalidDERData("Instance cannot be assigned to");
  tBaseDERHeader::Assign(aSource, aAddMustResolve);
}

tMappedObject* tDERHeader::CloneAsItem(tMappedObject* aNewParent) {
  tMappedObject* m = tMappedObject::Clone();
  auto* clone = dynamic_cast<tDERHeader*>(m);
  if (!clone) return m;
  try {
    // Links the clone may have come with are cut first. If its parent were already the new one,
    // SetParent would return early and AddChild would not be called.
    clone->ClearByOwner();
    clone->SetParent(dynamic_cast<tDERHeader*>(aNewParent));
  } catch (...) {
    // Holds the clone while AbandonCreate unlinks it, and gives its reference up as the rethrow
    // leaves this block.
    IPtr<tDERHeader> keep(clone);
    clone->AbandonCreate();
    throw;
  }
  return clone;
}

IPtr<iBaseInterface> tDERHeader::CloneOwned(iBaseInterface* aOwner) {
  tMappedObject* m = tMappedObject::Clone();
  IPtr<iBaseInterface> r = Supports<iBaseInterface>(m);
  if (!r) {
    // A negative count is taken as the sign of an object that is not reference counted, which has
    // to be deleted; otherwise the pair of calls takes one reference and drops it again.
    if (m->_AddRef() < 0) delete m;
    else m->_Release();
    return nullptr;
  }
  // Only the owner is set, with no parent and no entry in a child list. An owner that is not a
  // tDERHeader ends up as null.
  if (aOwner)
    if (auto* clone = dynamic_cast<tDERHeader*>(m)) clone->fOwner = OwnerOf(aOwner);
  return r;
}

bool tDERHeader::IsTopOwnerTo(const tMappedObject* aOther) const {
  const auto* o = dynamic_cast<const tDERHeader*>(aOther);
  if (!o) return false;
  if (o == this || o->fOwner == this || o->fParent == this) return true;
  // Climbs from the other node by owner and by parent. When both are the same node it is climbed
  // once; otherwise a miss would double the work at each level, about a million walks for 20
  // levels. The links must not form a ring.
  return (o->fOwner && IsTopOwnerTo(o->fOwner)) || (o->fParent && o->fParent != o->fOwner && IsTopOwnerTo(o->fParent));
}

// ---------------------------------------------------------------------------------------
// Contents

bool tDERHeader::DoReadContentsFromBuf(const TBytes& aBuf, int32_t& aPos, int32_t& aCount) {
  // The delegate chooses how to read, yet the length it works with is the container's, through
  // ContentLength.
  if (fHasDelegate && fDelegate) return fDelegate->DoReadContentsFromBuf(aBuf, aPos, aCount);
  if (ContentLength() < 0) {
    if (!GetConstructed()) throw eInvalidTag("Only constructed fields must have infinite length");
    return ReadItemsFromBuf(aBuf, aPos, aCount);
  }
  return SkipContents(aBuf, aPos, aCount);
}

bool tDERHeader::DoReadContentsFromStream(TStream& aStream) {
  if (fHasDelegate && fDelegate) return fDelegate->DoReadContentsFromStream(aStream);
  if (ContentLength() < 0) {
    if (!GetConstructed()) throw eInvalidTag("Only constructed fields must have infinite length");
    return ReadItemsFromStream(aStream);
  }
  return SkipContents(aStream);
}

bool tDERHeader::SkipContents(const TBytes& aBuf, int32_t& aPos, int32_t& aCount) {
  if (tDERHeader* c = Container()) return c->SkipContents(aBuf, aPos, aCount);
  // The check also makes the casts below fit, as aCount is 32 bits wide. With length 5, position
  // 10 and count 8 become 15 and 3.
  if (fLength < 0 || aCount < fLength) throw eInvalidTag("Too large field");
  aPos += static_cast<int32_t>(fLength);
  aCount -= static_cast<int32_t>(fLength);
  if (fLength > 0) ContentsSkipped();
  return true;
}

bool tDERHeader::SkipContents(TStream& aStream) {
  if (tDERHeader* c = Container()) return c->SkipContents(aStream);
  // A seek may pass the end without complaint; the contents must be there.
  const int64_t pos = aStream.GetPosition();
  // Comparing with the bytes left, not adding the length to the position, keeps a huge length from
  // overflowing.
  if (fLength < 0 || fLength > aStream.GetSize() - pos) throw eInvalidTag("Too large field");
  aStream.Seek(fLength, tSeekOrigin::soCurrent);
  if (fLength > 0) ContentsSkipped();
  return true;
}

void tDERHeader::DoWriteContentsToBuf(const TBytes&, int32_t&, int32_t&) {
  throw eInvalidDERData("Not implemented");
}

// The item loop both read forms share; R reads headers and contents from its source.
template <class R>
bool tDERHeader::ReadItems(R& aReader) {
  tDepthGuard depth(*this);
  const bool indefinite = ContentLength() < 0;
  tOwned<tBaseDERHeader> scratch(New<tBaseDERHeader>());
  int32_t index = 0;
  bool ok = true;
  while (ok && aReader.InContents()) {
    // Marks where the header starts, so that GiveRaw can copy its bytes once Pos has moved behind
    // it.
    const int32_t start = aReader.Mark();
    if (!aReader.ReadHeader(*scratch)) return false;
    if (scratch->Cls() == 0 && scratch->Tag() == 0 && indefinite) return true;
    // Failure is assumed until an item takes the header, so a plain break below ends the outer
    // loop as well.
    ok = false;
    // One header is offered to successive items. Refused with skip set, it goes to the next item;
    // refused without, the read fails. If item 0 passes and item 1 accepts, the next header starts
    // at item 2.
    for (;;) {
      tDERHeader* item = GetItemFor(index++, *scratch);
      if (!item) return false;
      bool skip = false;
      const bool accepted = item->AcceptHeader(*scratch, skip);
      if (accepted && !skip) {
        item->fModified = false;
        // Must come before the contents are read: the buffer reader copies from start to Pos,
        // which now stands right behind the header.
        aReader.GiveRaw(*item, *scratch, start);
        ok = aReader.ReadContents(*item);
        break;
      }
      if (accepted) {
        if (item->SkipToNextItem()) continue;
        ok = true;
        break;
      }
      if (!skip) break;
    }
  }
  // Indefinite contents end with their end-of-contents octets only.
  return ok && !(indefinite && aReader.Bounded());
}

namespace {

struct tBufItemReader {
  const TBytes& Buf;
  // Pos and Count are the caller's own variables, so nested reads move them on for every level,
  // while End stays fixed for this one.
  int32_t& Pos;
  int32_t& Count;
  int32_t End;
  bool Bounded() const noexcept { return true; }
  bool InContents() const noexcept { return Pos < End; }
  int32_t Mark() const noexcept { return Pos; }
  bool ReadHeader(tBaseDERHeader& h) { return h.ReadHeaderFromBuf(Buf, Pos, Count); }
  void GiveRaw(tBaseDERHeader& aItem, const tBaseDERHeader&, int32_t aStart) {
    aItem.AfterReadHeaderFromStream(TBytes(Buf.data() + aStart, static_cast<size_t>(Pos - aStart)));
  }
  bool ReadContents(tDERHeader& aItem) { return aItem.DoReadContentsFromBuf(Buf, Pos, Count); }
};

struct tStreamItemReader {
  TStream& Stream;
  bool Bounded() const noexcept { return false; }
  // A stream sets no bound here; the loop ends at the end-of-contents header, at a failed read or
  // at a header that no item takes.
  bool InContents() const noexcept { return true; }
  int32_t Mark() const noexcept { return 0; }
  bool ReadHeader(tBaseDERHeader& h) { return h.ReadHeaderFromStream(Stream); }
  void GiveRaw(tBaseDERHeader& aItem, const tBaseDERHeader& aScratch, int32_t) {
    aItem.AfterReadHeaderFromStream(aScratch.Header());
  }
  bool ReadContents(tDERHeader& aItem) { return aItem.DoReadContentsFromStream(Stream); }
};

}  // namespace

bool tDERHeader::ReadItemsFromBuf(const TBytes& aBuf, int32_t& aPos, int32_t& aCount) {
  int64_t length = ContentLength();
  // Indefinite contents may run to the end of the buffer at most; ReadItems fails if that bound
  // comes before the end-of-contents header.
  if (length < 0) length = aCount;
  if (aCount < length) return false;
  // Added in 64 bits and then capped: position 2147483000 plus length 1000 would overflow 32 bits,
  // and becomes 2147483647.
  const int64_t end = std::min<int64_t>(int64_t{aPos} + length, INT32_MAX);
  tBufItemReader r{aBuf, aPos, aCount, static_cast<int32_t>(end)};
  return ReadItems(r);
}

bool tDERHeader::ReadItemsFromStream(TStream& aStream) {
  tStreamItemReader r{aStream};
  return ReadItems(r);
}

}  // namespace vq
