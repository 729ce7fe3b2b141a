// Secret keys, optionally counted objects and the wipe primitive.
#include <gtest/gtest.h>

#include "vqSecUtils.h"

using namespace vq;

namespace {

// Takes a copy of the key's bytes, so the result stays valid when the key is later changed or
// wiped.
std::vector<uint8_t> Bytes(const IPtr<iSecretKey>& k) {
  const uint8_t* p = k->GetKey();
  return std::vector<uint8_t>(p, p + k->GetKeyLen());
}

// The key copies the bytes, so the local vector may go away, and the returned interface reference
// keeps the object alive after k is released.
IPtr<iSecretKey> Key(std::initializer_list<uint8_t> b) {
  IPtr<tSecretKey> k = tSecretKey::Create();
  std::vector<uint8_t> v(b);
  k->SetKey(v.data(), static_cast<int32_t>(v.size()), 0);
  return IPtr<iSecretKey>(k.get());
}

// Compares the class name as well as the text, so a derived exception such as a range error would
// be caught here but still fail the check.
template <class F>
void ExpectMessage(F aCall, const char* aMessage) {
  try {
    aCall();
    ADD_FAILURE() << "no exception, expected " << aMessage;
  } catch (const Exception& e) {
    EXPECT_STREQ(e.ClassName(), "Exception");
    EXPECT_EQ(e.Message(), aMessage);
  }
}

using V = std::vector<uint8_t>;

}  // namespace

TEST(SecretKey, Constructors) {
  // A length of -1 takes the whole string; other values limit the number of characters, so 2 keeps
  // "ab" of "abcdef".
  EXPECT_EQ(Bytes(tSecretKey::CreateStr("abc", -1)), (V{'a', 'b', 'c'}));
  EXPECT_EQ(Bytes(tSecretKey::CreateStr("abcdef", 2)), (V{'a', 'b'}));
  // Each character becomes two bytes, high byte first, and a two-byte zero terminator follows, so
  // "ab" takes 6 bytes. The terminator is added to a shortened or empty string too.
  EXPECT_EQ(Bytes(tSecretKey::CreateBMPStr(u"ab", -1)), (V{0, 'a', 0, 'b', 0, 0}));
  EXPECT_EQ(Bytes(tSecretKey::CreateBMPStr(u"\u20ACx", 1)), (V{0x20, 0xAC, 0, 0}));
  EXPECT_EQ(Bytes(tSecretKey::CreateBMPStr(u"", -1)), (V{0, 0}));
  TBytes src{1, 2, 3, 4, 5};
  EXPECT_EQ(Bytes(tSecretKey::CreateBytes(src, 1, 3)), (V{2, 3, 4}));
  EXPECT_EQ(Bytes(tSecretKey::CreateBytes(src)), (V{1, 2, 3, 4, 5}));
  // Offset 3 plus count 3 would end at 6, beyond the 5 source bytes.
  EXPECT_THROW(tSecretKey::CreateBytes(src, 3, 3), ERangeError);
  // The string given to Create names the algorithm and is not key material. A key without bytes
  // returns a null pointer.
  EXPECT_EQ(tSecretKey::Create("2.16.840.1.101.3.4.1.2")->GetAlgorithm(), "2.16.840.1.101.3.4.1.2");
  EXPECT_EQ(tSecretKey::Create()->GetKey(), nullptr);
}

TEST(SecretKey, KeyStringForms) {
  IPtr<tSecretKey> k = tSecretKey::Create();
  // With true, the string is stored in the same two-byte, zero-terminated form that CreateBMPStr
  // builds; with false, the bytes are taken as they are.
  k->SetKeyStr(OctetString("ab"), true);
  EXPECT_EQ(Bytes(IPtr<iSecretKey>(k.get())), (V{0, 'a', 0, 'b', 0, 0}));
  // Set to a nonzero value so that the check below can show that SetKeyStr resets it.
  k->SetVectorSize(4);
  k->SetKeyStr(OctetString("xyz"), false);
  EXPECT_EQ(Bytes(IPtr<iSecretKey>(k.get())), (V{'x', 'y', 'z'}));
  EXPECT_EQ(k->GetVectorSize(), 0);
}

