// Where the traced references of a collected object lie. Each collected class lists its
// fields with GC_FIELDS (records with GC_RECORD); from those lists the finder builds, once
// per class, a table of the positions of strong and weak references, also inside records,
// static arrays and vectors, which the sweep uses to trace, to clear weak fields whose
// targets die and to clear every traced field before an object is released.
//
//   class tNode : public tGCAbstractObject, public iNodeField {
//     tGCRef<iNodeField> fLeft, fRight;
//     std::vector<tGCRef<iNodeField>> fItems;
//     tItem fPairs[3];                 // a record with GC_RECORD
//     GC_FIELDS(tNode, tGCAbstractObject, GC_FIELD(fLeft), GC_FIELD(fRight), GC_FIELD(fItems), GC_FIELD(fPairs))
//     ...
//   };
//
// Fields of other types (IPtr included: a counted field is a root, not a traced reference)
// are not listed or are ignored when listed.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <span>
#include <type_traits>
#include <vector>

#include "vqGC.h"

namespace VQ_API vq {

enum tGCTypeKind : uint8_t { gtkNone, gtkStrong, gtkWeak, gtkStaticArray, gtkRecord, gtkDynArray };

struct tGCTypeInfo;

// One listed field. Class fields are reached through an accessor made from a member
// pointer (their offsets are not constant with virtual bases); record fields by offset.
struct tGCFieldInfo {
  const char* fName = nullptr;
  const tGCTypeInfo* (*fType)() = nullptr;
  void* (*fAccess)(tGCAbstractObject*) = nullptr;  // class fields
  uint32_t fOffset = 0;                             // record fields
};

// What the finder knows of a type.
struct tGCTypeInfo {
  tGCTypeKind fKind = gtkNone;
  uint32_t fSize = 0;
  // Static and dynamic arrays: the element type; static arrays: the element count.
  const tGCTypeInfo* (*fElement)() = nullptr;
  uint32_t fCount = 0;
  uint32_t fElementSize = 0;
  // Records: their fields.
  std::span<const tGCFieldInfo> (*fFields)() = nullptr;
  // References: the target's header (nil for an empty field) and clearing.
  tGCHeader* (*fLoad)(void* aField) = nullptr;
  void (*fClear)(void* aField) = nullptr;
  // Dynamic arrays: the elements of the vector at an address.
  void* (*fData)(void* aVector) = nullptr;
  size_t (*fLength)(void* aVector) = nullptr;
};

// A collected class: its name, its parent's record, its own fields, and the cache cell of
// its field table (published once by compare-and-swap).
struct tGCClassRec {
  const char* fName;
  tGCClass fParent;
  std::span<const tGCFieldInfo> (*fFields)();
  bool fCollected;  // derives from tGCAbstractObject or implements iGCInternal
  mutable std::atomic<tGCFieldDefinitions*> fCell{nullptr};
};

// Type descriptions, chosen at compile time.
template <class T, class = void>
struct tGCTypeOfRecord {
  static const tGCTypeInfo* Get() noexcept { return nullptr; }
};
template <class T>
struct tGCTypeOfRecord<T, std::void_t<decltype(T::GCRecordType())>> {
  static const tGCTypeInfo* Get() noexcept { return T::GCRecordType(); }
};

template <class T>
struct tGCTypeOf : tGCTypeOfRecord<T> {};

template <class I>
struct tGCTypeOf<tGCRef<I>> {
  static tGCHeader* Load(void* aField) noexcept {
    I* p = static_cast<tGCRef<I>*>(aField)->fP.load(std::memory_order_acquire);
    return p ? GCHeaderOf(p->GetInstance()) : nullptr;
  }
  static void Clear(void* aField) noexcept { static_cast<tGCRef<I>*>(aField)->fP.store(nullptr, std::memory_order_release); }
  static const tGCTypeInfo* Get() noexcept {
    static const tGCTypeInfo t{.fKind = kGCStrong<I> ? gtkStrong : gtkWeak, .fSize = sizeof(tGCRef<I>), .fLoad = &Load, .fClear = &Clear};
    return &t;
  }
};

template <class T, size_t N>
struct tGCTypeOf<T[N]> {
  static const tGCTypeInfo* Get() noexcept {
    static const tGCTypeInfo t{.fKind = gtkStaticArray, .fSize = sizeof(T[N]), .fElement = &tGCTypeOf<T>::Get,
                               .fCount = static_cast<uint32_t>(N), .fElementSize = sizeof(T)};
    return &t;
  }
};
template <class T, size_t N>
struct tGCTypeOf<std::array<T, N>> {
  static_assert(sizeof(std::array<T, N>) == sizeof(T) * N);
  static const tGCTypeInfo* Get() noexcept {
    static const tGCTypeInfo t{.fKind = gtkStaticArray, .fSize = sizeof(std::array<T, N>), .fElement = &tGCTypeOf<T>::Get,
                               .fCount = static_cast<uint32_t>(N), .fElementSize = sizeof(T)};
    return &t;
  }
};

template <class E, class A>
struct tGCTypeOf<std::vector<E, A>> {
  using V = std::vector<E, A>;
  static void* Data(void* v) noexcept { return static_cast<V*>(v)->data(); }
  static size_t Length(void* v) noexcept { return static_cast<V*>(v)->size(); }
  static const tGCTypeInfo* Get() noexcept {
    static const tGCTypeInfo t{.fKind = gtkDynArray, .fSize = sizeof(V), .fElement = &tGCTypeOf<E>::Get,
                               .fElementSize = sizeof(E), .fData = &Data, .fLength = &Length};
    return &t;
  }
};

namespace detail {
template <class C, class M, M C::*MP>
void* GCFieldAccess(tGCAbstractObject* aObj) noexcept {
  return &(static_cast<C*>(aObj)->*MP);
}
template <class C, class M, M C::*MP>
constexpr tGCFieldInfo GCClassField(const char* aName) noexcept {
  static_assert(std::is_base_of_v<tGCAbstractObject, C>, "GC_FIELD lists fields of collected classes; records use GC_RECORD_FIELD");
  return tGCFieldInfo{aName, &tGCTypeOf<M>::Get, &GCFieldAccess<C, M, MP>, 0};
}
template <class C, class M>
constexpr tGCFieldInfo GCRecordField(const char* aName, size_t aOffset) noexcept {
  static_assert(std::is_standard_layout_v<C>, "records with traced fields are standard-layout");
  return tGCFieldInfo{aName, &tGCTypeOf<M>::Get, nullptr, static_cast<uint32_t>(aOffset)};
}
}  // namespace detail

#define GC_FIELD(f) ::vq::detail::GCClassField<GCSelf, decltype(GCSelf::f), &GCSelf::f>(#f)
#define GC_RECORD_FIELD(f) ::vq::detail::GCRecordField<GCSelf, decltype(GCSelf::f)>(#f, offsetof(GCSelf, f))

// Inside a collected class: its class record and its traced fields (inherited ones come
// from Parent's list); lets GCNew reach the protected constructors. Leaves the access at
// public.
#define GC_FIELDS(Class, Parent, ...)                                                              \
 public:                                                                                           \
  using GCSelf = Class;                                                                            \
  static std::span<const ::vq::tGCFieldInfo> GCOwnFields() noexcept {                             \
    static const ::vq::tGCFieldInfo f[] = {__VA_ARGS__ __VA_OPT__(, )::vq::tGCFieldInfo{}};        \
    return {f, sizeof f / sizeof f[0] - 1};                                                        \
  }                                                                                                \
  static ::vq::tGCClass GCClassOf() noexcept {                                                     \
    static const ::vq::tGCClassRec r{#Class, Parent::GCClassOf(), &GCSelf::GCOwnFields, true};      \
    return &r;                                                                                     \
  }                                                                                                \
  ::vq::tGCClass GCClassInfo() const noexcept override { return GCClassOf(); }                     \
  template <class GCT_, class... GCA_>                                                             \
  friend GCT_* ::vq::GCNew(::vq::tGCCreateAcquiredMode, GCA_&&...);

// Inside a record that holds traced fields: its field list.
#define GC_RECORD(Record, ...)                                                                     \
  using GCSelf = Record;                                                                           \
  static std::span<const ::vq::tGCFieldInfo> GCRecordFields() noexcept {                          \
    static const ::vq::tGCFieldInfo f[] = {__VA_ARGS__ __VA_OPT__(, )::vq::tGCFieldInfo{}};        \
    return {f, sizeof f / sizeof f[0] - 1};                                                        \
  }                                                                                                \
  static const ::vq::tGCTypeInfo* GCRecordType() noexcept {                                        \
    static const ::vq::tGCTypeInfo t{.fKind = ::vq::gtkRecord, .fSize = sizeof(Record), .fFields = &GCSelf::GCRecordFields}; \
    return &t;                                                                                     \
  }

// Positions of one traced reference: the accessor of the class field it lies in (nil in
// element tables) plus the offset inside that field, record or array element.
struct tGCStaticFieldDefinition {
  void* (*fAccess)(tGCAbstractObject*);
  uint32_t fOffset;
  const tGCTypeInfo* fType;  // the reference type: how to read and clear it
};
// A vector at (accessor, offset) whose elements are fSize apart: references themselves
// (fElement nil, fType the reference type) or records and arrays described by fElement.
struct tGCDynamicFieldDefinition {
  void* (*fAccess)(tGCAbstractObject*);
  uint32_t fOffset;
  uint32_t fSize;
  IPtr<tGCFieldDefinitions> fElement;
  const tGCTypeInfo* fArray;  // the vector type
  const tGCTypeInfo* fType;   // the reference type when fElement is nil
};
struct tGCFieldDefRec {
  std::vector<tGCStaticFieldDefinition> fStaticFields;
  std::vector<tGCDynamicFieldDefinition> fDynamicFields;
  // Byte positions of the references and of the vectors from the start of the object (or
  // element): constant for the one class a table serves, so found once, at the first walk,
  // instead of calling each field's accessor on every walk.
  mutable std::vector<size_t> fStaticAt, fDynamicAt;
  mutable std::atomic<bool> fResolved{false};
  bool Empty() const noexcept { return fStaticFields.empty() && fDynamicFields.empty(); }
};

// The field table of one class, or of the elements of one vector.
class tGCFieldDefinitions : public tInterfacedObject {
 public:
  const char* ClassName() const noexcept override { return "tGCFieldDefinitions"; }

  // Appends every strong target of the built object behind aHeader not marked yet to the
  // mark list (aTail is its tail), marking it; sets gcfHasWeakFields on the object when its
  // class has weak fields, and answers whether it has. The object is locked (or traced
  // without its lock).
  static bool GetFields(tGCHeader* aHeader, tGCHeader*& aTail, tGCSweepMarks& aMarks);
  // Clears the weak fields of a marked object whose targets are not marked with aEpoch.
  static void MarkWeakReferences(tGCHeader* aHeader, uint32_t aEpoch);
  // The built object's TracedWithoutLock, asked of the first object of its class traced.
  static bool TracedWithoutLock(tGCHeader* aHeader);
  // Clears every traced field, releasing nothing.
  static void Cleanup(tGCAbstractObject* aObj);
  // The class's table, built on first use (the tracer asks for it once per object).
  static tGCFieldDefinitions* GetOrCreateDefinitions(tGCClass aClass) {
    if (tGCFieldDefinitions* t = aClass->fCell.load(std::memory_order_acquire)) return t;
    return CreateDefinitions(aClass);
  }
  // Whether the class holds strong references in containers (vectors), not only in cells.
  static bool HasStrongContainers(tGCClass aClass) { return !GetOrCreateDefinitions(aClass)->fStrongFields.fDynamicFields.empty(); }
  // An empty table for the elements of a vector.
  static IPtr<tGCFieldDefinitions> CreateSub();
  static void FreeAllDefinitions() noexcept;
  // Tables built so far.
  static int32_t ClassInfoCount() noexcept;

  // The address of a listed reference in an object (or element at aBase).
  static void* Address(const tGCStaticFieldDefinition& aDef, void* aBase) noexcept;

  tGCClass fClassID = nullptr;
  std::atomic<int8_t> fTracedWithoutLock{-1};  // -1: not asked yet
  tGCFieldDefRec fStrongFields;
  tGCFieldDefRec fWeakFields;

 protected:
  tGCFieldDefinitions() = default;
  friend struct tConstruct;

 private:
  static tGCFieldDefinitions* CreateDefinitions(tGCClass aClass);
  void Build(tGCClass aClass);
  static bool ParseArray(const tGCTypeInfo* aType, void* (*aAccess)(tGCAbstractObject*), uint32_t aOffset,
                         tGCFieldDefRec& aList, bool aStrong, uint32_t aCount);
  static bool ParseRecord(std::span<const tGCFieldInfo> aFields, void* (*aAccess)(tGCAbstractObject*), uint32_t aOffset,
                          tGCFieldDefRec& aList, bool aStrong);
  static void IterateFields(const tGCFieldDefRec& aList, void* aBase, tGCHeader*& aTail, tGCSweepMarks& aMarks);
  static void MarkWeakFields(const tGCFieldDefRec& aList, void* aBase, uint32_t aEpoch);
  static void CleanupFields(const tGCFieldDefRec& aList, void* aBase, bool aStrong);
};

// Module start-up and shut-down (frees every table).
void vqGCFieldFinder_Initialize();
void vqGCFieldFinder_Finalize();

}  // namespace vq
