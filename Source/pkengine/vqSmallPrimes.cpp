// The small-prime table: trial division up to 1021, then a sieve of residues.
#include "vqSmallPrimes.h"

namespace vq {

uint32_t Primes[kSmallPrimeCapacity];
uint32_t SPrimeCount = 0;

void vqSmallPrimes_Initialize() {
  if (SPrimeCount) return;
  constexpr uint32_t kSeed = 171;  // the primes 3 .. 1021
  uint32_t squares[kSeed];
  uint32_t count = 0;
  Primes[count] = 3;
  squares[count++] = 9;
  uint32_t n = 3;
  while (count < kSeed) {
    n += 2;
    bool prime = true;
    for (uint32_t i = 0; i < count && squares[i] <= n; ++i)
      if (n % Primes[i] == 0) {
        prime = false;
        break;
      }
    if (prime) {
      Primes[count] = n;
      squares[count++] = n * n;
    }
  }
  // Residues of the candidate modulo each seed prime: a candidate is prime when none is 0.
  uint32_t residues[kSeed];
  for (uint32_t i = 0; i < kSeed; ++i) residues[i] = n % Primes[i];
  uint32_t total = kSmallPrimeCapacity;
  while (count < kSmallPrimeCapacity) {
    n += 2;
    if (n > 65535) {  // cannot happen with these bounds; the table would end here
      total = count;
      break;
    }
    bool prime = true;
    for (uint32_t i = 0; i < kSeed; ++i) {
      uint32_t r = residues[i] + 2;
      if (r >= Primes[i]) r -= Primes[i];
      residues[i] = r;
      prime &= r != 0;
    }
    if (prime) Primes[count++] = n;
  }
  SPrimeCount = total;
}

void vqSmallPrimes_Finalize() {}

}  // namespace vq