TEST(SecretKey, SharedBytesAndLengthChanges) {
  IPtr<tSecretKey> k = tSecretKey::Create();
  // The temporary array dies at the end of this statement, so SetKey has to copy its bytes. The
  // vector size of 8 is stored separately and does not change the key length of 4.
  k->SetKey(V{1, 2, 3, 4}.data(), 4, 8);
  EXPECT_EQ(k->GetVectorSize(), 8);
  // TBytes shares its array when copied, so this is a second holder of the key's storage and not a
  // snapshot.
  TBytes held = k->GetKeyBytes();
  held[0] = 0x99;  // the key's own array
  EXPECT_EQ(k->GetKey()[0], 0x99);

  // Replacing the bytes wipes them first, which every holder of the array sees.
  k->SetLength(0);
  EXPECT_EQ(k->GetKeyLen(), 0);
  EXPECT_EQ(k->GetVectorSize(), 0);
  // The key has let go of the array, but this holder keeps it at its old size, with the contents
  // zeroed.
  EXPECT_EQ(held.size(), 4u);
  EXPECT_EQ(std::vector<uint8_t>(held.begin(), held.end()), (V{0, 0, 0, 0}));

  // Growing an empty key yields zero bytes, not leftover memory.
  k->SetLength(3);
  EXPECT_EQ(Bytes(IPtr<iSecretKey>(k.get())), (V{0, 0, 0}));
  EXPECT_THROW(k->SetLength(-1), ERangeError);
  EXPECT_THROW(k->SetKey(nullptr, -1, 0), ERangeError);
}

TEST(SecretKey, SetKeyFromItsOwnBytes) {
  // The source lies inside the bytes being replaced: they are copied out before the wipe.
  IPtr<tSecretKey> k = tSecretKey::Create();
  k->SetKey(V{1, 2, 3, 4, 5}.data(), 5, 0);
  k->SetKey(k->GetKey() + 1, 3, 0);
  EXPECT_EQ(Bytes(IPtr<iSecretKey>(k.get())), (V{2, 3, 4}));
  TBytes own = k->GetKeyBytes();
  // The same overlap through a shared array: offset 1 and count 2 of {2, 3, 4} leave {3, 4}.
  k->SetKey(own, 1, 2, 0);
  EXPECT_EQ(Bytes(IPtr<iSecretKey>(k.get())), (V{3, 4}));
}

TEST(SecretKey, TrimLengthWipesTheCutTail) {
  IPtr<tSecretKey> k = tSecretKey::Create();
  k->SetKey(V{1, 2, 3, 4}.data(), 4, 0);
  TBytes held = k->GetKeyBytes();
  k->TrimLength(4);
  EXPECT_EQ(k->GetKeyLen(), 4);
  // Trimming only ever shortens: a length beyond the current 4 is ignored and does not extend the
  // key.
  k->TrimLength(9);
  EXPECT_EQ(k->GetKeyLen(), 4);
  k->TrimLength(2);
  EXPECT_EQ(Bytes(IPtr<iSecretKey>(k.get())), (V{1, 2}));
  // Unlike SetLength(0), trimming zeroes just the bytes cut off. The first two remain readable for
  // other holders of the array.
  EXPECT_EQ(std::vector<uint8_t>(held.begin(), held.end()), (V{1, 2, 0, 0}));
}

