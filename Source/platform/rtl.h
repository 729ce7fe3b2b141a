// Our own small run-time layer: scalar and string types, byte strings that wipe what
// they free, interfaces with intrusive reference counting, the exception family, Format.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <exception>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "vqExport.h"


namespace VQ_API vq {

using Byte = uint8_t;
using Word = uint16_t;
using Integer = int32_t;
using Cardinal = uint32_t;
using Int64 = int64_t;
using Boolean = bool;
using Extended = long double;       // the 80-bit x87 extended float
using UnicodeString = std::u16string;   // UTF-16 text wherever the library says string
using AnsiString = std::string;         // 8-bit text, bytes never converted
using ObjectIdentifier = std::string;   // dotted decimal text

// ---------------------------------------------------------------------------------------
// Wiping

// Overwrites aCount bytes with zeros through writes the compiler must keep.
void SecureZero(void* aBuf, size_t aCount) noexcept;
// The library's wipe rule: four passes 0xFF, 0xAA, 0x55, 0x00, none of them removable.
void WipeMemory(void* aBuf, size_t aCount) noexcept;

// Allocator that wipes every block before it goes back to the heap.
template <class T>
struct tWipingAllocator {
  using value_type = T;
  tWipingAllocator() noexcept = default;
  template <class U>
  tWipingAllocator(const tWipingAllocator<U>&) noexcept {}
  T* allocate(size_t n) { return static_cast<T*>(::operator new(n * sizeof(T))); }
  void deallocate(T* p, size_t n) noexcept {
    WipeMemory(p, n * sizeof(T));
    ::operator delete(p);
  }
  template <class U>
  bool operator==(const tWipingAllocator<U>&) const noexcept { return true; }
};

// ---------------------------------------------------------------------------------------
// Text helpers

UnicodeString ToUnicode(std::string_view aUtf8);        // UTF-8 -> UTF-16
std::string ToUtf8(std::u16string_view aText);          // UTF-16 -> UTF-8
// 7-bit text literal (or any byte string taken as Latin-1) as UTF-16.
UnicodeString W(std::string_view aAscii);
std::string IntToStr(int64_t aValue);
// ASCII letter case only, as the registries compare names.
bool SameText(std::string_view a, std::string_view b) noexcept;
bool SameText(std::u16string_view a, std::u16string_view b) noexcept;
std::u16string UpperCase(std::u16string_view a);
std::string UpperCase(std::string_view a);
// Locale-free stand-in for the platform's case-insensitive text order.
int CompareText(std::string_view a, std::string_view b) noexcept;

// ---------------------------------------------------------------------------------------
// Exceptions

class Exception : public std::exception {
 public:
  explicit Exception(std::string aMessage) : fMessage(std::move(aMessage)) {}
  const char* what() const noexcept override { return fMessage.c_str(); }
  const std::string& Message() const noexcept { return fMessage; }
  virtual const char* ClassName() const noexcept { return "Exception"; }

 private:
  std::string fMessage;
};

#define VQ_EXCEPTION_CLASS(Name, Parent)                                   \
  class Name : public Parent {                                            \
   public:                                                                \
    using Parent::Parent;                                                 \
    const char* ClassName() const noexcept override { return #Name; }     \
  }

VQ_EXCEPTION_CLASS(EAssertionFailed, Exception);
VQ_EXCEPTION_CLASS(EConvertError, Exception);
VQ_EXCEPTION_CLASS(EAbstractError, Exception);
VQ_EXCEPTION_CLASS(EIntfCastError, Exception);
VQ_EXCEPTION_CLASS(EStreamError, Exception);
VQ_EXCEPTION_CLASS(EReadError, EStreamError);
VQ_EXCEPTION_CLASS(EWriteError, EStreamError);
VQ_EXCEPTION_CLASS(EFOpenError, EStreamError);
VQ_EXCEPTION_CLASS(EListError, Exception);
VQ_EXCEPTION_CLASS(EStringListError, Exception);
VQ_EXCEPTION_CLASS(EOSError, Exception);
VQ_EXCEPTION_CLASS(EInvalidCast, Exception);  // "Invalid class typecast"
// The silent abort: callers that expect it stop quietly ("Operation aborted").
VQ_EXCEPTION_CLASS(EAbort, Exception);

// Run-time errors with fixed texts.
class EInvalidPointer : public Exception {
 public:
  EInvalidPointer() : Exception("Invalid pointer operation") {}
  const char* ClassName() const noexcept override { return "EInvalidPointer"; }
};
class ERangeError : public Exception {
 public:
  ERangeError() : Exception("Range check error") {}
  const char* ClassName() const noexcept override { return "ERangeError"; }
};

// ---------------------------------------------------------------------------------------
// Format: the %s %d %u %x subset (with width, zero fill and '-') the messages use.

class tFormatArg {
 public:
  tFormatArg(const char* s) : fKind(kStr), fStr(s ? s : "") {}
  tFormatArg(const std::string& s) : fKind(kStr), fStr(s) {}
  tFormatArg(std::string_view s) : fKind(kStr), fStr(s) {}
  tFormatArg(const std::u16string& s) : fKind(kStr), fOwned(ToUtf8(s)), fStr(fOwned) {}
  template <class T, std::enable_if_t<std::is_integral_v<T> && !std::is_same_v<T, bool>, int> = 0>
  tFormatArg(T v) : fKind(std::is_signed_v<T> ? kInt : kUInt), fInt(static_cast<int64_t>(v)) {}
  tFormatArg(const tFormatArg& o) : fKind(o.fKind), fOwned(o.fOwned), fStr(o.fOwned.empty() ? o.fStr : fOwned), fInt(o.fInt) {}

