// Buffer windows, the wiping memory stream, the cache stream and the octet-string stream.
#include <gtest/gtest.h>

#include <unistd.h>

#include "WipeWatch.h"
#include "vqDERUtils.h"
#include "vqReadStrm.h"

using namespace vq;

namespace {

// A view made from a literal ends at its first zero octet, so text with embedded zeros has to go
// to OctetString with an explicit length.
OctetString OS(std::string_view s) { return OctetString(s); }
TBytes B(std::string_view s) { return TBytes(s.data(), s.size()); }

// Exposes the storage so a test can watch the block it gives up.
class tWatched : public tSecureMemoryStream {
 public:
  // Gives the live block pointer, which goes stale once the stream reallocates, so the test asks
  // again after each growth.
  uint8_t* Mem() noexcept { return fMemory; }
};

}  // namespace

TEST(ReadStream, WindowsAndReadOnly) {
  const char text[] = "hello world";
  tOwned<tReadStream> r(new tReadStream(text, 5));
  char buf[16] = {};
  EXPECT_EQ(r->Read(buf, 16), 5);
  EXPECT_STREQ(buf, "hello");
  // The offset is added to the end here: 5 - 2 = 3. tOctetStringStream subtracts it instead.
  EXPECT_EQ(r->Seek(-2, tSeekOrigin::soEnd), 3);
  try {
    r->Write("x", 1);
    FAIL();
  } catch (const eReadOnly& e) {
    EXPECT_EQ(e.Message(), "Stream is read only");
  }
  // The array stays alive with the stream.
  TBytes arr = B("0123456789");
  // The window covers indexes 2 to 4 of the array, so a read of 16 stops after "234".
  tOwned<tReadStream> w(new tReadStream(arr, 2, 3));
  arr.Clear();
  std::memset(buf, 0, sizeof buf);
  EXPECT_EQ(w->Read(buf, 16), 3);
  EXPECT_STREQ(buf, "234");
  // Clear is allowed although the stream is read only: it empties the window and later reads
  // return 0.
  w->Clear();
  EXPECT_EQ(w->GetSize(), 0);
  EXPECT_EQ(w->Read(buf, 16), 0);
  TBytes a = B("abc");
  // Offset 1 plus length 3 is 4, one more than the array holds. Negative offsets and lengths raise
  // the same error.
  EXPECT_THROW(tReadStream(a, 1, 3), ERangeError);
  EXPECT_THROW(tReadStream(a, -1, 1), ERangeError);
  EXPECT_THROW(tReadStream(a, 0, -1), ERangeError);
  EXPECT_EQ(tReadStream(a).GetSize(), 3);
}

TEST(WriteStream, FixedCapacity) {
  char mem[8] = {};
  tOwned<tWriteStream> w(new tWriteStream(mem, 4));
  // Size counts what has been written, not the buffer, so it starts at 0 while the capacity is 4.
  EXPECT_EQ(w->GetSize(), 0);
  EXPECT_EQ(w->Write("abc", 3), 3);
  EXPECT_EQ(w->Write("d", 1), 1);
  try {
    // A full buffer raises instead of returning a short count, so a caller can't lose data
    // unnoticed.
    w->Write("e", 1);
    FAIL();
  } catch (const eReadOnly& e) {
    EXPECT_EQ(e.Message(), "Cannot write past end of buffer");
  }
  EXPECT_EQ(w->GetSize(), 4);
  // Five octets are compared so that mem[4], just past the capacity, is shown to be untouched.
  EXPECT_EQ(std::string(mem, 5), std::string("abcd\0", 5));
  // A negative count writes nothing and returns 0, even with the position at the end of the
  // buffer.
  EXPECT_EQ(w->Write("x", -1), 0);
  w->SetPosition(1);
  EXPECT_EQ(w->Write("Z", 1), 1);  // inside the content
  EXPECT_EQ(std::string(mem, 4), "aZcd");
  // Capacity stays within the caller's buffer.
  EXPECT_THROW(w->SetCapacity(5), ERangeError);
  w->SetCapacity(2);
  w->SetPosition(0);
  EXPECT_EQ(w->Write("12", 2), 2);  // within the size already written
  TBytes arr(6);
  tOwned<tWriteStream> t(new tWriteStream(arr, 2, 3));
  EXPECT_EQ(t->Write("xyz", 3), 3);
  // The window ends at index 5. The array still has an octet there, but the write must be refused
  // and leave it 0.
  EXPECT_THROW(t->Write("!", 1), eReadOnly);
  EXPECT_EQ(arr, (TBytes{0, 0, 'x', 'y', 'z', 0}));
  EXPECT_THROW(tWriteStream(arr, 4, 3), ERangeError);
  EXPECT_EQ(tWriteStream(arr).GetCapacity(), 6);
}

