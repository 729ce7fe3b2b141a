// Module vqASN1Base, information objects: what ties an identifier (&Id) and an open type
// (&Type) together. tASN1TypeIdentifier (one identifier, one open type: TYPE-IDENTIFIER),
// tASN1SetOfTypeIdentifier (one identifier for a SET OF open types) and the context that
// holds one information object per class for a tree of values.
//
// A table declares its known types as the components of its meta-description and answers
// their identifiers; an entry with an empty identifier is a catch-all (an entry without a
// class reads what it takes generically):
//
//   class tAlgorithms : public tASN1InformationObjectClassT<tAlgorithms, tASN1TypeIdentifier, "tAlgorithms"> {
//    public:
//     static const tASN1ClassDefinition* MetaData(tASN1InformationObjectClass) { return &kAlgDef; }
//     static ObjectIdentifier MetaId(tASN1InformationObjectClass, int32_t aIndex) { return kAlgIds[aIndex]; }
//   };
//
// Components take part with fInformationObject = &tAlgorithms::ClassRec and
// fInformationObjectField u"&Id" or u"&Type". Information objects and contexts always have
// their own lock.
#pragma once

#include <vector>

#include "vqASN1Base.Meta.h"
#include "vqASN1Base.Value.h"
#include "vqASN1Base.Struct.h"
#include "vqASN1Base.Choice.h"

namespace VQ_API vq {

struct iASN1InformationObject : virtual iGCField {
  VQ_IID(iASN1InformationObject, "{3E9ADA90-D075-4541-A0A5-3D81084F3337}");
  virtual tASN1InformationObject* GetObject() = 0;
};

// The class record of an information-object class.
struct tASN1InformationObjectMeta {
  const char* fClassName;
  tASN1InformationObjectClass fParent;
  tASN1InformationObject* (*fCreate)(tGCCreateAcquiredMode);  // nil for an abstract class
  // The known types (components) of a table; nil in the base classes.
  const tASN1ClassDefinition* (*fMetaData)(tASN1InformationObjectClass);
  // The dotted identifier of known type aIndex; empty for a catch-all entry.
  ObjectIdentifier (*fMetaId)(tASN1InformationObjectClass, int32_t);
  // The class of known type aIndex (fClass of component aIndex).
  tASN1StructClass (*fMetaType)(tASN1InformationObjectClass, int32_t);
  // The class of the open types that may join a SET OF table; nil elsewhere.
  tASN1StructClass (*fElementType)(tASN1InformationObjectClass);

  const char* ClassName() const noexcept { return fClassName; }
  UnicodeString Name() const { return W(fClassName); }
  const tASN1ClassDefinition* MetaData() const { return fMetaData ? fMetaData(this) : nullptr; }
  int32_t MetaTypeCount() const {
    const tASN1ClassDefinition* d = MetaData();
    return d ? d->FieldCount() : 0;
  }
  ObjectIdentifier MetaId(int32_t aIndex) const { return fMetaId ? fMetaId(this, aIndex) : ObjectIdentifier(); }
  tASN1StructClass MetaType(int32_t aIndex) const { return fMetaType ? fMetaType(this, aIndex) : nullptr; }
  tASN1StructClass ElementType() const { return fElementType ? fElementType(this) : nullptr; }
  bool InheritsFrom(tASN1InformationObjectClass aBase) const noexcept;
  tASN1InformationObject* Create(tGCCreateAcquiredMode aMode) const;
};

namespace detail {
template <class Self>
tASN1InformationObject* ASN1CreateInformationObject(tGCCreateAcquiredMode aMode) {
  return GCNew<Self>(aMode);
}
#define VQ_ASN1_IO_FN(Self, Name, Type)                                   \
  []() consteval -> Type {                                                \
    if constexpr (requires { static_cast<Type>(&Self::Name); })           \
      return static_cast<Type>(&Self::Name);                              \
    else                                                                  \
      return nullptr;                                                     \
  }()
template <class Self>
consteval tASN1InformationObjectMeta MakeASN1InformationObjectMeta(const char* aName,
                                                                   tASN1InformationObjectClass aParent) {
  using C = tASN1InformationObjectClass;
  return tASN1InformationObjectMeta{
      .fClassName = aName,
      .fParent = aParent,
      .fCreate = []() consteval -> tASN1InformationObject* (*)(tGCCreateAcquiredMode) {
        if constexpr (std::is_abstract_v<Self>)
          return nullptr;
        else
          return &ASN1CreateInformationObject<Self>;
      }(),
      .fMetaData = VQ_ASN1_IO_FN(Self, MetaData, const tASN1ClassDefinition* (*)(C)),
      .fMetaId = VQ_ASN1_IO_FN(Self, MetaId, ObjectIdentifier(*)(C, int32_t)),
      .fMetaType = VQ_ASN1_IO_FN(Self, MetaType, tASN1StructClass(*)(C, int32_t)),
      .fElementType = VQ_ASN1_IO_FN(Self, ElementType, tASN1StructClass(*)(C)),
  };
}
}  // namespace detail

class tASN1InformationObject : public tGCAbstractObject, public virtual iASN1InformationObject {
  GC_FIELDS(tASN1InformationObject, tGCAbstractObject)

