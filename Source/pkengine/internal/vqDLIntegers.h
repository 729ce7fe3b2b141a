// Small integer helpers shared by the discrete-log engine's group modules.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "Veldrin.DSI.Arith.h"

namespace vq::dlint {

inline DSI NewInt(Integer aValue, bool aLocal) {
  DSI r;
  GetDSIPool()->NewInt32(aValue, r, aLocal);
  return r;
}

// Both present and equal (signs included).
inline bool Eq(const DSI& a, const DSI& b) { return a && b && a->CmpOffset(b, 0) == 0; }

// A new integer of the same value (nil stays nil).
inline DSI Copy(const DSI& a, bool aLocal) { return a ? a->AddInt32To(0, aLocal) : DSI(); }

// a is stored as the integer -3 itself (sign, two bits, magnitude 3).
inline bool IsMinus3(const DSI& a) { return a && a->GetSign() < 0 && a->MSB() == 2 && a->GetData(0) == 3; }

// The low n 64-bit units of a non-negative integer (limbs beyond its storage read 0).
inline void ToUnits(const DSI& aInt, uint64_t* aOut, size_t n) {
  const uint32_t* l = GetDSIntData(aInt);
  const size_t have = 2 * (static_cast<size_t>(CmnGetDSInteger(aInt)->Size()) + 1);
  for (size_t i = 0; i < n; ++i) {
    const uint64_t lo = 2 * i < have ? l[2 * i] : 0;
    const uint64_t hi = 2 * i + 1 < have ? l[2 * i + 1] : 0;
    aOut[i] = lo | (hi << 32);
  }
}

inline DSI FromUnits(const uint64_t* a, size_t n, bool aLocal) {
  std::vector<Cardinal> w(2 * n);
  for (size_t i = 0; i < n; ++i) {
    w[2 * i] = static_cast<Cardinal>(a[i]);
    w[2 * i + 1] = static_cast<Cardinal>(a[i] >> 32);
  }
  DSI r;
  GetDSIPool()->FromIntegers(w, r, false, aLocal);
  return r;
}

}  // namespace vq::dlint