TEST(SecureMemoryStream, StepsAndWipes) {
  tOwned<tWatched> s(new tWatched);
  // Capacity grows in steps of 8192: sizes 1 and 8192 both fit the first step, and 8193 needs
  // 16384.
  s->SetSize(1);
  EXPECT_EQ(s->GetCapacity(), 8192);
  std::memset(s->Mem(), 0x5A, 1);
  s->SetSize(8192);
  std::memset(s->Mem(), 0x5A, 8192);
  // The old 8192-byte block is wiped before it is released.
  uint8_t* old = s->Mem();
  const uint8_t pattern[32] = {0x5A, 0x5A, 0x5A, 0x5A, 0x5A, 0x5A, 0x5A, 0x5A, 0x5A, 0x5A, 0x5A, 0x5A, 0x5A, 0x5A, 0x5A, 0x5A,
                               0x5A, 0x5A, 0x5A, 0x5A, 0x5A, 0x5A, 0x5A, 0x5A, 0x5A, 0x5A, 0x5A, 0x5A, 0x5A, 0x5A, 0x5A, 0x5A};
  // The watch is armed only around the one call being tested, so the single expected free is the
  // old block.
  wipewatch::Arm(pattern, sizeof pattern);
  s->SetSize(8193);
  wipewatch::Disarm();
  EXPECT_EQ(wipewatch::gUnwiped, 0);
  EXPECT_EQ(wipewatch::gFreed, 1);
  EXPECT_EQ(s->GetCapacity(), 16384);
  EXPECT_NE(s->Mem(), old);
  // Index 8191 is the last octet of the old size and 8192 the first new one, so the pair checks
  // both sides of the boundary.
  EXPECT_EQ(s->Mem()[8191], 0x5A);  // content kept
  EXPECT_EQ(s->Mem()[8192], 0);     // growth zero-filled
  s->SetSize(0);
  EXPECT_EQ(s->GetCapacity(), 16384);  // SetSize never shrinks
  // A negative size counts as 0 here, whereas tOctetStringStream raises ERangeError for it.
  s->SetSize(-5);
  EXPECT_EQ(s->GetSize(), 0);
  s->Write("abc", 3);
  wipewatch::Arm(pattern, sizeof pattern);
  // Unlike SetSize(0), Clear gives the block back, leaving capacity 0 and a null pointer.
  s->Clear();
  wipewatch::Disarm();
  EXPECT_EQ(wipewatch::gUnwiped, 0);
  EXPECT_EQ(wipewatch::gFreed, 1);
  EXPECT_EQ(s->GetCapacity(), 0);
  EXPECT_EQ(s->Mem(), nullptr);
}

TEST(SecureMemoryStream, FilesAndManualCount) {
  char path[] = "/tmp/vqsmsXXXXXX";
  // mkstemp creates the file as well as naming it. Its descriptor is closed because the streams
  // open the file by path.
  int fd = mkstemp(path);
  ASSERT_GE(fd, 0);
  close(fd);
  {
    tOwned<tSecureMemoryStream> s(new tSecureMemoryStream);
    s->Write("secret key file", 15);
    s->SaveToFile(W(path));
  }
  // Held by a plain pointer because the last Release frees it; an owning wrapper would free it a
  // second time.
  tSecureMemoryStream* s = new tSecureMemoryStream;
  s->LoadFromFile(W(path));
  EXPECT_EQ(s->GetSize(), 15);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(s->Memory()), 15), "secret key file");
  s->AddRef();
  s->AddRef();
  s->Release();
  s->Release();  // count 0: freed
  tSecureMemoryStream* t = new tSecureMemoryStream;
  t->AddRef();
  // With a count of 1 the call only marks the stream, which must stay readable until the Release
  // below.
  t->Invalidate();  // counted: stays
  EXPECT_TRUE(t->Invalid());
  t->Release();
  tSecureMemoryStream* u = new tSecureMemoryStream;
  // The count is still 0, so u is dangling after this call and must not be touched.
  u->Invalidate();  // nobody counts it: freed at once
  unlink(path);
  tOwned<tSecureMemoryStream> m(new tSecureMemoryStream);
  EXPECT_THROW(m->LoadFromFile(u"/nonexistent/dir/file"), EFOpenError);
}

