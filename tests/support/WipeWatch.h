// Watches freed memory for a byte pattern. Include in exactly one file of a test
// executable: it replaces the global operator new and delete. While armed, every block
// freed is scanned; a block that still holds the pattern was released unwiped.
#pragma once

#include <malloc.h>

#include <cstdlib>
#include <cstring>
#include <new>

namespace wipewatch {

inline const void* gPattern = nullptr;
inline size_t gPatternLen = 0;
inline bool gArmed = false;
inline int gUnwiped = 0;  // blocks freed with the pattern still in them
inline int gFreed = 0;

inline void Arm(const void* aPattern, size_t aLen) {
  gPattern = aPattern;
  gPatternLen = aLen;
  gUnwiped = 0;
  gFreed = 0;
  gArmed = true;
}
inline void Disarm() { gArmed = false; }

inline void Check(void* p) noexcept {
  if (!gArmed || !p) return;
  ++gFreed;
  size_t n = malloc_usable_size(p);
  if (n >= gPatternLen && memmem(p, n, gPattern, gPatternLen)) ++gUnwiped;
}

}  // namespace wipewatch

// The replacement pair allocates with malloc, so free is the matching release.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new(size_t n) {
  void* p = std::malloc(n ? n : 1);
  if (!p) throw std::bad_alloc();
  return p;
}
void* operator new[](size_t n) { return operator new(n); }
void operator delete(void* p) noexcept {
  wipewatch::Check(p);
  std::free(p);
}
void operator delete[](void* p) noexcept { operator delete(p); }
void operator delete(void* p, size_t) noexcept { operator delete(p); }
void operator delete[](void* p, size_t) noexcept { operator delete(p); }
#pragma GCC diagnostic pop
