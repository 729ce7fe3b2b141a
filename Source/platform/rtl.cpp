/*
 * Backs the library's run-time layer: wiping memory, converting and comparing text, formatting
 * messages, counted byte storage, object lifetime, interface queries and string lists. Formatted
 * errors all go through FormatV, and counted byte storage goes through WipeMemory before it is
 * freed. Interface declarations file a GUID and a cast in one locked table at start-up, and later
 * queries walk that table to turn an object into the interface asked for. Counted objects begin
 * with a guard count that AfterConstruction drops, so they must be created through New or NewIntf.
 * TStrings builds its operations on a few virtual primitives, which TStringList supplies over a
 * vector.
 */
#include "rtl.h"

#include "commatext.h"

#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <new>

namespace vq {

// ---------------------------------------------------------------------------------------
// Wiping

void SecureZero(void* aBuf, size_t aCount) noexcept {
  if (!aBuf || !aCount) return;
  std::memset(aBuf, 0, aCount);
  // Without this barrier the compiler could drop the memset as a dead store when the buffer is
  // freed right afterwards.
  asm volatile("" : : "r"(aBuf) : "memory");
}

void WipeMemory(void* aBuf, size_t aCount) noexcept {
  if (!aBuf || !aCount) return;
  for (uint8_t pass : {0xFF, 0xAA, 0x55, 0x00}) {
    std::memset(aBuf, pass, aCount);
    // Each pass must reach memory: the barrier makes the buffer observable.
    asm volatile("" : : "r"(aBuf) : "memory");
  }
}

// ---------------------------------------------------------------------------------------
// Text

UnicodeString ToUnicode(std::string_view s) {
  UnicodeString r;
  // Enough for any input: one to three bytes give one UTF-16 unit, and four bytes give two.
  r.reserve(s.size());
  for (size_t i = 0; i < s.size();) {
    uint32_t c = static_cast<uint8_t>(s[i]);
    // The lead byte's high bits give the sequence length: 0xE2 >> 4 is 14, so three bytes. A stray
    // continuation byte such as 0x82 matches no pattern and gives 0.
    size_t n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
    if (n == 0 || i + n > s.size()) {  // not UTF-8: take the byte as Latin-1
      r.push_back(static_cast<char16_t>(c));
      ++i;
      continue;
    }
    // Strips the length bits from the lead byte. For E2 82 AC the mask is 0x7F >> 3 = 0x0F,
    // leaving 2; the continuation bytes then add six bits each: 2, 0x82, 0x20AC.
    uint32_t cp = n == 1 ? c : c & (0x7F >> n);
    bool ok = true;
    for (size_t k = 1; k < n; ++k) {
      uint8_t b = static_cast<uint8_t>(s[i + k]);
      if ((b & 0xC0) != 0x80) { ok = false; break; }
      cp = (cp << 6) | (b & 0x3F);
    }
    // Only the lead byte is consumed here, so the bytes after it are decoded afresh: C3 41 becomes
    // U+00C3 followed by 'A'.
    if (!ok) {
      r.push_back(static_cast<char16_t>(c));
      ++i;
      continue;
    }
    // Above the 16-bit range a surrogate pair is needed. U+1F600 less 0x10000 is 0xF600, whose
    // upper bits 0x3D give D83D and whose lower ten bits 0x200 give DE00.
    if (cp >= 0x10000) {
      cp -= 0x10000;
      r.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
      r.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
    } else {
      r.push_back(static_cast<char16_t>(cp));
    }
    i += n;
  }
  return r;
}

std::string ToUtf8(std::u16string_view s) {
  std::string r;
  // Only a first guess: a unit outside ASCII takes more than one byte, and the string then grows.
  r.reserve(s.size());
  for (size_t i = 0; i < s.size(); ++i) {
    uint32_t c = s[i];
    // The bounds test comes before the look at the next unit, so a high surrogate at the very end
    // is not read past. D83D DE00 joins to 0x10000 + 0xF400 + 0x200 = 0x1F600, and the extra step
    // skips the second half.
    if (c >= 0xD800 && c < 0xDC00 && i + 1 < s.size() && s[i + 1] >= 0xDC00 && s[i + 1] < 0xE000) {
      c = 0x10000 + ((c - 0xD800) << 10) + (s[i + 1] - 0xDC00);
      ++i;
    }
    if (c < 0x80) {
      r.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
      r.push_back(static_cast<char>(0xC0 | (c >> 6)));
      r.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
      r.push_back(static_cast<char>(0xE0 | (c >> 12)));
      r.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
      r.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
      r.push_back(static_cast<char>(0xF0 | (c >> 18)));
      r.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
      r.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
      r.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
  }
  return r;
}

UnicodeString W(std::string_view s) {
  UnicodeString r(s.size(), u'\0');
  // The cast to uint8_t prevents sign extension: byte 0xE9 must become U+00E9, not U+FFE9.
  // Multi-byte UTF-8 is not combined here; ToUnicode does that.
  for (size_t i = 0; i < s.size(); ++i) r[i] = static_cast<uint8_t>(s[i]);
  return r;
}

std::string IntToStr(int64_t v) { return std::to_string(v); }

namespace {
// Shifts only a to z, whatever the locale; other bytes or units pass unchanged, so folding never
// alters a text's length.
template <class C>
C AsciiUpper(C c) noexcept { return c >= 'a' && c <= 'z' ? static_cast<C>(c - 32) : c; }
}  // namespace

bool SameText(std::string_view a, std::string_view b) noexcept {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (AsciiUpper(a[i]) != AsciiUpper(b[i])) return false;
  return true;
}

bool SameText(std::u16string_view a, std::u16string_view b) noexcept {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (AsciiUpper(a[i]) != AsciiUpper(b[i])) return false;
  return true;
}

std::u16string UpperCase(std::u16string_view a) {
  std::u16string r(a);
  for (auto& c : r) c = AsciiUpper(c);
  return r;
}

std::string UpperCase(std::string_view a) {
  std::string r(a);
  for (auto& c : r) c = AsciiUpper(c);
  return r;
}

int CompareText(std::string_view a, std::string_view b) noexcept {
  size_t n = std::min(a.size(), b.size());
  for (size_t i = 0; i < n; ++i) {
    // Going through uint8_t makes bytes from 0x80 up sort after ASCII even where char is signed.
    // Because letters fold to upper case, '_' (95) sorts after 'b' (compared as 66).
    int x = static_cast<uint8_t>(AsciiUpper(a[i])), y = static_cast<uint8_t>(AsciiUpper(b[i]));
    if (x != y) return x - y;
  }
  // With an equal common part the shorter text comes first, so "ab" precedes "abc".
  return a.size() < b.size() ? -1 : a.size() > b.size() ? 1 : 0;
}

// ---------------------------------------------------------------------------------------
// Format

std::string FormatV(std::string_view f, std::span<const tFormatArg> args) {
  // Copies plain text through and replaces each placeholder with the next argument in order. Too
  // few arguments or a mismatched kind raise EConvertError; surplus arguments are ignored.
  std::string r;
  size_t next = 0;
  for (size_t i = 0; i < f.size(); ++i) {
    char c = f[i];
    if (c != '%') {
      r.push_back(c);
      continue;
    }
    if (i + 1 < f.size() && f[i + 1] == '%') {
      r.push_back('%');
      ++i;
      continue;
    }
    size_t j = i + 1;
    bool left = false, zero = false;
    // The flags are read in this fixed order, '-' and then '0', before the width. When both are
    // given, left alignment wins in the padding step below.
    if (j < f.size() && f[j] == '-') { left = true; ++j; }
    if (j < f.size() && f[j] == '0') { zero = true; ++j; }
    size_t width = 0;
    while (j < f.size() && f[j] >= '0' && f[j] <= '9') width = width * 10 + (f[j++] - '0');
    // The format ended before a conversion letter. The offending text goes in as an argument, not
    // as the format, so its own percent signs cannot trigger this error again.
    if (j >= f.size()) throw EConvertError(Format("Format '%s' invalid or incompatible with argument", std::string(f)));
    char conv = f[j];
    if (next >= args.size()) throw EConvertError(Format("Format '%s' invalid or incompatible with argument", std::string(f)));
    const tFormatArg& a = args[next++];
    std::string piece;
    switch (conv) {
      case 's':
        if (a.fKind != tFormatArg::kStr) throw EConvertError(Format("Format '%s' invalid or incompatible with argument", std::string(f)));
        piece = std::string(a.fStr);
        // Text is padded with blanks even when the placeholder asks for zero fill.
        zero = false;
        break;
      case 'd':
        if (a.fKind == tFormatArg::kStr) throw EConvertError(Format("Format '%s' invalid or incompatible with argument", std::string(f)));
        // Unsigned values are held in the signed fInt, so they are cast back before printing;
        // otherwise the top half of the 64-bit range would come out negative.
        piece = a.fKind == tFormatArg::kUInt ? std::to_string(static_cast<uint64_t>(a.fInt)) : std::to_string(a.fInt);
        break;
      case 'u':
        if (a.fKind == tFormatArg::kStr) throw EConvertError(Format("Format '%s' invalid or incompatible with argument", std::string(f)));
        // A signed argument is shown as its 32-bit pattern: -1 prints as 4294967295.
        piece = std::to_string(a.fKind == tFormatArg::kUInt ? static_cast<uint64_t>(a.fInt) : static_cast<uint64_t>(static_cast<uint32_t>(a.fInt)));
        break;
      case 'x': {
        if (a.fKind == tFormatArg::kStr) throw EConvertError(Format("Format '%s' invalid or incompatible with argument", std::string(f)));
        uint64_t v = static_cast<uint64_t>(a.fInt);
        // Keeps a negative 32-bit value to eight digits: -1 gives FFFFFFFF rather than sixteen Fs.
        // Signed values outside the 32-bit range keep their 64-bit pattern.
        if (a.fKind == tFormatArg::kInt && a.fInt >= INT32_MIN && a.fInt <= INT32_MAX) v = static_cast<uint32_t>(a.fInt);
        static const char kDigits[] = "0123456789ABCDEF";
        // Takes the lowest four bits first and inserts each digit in front; the do-while makes
        // zero print as "0".
        do { piece.insert(piece.begin(), kDigits[v & 15]); v >>= 4; } while (v);
        break;
      }
      default:
        throw EConvertError(Format("Format '%s' invalid or incompatible with argument", std::string(f)));
    }
    // Zeros go in after a minus sign: %05d with -42 has two places to fill and gives -0042. A
    // piece longer than the width is never cut.
    if (piece.size() < width) {
      size_t pad = width - piece.size();
      if (left) piece.append(pad, ' ');
      else if (zero) piece.insert(piece[0] == '-' ? 1 : 0, pad, '0');
      else piece.insert(0, pad, ' ');
    }
    r += piece;
    // Leaves i on the conversion letter; the loop's own increment steps past it.
    i = j;
  }
  return r;
}

void AssertFailed(const char* aMessage, const char* aFile, int aLine) {
  const char* base = std::strrchr(aFile, '/');
  throw EAssertionFailed(Format("%s (%s, line %d)", aMessage, base ? base + 1 : aFile, aLine));
}

void WriteErrorLine(std::string_view aCaption, std::string_view aText) noexcept {
  // The views need not end in a NUL, so their lengths are passed as precisions.
  std::fprintf(stderr, "%.*s: %.*s\n", static_cast<int>(aCaption.size()), aCaption.data(),
               static_cast<int>(aText.size()), aText.data());
  std::fflush(stderr);
}

// ---------------------------------------------------------------------------------------
// TBytes

TBytes::Rep* TBytes::Allocate(size_t aLen) {
  // Header and bytes share one block. Counting from offsetof, not sizeof, makes room for exactly
  // aLen bytes, since fData is declared with a single element.
  void* mem = ::operator new(offsetof(Rep, fData) + aLen);
  Rep* r = static_cast<Rep*>(mem);
  new (&r->fRefs) std::atomic<int32_t>(1);
  r->fLen = aLen;
  // SetLength relies on this zeroing for the bytes it adds when growing.
  std::memset(r->fData, 0, aLen);
  return r;
}

// Drops this handle's count; only the last holder wipes and frees the block. The acquire-release
// decrement makes other threads' earlier writes through their handles visible before the wipe.
void TBytes::Release() noexcept {
  if (!fRep) return;
  if (fRep->fRefs.fetch_sub(1, std::memory_order_acq_rel) == 1) {
    WipeMemory(fRep->fData, fRep->fLen);
    ::operator delete(fRep);
  }
  fRep = nullptr;
}

TBytes::TBytes(size_t aLen) {
  // A zero length allocates nothing: the empty value is a null fRep, which empty() tests for.
  if (aLen) fRep = Allocate(aLen);
}

TBytes::TBytes(const void* aData, size_t aLen) {
  if (aLen) {
    fRep = Allocate(aLen);
    std::memcpy(fRep->fData, aData, aLen);
  }
}

TBytes::TBytes(std::initializer_list<uint8_t> aBytes) : TBytes(aBytes.begin(), aBytes.size()) {}

TBytes TBytes::Share() const noexcept {
  TBytes r;
  if (fRep) {
    // Relaxed order is enough, because this handle's own count keeps the storage alive meanwhile.
    fRep->fRefs.fetch_add(1, std::memory_order_relaxed);
    r.fRep = fRep;
  }
  return r;
}

TBytes TBytes::Clone() const { return TBytes(data(), size()); }

void TBytes::SetLength(size_t aLen) {
  if (aLen == 0) {
    Release();
    return;
  }
  // Allocates before letting go of the old block, so a failed allocation leaves the handle
  // unchanged. The copy must also precede Release, which may wipe the source. Pointers taken
  // earlier from this handle's data() no longer refer to its storage afterwards, even if the
  // length is the same.
  Rep* n = Allocate(aLen);
  if (fRep) std::memcpy(n->fData, fRep->fData, std::min(aLen, fRep->fLen));
  Release();
  fRep = n;
}

// ---------------------------------------------------------------------------------------
// Objects

void Free(TObject* aObj) {
  if (!aObj) return;
  aObj->BeforeDestruction();
  delete aObj;
}

void tFree::operator()(TObject* p) const noexcept {
  // The operator is noexcept, so an exception leaving it would end the program;
  // BeforeDestruction's errors are reported on stderr instead.
  try {
    Free(p);
  } catch (const Exception& e) {
    WriteErrorLine("Exception freeing object", e.Message());
  } catch (...) {
    WriteErrorLine("Exception freeing object", "unknown exception");
  }
}

namespace {

struct tInterfaceEntry {
  TGUID IID;
  tInterfaceCast Cast;
};

// Filled at start-up (and when a module that declares interfaces is loaded); never freed,
// so that queries from static destructors still find it.
struct tInterfaceTable {
  // Guards Entries. It is not recursive, so a cast run under it must not register or query
  // interfaces by GUID.
  std::mutex Lock;
  std::vector<tInterfaceEntry> Entries;
};
// Built on first use, so registrations from static initialisers work in whatever order the source
// files are initialised.
tInterfaceTable& InterfaceTable() noexcept {
  static tInterfaceTable* t = new tInterfaceTable;
  return *t;
}

}  // namespace

void RegisterInterfaceID(const TGUID& aIID, tInterfaceCast aCast) noexcept {
  auto& t = InterfaceTable();
  std::lock_guard lock(t.Lock);
  // Dropping repeated pairs means that two entries with the same GUID always carry different
  // casts, which IsSharedInterfaceID looks for.
  for (const auto& e : t.Entries)
    if (e.IID == aIID && e.Cast == aCast) return;
  try {
    t.Entries.push_back({aIID, aCast});
  } catch (...) {
    // Out of memory at start-up: the interface answers only the compile-time query.
  }
}

HRESULT QueryInterfaceByID(IInterface* aObj, const TGUID& aIID, void** aOut) noexcept {
  if (!aOut) return E_NOINTERFACE;
  *aOut = nullptr;
  if (!aObj) return E_NOINTERFACE;
  // IInterface declares its IID without VQ_IID and so files no table entry; it is answered here.
  if (aIID == IInterface::IID) {
    aObj->_AddRef();
    *aOut = aObj;
    return S_OK;
  }
  // A GUID that several declarations share is answered only with the one declaration the
  // object implements; an object implementing two of them is refused, since the caller's
  // declaration cannot be told from the GUID.
  void* found = nullptr;
  {
    auto& t = InterfaceTable();
    std::lock_guard lock(t.Lock);
    for (const auto& e : t.Entries) {
      if (!(e.IID == aIID)) continue;
      void* p = e.Cast(aObj);
      if (!p) continue;
      // Two casts that reach the same address do not conflict; only different addresses make the
      // answer ambiguous.
      if (found && found != p) return E_NOINTERFACE;
      found = p;
    }
  }
  if (!found) return E_NOINTERFACE;
  aObj->_AddRef();  // one count per object: every interface shares it
  *aOut = found;
  return S_OK;
}

bool IsSharedInterfaceID(const TGUID& aIID) noexcept {
  auto& t = InterfaceTable();
  std::lock_guard lock(t.Lock);
  // Supports asks this after its own cross-cast fails, and gives up on the GUID query when the
  // answer is true.
  tInterfaceCast first = nullptr;
  for (const auto& e : t.Entries) {
    if (!(e.IID == aIID)) continue;
    if (first && first != e.Cast) return true;
    first = e.Cast;
  }
  return false;
}

HRESULT tInterfacedObject::QueryInterface(const TGUID& aIID, void** aObj) noexcept {
  return QueryInterfaceByID(static_cast<IInterface*>(this), aIID, aObj);
}

int32_t tInterfacedObject::_AddRef() noexcept { return fRefCount.fetch_add(1, std::memory_order_relaxed) + 1; }

// The count is kept in a local because the object may be gone by the return. This path deletes
// directly, without calling BeforeDestruction.
int32_t tInterfacedObject::_Release() noexcept {
  int32_t n = fRefCount.fetch_sub(1, std::memory_order_acq_rel) - 1;
  if (n == 0) delete this;
  return n;
}

// Takes the guard count from 1 to 0 without deleting; NewIntf's IPtr then raises it to 1. Until
// then, temporary references taken during construction cannot free the object. An heir that
// overrides this must call it, or the count never reaches zero.
void tInterfacedObject::AfterConstruction() { fRefCount.fetch_sub(1, std::memory_order_release); }

// Makes Free refuse an object that is still referenced: the raise comes before the delete.
void tInterfacedObject::BeforeDestruction() {
  if (fRefCount.load() != 0) throw EInvalidPointer();
}

// ---------------------------------------------------------------------------------------
// TStrings

int CompareText(std::u16string_view a, std::u16string_view b) noexcept {
  size_t n = std::min(a.size(), b.size());
  for (size_t i = 0; i < n; ++i) {
    // Units are compared as numbers, so a surrogate pair (from 0xD800) sorts before U+FF21.
    int x = AsciiUpper(a[i]), y = AsciiUpper(b[i]);
    if (x != y) return x - y;
  }
  return a.size() < b.size() ? -1 : a.size() > b.size() ? 1 : 0;
}

int CompareStr(std::u16string_view a, std::u16string_view b) noexcept {
  int c = a.compare(b);
  return c < 0 ? -1 : c > 0 ? 1 : 0;
}

void TStrings::Put(int32_t aIndex, const UnicodeString& aText) {
  // The object must be fetched first, since Delete removes it together with the text.
  void* obj = GetObject(aIndex);
  Delete(aIndex);
  InsertObject(aIndex, aText, obj);
}

int32_t TStrings::Add(const UnicodeString& aText) {
  int32_t i = GetCount();
  Insert(i, aText);
  return i;
}

int32_t TStrings::AddObject(const UnicodeString& aText, void* aObject) {
  int32_t i = Add(aText);
  // Uses the index Add returned, so an heir whose Add places items elsewhere still gets the object
  // on the right item.
  PutObject(i, aObject);
  return i;
}

void TStrings::InsertObject(int32_t aIndex, const UnicodeString& aText, void* aObject) {
  Insert(aIndex, aText);
  PutObject(aIndex, aObject);
}

void TStrings::Exchange(int32_t aIndex1, int32_t aIndex2) {
  BeginUpdate();
  try {
    // Text and object are saved before the first Put overwrites them. Get(aIndex2) is evaluated
    // before that Put runs, so in TStringList a bad index raises with both items untouched.
    UnicodeString t = Get(aIndex1);
    void* o = GetObject(aIndex1);
    Put(aIndex1, Get(aIndex2));
    PutObject(aIndex1, GetObject(aIndex2));
    Put(aIndex2, t);
    PutObject(aIndex2, o);
  } catch (...) {
    EndUpdate();
    throw;
  }
  EndUpdate();
}

int32_t TStrings::IndexOf(const UnicodeString& aText) const {
  for (int32_t i = 0; i < GetCount(); ++i)
    if (CompareText(Get(i), aText) == 0) return i;
  return -1;
}

void TStrings::BeginUpdate() {
  if (fUpdateCount++ == 0) SetUpdateState(true);
}

void TStrings::EndUpdate() {
  // A surplus EndUpdate is ignored, so the count never goes negative.
  if (fUpdateCount > 0 && --fUpdateCount == 0) SetUpdateState(false);
}

UnicodeString TStrings::GetText() const {
  UnicodeString r;
  for (int32_t i = 0; i < GetCount(); ++i) r += Get(i) + u"\r\n";
  return r;
}

void TStrings::SetText(const UnicodeString& aText) {
  BeginUpdate();
  try {
    Clear();
    size_t i = 0;
    while (i < aText.size()) {
      size_t j = i;
      while (j < aText.size() && aText[j] != u'\r' && aText[j] != u'\n') ++j;
      Add(aText.substr(i, j - i));
      // Taking CR and then LF makes CR LF a single break. A final break adds no empty item, so
      // "a\r\n" gives one item, while "a\r\n\r\nb" gives three, the middle one empty.
      if (j < aText.size() && aText[j] == u'\r') ++j;
      if (j < aText.size() && aText[j] == u'\n') ++j;
      i = j;
    }
  } catch (...) {
    EndUpdate();
    throw;
  }
  EndUpdate();
}

UnicodeString TStrings::GetCommaText() const {
  std::vector<UnicodeString> items;
  for (int32_t i = 0; i < GetCount(); ++i) items.push_back(Get(i));
  return commatext::Join(items);
}

void TStrings::SetCommaText(const UnicodeString& aText) {
  // Split runs before Clear, so if it raises, the list keeps its items. It also finishes reading
  // aText before any item goes.
  std::vector<UnicodeString> items = commatext::Split(aText);
  BeginUpdate();
  try {
    Clear();
    for (const auto& s : items) Add(s);
  } catch (...) {
    EndUpdate();
    throw;
  }
  EndUpdate();
}

// ---------------------------------------------------------------------------------------
// TStringList

void TStringList::Check(int32_t i) const {
  if (i < 0 || i >= GetCount()) throw EStringListError(Format("List index out of bounds (%d)", i));
}

UnicodeString TStringList::Get(int32_t i) const {
  Check(i);
  return fItems[static_cast<size_t>(i)].first;
}

void* TStringList::GetObject(int32_t i) const {
  Check(i);
  return fItems[static_cast<size_t>(i)].second;
}

void TStringList::Put(int32_t i, const UnicodeString& aText) {
  Check(i);
  fItems[static_cast<size_t>(i)].first = aText;
}

void TStringList::PutObject(int32_t i, void* aObject) {
  Check(i);
  fItems[static_cast<size_t>(i)].second = aObject;
}

int32_t TStringList::AddObject(const UnicodeString& aText, void* aObject) {
  // Appends text and object in one step, instead of the base class's Insert followed by PutObject.
  fItems.emplace_back(aText, aObject);
  return GetCount() - 1;
}

void TStringList::Insert(int32_t i, const UnicodeString& aText) {
  // Check is not used here because an index equal to the count is valid: it appends, which the
  // inherited Add relies on. The new item starts with a null object.
  if (i < 0 || i > GetCount()) throw EStringListError(Format("List index out of bounds (%d)", i));
  fItems.emplace(fItems.begin() + i, aText, nullptr);
}

void TStringList::Delete(int32_t i) {
  Check(i);
  // Removes the text and the pointer only; the object pointed to is not freed and stays the
  // caller's concern.
  fItems.erase(fItems.begin() + i);
}

}  // namespace vq