  enum Kind { kStr, kInt, kUInt } fKind;
  std::string fOwned;
  std::string_view fStr;
  int64_t fInt = 0;
};

std::string FormatV(std::string_view aFormat, std::span<const tFormatArg> aArgs);
template <class... A>
std::string Format(std::string_view aFormat, const A&... aArgs) {
  const tFormatArg args[] = {tFormatArg(aArgs)..., tFormatArg("")};
  return FormatV(aFormat, std::span<const tFormatArg>(args, sizeof...(A)));
}

// A violated precondition: raises EAssertionFailed naming the source file and line.
[[noreturn]] void AssertFailed(const char* aMessage, const char* aFile, int aLine);
#define VQ_ASSERT(cond, msg) \
  do { if (!(cond)) ::vq::AssertFailed((msg), __FILE__, __LINE__); } while (0)

// Errors that have no caller to raise to (shut-down, worker threads): one line on stderr,
// the caption then the text.
void WriteErrorLine(std::string_view aCaption, std::string_view aText) noexcept;

// ---------------------------------------------------------------------------------------
// OctetString: 8-bit byte string, value semantics, storage wiped when released.

class OctetString {
 public:
  using Storage = std::vector<uint8_t, tWipingAllocator<uint8_t>>;

  OctetString() = default;
  OctetString(const void* aData, size_t aLen)
      : fData(static_cast<const uint8_t*>(aData), static_cast<const uint8_t*>(aData) + aLen) {}
  OctetString(size_t aLen, uint8_t aFill) : fData(aLen, aFill) {}
  explicit OctetString(std::string_view aBytes) : OctetString(aBytes.data(), aBytes.size()) {}
  OctetString(std::initializer_list<uint8_t> aBytes) : fData(aBytes) {}

  size_t size() const noexcept { return fData.size(); }
  int32_t Length() const noexcept { return static_cast<int32_t>(fData.size()); }
  bool empty() const noexcept { return fData.empty(); }
  // No storage for the empty value: its data pointer is null.
  uint8_t* data() noexcept { return fData.empty() ? nullptr : fData.data(); }
  const uint8_t* data() const noexcept { return fData.empty() ? nullptr : fData.data(); }
  uint8_t& operator[](size_t i) noexcept { return fData[i]; }
  uint8_t operator[](size_t i) const noexcept { return fData[i]; }
  void resize(size_t n) { fData.resize(n); }
  void clear() noexcept { fData.clear(); fData.shrink_to_fit(); }
  void append(const void* p, size_t n) {
    if (n) fData.insert(fData.end(), static_cast<const uint8_t*>(p), static_cast<const uint8_t*>(p) + n);
  }
  void push_back(uint8_t b) { fData.push_back(b); }
  std::span<const uint8_t> span() const noexcept { return {fData.data(), fData.size()}; }
  std::span<uint8_t> span() noexcept { return {fData.data(), fData.size()}; }
  operator std::span<const uint8_t>() const noexcept { return span(); }
  explicit operator std::string() const { return std::string(fData.begin(), fData.end()); }
  std::string str() const { return std::string(fData.begin(), fData.end()); }

