// Module vqSmallPrimes: the odd primes below 65536, for trial division and the prime
// generators.
#pragma once

#include <cstdint>

#include "vqExport.h"

namespace VQ_API vq {

inline constexpr uint32_t kSmallPrimeCapacity = 6541;
// The 6541 odd primes 3 .. 65521 in increasing order, built at start-up.
extern uint32_t Primes[kSmallPrimeCapacity];
// 6541 once the table is built, 0 before.
extern uint32_t SPrimeCount;

void vqSmallPrimes_Initialize();
void vqSmallPrimes_Finalize();

}  // namespace vq
