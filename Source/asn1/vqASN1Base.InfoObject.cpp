// Information objects (TYPE-IDENTIFIER and its SET OF form), their context, and the value
// base's information-object operations.
#include "vqASN1Base.h"

namespace vq {

namespace {

// Keeps an identifier and the open types it describes in step. An information object holds the &Id
// and &Type values that SetField hands it; Update then carries a change from either side to the
// other through the class record's table, and GetFieldClass tells which class an open type must be
// read as. A context holds these objects for a tree of values and passes calls on to each of them,
// while the tASN1Base methods at the end create, share and feed that context. Fields are written
// under the object's own exclusive lock, which is released before values are edited.
constexpr tLockModes kWrite = LockModes({lmField, lmLockAlways});

// The raw pointer from Peek becomes a counted reference for the caller; an empty field gives an
// empty pointer.
IPtr<iASN1Base> ValueOf(const tGCRef<iASN1BaseField>& aField) {
  iASN1BaseField* p = aField.Peek();
  return p ? IPtr<iASN1Base>(static_cast<iASN1Base*>(p->GetStruct())) : IPtr<iASN1Base>();
}

// Accepts null, and answers null for a value of another class, so callers test one result for both
// cases.
tASN1CustomInstance* AsInstance(tASN1Base* aObj) noexcept {
  return aObj && aObj->ClassType()->InheritsFrom(&tASN1CustomInstance::ClassRec) ? static_cast<tASN1CustomInstance*>(aObj)
                                                                                  : nullptr;
}

// The exclusive hold of an own lock as a scope.
class tWriteHold {
 public:
  // fTaken is zero before this body runs; the same variable goes to BeginWrite and later to
  // EndWrite, so it has to live as long as the hold.
  explicit tWriteHold(tGCMREW& aLock) : fLock(aLock) { fLock.BeginWrite(kWrite, fTaken); }
  ~tWriteHold() { fLock.EndWrite(fTaken); }
  tWriteHold(const tWriteHold&) = delete;
  tWriteHold& operator=(const tWriteHold&) = delete;