TEST(SecretKey, PositionedOperations) {
  struct Case {
    const char* Name;
    V Key, Other;
    int32_t Pos;
    V Expected;
  };
  // AddTruncKeyAt: big-endian addition with carry-in 1, carry out of the first byte dropped.
  IPtr<iSecretKey> k = Key({0x00, 0x01});
  // From the right: 01 + FF + carry 1 = 101 hex, which leaves 01 and carries 1; then 00 + FF + 1 =
  // 100 hex, which leaves 00.
  k->AddTruncKeyAt(Key({0xFF, 0xFF}), 0, 1);
  EXPECT_EQ(Bytes(k), (V{0x00, 0x01}));
  k = Key({0x10, 0x20, 0xF0});
  // F0 + 20 = 110 hex, so 10 stays and the carry is lost. The 20 at position 1 lies outside the
  // one-byte window and must not change.
  k->AddTruncKeyAt(Key({0x20}), 2, 0);
  EXPECT_EQ(Bytes(k), (V{0x10, 0x20, 0x10}));  // the carry out of the window is dropped
  k = Key({0x00, 0xFF, 0xFF});
  k->AddTruncKeyAt(Key({0x00, 0x01}), 1, 0);
  EXPECT_EQ(Bytes(k), (V{0x00, 0x00, 0x00}));
  // The carry-in is a number to add, not just a flag: 0 + 0 + 7 gives 7 in the last byte.
  k->AddTruncKeyAt(k, 0, 7);  // the key added to itself
  EXPECT_EQ(Bytes(k), (V{0x00, 0x00, 0x07}));

  k = Key({1, 2, 3, 4});
  k->SetKeyAt(Key({9, 9}), 2);
  EXPECT_EQ(Bytes(k), (V{1, 2, 9, 9}));
  // Positions 1 and 2 change: 02 XOR FF = FD and 09 XOR 0F = 06.
  k->XORKeyAt(Key({0xFF, 0x0F}), 1);
  EXPECT_EQ(Bytes(k), (V{1, 0xFD, 0x06, 9}));
  k->SetKeyStrAt(OctetString("ab"), 0);
  EXPECT_EQ(Bytes(k), (V{'a', 'b', 0x06, 9}));
  // nil keys change nothing
  k->SetKeyAt(nullptr, 100);
  k->XORKeyAt(nullptr, -1);
  k->AddTruncKeyAt(nullptr, 100, 1);
  EXPECT_EQ(Bytes(k), (V{'a', 'b', 0x06, 9}));
}

TEST(SecretKey, OutOfRangePositionsRaiseAndChangeNothing) {
  IPtr<iSecretKey> k = Key({1, 2, 3});
  IPtr<iSecretKey> two = Key({7, 7});
  // Two bytes fit a three-byte key at positions 0 and 1 only. Position 2 is one byte too far, and
  // INT32_MAX would overflow if position and length were simply added in 32 bits.
  for (int32_t pos : {-1, 2, 3, INT32_MAX}) {
    ExpectMessage([&] { k->AddTruncKeyAt(two, pos, 0); }, "TSecretKey.AddTruncKeyAt: Access Violation");
    ExpectMessage([&] { k->SetKeyAt(two, pos); }, "tSecretKey.SetKeyAt: Access Violation");
    ExpectMessage([&] { k->SetKeyStrAt(OctetString("xy"), pos); }, "tSecretKey.SetKeyStrAt: Access Violation");
    ExpectMessage([&] { k->XORKeyAt(two, pos); }, "TSecretKey.XORKeyAt: Access Violation");
  }
  // The range check precedes any write, so a refused call leaves no partial result, even where the
  // first byte would have fitted.
  EXPECT_EQ(Bytes(k), (V{1, 2, 3}));
}

TEST(SecretKey, SetTruncKeyAtCopiesWhatFits) {
  struct Case {
    int32_t Pos;
    V Expected;
  } cases[] = {
      {2, V{0, 0, 1}},     // of a 4-byte key, 1 byte fits
      {3, V{0, 0, 0}},     // at the end: nothing
      {0, V{1, 2, 3}},
      {-1, V{0, 0, 0}},    // a negative position does nothing
      {INT32_MIN, V{0, 0, 0}},
  };
  for (const auto& c : cases) {
    // A new zeroed key for each case, so bytes copied by an earlier case cannot hide a missing
    // write.
    IPtr<iSecretKey> k = Key({0, 0, 0});
    k->SetTruncKeyAt(Key({1, 2, 3, 4}), c.Pos);
    EXPECT_EQ(Bytes(k), c.Expected) << c.Pos;
  }
}

TEST(SecretKey, DestructionWipesSharedBytes) {
  TBytes held;
  {
    IPtr<tSecretKey> k = tSecretKey::Create();
    k->SetKey(V{5, 6, 7}.data(), 3, 0);
    // Shares the array beyond the life of the key, which makes the work of the destructor visible
    // after the block.
    held = k->GetKeyBytes();
  }
  EXPECT_EQ(std::vector<uint8_t>(held.begin(), held.end()), (V{0, 0, 0}));
}

