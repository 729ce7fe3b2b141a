// Loads and stores of 32- and 64-bit words at any alignment: native, big-endian and
// little-endian byte order. memcpy keeps them free of aliasing and alignment trouble and
// compiles to one move (plus a byte swap where the order differs from the machine's).
// Depends on nothing but the standard library, so every kernel can include it.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>

#include "vqExport.h"

namespace VQ_API vq {

inline uint32_t Load32(const void* p) noexcept {
  uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}
inline uint64_t Load64(const void* p) noexcept {
  uint64_t v;
  std::memcpy(&v, p, 8);
  return v;
}
inline void Store32(void* p, uint32_t v) noexcept { std::memcpy(p, &v, 4); }
inline void Store64(void* p, uint64_t v) noexcept { std::memcpy(p, &v, 8); }

inline uint32_t LoadBE32(const void* p) noexcept {
  uint32_t v = Load32(p);
  if constexpr (std::endian::native == std::endian::little) v = __builtin_bswap32(v);
  return v;
}
inline uint64_t LoadBE64(const void* p) noexcept {
  uint64_t v = Load64(p);
  if constexpr (std::endian::native == std::endian::little) v = __builtin_bswap64(v);
  return v;
}
inline void StoreBE32(void* p, uint32_t v) noexcept {
  if constexpr (std::endian::native == std::endian::little) v = __builtin_bswap32(v);
  Store32(p, v);
}
inline void StoreBE64(void* p, uint64_t v) noexcept {
  if constexpr (std::endian::native == std::endian::little) v = __builtin_bswap64(v);
  Store64(p, v);
}

inline uint32_t LoadLE32(const void* p) noexcept {
  uint32_t v = Load32(p);
  if constexpr (std::endian::native == std::endian::big) v = __builtin_bswap32(v);
  return v;
}
inline uint64_t LoadLE64(const void* p) noexcept {
  uint64_t v = Load64(p);
  if constexpr (std::endian::native == std::endian::big) v = __builtin_bswap64(v);
  return v;
}
inline void StoreLE32(void* p, uint32_t v) noexcept {
  if constexpr (std::endian::native == std::endian::big) v = __builtin_bswap32(v);
  Store32(p, v);
}
inline void StoreLE64(void* p, uint64_t v) noexcept {
  if constexpr (std::endian::native == std::endian::big) v = __builtin_bswap64(v);
  Store64(p, v);
}

}  // namespace vq
