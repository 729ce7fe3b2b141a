// Module Veldrin.DSI.Arith.OO: tDSIntRec, a value record over a pool integer with the
// arithmetic, comparison and conversion operators, optionally carrying a modulus, and
// free routines for primes, GCD, LCM and modular exponentiation. Every integer it makes
// is global.
#pragma once

#include <atomic>
#include <string>

#include "Veldrin.DSI.Arith.h"

namespace VQ_API vq {

enum tMPStringFormat { mpsfAuto, mpsf16, mpsf10, mpsf8, mpsf2 };

struct tDSIntRec {
  DSI fValue;
  DSI fMod;  // nil: a plain integer
  // The text format of every conversion, process-wide.
  static std::atomic<tMPStringFormat> fStringFormat;

  tDSIntRec() = default;
  tDSIntRec(Integer aValue);
  tDSIntRec(const DSI& aValue);
  tDSIntRec(const char* aText);
  tDSIntRec(const std::string& aText);

  // The value when it has fewer than 32 significant bits.
  explicit operator Integer() const;
  // A global copy of the value.
  DSI AsDSInteger() const;
  std::string ToString() const;
  Cardinal MSB() const;
  bool Odd() const;
  bool TestBit(Cardinal aBit) const;
  static tDSIntRec Random(Cardinal aBits);
};

tDSIntRec operator+(const tDSIntRec& a, const tDSIntRec& b);
tDSIntRec operator-(const tDSIntRec& a, const tDSIntRec& b);
tDSIntRec operator*(const tDSIntRec& a, const tDSIntRec& b);
// a * b^-1 modulo the common modulus; without one it raises "Division requires a modulus".
tDSIntRec operator/(const tDSIntRec& a, const tDSIntRec& b);
// The integer quotient of the values; no modulus.
tDSIntRec Div(const tDSIntRec& a, const tDSIntRec& b);
// The remainder of a's value by b's value, carrying b's value as its modulus.
tDSIntRec operator%(const tDSIntRec& a, const tDSIntRec& b);
tDSIntRec operator-(const tDSIntRec& a);
tDSIntRec operator<<(const tDSIntRec& a, Cardinal aBits);
tDSIntRec operator>>(const tDSIntRec& a, Cardinal aBits);
bool operator==(const tDSIntRec& a, const tDSIntRec& b);
bool operator!=(const tDSIntRec& a, const tDSIntRec& b);
bool operator<(const tDSIntRec& a, const tDSIntRec& b);
bool operator<=(const tDSIntRec& a, const tDSIntRec& b);
bool operator>(const tDSIntRec& a, const tDSIntRec& b);
bool operator>=(const tDSIntRec& a, const tDSIntRec& b);

tDSIntRec ExpMod(const tDSIntRec& aBase, const tDSIntRec& aExp);
tDSIntRec Prime(Cardinal aBits);
void Prime(Cardinal aBits, Cardinal aQBits, tDSIntRec& aP, tDSIntRec& aQ);
bool IsPrime(const tDSIntRec& a);
tDSIntRec GCD(const tDSIntRec& a, const tDSIntRec& b);
// The least common multiple.
tDSIntRec LCD(const tDSIntRec& a, const tDSIntRec& b);

}  // namespace VQ_API vq