  bool operator==(const OctetString& o) const noexcept { return fData == o.fData; }
  OctetString& operator+=(const OctetString& o) { append(o.data(), o.size()); return *this; }
  friend OctetString operator+(OctetString a, const OctetString& b) { a += b; return a; }

 private:
  Storage fData;
};

// ---------------------------------------------------------------------------------------
// TBytes: dynamic byte array whose handles share one counted storage, so that a callee
// can grow or trim the caller's array. Copying is explicit: Share() is a second handle
// on the same storage, Clone() a copy.

class TBytes {
 public:
  TBytes() noexcept = default;
  explicit TBytes(size_t aLen);                    // aLen zero bytes
  TBytes(const void* aData, size_t aLen);
  TBytes(std::initializer_list<uint8_t> aBytes);
  TBytes(const TBytes&) = delete;
  TBytes& operator=(const TBytes&) = delete;
  TBytes(TBytes&& o) noexcept : fRep(o.fRep) { o.fRep = nullptr; }
  TBytes& operator=(TBytes&& o) noexcept {
    if (this != &o) { Release(); fRep = o.fRep; o.fRep = nullptr; }
    return *this;
  }
  ~TBytes() { Release(); }

  TBytes Share() const noexcept;
  TBytes Clone() const;

  size_t size() const noexcept { return fRep ? fRep->fLen : 0; }
  int32_t Length() const noexcept { return static_cast<int32_t>(size()); }
  bool empty() const noexcept { return !fRep; }
  uint8_t* data() const noexcept { return fRep ? fRep->fData : nullptr; }
  uint8_t& operator[](size_t i) const noexcept { return fRep->fData[i]; }
  std::span<uint8_t> span() const noexcept { return {data(), size()}; }
  operator std::span<const uint8_t>() const noexcept { return {data(), size()}; }
  operator std::span<uint8_t>() const noexcept { return span(); }
  uint8_t* begin() const noexcept { return data(); }
  uint8_t* end() const noexcept { return data() + size(); }

  // Gives this handle storage of its own of aLen bytes, keeping the leading bytes and
  // zero-filling new ones; other holders keep the old storage. 0 releases.
  void SetLength(size_t aLen);
  // True when both handles share one storage (two empty values included).
  bool SameStorage(const TBytes& o) const noexcept { return fRep == o.fRep; }
  void Clear() noexcept { Release(); }

 private:
  struct Rep {
    std::atomic<int32_t> fRefs;
    size_t fLen;
    uint8_t fData[1];
  };
  static Rep* Allocate(size_t aLen);
  void Release() noexcept;
  Rep* fRep = nullptr;
};

inline bool operator==(const TBytes& a, const TBytes& b) noexcept {
  return a.size() == b.size() && (a.size() == 0 || std::memcmp(a.data(), b.data(), a.size()) == 0);
}

// ---------------------------------------------------------------------------------------
// Interfaces

struct TGUID {
  uint32_t D1;
  uint16_t D2, D3;
  uint8_t D4[8];
  constexpr bool operator==(const TGUID& o) const noexcept {
    if (D1 != o.D1 || D2 != o.D2 || D3 != o.D3) return false;
    for (int i = 0; i < 8; ++i)
      if (D4[i] != o.D4[i]) return false;
    return true;
  }
};

namespace detail {
constexpr uint32_t HexDigit(char c) {
  return c >= '0' && c <= '9' ? uint32_t(c - '0')
         : c >= 'a' && c <= 'f' ? uint32_t(c - 'a' + 10)
         : c >= 'A' && c <= 'F' ? uint32_t(c - 'A' + 10)
                                : throw "bad GUID digit";
}
constexpr uint32_t HexField(const char* s, int n) {
  uint32_t v = 0;
  for (int i = 0; i < n; ++i) v = v * 16 + HexDigit(s[i]);
  return v;
}
}  // namespace detail

// "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}" at compile time.
constexpr TGUID StringToGUID(const char (&s)[39]) {
  TGUID g{};
  g.D1 = detail::HexField(s + 1, 8);
  g.D2 = static_cast<uint16_t>(detail::HexField(s + 10, 4));
  g.D3 = static_cast<uint16_t>(detail::HexField(s + 15, 4));
  g.D4[0] = static_cast<uint8_t>(detail::HexField(s + 20, 2));
  g.D4[1] = static_cast<uint8_t>(detail::HexField(s + 22, 2));
  for (int i = 0; i < 6; ++i) g.D4[2 + i] = static_cast<uint8_t>(detail::HexField(s + 25 + 2 * i, 2));
  return g;
}

using HRESULT = int32_t;
constexpr HRESULT S_OK = 0;
constexpr HRESULT E_NOINTERFACE = static_cast<HRESULT>(0x80004002u);

// Every interface derives virtually from IInterface, so an object has one count however
// many interfaces it implements, and Supports can cross-cast between them.
struct IInterface {
  static constexpr TGUID IID = StringToGUID("{00000000-0000-0000-C000-000000000046}");
  // Queries beyond the C++ class graph (an object handing out another object's interface).
  virtual HRESULT QueryInterface(const TGUID& aIID, void** aObj) noexcept = 0;
  virtual int32_t _AddRef() noexcept = 0;
  virtual int32_t _Release() noexcept = 0;

