// After fork() no generator in the child repeats the parent's stream: the shared one, a
// caller's own (which copied its state from it) and one with its own entropy threads,
// which the child starts again for itself.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <vector>

#include "vqDrbgAesCtr.h"
#include "vqRandom.h"

using namespace vq;

namespace {

using V = std::vector<uint8_t>;

// Runs aDraw in a forked child and returns the child's octets.
template <class F>
V InChild(F aDraw) {
  int fds[2];
  if (pipe(fds) != 0) return {};
  pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    V out(32, 0);
    int code = 0;
    try {
      out = aDraw();
    } catch (...) {
      code = 3;
    }
    ssize_t w = write(fds[1], out.data(), out.size());
    _exit(w == 32 ? code : 4);
  }
  close(fds[1]);
  V got(32);
  size_t n = 0;
  while (n < 32) {
    ssize_t r = read(fds[0], got.data() + n, 32 - n);
    if (r <= 0) break;
    n += static_cast<size_t>(r);
  }
  close(fds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "child status " << status;
  EXPECT_EQ(n, 32u);
  return got;
}

V Draw(iRawRandom& r) {
  V v(32);
  r.RawRandom(v.data(), 256);
  return v;
}

}  // namespace

TEST(ForkedGenerators, ChildNeverRepeatsTheParent) {
  IPtr<iRawRandomEx> shared = GetRawRandom(false), own = GetRawRandom(true);
  tBaseDrbg* d = nullptr;
  ASSERT_EQ(tBaseDrbg::InstantiateFunction(&tDrbgAesCtr::Class, true, 256, true, TBytes(), d), drbgSuccess);
  IPtr<iRawRandomEx> separate(d);
  Draw(*shared);
  Draw(*own);
  Draw(*separate);
  for (iRawRandomEx* g : {shared.get(), own.get(), separate.get()}) {
    V child = InChild([&] { return Draw(*g); });
    V parent = Draw(*g);
    EXPECT_NE(child, parent);
    EXPECT_NE(child, V(32, 0));
  }
  // A second generation of children: each differs from the parent and from each other.
  V a = InChild([&] { return Draw(*shared); });
  V b = InChild([&] { return Draw(*shared); });
  EXPECT_NE(a, b);
  // The child can also make new generators of its own (new entropy threads there).
  V c = InChild([&] { return Draw(*GetRawRandom(true)); });
  EXPECT_NE(c, Draw(*shared));
}
