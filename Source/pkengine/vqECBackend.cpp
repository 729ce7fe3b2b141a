// No fixed-size backend is linked yet: every request answers "not available".
#include "vqECBackend.h"

namespace vq::ecb {

size_t FieldUnits(int) noexcept { return 0; }
bool ModReduce(int, const uint64_t*, uint64_t*) noexcept { return false; }
bool ModMul(int, const uint64_t*, const uint64_t*, uint64_t*) noexcept { return false; }

tMulResult ScalarMul(int, const uint8_t*, size_t, const uint8_t*, const uint8_t*, bool, uint8_t*, uint8_t*) {
  return mrUnavailable;
}

tMulResult DoubleScalarMulVartime(int, const uint8_t*, size_t, const uint8_t*, size_t, const uint8_t*,
                                  const uint8_t*, uint8_t*, uint8_t*) {
  return mrUnavailable;
}

}  // namespace vq::ecb