 protected:
  virtual ~IInterface() = default;
};

// The query by a GUID held as data. Every interface declared with VQ_IID files its IID
// and a cast to itself here at start-up, so that an object answers the IID of each
// interface it implements. IIDs shared by several interfaces are tried in turn.
using tInterfaceCast = void* (*)(IInterface* aObj) noexcept;
void RegisterInterfaceID(const TGUID& aIID, tInterfaceCast aCast) noexcept;
// S_OK with a counted reference to the interface in *aOut, else E_NOINTERFACE and nil.
HRESULT QueryInterfaceByID(IInterface* aObj, const TGUID& aIID, void** aOut) noexcept;
// True when declarations of different layouts carry aIID (an older and a newer twin).
bool IsSharedInterfaceID(const TGUID& aIID) noexcept;
template <class T>
void* InterfaceCast(IInterface* aObj) noexcept {
  return static_cast<void*>(dynamic_cast<T*>(aObj));
}
struct tInterfaceID {
  tInterfaceID(const TGUID& aIID, tInterfaceCast aCast) noexcept { RegisterInterfaceID(aIID, aCast); }
};
// Declares an interface's IID (inside the interface Name) and files it for the query.
#define VQ_IID(Name, Text)                                             \
  static constexpr ::vq::TGUID IID = ::vq::StringToGUID(Text);       \
  static inline const ::vq::tInterfaceID InterfaceID{IID, &::vq::InterfaceCast<Name>}

// Intrusive counted reference (copy = _AddRef, destruction = _Release).
template <class T>
class IPtr {
 public:
  IPtr() noexcept = default;
  IPtr(std::nullptr_t) noexcept {}
  IPtr(T* p) noexcept : fP(p) { if (fP) fP->_AddRef(); }
  IPtr(const IPtr& o) noexcept : IPtr(o.fP) {}
  IPtr(IPtr&& o) noexcept : fP(o.fP) { o.fP = nullptr; }
  template <class U, std::enable_if_t<std::is_convertible_v<U*, T*>, int> = 0>
  IPtr(const IPtr<U>& o) noexcept : IPtr(o.get()) {}
  ~IPtr() { if (fP) fP->_Release(); }
  IPtr& operator=(IPtr o) noexcept { std::swap(fP, o.fP); return *this; }

  // Takes over a reference the caller already owns.
  static IPtr Adopt(T* p) noexcept { IPtr r; r.fP = p; return r; }
  T* Detach() noexcept { T* p = fP; fP = nullptr; return p; }

  T* get() const noexcept { return fP; }
  T* operator->() const noexcept { return fP; }
  T& operator*() const noexcept { return *fP; }
  explicit operator bool() const noexcept { return fP != nullptr; }
  void reset() noexcept { IPtr().swap(*this); }
  void swap(IPtr& o) noexcept { std::swap(fP, o.fP); }
  template <class U>
  bool operator==(const IPtr<U>& o) const noexcept { return fP == o.get(); }
  bool operator==(std::nullptr_t) const noexcept { return fP == nullptr; }

