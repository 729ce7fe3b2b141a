// The GF(2^128) products behind GHASH, one per path, for the tests of each path.
#pragma once

#include <cstdint>

namespace vq {

// One product in the bit order of SP 800-38D.
void GHashMulPortable(const uint8_t aX[16], const uint8_t aY[16], uint8_t aOut[16]) noexcept;
bool GHashMulPclmul(const uint8_t aX[16], const uint8_t aY[16], uint8_t aOut[16]) noexcept;  // False: no PCLMUL

}  // namespace vq