TEST(ProtectClear, FourPassesEndInZeros) {
  uint8_t buf[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  // Zero and negative lengths are accepted and do nothing.
  ProtectClear(buf, 0);
  ProtectClear(buf, -3);
  EXPECT_EQ(buf[0], 1);
  // The untouched neighbours on both sides show that the wipe stays within bytes 2 to 5.
  ProtectClear(buf + 2, 4);
  EXPECT_EQ(V(buf, buf + 8), (V{1, 2, 0, 0, 0, 0, 7, 8}));
  TBytes b{1, 2, 3, 4};
  ProtectClear(b, 1, 2);
  EXPECT_EQ(V(b.begin(), b.end()), (V{1, 0, 0, 4}));
  // Offset 3 plus count 2 ends at 5, past the 4 bytes of the array.
  EXPECT_THROW(ProtectClear(b, 3, 2), ERangeError);
  ProtectClear(b);
  EXPECT_EQ(V(b.begin(), b.end()), (V{0, 0, 0, 0}));
  EXPECT_EQ(b.size(), 4u);  // the array stays allocated
}

// ---------------------------------------------------------------------------------------

namespace {

struct iProbe : virtual IInterface {
  VQ_IID(iProbe, "{2B8F6A10-9C1D-4E55-8B0A-3A4C5D6E7F80}");
  virtual int Value() = 0;
};

// Counts destructor calls. Each test sets it to 0 first, because it is shared by all of them.
int gDestroyed = 0;

class tProbe : public tOptionallyRefCountedObject, public iProbe {
 public:
  int Value() override { return 42; }
  ~tProbe() override { ++gDestroyed; }
  void AfterConstruction() override {
    // The constructor body may take and drop references to the object it builds.
    { IPtr<iProbe> self = Supports<iProbe>(static_cast<TObject*>(this)); }
    // Called last, so the temporary reference above comes and goes while the object still counts
    // as under construction. Otherwise dropping the only reference could destroy it.
    tOptionallyRefCountedObject::AfterConstruction();
  }

 protected:
  // The constructor is protected, so objects are built through New, which gets access by this
  // friend declaration.
  friend struct vq::tConstruct;
  explicit tProbe(bool aRefCounted) : tOptionallyRefCountedObject(aRefCounted) {}
};

}  // namespace

TEST(OptionallyRefCounted, CountedObjectsLiveUntilTheLastReference) {
  gDestroyed = 0;
  tProbe* p = New<tProbe>(true);  // survived its own construction-time reference
  // New hands out a raw pointer that holds no reference. The first IPtr starts the counting, and
  // the object dies with the last one.
  EXPECT_EQ(p->RefCount(), 0);
  {
    IPtr<iProbe> a(p);
    IPtr<iProbe> b = a;
    EXPECT_EQ(a->Value(), 42);
    EXPECT_EQ(p->RefCount(), 2);
  }
  EXPECT_EQ(gDestroyed, 1);
}

TEST(OptionallyRefCounted, OwnedVersusCountedFree) {
  gDestroyed = 0;
  tProbe* owned = New<tProbe>(false);
  IPtr<iProbe> ref(owned);
  ref.reset();
  EXPECT_EQ(gDestroyed, 0);  // references neither prolong nor end an owned object
  IPtr<iProbe> outstanding(owned);
  EXPECT_NO_THROW(Free(owned));  // freed by its owner even with a reference outstanding
  EXPECT_EQ(gDestroyed, 1);
  (void)outstanding.Detach();  // the dangling reference must not be used

  tProbe* counted = New<tProbe>(true);
  IPtr<iProbe> held(counted);
  // A counted object belongs to its references, so freeing it directly is refused while one is
  // held. It stays usable, and releasing that reference destroys it.
  EXPECT_THROW(Free(counted), EInvalidPointer);
  EXPECT_EQ(gDestroyed, 1);  // not freed
  held.reset();
  EXPECT_EQ(gDestroyed, 2);

  // An object that is not counted needs an owner to end its life; tOwned does this when it is
  // reset.
  tOwned<tProbe> viaOwner(New<tProbe>(false));
  viaOwner.reset();
  EXPECT_EQ(gDestroyed, 3);
}