 private:
  T* fP = nullptr;
};

namespace detail {
// A cross-cast walks the object's class graph, comparing type names; its answer depends on
// nothing but the vptr of the subobject cast from (the Itanium C++ ABI's vtables, also the
// construction ones, are distinct per class and subobject). So every successful cast is
// kept as the vptr and the distance to the target, in eight slots per pair of types: one
// word each, the vptr over the upper 48 bits and the distance in 8-octet units below.
template <class T, class S>
struct tCrossCastCache {
  static inline std::atomic<uint64_t> fSlots[8]{};
};

template <class T, class S>
T* CachedCrossCast(S* aObj) noexcept {
  static_assert(std::is_polymorphic_v<S>);
  if constexpr (std::is_convertible_v<S*, T*>) return aObj;  // an upcast: no look-up
  uintptr_t vptr;
  std::memcpy(&vptr, static_cast<const void*>(aObj), sizeof vptr);  // a polymorphic subobject starts with its vptr
  std::atomic<uint64_t>& slot = tCrossCastCache<T, S>::fSlots[(vptr >> 3) & 7];
  const uint64_t key = static_cast<uint64_t>(vptr >> 3) << 16;
  char* const from = reinterpret_cast<char*>(const_cast<std::remove_cv_t<S>*>(aObj));
  if (const uint64_t e = slot.load(std::memory_order_relaxed); e && (e & ~uint64_t{0xFFFF}) == key)
    return reinterpret_cast<T*>(from + static_cast<ptrdiff_t>(static_cast<int16_t>(e & 0xFFFF)) * 8);
  T* t = dynamic_cast<T*>(aObj);
  if (!t) return nullptr;  // not cached: the query beyond the class graph may still answer
  const ptrdiff_t d = reinterpret_cast<char*>(t) - from;
  if (vptr >> 51 == 0 && d % 8 == 0 && d / 8 >= INT16_MIN && d / 8 <= INT16_MAX)
    slot.store(key | static_cast<uint16_t>(static_cast<int16_t>(d / 8)), std::memory_order_relaxed);
  return t;
}
}  // namespace detail

// The interface query. Answers null when the object has no such interface.
template <class T, class S>
inline IPtr<T> Supports(S* aObj) noexcept {
  if (!aObj) return nullptr;
  if (T* t = detail::CachedCrossCast<T>(aObj)) return IPtr<T>(t);
  // Under a shared GUID the answer may be the other declaration's table: only the class
  // graph tells which declaration an object implements.
  if (IsSharedInterfaceID(T::IID)) return nullptr;
  IInterface* i = dynamic_cast<IInterface*>(aObj);
  void* p = nullptr;
  if (i && i->QueryInterface(T::IID, &p) == S_OK && p) return IPtr<T>::Adopt(static_cast<T*>(p));
  return nullptr;
}
template <class T, class S>
inline IPtr<T> Supports(const IPtr<S>& aObj) noexcept { return Supports<T>(aObj.get()); }
template <class T, class S>
inline bool Supports(S* aObj, IPtr<T>& aOut) noexcept { aOut = Supports<T>(aObj); return bool(aOut); }
template <class T, class S>
inline bool Supports(const IPtr<S>& aObj, IPtr<T>& aOut) noexcept { aOut = Supports<T>(aObj.get()); return bool(aOut); }

// ---------------------------------------------------------------------------------------
// Objects

struct tConstruct;

// Root of the library's classes. Construction runs in two phases (see New): the C++
// constructors build fields; AfterConstruction is the body that may call the heir.
class TObject {
 public:
  virtual ~TObject() = default;
  virtual const char* ClassName() const noexcept { return "TObject"; }
  virtual void AfterConstruction() {}
  // May raise; an object whose BeforeDestruction raises is not freed.
  virtual void BeforeDestruction() {}

 protected:
  TObject() = default;
  TObject(const TObject&) = delete;
  TObject& operator=(const TObject&) = delete;
  friend struct tConstruct;
};

struct tConstruct {
  template <class T, class... A>
  static T* Make(A&&... aArgs) {
    T* p = new T(std::forward<A>(aArgs)...);
    try {
      p->AfterConstruction();
    } catch (...) {
      delete p;
      throw;
    }
    return p;
  }
};

// Creates an object: C++ constructors, then the second phase; frees it if that throws.
template <class T, class... A>
inline T* New(A&&... aArgs) { return tConstruct::Make<T>(std::forward<A>(aArgs)...); }

// Frees an owned object: BeforeDestruction (which may raise), then deletion. nil is fine.
void Free(TObject* aObj);

struct tFree {
  void operator()(TObject* p) const noexcept;
};
template <class T>
using tOwned = std::unique_ptr<T, tFree>;

// Always counted: freed when the last reference goes.
class tInterfacedObject : public TObject, public virtual IInterface {
 public:
  HRESULT QueryInterface(const TGUID& aIID, void** aObj) noexcept override;
  int32_t _AddRef() noexcept override;
  int32_t _Release() noexcept override;
  int32_t RefCount() const noexcept { return fRefCount.load(); }
  const char* ClassName() const noexcept override { return "TInterfacedObject"; }
  void AfterConstruction() override;
  void BeforeDestruction() override;