 public:
  static constinit const tASN1InformationObjectMeta ClassRec;
  virtual tASN1InformationObjectClass ClassType() const noexcept { return &ClassRec; }
  const char* ClassName() const noexcept override { return "tASN1InformationObject"; }

  // Always an own lock (no weak fields); Lock / Unlock hold it shared in field mode.
  void InitializeLock() override;
  void FinalizeLock() override;
  void Lock() override;
  void Unlock() override;

  // Class functions of the tables (nil, empty and nil here).
  static const tASN1ClassDefinition* MetaData(tASN1InformationObjectClass) { return nullptr; }
  static ObjectIdentifier MetaId(tASN1InformationObjectClass, int32_t) { return {}; }
  static tASN1StructClass MetaType(tASN1InformationObjectClass aSelf, int32_t aIndex);

  UnicodeString Name() const { return ClassType()->Name(); }
  // The six-way protocol; the abstract ones raise the platform's abstract-method error.
  virtual void SetField(const UnicodeString& aName, const IPtr<iASN1Base>& aField);
  virtual IPtr<iASN1Base> GetField(const UnicodeString& aName);
  virtual tASN1StructClass GetFieldClass(const IPtr<iASN1Base>& aField);
  virtual void Update(const IPtr<iASN1Base>& aField);
  virtual void Resolve(const IPtr<iASN1Base>& /*aField*/, const IPtr<iASN1Base>& /*aData*/) {}

  tASN1InformationObject* GetObject() override { return this; }
  // Appends aItem under the exclusive lock; IsInArray asks under the shared one.
  void AddToArray(tASN1BaseArray& aArray, tASN1Base* aItem);
  bool IsInArray(const tASN1BaseArray& aArray, tASN1Base* aItem);

 protected:
  tASN1InformationObject() = default;
  ~tASN1InformationObject() override = default;
  std::optional<tGCMREW> fLock;
};

// The CRTP helper of information-object classes: class record, ClassType(), ClassName().
template <class Self, class Parent, tASN1ClassName Name>
class tASN1InformationObjectClassT : public Parent {
 public:
  using GCSelf = Self;
  static std::span<const tGCFieldInfo> GCOwnFields() noexcept { return {}; }
  static tGCClass GCClassOf() noexcept {
    static const tGCClassRec r{Name.fText, Parent::GCClassOf(), &tASN1InformationObjectClassT::GCOwnFields, true};
    return &r;
  }
  tGCClass GCClassInfo() const noexcept override { return Self::GCClassOf(); }
  static constinit const tASN1InformationObjectMeta ClassRec;
  tASN1InformationObjectClass ClassType() const noexcept override { return &ClassRec; }
  const char* ClassName() const noexcept override { return Name.fText; }
};

template <class Self, class Parent, tASN1ClassName Name>
constinit const tASN1InformationObjectMeta tASN1InformationObjectClassT<Self, Parent, Name>::ClassRec =
    detail::MakeASN1InformationObjectMeta<Self>(Name.fText, &Parent::ClassRec);

// TYPE-IDENTIFIER: one identifier (an OBJECT IDENTIFIER value) and one open type.
class tASN1TypeIdentifier : public tASN1InformationObject {
  GC_FIELDS(tASN1TypeIdentifier, tASN1InformationObject, GC_FIELD(fID), GC_FIELD(fType))