TEST(CacheStream, RecordsWhatItReads) {
  tOctetStringStream src(OS("0123456789abcdef"));
  tOwned<tCacheStream> c(new tCacheStream(src));
  // The stream only moves forward by reading. The one seek that works is offset 0 from the current
  // position, which reports where it is.
  EXPECT_EQ(c->Seek(0, tSeekOrigin::soEnd), -1);
  EXPECT_EQ(c->Seek(1, tSeekOrigin::soCurrent), -1);
  EXPECT_EQ(c->GetSize(), 16);
  char buf[16];
  EXPECT_EQ(c->Read(buf, 4), 4);
  EXPECT_EQ(c->Read(buf, 6), 6);
  EXPECT_EQ(c->Seek(0, tSeekOrigin::soCurrent), 10);
  EXPECT_EQ(c->Write("x", 1), -1);
  // The cache passes to the caller, who must free it. It holds both reads, 4 + 6 = 10 octets, and
  // the stream is left with no cache.
  tOwned<tSecureMemoryStream> cache(c->ExtractCache());
  ASSERT_TRUE(cache);
  EXPECT_EQ(cache->GetSize(), 10);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(cache->Memory()), 10), "0123456789");
  EXPECT_EQ(c->GetCapacity(), 0);
  // Without a cache it reads uncached.
  EXPECT_EQ(c->Read(buf, 16), 6);
  EXPECT_EQ(std::string(buf, 6), "abcdef");
  // A nonzero capacity starts a new cache, with 100 rounded up to 8192.
  c->SetCapacity(100);
  EXPECT_EQ(c->GetCapacity(), 8192);
  // The source is rewound directly, since the cache stream refuses to seek.
  src.SetPosition(0);
  EXPECT_EQ(c->Read(buf, 3), 3);
  c->SetCapacity(0);
  EXPECT_EQ(c->GetCapacity(), 0);
}

TEST(OctetStringStream, SeekReadWriteSize) {
  OctetString caller = OS("0123456789");
  tOctetStringStream s(caller);
  // The cases share one stream, so their order matters for soCurrent: 4 + 2 = 6, then 6 - 10 is
  // clamped to 0. From the end the offset is subtracted: 10 - 3 = 7, while -3 would give 13 and is
  // clamped to 10.
  struct Case {
    int64_t off;
    tSeekOrigin origin;
    int64_t want;
  } seeks[] = {{3, tSeekOrigin::soEnd, 7},          {-3, tSeekOrigin::soEnd, 10},  {20, tSeekOrigin::soBeginning, 10},
               {-1, tSeekOrigin::soBeginning, 0},   {4, tSeekOrigin::soBeginning, 4}, {2, tSeekOrigin::soCurrent, 6},
               {-10, tSeekOrigin::soCurrent, 0},    {0, tSeekOrigin::soEnd, 10}};
  for (const auto& c : seeks) EXPECT_EQ(s.Seek(c.off, c.origin), c.want) << c.off;
  s.SetPosition(0);
  EXPECT_EQ(s.Write("X", 1), 1);
  EXPECT_EQ(caller, OS("0123456789"));  // the caller's string is never changed
  EXPECT_EQ(s.DataString(), OS("X123456789"));
  EXPECT_EQ(s.ReadString(3), OS("123"));
  // This moves to 10 - 2 = 8, so the read of 5 gets just "89" and leaves the position at the end,
  // where WriteString then appends.
  s.Seek(2, tSeekOrigin::soEnd);
  EXPECT_EQ(s.ReadString(5), OS("89"));
  s.WriteString(OS("ab"));
  EXPECT_EQ(s.DataString(), OS("X123456789ab"));
  char buf[4];
  EXPECT_EQ(s.Read(buf, 4), 0);
  s.SetSize(14);  // zero-filled
  EXPECT_EQ(s.DataString(), OctetString("X123456789ab\0\0", 14));
  // Shrinking below the current position pulls the position back to the new end.
  s.SetSize(5);
  EXPECT_EQ(s.GetPosition(), 5);
  EXPECT_THROW(s.SetSize(-1), ERangeError);
  s.Clear();
  EXPECT_EQ(s.GetSize(), 0);
  tOctetStringStream t(B("xy"));
  EXPECT_EQ(t.ReadString(10), OS("xy"));
}
