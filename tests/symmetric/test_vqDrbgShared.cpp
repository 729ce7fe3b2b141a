// The process-wide generator shared by many threads (run under ThreadSanitizer as well),
// and shut-down: no thread of the library outlives Finalize, even when a caller still
// holds the generator.
#include <gtest/gtest.h>

#include <dirent.h>

#include <array>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "cryptort.h"
#include "vqRandom.h"

using namespace vq;

namespace {

int ThreadCount() {
  int n = 0;
  if (DIR* d = opendir("/proc/self/task")) {
    while (dirent* e = readdir(d))
      if (e->d_name[0] != '.') ++n;
    closedir(d);
  }
  return n;
}

}  // namespace

TEST(SharedGenerator, SixteenThreadsDraw) {
  constexpr int kThreads = 16, kDraws = 200;
  std::mutex lock;
  std::set<std::array<uint8_t, 32>> seen;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&, t] {
      std::vector<std::array<uint8_t, 32>> mine;
      IPtr<iRawRandomEx> own = t % 4 == 3 ? GetRawRandom(true) : nullptr;  // some draw from their own
      for (int i = 0; i < kDraws; ++i) {
        std::array<uint8_t, 32> x{};
        if (own) own->RawRandom(x.data(), 256);
        else if (i % 2) RawRandom(x.data(), 256);
        else GetRawRandom(false)->RawRandom(x.data(), 256);
        mine.push_back(x);
        if (t == 0 && i % 50 == 0) ForceReseed(&i, sizeof i);  // reseeds interleave with requests
        if (t == 1 && i % 50 == 0) {
          IPtr<iSecretKey> s;
          GetRawRandom(false)->NewSeed(s);
        }
      }
      std::lock_guard g(lock);
      seen.insert(mine.begin(), mine.end());
    });
  for (auto& th : threads) th.join();
  EXPECT_EQ(seen.size(), size_t{kThreads} * kDraws);  // no output twice
}

TEST(SharedGenerator, NoThreadOutlivesFinalize) {
  // The threads of the process without the library's (a sanitizer may have its own).
  Finalize();
  const int base = ThreadCount();
  Initialize();
  uint8_t x[16];
  RawRandom(x, 128);
  IPtr<iRawRandomEx> held = GetRawRandom(false);  // kept beyond shut-down
  EXPECT_GT(ThreadCount(), base + 4);              // the controller and four collectors at least
  Finalize();
  EXPECT_EQ(ThreadCount(), base);
  // The generator held beyond shut-down refuses instead of waiting.
  EXPECT_THROW(held->ForceReseed(nullptr, 0), Exception);
  held.reset();
  Initialize();
  EXPECT_NO_THROW(RawRandom(x, 128));  // a new shared generator
  Finalize();
  EXPECT_EQ(ThreadCount(), base);
  Initialize();
}
