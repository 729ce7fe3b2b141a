// The fixed-length kernels: products, squares, the long division and the per-thread
// scratch area.
#include "vqLimbs.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "cpu.h"
#include "rtl.h"

namespace vq::limbs {

namespace {

uint64_t MulAdd1Portable(tUnit* r, const tUnit* a, size_t n, uint64_t b, uint64_t c) noexcept {
  size_t i = 0;
  for (; i + 4 <= n; i += 4) {
    u128 t0 = static_cast<u128>(a[i]) * b + r[i] + c;
    r[i] = static_cast<uint64_t>(t0);
    u128 t1 = static_cast<u128>(a[i + 1]) * b + r[i + 1] + static_cast<uint64_t>(t0 >> 64);
    r[i + 1] = static_cast<uint64_t>(t1);
    u128 t2 = static_cast<u128>(a[i + 2]) * b + r[i + 2] + static_cast<uint64_t>(t1 >> 64);
    r[i + 2] = static_cast<uint64_t>(t2);
    u128 t3 = static_cast<u128>(a[i + 3]) * b + r[i + 3] + static_cast<uint64_t>(t2 >> 64);
    r[i + 3] = static_cast<uint64_t>(t3);
    c = static_cast<uint64_t>(t3 >> 64);
  }
  for (; i < n; ++i) {
    const u128 t = static_cast<u128>(a[i]) * b + r[i] + c;
    r[i] = static_cast<uint64_t>(t);
    c = static_cast<uint64_t>(t >> 64);
  }
  return c;
}

#if defined(__x86_64__)
// The end of a four-unit round: advance both pointers and count down without touching
// the flags (the carry chains run across rounds); label 2 follows the last round.
#define VQ_NEXT_ROUND \
  "lea 32(%[a]), %[a]\n\t" \
  "lea 32(%[r]), %[r]\n\t" \
  "lea -1(%[n]), %[n]\n\t" \
  "jrcxz 2f\n\t" \
  "jmp 1b\n\t" \
  "2:\n\t"

// Four units per round on MULX with two carry chains: ADOX adds the previous high half,
// ADCX the unit of r. aGroups >= 1 rounds; answers the carry unit.
uint64_t MulAdd1Adx(tUnit* r, const tUnit* a, size_t aGroups, uint64_t b) noexcept {
  uint64_t hp = 0, l0, h0, l1, z;
  asm volatile(
      "xor %k[z], %k[z]\n\t"
      "1:\n\t"
      "mulx (%[a]), %[l0], %[h0]\n\t"
      "adox %[hp], %[l0]\n\t"
      "adcx (%[r]), %[l0]\n\t"
      "mov %[l0], (%[r])\n\t"
      "mulx 8(%[a]), %[l1], %[hp]\n\t"
      "adox %[h0], %[l1]\n\t"
      "adcx 8(%[r]), %[l1]\n\t"
      "mov %[l1], 8(%[r])\n\t"
      "mulx 16(%[a]), %[l0], %[h0]\n\t"
      "adox %[hp], %[l0]\n\t"
      "adcx 16(%[r]), %[l0]\n\t"
      "mov %[l0], 16(%[r])\n\t"
      "mulx 24(%[a]), %[l1], %[hp]\n\t"
      "adox %[h0], %[l1]\n\t"
      "adcx 24(%[r]), %[l1]\n\t"
      "mov %[l1], 24(%[r])\n\t"
      VQ_NEXT_ROUND
      "adox %[z], %[hp]\n\t"
      "adcx %[z], %[hp]\n\t"
      : [r] "+r"(r), [a] "+r"(a), [n] "+c"(aGroups), [hp] "+r"(hp), [l0] "=&r"(l0), [h0] "=&r"(h0),
        [l1] "=&r"(l1), [z] "=&r"(z)
      : "d"(b)
      : "cc", "memory");
  return hp;
}
#endif

#if !defined(__x86_64__)
uint64_t MulAdd1Adx(tUnit*, const tUnit*, size_t, uint64_t) noexcept { return 0; }  // never chosen
#endif

// The processor's features are public: choosing the path reveals nothing.
inline bool UseAdx() noexcept {
  const tCpuFeatures& f = CpuFeatures();
  return f.ADX && f.BMI2;
}

using tRowAdx = uint64_t (*)(tUnit*, const tUnit*, size_t, uint64_t) noexcept;
using tRowPortable = uint64_t (*)(tUnit*, const tUnit*, size_t, uint64_t, uint64_t) noexcept;

// A row: groups of four units on MULX where the processor has it, the rest portable.
template <tRowAdx aAdx, tRowPortable aPortable>
uint64_t Row(tUnit* r, const tUnit* a, size_t n, uint64_t b) noexcept {
#if defined(__x86_64__)
  if (n >= 4 && UseAdx()) {
    const size_t g = n / 4;
    const uint64_t c = aAdx(r, a, g, b);
    return aPortable(r + 4 * g, a + 4 * g, n - 4 * g, b, c);
  }
#endif
  return aPortable(r, a, n, b, 0);
}

}  // namespace

uint64_t MulAdd1(tUnit* r, const tUnit* a, size_t n, uint64_t b) noexcept {
  return Row<MulAdd1Adx, MulAdd1Portable>(r, a, n, b);
}

namespace {

uint64_t MulSub1Portable(tUnit* r, const tUnit* a, size_t n, uint64_t b, uint64_t c) noexcept {
  for (size_t i = 0; i < n; ++i) {
    const u128 p = static_cast<u128>(a[i]) * b + c;
    const uint64_t lo = static_cast<uint64_t>(p);
    const uint64_t x = r[i];
    r[i] = x - lo;
    c = static_cast<uint64_t>(p >> 64) + (x < lo);
  }
  return c;
}

#if defined(__x86_64__)
// Four units per round: the product row on the CF chain (ADCX), and r + ~row + 1 on the
// OF chain (ADOX), which starts at 1; the borrow unit is the row's top + 1 - OF.
uint64_t MulSub1Adx(tUnit* r, const tUnit* a, size_t aGroups, uint64_t b) noexcept {
  uint64_t hp = 0, l0, h0, t;
  asm volatile(
      "movabs $0x7fffffffffffffff, %[t]\n\t"
      "add $1, %[t]\n\t"  // OF = 1, CF = 0
      "1:\n\t"
      "mulx (%[a]), %[l0], %[h0]\n\t"
      "adcx %[hp], %[l0]\n\t"
      "not %[l0]\n\t"
      "adox (%[r]), %[l0]\n\t"
      "mov %[l0], (%[r])\n\t"
      "mulx 8(%[a]), %[l0], %[hp]\n\t"
      "adcx %[h0], %[l0]\n\t"
      "not %[l0]\n\t"
      "adox 8(%[r]), %[l0]\n\t"
      "mov %[l0], 8(%[r])\n\t"
      "mulx 16(%[a]), %[l0], %[h0]\n\t"
      "adcx %[hp], %[l0]\n\t"
      "not %[l0]\n\t"
      "adox 16(%[r]), %[l0]\n\t"
      "mov %[l0], 16(%[r])\n\t"
      "mulx 24(%[a]), %[l0], %[hp]\n\t"
      "adcx %[h0], %[l0]\n\t"
      "not %[l0]\n\t"
      "adox 24(%[r]), %[l0]\n\t"
      "mov %[l0], 24(%[r])\n\t"
      VQ_NEXT_ROUND
      "mov $0, %k[t]\n\t"
      "adcx %[t], %[hp]\n\t"
      "seto %b[t]\n\t"
      : [r] "+r"(r), [a] "+r"(a), [n] "+c"(aGroups), [hp] "+r"(hp), [l0] "=&r"(l0), [h0] "=&r"(h0),
        [t] "=&r"(t)
      : "d"(b)
      : "cc", "memory");
  return hp + 1 - t;
}
#else
uint64_t MulSub1Adx(tUnit*, const tUnit*, size_t, uint64_t) noexcept { return 0; }  // never chosen
#endif

}  // namespace

uint64_t MulSub1(tUnit* r, const tUnit* a, size_t n, uint64_t b) noexcept {
  return Row<MulSub1Adx, MulSub1Portable>(r, a, n, b);
}

namespace {

void MulSchool(tUnit* r, const tUnit* a, size_t na, const tUnit* b, size_t nb) noexcept {
  for (size_t i = 0; i < na; ++i) r[i] = 0;
#if defined(__x86_64__)
  if (na >= 4 && UseAdx()) {  // the path is chosen once per product
    const size_t g = na / 4, t = 4 * g;
    for (size_t j = 0; j < nb; ++j) {
      const uint64_t c = MulAdd1Adx(r + j, a, g, b[j]);
      r[na + j] = MulAdd1Portable(r + j + t, a + t, na - t, b[j], c);
    }
    return;
  }
#endif
  for (size_t j = 0; j < nb; ++j) r[na + j] = MulAdd1(r + j, a, na, b[j]);
}

void SqrSchool(tUnit* r, const tUnit* a, size_t n) noexcept {
  for (size_t i = 0; i < 2 * n; ++i) r[i] = 0;
  // Each cross product once...
#if defined(__x86_64__)
  if (UseAdx()) {
    for (size_t i = 0; i + 1 < n; ++i) {
      const size_t len = n - i - 1, g = len / 4, t = 4 * g;
      const uint64_t c = g ? MulAdd1Adx(r + 2 * i + 1, a + i + 1, g, a[i]) : 0;
      r[i + n] = MulAdd1Portable(r + 2 * i + 1 + t, a + i + 1 + t, len - t, a[i], c);
    }
  } else
#endif
  {
    for (size_t i = 0; i + 1 < n; ++i) r[i + n] = MulAdd1(r + 2 * i + 1, a + i + 1, n - i - 1, a[i]);
  }
  // ...doubled, then the squares on the diagonal.
  ShlBits(r, r, 2 * n, 1);
  unsigned long long c = 0;
  for (size_t i = 0; i < n; ++i) {
    const u128 s = static_cast<u128>(a[i]) * a[i];
    unsigned long long lo, hi;
    c = AddC(r[2 * i], static_cast<uint64_t>(s), c, &lo);
    c = AddC(r[2 * i + 1], static_cast<uint64_t>(s >> 64), c, &hi);
    r[2 * i] = lo;
    r[2 * i + 1] = hi;
  }
}

// Karatsuba over equal halves without branches on the values: the middle term uses
// |a0 - a1| * |b0 - b1| and adds or subtracts it by a mask.
// Measured beside GMP: with the MULX rows the schoolbook forms win up to 6144 bits.
constexpr size_t kKaratsubaThreshold = 96;
constexpr size_t kSqrKaratsubaThreshold = 96;

void MulN(tUnit* r, const tUnit* a, const tUnit* b, size_t n, tUnit* t);

// r[h .. 2n) += acc (aAccUnits units), the carry running to the top.
void AddMiddle(tUnit* r, size_t n, size_t h, const tUnit* acc, size_t aAccUnits) noexcept {
  uint64_t cc = Add(r + h, r + h, acc, aAccUnits);
  for (size_t i = aAccUnits; i < 2 * n - h; ++i) {
    unsigned long long s;
    cc = AddC(r[h + i], 0, cc, &s);
    r[h + i] = s;
  }
}

void MulKaratsuba(tUnit* r, const tUnit* a, const tUnit* b, size_t n, tUnit* t) {
  const size_t h = n / 2, k = n - h;  // a = a0 + a1 * 2^(64h), a0 of h units, a1 of k >= h
  tUnit* da = t;           // k units
  tUnit* db = t + k;       // k units
  tUnit* mid = t + 2 * k;  // 2k units
  tUnit* rest = t + 4 * k;
  // da = |a1 - a0|, db = |b1 - b0| (a0, b0 zero-extended to k units)
  for (size_t i = 0; i < k; ++i) {
    da[i] = i < h ? a[i] : 0;
    db[i] = i < h ? b[i] : 0;
  }
  const uint64_t sa = CTBitMask64(Sub(da, a + h, da, k));
  CondNeg(sa, da, k);
  const uint64_t sb = CTBitMask64(Sub(db, b + h, db, k));
  CondNeg(sb, db, k);
  MulN(r, a, b, h, rest);                  // z0 in r[0..2h)
  MulN(r + 2 * h, a + h, b + h, k, rest);  // z2 in r[2h..2h+2k)
  MulN(mid, da, db, k, rest);              // |d| in mid
  // middle = z0 + z2 - (a1-a0)(b1-b0), added at 64h.
  tUnit* acc = rest;  // 2k + 1 units
  for (size_t i = 0; i < 2 * k; ++i) acc[i] = i < 2 * h ? r[i] : 0;
  acc[2 * k] = Add(acc, acc, r + 2 * h, 2 * k);
  // Subtract |d| (as its two's complement over 2k + 1 units) when the signs agree, else add it.
  const uint64_t neg = CTValueBarrier(~(sa ^ sb));
  unsigned long long c = neg & 1;
  for (size_t i = 0; i < 2 * k; ++i) {
    unsigned long long sum;
    c = AddC(acc[i], mid[i] ^ neg, c, &sum);
    acc[i] = sum;
  }
  unsigned long long top;
  AddC(acc[2 * k], neg, c, &top);
  acc[2 * k] = top;
  AddMiddle(r, n, h, acc, 2 * k + 1);
}

// The square over halves: z0 = a0^2, z2 = a1^2, the middle z0 + z2 - (a1 - a0)^2.
void SqrN(tUnit* r, const tUnit* a, size_t n, tUnit* t);

void SqrKaratsuba(tUnit* r, const tUnit* a, size_t n, tUnit* t) {
  const size_t h = n / 2, k = n - h;
  tUnit* da = t;
  tUnit* mid = t + 2 * k;
  tUnit* rest = t + 4 * k;
  for (size_t i = 0; i < k; ++i) da[i] = i < h ? a[i] : 0;
  const uint64_t sa = CTBitMask64(Sub(da, a + h, da, k));
  CondNeg(sa, da, k);
  SqrN(r, a, h, rest);
  SqrN(r + 2 * h, a + h, k, rest);
  SqrN(mid, da, k, rest);
  tUnit* acc = rest;
  for (size_t i = 0; i < 2 * k; ++i) acc[i] = i < 2 * h ? r[i] : 0;
  acc[2 * k] = Add(acc, acc, r + 2 * h, 2 * k);
  acc[2 * k] -= Sub(acc, acc, mid, 2 * k);
  AddMiddle(r, n, h, acc, 2 * k + 1);
}

void SqrN(tUnit* r, const tUnit* a, size_t n, tUnit* t) {
  if (n < kSqrKaratsubaThreshold) {
    if (n) SqrSchool(r, a, n);
    return;
  }
  SqrKaratsuba(r, a, n, t);
}

// Scratch units that MulN needs for n units.
size_t MulScratch(size_t n) noexcept {
  size_t total = 0;
  while (n >= std::min(kKaratsubaThreshold, kSqrKaratsubaThreshold)) {
    const size_t k = n - n / 2;
    total += 4 * k + 2 * k + 1;
    n = k;
  }
  return total + 8;
}

void MulN(tUnit* r, const tUnit* a, const tUnit* b, size_t n, tUnit* t) {
  if (n < kKaratsubaThreshold) {
    if (n == 0) return;
    MulSchool(r, a, n, b, n);
    return;
  }
  MulKaratsuba(r, a, b, n, t);
}

}  // namespace

void Mul(tUnit* r, const tUnit* a, size_t na, const tUnit* b, size_t nb) {
  if (na == 0 || nb == 0) {
    for (size_t i = 0; i < na + nb; ++i) r[i] = 0;
    return;
  }
  if (na == nb && na >= kKaratsubaThreshold) {
    tScratchFrame frame;
    MulN(r, a, b, na, frame.Take(MulScratch(na)));
    return;
  }
  if (na < nb) MulSchool(r, b, nb, a, na);
  else MulSchool(r, a, na, b, nb);
}

void Sqr(tUnit* r, const tUnit* a, size_t n) {
  if (n == 0) return;
  if (n >= kSqrKaratsubaThreshold) {
    tScratchFrame frame;
    SqrN(r, a, n, frame.Take(MulScratch(n)));
    return;
  }
  SqrSchool(r, a, n);
}

// ---------------------------------------------------------------------------------------
// Long division (Knuth's algorithm D on 64-bit digits).

namespace {

inline uint64_t Div2By1(uint64_t hi, uint64_t lo, uint64_t d, uint64_t& rem) noexcept {
#if defined(__x86_64__)
  uint64_t q, r;
  asm("divq %4" : "=a"(q), "=d"(r) : "a"(lo), "d"(hi), "rm"(d) : "cc");
  rem = r;
  return q;
#else
  const u128 n = (static_cast<u128>(hi) << 64) | lo;
  rem = static_cast<uint64_t>(n % d);
  return static_cast<uint64_t>(n / d);
#endif
}

}  // namespace

void DivModVartime(tUnit* q, tUnit* r, const tUnit* a, size_t na, const tUnit* b, size_t nb) {
  if (nb == 1) {
    uint64_t rem = 0;
    for (size_t i = na; i-- > 0;) {
      const uint64_t qi = Div2By1(rem, a[i], b[0], rem);
      if (q) q[i] = qi;
    }
    r[0] = rem;
    return;
  }
  tScratchFrame frame;
  const unsigned s = static_cast<unsigned>(__builtin_clzll(b[nb - 1]));
  tUnit* bn = frame.Take(nb);
  tUnit* an = frame.Take(na + 1);
  ShlBits(bn, b, nb, s);
  an[na] = ShlBits(an, a, na, s);
  const uint64_t btop = bn[nb - 1], bnext = bn[nb - 2];
  for (size_t j = na - nb + 1; j-- > 0;) {
    const uint64_t top = an[j + nb], next = an[j + nb - 1];
    uint64_t qhat, rhat;
    bool rhatOverflow = false;
    if (top >= btop) {  // top == btop: the estimate saturates
      qhat = ~uint64_t{0};
      rhat = next + btop;
      rhatOverflow = rhat < next;
    } else {
      qhat = Div2By1(top, next, btop, rhat);
    }
    while (!rhatOverflow) {
      const u128 lhs = static_cast<u128>(qhat) * bnext;
      const u128 rhs = (static_cast<u128>(rhat) << 64) | an[j + nb - 2];
      if (lhs <= rhs) break;
      --qhat;
      const uint64_t old = rhat;
      rhat += btop;
      rhatOverflow = rhat < old;
    }
    const uint64_t borrow = MulSub1(an + j, bn, nb, qhat);
    const uint64_t t = an[j + nb];
    an[j + nb] = t - borrow;
    if (t < borrow) {  // estimate one too large: add back
      --qhat;
      an[j + nb] += Add(an + j, an + j, bn, nb);
    }
    if (q) q[j] = qhat;
  }
  ShrBits(r, an, nb, s);
  if (s) r[nb - 1] |= an[nb] << (64 - s);
}

// ---------------------------------------------------------------------------------------
// Scratch area

namespace {

struct tChunk {
  tUnit* fP;
  size_t fCap, fUsed;
};

// Units beyond fUsed of every chunk are zero: frames zero what they handed out.
struct tArena {
  std::vector<tChunk> fChunks;
  size_t fCur = 0;
  ~tArena() { Clear(); }
  void Clear() noexcept {
    for (tChunk& c : fChunks) {
      SecureZero(c.fP, c.fUsed * sizeof(uint64_t));
      std::free(c.fP);
    }
    fChunks.clear();
    fCur = 0;
  }
};

thread_local tArena gArena __attribute__((tls_model("initial-exec")));

tChunk NewChunk(size_t aUnits) {
  void* p = std::calloc(aUnits, sizeof(uint64_t));
  if (!p) throw std::bad_alloc();
  return {static_cast<tUnit*>(p), aUnits, 0};
}

}  // namespace

tScratchFrame::tScratchFrame() noexcept {
  tArena& a = gArena;
  fChunk = a.fCur;
  fUsed = a.fChunks.empty() ? 0 : a.fChunks[a.fCur].fUsed;
}

tScratchFrame::~tScratchFrame() {
  tArena& a = gArena;
  if (a.fChunks.empty()) return;
  for (size_t i = a.fCur + 1; i-- > fChunk;) {
    tChunk& c = a.fChunks[i];
    const size_t from = i == fChunk ? fUsed : 0;
    if (c.fUsed > from) SecureZero(c.fP + from, (c.fUsed - from) * sizeof(uint64_t));
    c.fUsed = from;
  }
  a.fCur = fChunk;
}

tUnit* tScratchFrame::Take(size_t aUnits) {
  tArena& a = gArena;
  if (a.fChunks.empty()) a.fChunks.push_back(NewChunk(aUnits > 4096 ? aUnits : 4096));
  if (a.fChunks[a.fCur].fUsed + aUnits > a.fChunks[a.fCur].fCap) {
    const size_t want = 2 * a.fChunks[a.fCur].fCap > aUnits ? 2 * a.fChunks[a.fCur].fCap : aUnits;
    ++a.fCur;
    if (a.fCur == a.fChunks.size()) {
      a.fChunks.push_back(NewChunk(want));
    } else if (a.fChunks[a.fCur].fCap < aUnits) {  // unused and too small: replace it
      std::free(a.fChunks[a.fCur].fP);
      a.fChunks[a.fCur] = NewChunk(want);
    }
  }
  tChunk& c = a.fChunks[a.fCur];
  tUnit* p = c.fP + c.fUsed;
  c.fUsed += aUnits;
  return p;
}

void ReleaseScratch() noexcept { gArena.Clear(); }

}  // namespace vq::limbs