 private:
  tGCMREW& fLock;
  tLockModes fTaken = 0;
};

// The exclusive hold of an object's own lock, made once the manager called InitializeLock.
void MakeOwnLock(tGCAbstractObject* aObj, std::optional<tGCMREW>& aLock) {
  aLock.emplace(tGCManager::GetGCObject(aObj)->fManager, false, true);
}

}  // namespace

// =======================================================================================
// Class records

bool tASN1InformationObjectMeta::InheritsFrom(tASN1InformationObjectClass aBase) const noexcept {
  // Starts at the class itself, so a class inherits from itself; the walk ends at the record whose
  // fParent is null.
  for (tASN1InformationObjectClass c = this; c; c = c->fParent)
    if (c == aBase) return true;
  return false;
}

tASN1InformationObject* tASN1InformationObjectMeta::Create(tGCCreateAcquiredMode aMode) const {
  // fCreate is null in the record of an abstract class.
  if (!fCreate) throw EAbstractError("Abstract Error");
  return fCreate(aMode);
}

// constinit makes the records compile-time data, so their addresses and parent links are usable
// before any dynamic initialisation runs.
constinit const tASN1InformationObjectMeta tASN1InformationObject::ClassRec =
    detail::MakeASN1InformationObjectMeta<tASN1InformationObject>("tASN1InformationObject", nullptr);
constinit const tASN1InformationObjectMeta tASN1TypeIdentifier::ClassRec =
    detail::MakeASN1InformationObjectMeta<tASN1TypeIdentifier>("tASN1TypeIdentifier", &tASN1InformationObject::ClassRec);
constinit const tASN1InformationObjectMeta tASN1SetOfTypeIdentifier::ClassRec =
    detail::MakeASN1InformationObjectMeta<tASN1SetOfTypeIdentifier>("tASN1SetOfTypeIdentifier",
                                                                     &tASN1InformationObject::ClassRec);

// =======================================================================================
// tASN1InformationObject

void tASN1InformationObject::InitializeLock() { MakeOwnLock(this, fLock); }
void tASN1InformationObject::FinalizeLock() { fLock.reset(); }
// Without a lock, before InitializeLock or after FinalizeLock, Lock and Unlock do nothing. The
// writing methods dereference fLock unchecked and need InitializeLock to have run.
void tASN1InformationObject::Lock() {
  if (fLock) fLock->BeginRead(LockModes({lmField}));
}
void tASN1InformationObject::Unlock() {
  if (fLock) fLock->EndRead(LockModes({lmField}));
}

// aSelf is the record the call came through, so a table that inherits this function still gets its
// own MetaData. With 3 components, indexes 0 to 2 answer a class and 3 or -1 answers null.
tASN1StructClass tASN1InformationObject::MetaType(tASN1InformationObjectClass aSelf, int32_t aIndex) {
  const tASN1ClassDefinition* d = aSelf->MetaData();
  if (!d || aIndex < 0 || aIndex >= d->FieldCount()) return nullptr;
  return d->fFields[static_cast<size_t>(aIndex)].fClass;
}

// These four have throwing bodies instead of being pure virtual: a subclass that leaves one out
// still compiles and fails only when it is called.
void tASN1InformationObject::SetField(const UnicodeString&, const IPtr<iASN1Base>&) { throw EAbstractError("Abstract Error"); }
IPtr<iASN1Base> tASN1InformationObject::GetField(const UnicodeString&) { throw EAbstractError("Abstract Error"); }
tASN1StructClass tASN1InformationObject::GetFieldClass(const IPtr<iASN1Base>&) { throw EAbstractError("Abstract Error"); }
void tASN1InformationObject::Update(const IPtr<iASN1Base>&) { throw EAbstractError("Abstract Error"); }

// aArray has to be an array of this object, since it is this object's lock that guards the change.
void tASN1InformationObject::AddToArray(tASN1BaseArray& aArray, tASN1Base* aItem) {
  tWriteHold hold(*fLock);
  // The slot is added empty and filled in place under the same hold, so a reader that takes Lock
  // does not meet it half made.
  aArray.emplace_back();
  SafeAssignFieldInterface(aArray.back(), static_cast<iASN1BaseField*>(aItem));
}

// Compares object identity, not content: two equal values are two different items. It takes the
// shared lock itself.
bool tASN1InformationObject::IsInArray(const tASN1BaseArray& aArray, tASN1Base* aItem) {
  Lock();
  bool r = false;
  for (const auto& f : aArray)
    if (iASN1BaseField* p = f.Peek(); p && p->GetStruct() == aItem) {
      r = true;
      // Leaves the loop rather than the method, so that Unlock below is reached.
      break;
    }
  Unlock();
  return r;
}

// =======================================================================================
// tASN1TypeIdentifier

IPtr<iASN1Base> tASN1TypeIdentifier::Identifier() { return ValueOf(fID); }

tASN1CustomInstance* tASN1TypeIdentifier::OpenType() {
  iASN1CustomInstanceField* p = fType.Peek();
  // A value that is not a tASN1CustomInstance answers null, just as an empty field does.
  return p ? AsInstance(p->GetStruct()) : nullptr;
}

// An unknown name gives an empty pointer, the same answer as a known field that is not set.
IPtr<iASN1Base> tASN1TypeIdentifier::GetField(const UnicodeString& aName) {
  if (aName == u"&Type") {
    tASN1CustomInstance* t = OpenType();
    return t ? IPtr<iASN1Base>(static_cast<iASN1Base*>(t)) : IPtr<iASN1Base>();
  }
  if (aName == u"&Id") return Identifier();
  return {};
}

void tASN1TypeIdentifier::SetField(const UnicodeString& aName, const IPtr<iASN1Base>& aField) {
  if (aName == u"&Type") {
    // An empty aField, or one that is no open type, clears fType.
    tASN1CustomInstance* t = aField ? AsInstance(aField->GetStruct()) : nullptr;
    {
      // The inner scope ends the exclusive hold before Update, which edits the values themselves.
      tWriteHold hold(*fLock);
      SafeAssignFieldInterface(fType, static_cast<iASN1CustomInstanceField*>(t));
    }
    // With both sides present, a newly set open type takes its selection from the identifier, not
    // the reverse.
    if (IPtr<iASN1Base> id = Identifier()) Update(id);
  } else if (aName == u"&Id") {
    {
      tWriteHold hold(*fLock);
      SafeAssignFieldInterface(fID, aField ? static_cast<iASN1BaseField*>(aField->GetStruct()) : nullptr);
    }
    // A type that already has a selection wins and rewrites the new identifier; otherwise the
    // identifier chooses the type's entry.
    if (tASN1CustomInstance* t = OpenType())
      Update(t->Selected() ? IPtr<iASN1Base>(static_cast<iASN1Base*>(t)) : Identifier());
  }
}

tASN1StructClass tASN1TypeIdentifier::GetFieldClass(const IPtr<iASN1Base>& aField) {
  IPtr<iASN1Base> id = Identifier();
  tASN1CustomInstance* t = OpenType();
  // Null means "not my field", which lets the context go on to its next object.
  if (!id || !t || !aField || aField->GetStruct() != t) return nullptr;
  if (!t->Selected())
    throw eASN1Error(Format("Unidentified type for %s\r\nAdd extension marker to allow unidentified types",
                            aField->GetStruct()->ClassName()));
  // The choice index is also the index into the table's components, so both must keep the same
  // order.
  return ClassType()->MetaType(t->ChoiceIndex());
}

void tASN1TypeIdentifier::Update(const IPtr<iASN1Base>& aField) {
  IPtr<iASN1Base> id = Identifier();
  tASN1CustomInstance* t = OpenType();
  if (!id || !t) return;
  // An empty aField stays null here and is handled below like a change of the identifier.
  tASN1Base* f = aField ? aField->GetStruct() : nullptr;
  tASN1InformationObjectClass cls = ClassType();
  if (f == t) {
    // The open type's selection changed: the identifier follows. A catch-all entry has no
    // identifier of its own and leaves it as it is.
    if (!t->Selected()) return;
    const ObjectIdentifier oid = cls->MetaId(t->ChoiceIndex());
    if (oid.empty()) return;
    // Equal content is left alone, so neither the edit nor Resolve runs without a real change.
    // Resolve comes after the edit and thus sees the new identifier.
    if (id->GetStruct()->ContentAsOID() != oid) {
      id->GetStruct()->EditContent(oid);
      Resolve(id, nullptr);
    }
  } else if (!f || f == id->GetStruct()) {
    // The identifier changed (or was read): the open type selects its entry.
    const ObjectIdentifier oid = id->GetStruct()->ContentAsOID();
    // A selected catch-all does not stop here for a non-empty oid, because its own identifier is
    // empty; a more exact entry may now fit.
    if (t->Selected() && cls->MetaId(t->ChoiceIndex()) == oid) return;
    const int32_t n = cls->MetaTypeCount();
    for (int32_t i = 0; i < n; ++i) {
      const ObjectIdentifier mi = cls->MetaId(i);
      // The first hit wins, so a catch-all has to be the last entry. With identifiers 1.2.3, 1.2.4
      // and empty, 1.2.4 selects index 1 and 1.9 selects index 2; were the empty entry first, it
      // would take both. With no hit the selection stays as it is.
      if (mi == oid || mi.empty()) {
        // Going from one unknown identifier to another finds the same catch-all again, and its
        // selection is then kept.
        if (!(t->Selected() && t->ChoiceIndex() == i)) {
          // Read, not edited: the first selection only records the index.
          const bool reading = !t->Selected() && !t->GetModified() && !id->GetStruct()->GetModified();
          t->SetChoiceIndex(i, reading);
        }
        return;
      }
    }
  }
}

// =======================================================================================
// tASN1SetOfTypeIdentifier

IPtr<iASN1Base> tASN1SetOfTypeIdentifier::Identifier() { return ValueOf(fID); }

IPtr<iASN1Base> tASN1SetOfTypeIdentifier::GetField(const UnicodeString& aName) {
  // Only &Id can be asked for: &Type stands for a whole array here and gives an empty pointer.
  if (aName == u"&Id") return Identifier();
  return {};
}

void tASN1SetOfTypeIdentifier::SetField(const UnicodeString& aName, const IPtr<iASN1Base>& aField) {
  if (aName == u"&Type") {
    tASN1CustomInstance* t = aField ? AsInstance(aField->GetStruct()) : nullptr;
    // Unlike the single form, an empty or unsuitable &Type changes nothing; elements already
    // joined stay.
    if (!t) return;
    // Without a named element class any open type may join.
    tASN1StructClass e = ClassType()->ElementType();
    if (e && !t->ClassType()->InheritsFrom(e)) return;
    // Joining does not select an entry; GetFieldClass does that when the element's class is first
    // needed. Setting the same element twice keeps one slot.
    if (!IsInArray(fType, t)) AddToArray(fType, t);
  } else if (aName == u"&Id") {
    tWriteHold hold(*fLock);
    SafeAssignFieldInterface(fID, aField ? static_cast<iASN1BaseField*>(aField->GetStruct()) : nullptr);
  }
}

tASN1StructClass tASN1SetOfTypeIdentifier::GetFieldClass(const IPtr<iASN1Base>& aField) {
  tASN1CustomInstance* t = aField ? AsInstance(aField->GetStruct()) : nullptr;
  if (!t) return nullptr;
  // The identifier may have been read after the elements joined, so the selection is brought up to
  // date before it is judged.
  if (!t->Selected()) Update(Identifier());
  if (!IsInArray(fType, t)) return nullptr;
  if (!t->Selected())
    throw eASN1Error(Format("Unidentified type for %s\r\nAdd extension marker to allow unidentified types",
                            t->ClassName()));
  return ClassType()->MetaType(t->ChoiceIndex());
}

// An empty aField does nothing here, whereas the single form takes it as a change of the
// identifier.
void tASN1SetOfTypeIdentifier::Update(const IPtr<iASN1Base>& aField) {
  IPtr<iASN1Base> id = Identifier();
  if (!id || !aField) return;
  // Counted references are collected under the shared lock and used after it is released, because
  // IsInArray takes the lock again and the calls below edit values.
  std::vector<IPtr<iASN1Base>> elements;
  Lock();
  for (const auto& f : fType)
    if (iASN1BaseField* p = f.Peek()) elements.emplace_back(static_cast<iASN1Base*>(p->GetStruct()));
  Unlock();
  if (elements.empty()) return;
  tASN1Base* f = aField->GetStruct();
  tASN1InformationObjectClass cls = ClassType();
  if (tASN1CustomInstance* t = AsInstance(f); t && IsInArray(fType, t)) {
    if (!t->Selected()) return;
    const ObjectIdentifier oid = cls->MetaId(t->ChoiceIndex());
    if (id->GetStruct()->ContentAsOID() != oid) id->GetStruct()->EditContent(oid);
  } else if (f == id->GetStruct()) {
    const ObjectIdentifier oid = id->GetStruct()->ContentAsOID();
    const int32_t n = cls->MetaTypeCount();
    int32_t i = 0;
    while (i < n && cls->MetaId(i) != oid) ++i;
    // No entry has this identifier, so the elements keep their selection. With 1.2.3 and 1.2.4 in
    // the table, 1.2.4 stops at i = 1 and moves every element to entry 1, while 1.9 ends at i = 2
    // = n.
    if (i == n) return;
    for (const IPtr<iASN1Base>& e : elements) {
      auto* t = static_cast<tASN1CustomInstance*>(e->GetStruct());
      if (t->Selected() && t->ChoiceIndex() == i) continue;
      // While nothing has been selected or modified this is still reading, and only the index is
      // recorded; otherwise it counts as a real choice.
      if (!t->Selected() && !t->GetModified() && !id->GetStruct()->GetModified()) t->SetChoiceIndex(i, true);
      else t->SelectChoice(i);
    }
  }
}

// =======================================================================================
// tASN1InformationObjectContext

void tASN1InformationObjectContext::InitializeLock() { MakeOwnLock(this, fLock); }
void tASN1InformationObjectContext::FinalizeLock() { fLock.reset(); }
void tASN1InformationObjectContext::Lock() {
  if (fLock) fLock->BeginRead(LockModes({lmField}));
}
void tASN1InformationObjectContext::Unlock() {
  if (fLock) fLock->EndRead(LockModes({lmField}));
}

// The callers below loop over this copy with the lock released, so the objects they call may use
// the context again. An object added meanwhile is not visited.
std::vector<IPtr<iASN1InformationObject>> tASN1InformationObjectContext::Objects() {
  std::vector<IPtr<iASN1InformationObject>> r;
  Lock();
  r.reserve(fObjects.size());
  for (const auto& f : fObjects)
    if (iASN1InformationObject* p = f.Peek()) r.emplace_back(p);
  Unlock();
  return r;
}

// Does not look for an object of the same class; GetObjects is the way to keep one per class.
void tASN1InformationObjectContext::Add(tASN1InformationObject* aObject) {
  tWriteHold hold(*fLock);
  fObjects.emplace_back();
  SafeAssignFieldInterface(fObjects.back(), static_cast<iASN1InformationObject*>(aObject));
}

tASN1InformationObject* tASN1InformationObjectContext::GetObjects(tASN1InformationObjectClass aClass) {
  // Compares for the exact class, so an object of a derived table does not serve for its parent.
  for (const auto& o : Objects())
    if (o->GetObject()->ClassType() == aClass) return o->GetObject();
  // Created before the exclusive lock is taken. Another thread may add one in between, hence the
  // second search under the lock; if that finds one, n is not stored.
  tASN1InformationObject* n = aClass->Create(gcamCreateAcquired);
  tASN1InformationObject* found = nullptr;
  {
    tWriteHold hold(*fLock);
    for (const auto& f : fObjects)
      if (iASN1InformationObject* p = f.Peek(); p && p->GetObject()->ClassType() == aClass) found = p->GetObject();
    if (!found) {
      fObjects.emplace_back();
      SafeAssignFieldInterface(fObjects.back(), static_cast<iASN1InformationObject*>(n));
    }
  }
  n->Release();  // the creation reference: the field holds it now (or a sweep takes it)
  return found ? found : n;
}

// The first object that knows the field's class decides. An exception for an unidentified type
// ends the search.
tASN1StructClass tASN1InformationObjectContext::GetFieldClass(const IPtr<iASN1Base>& aField) {
  for (const auto& o : Objects())
    if (tASN1StructClass c = o->GetObject()->GetFieldClass(aField)) return c;
  return nullptr;
}

void tASN1InformationObjectContext::Update(const IPtr<iASN1Base>& aField) {
  for (const auto& o : Objects()) o->GetObject()->Update(aField);
}

void tASN1InformationObjectContext::Resolve(const IPtr<iASN1Base>& aField, const IPtr<iASN1Base>& aData) {
  for (const auto& o : Objects()) o->GetObject()->Resolve(aField, aData);
}

// =======================================================================================
// The value base's information-object operations

tASN1InformationObjectContext* tASN1Base::GetInformationObjectContext() {
  if (iASN1InformationObjectContext* p = fInformationObjectContext.Peek()) return p->GetContext();
  tExclusive lock(this, LockModes({lmField, lmLockAlways}));
  // Asked again under the lock: another thread may have set the context since the first look.
  if (iASN1InformationObjectContext* p = fInformationObjectContext.Peek()) return p->GetContext();
  tASN1InformationObjectContext* c = GCNew<tASN1InformationObjectContext>(gcamCreateAcquired);
  // The field takes its reference before the creation reference is released, so the context is
  // held throughout.
  SafeAssignFieldInterface(fInformationObjectContext, static_cast<iASN1InformationObjectContext*>(c));
  c->Release();
  return c;
}

void tASN1Base::InheritInformationObjectContext(tASN1Base* aParent) {
  // Creates the parent's context if there is none, so parent and child share one from here on.
  // Objects in a context the child had before are not moved over.
  tASN1InformationObjectContext* c = aParent->GetInformationObjectContext();
  SafeAssignFieldInterface(fInformationObjectContext, static_cast<iASN1InformationObjectContext*>(c));
}

void tASN1Base::UpdateInformationObjectContext() {
  // Does not create a context: without one there is no information object to tell.
  if (iASN1InformationObjectContext* p = fInformationObjectContext.Peek())
    p->GetContext()->Update(IPtr<iASN1Base>(static_cast<iASN1Base*>(this)));
}

tASN1InformationObject* tASN1Base::GetOrCreateInformationObject(tASN1InformationObjectClass aClass) {
  return GetInformationObjectContext()->GetObjects(aClass);
}

void tASN1Base::HandleInformationObjectField(const IPtr<iASN1Base>& aField, const tASN1FieldDefinition& aDefinition) {
  // Both the field name and the table class must be given for the component to take part.
  if (!aDefinition.fInformationObjectField.empty() && aDefinition.fInformationObject)
    GetOrCreateInformationObject(aDefinition.fInformationObject)
        ->SetField(UnicodeString(aDefinition.fInformationObjectField), aField);
  // A component without a range leaves the value's own range alone. With a range, aField must not
  // be empty.
  if (aDefinition.fRange.fKind != arkNone) aField->GetStruct()->SetRange(&aDefinition.fRange);
}

}  // namespace vq