 protected:
  tInterfacedObject() = default;
  std::atomic<int32_t> fRefCount{1};  // construction guard, dropped by AfterConstruction
};

// Creates a counted object and hands out its first reference.
template <class T, class... A>
inline IPtr<T> NewIntf(A&&... aArgs) { return IPtr<T>(New<T>(std::forward<A>(aArgs)...)); }

// ---------------------------------------------------------------------------------------
// String list, as far as the library uses one.

// Policy for equal keys in a sorted list.
enum TDuplicates { dupIgnore, dupAccept, dupError };

// The string-list family: TStrings states the operations, its heirs keep the items.
class TStrings : public TObject {
 public:
  const char* ClassName() const noexcept override { return "TStrings"; }
  virtual int32_t GetCount() const = 0;
  virtual UnicodeString Get(int32_t aIndex) const = 0;
  virtual void* GetObject(int32_t aIndex) const { (void)aIndex; return nullptr; }
  // Replaces the text at aIndex, keeping its object.
  virtual void Put(int32_t aIndex, const UnicodeString& aText);
  virtual void PutObject(int32_t, void*) {}
  virtual int32_t GetCapacity() const { return GetCount(); }
  virtual void SetCapacity(int32_t) {}
  virtual int32_t Add(const UnicodeString& aText);
  virtual int32_t AddObject(const UnicodeString& aText, void* aObject);
  virtual void Insert(int32_t aIndex, const UnicodeString& aText) = 0;
  void InsertObject(int32_t aIndex, const UnicodeString& aText, void* aObject);
  virtual void Delete(int32_t aIndex) = 0;
  virtual void Clear() = 0;
  virtual void Exchange(int32_t aIndex1, int32_t aIndex2);
  // First item equal to aText by the case-insensitive text order; -1 when absent.
  virtual int32_t IndexOf(const UnicodeString& aText) const;
  // Updates nest; the list hears of the first begin and the last end.
  void BeginUpdate();
  void EndUpdate();
  // Items each followed by CR LF / one item per line (CR, LF or CR LF).
  UnicodeString GetText() const;
  void SetText(const UnicodeString& aText);
  UnicodeString GetCommaText() const;
  void SetCommaText(const UnicodeString& aText);

  int32_t Count() const { return GetCount(); }
  UnicodeString operator[](int32_t aIndex) const { return Get(aIndex); }

 protected:
  virtual void SetUpdateState(bool) {}
  int32_t UpdateCount() const noexcept { return fUpdateCount; }

 private:
  int32_t fUpdateCount = 0;
};

// Case-insensitive text order (ASCII letters), the stand-in for the locale's order.
int CompareText(std::u16string_view a, std::u16string_view b) noexcept;
// Ordinal order of UTF-16 units.
int CompareStr(std::u16string_view a, std::u16string_view b) noexcept;

class TStringList : public TStrings {
 public:
  TStringList() = default;
  const char* ClassName() const noexcept override { return "TStringList"; }
  int32_t GetCount() const override { return static_cast<int32_t>(fItems.size()); }
  UnicodeString Get(int32_t aIndex) const override;
  void* GetObject(int32_t aIndex) const override;
  void Put(int32_t aIndex, const UnicodeString& aText) override;
  void PutObject(int32_t aIndex, void* aObject) override;
  int32_t AddObject(const UnicodeString& aText, void* aObject) override;
  void Insert(int32_t aIndex, const UnicodeString& aText) override;
  void Delete(int32_t aIndex) override;
  void Clear() override { fItems.clear(); }

 private:
  void Check(int32_t aIndex) const;
  std::vector<std::pair<UnicodeString, void*>> fItems;
};

}  // namespace vq