 public:
  static constinit const tASN1InformationObjectMeta ClassRec;
  tASN1InformationObjectClass ClassType() const noexcept override { return &ClassRec; }
  const char* ClassName() const noexcept override { return "tASN1TypeIdentifier"; }

  void SetField(const UnicodeString& aName, const IPtr<iASN1Base>& aField) override;
  IPtr<iASN1Base> GetField(const UnicodeString& aName) override;
  tASN1StructClass GetFieldClass(const IPtr<iASN1Base>& aField) override;
  void Update(const IPtr<iASN1Base>& aField) override;

 protected:
  IPtr<iASN1Base> Identifier();
  tASN1CustomInstance* OpenType();
  tGCRef<iASN1BaseField> fID;
  tGCRef<iASN1CustomInstanceField> fType;
};

// One identifier for the open-type elements of a SET OF.
class tASN1SetOfTypeIdentifier : public tASN1InformationObject {
  GC_FIELDS(tASN1SetOfTypeIdentifier, tASN1InformationObject, GC_FIELD(fID), GC_FIELD(fType))

 public:
  static constinit const tASN1InformationObjectMeta ClassRec;
  tASN1InformationObjectClass ClassType() const noexcept override { return &ClassRec; }
  const char* ClassName() const noexcept override { return "tASN1SetOfTypeIdentifier"; }
  static tASN1StructClass ElementType(tASN1InformationObjectClass) { return nullptr; }

  void SetField(const UnicodeString& aName, const IPtr<iASN1Base>& aField) override;
  IPtr<iASN1Base> GetField(const UnicodeString& aName) override;
  tASN1StructClass GetFieldClass(const IPtr<iASN1Base>& aField) override;
  void Update(const IPtr<iASN1Base>& aField) override;

 protected:
  IPtr<iASN1Base> Identifier();
  tGCRef<iASN1BaseField> fID;
  tASN1BaseArray fType;
};

using tASN1InformationObjectArray = std::vector<tGCRef<iASN1InformationObject>>;

// One information object per class for a tree of values.
class tASN1InformationObjectContext : public tGCAbstractObject, public virtual iASN1InformationObjectContext {
  GC_FIELDS(tASN1InformationObjectContext, tGCAbstractObject, GC_FIELD(fObjects))

 public:
  const char* ClassName() const noexcept override { return "tASN1InformationObjectContext"; }
  void InitializeLock() override;
  void FinalizeLock() override;
  void Lock() override;
  void Unlock() override;
  tASN1InformationObjectContext* GetContext() override { return this; }

  void Add(tASN1InformationObject* aObject);
  // The object of exactly aClass, created and added when there is none.
  tASN1InformationObject* GetObjects(tASN1InformationObjectClass aClass);
  tASN1StructClass GetFieldClass(const IPtr<iASN1Base>& aField);
  void Update(const IPtr<iASN1Base>& aField);
  void Resolve(const IPtr<iASN1Base>& aField, const IPtr<iASN1Base>& aData);

 protected:
  tASN1InformationObjectContext() = default;
  ~tASN1InformationObjectContext() override = default;
  // The objects as counted references (a snapshot taken under the shared lock).
  std::vector<IPtr<iASN1InformationObject>> Objects();
  std::optional<tGCMREW> fLock;
  tASN1InformationObjectArray fObjects;
};

}  // namespace vq
