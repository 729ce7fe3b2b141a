// Exponentiation in the residue groups of the finite-field provider.
#include "vqFFExp.h"

#include <cstring>
#include <mutex>

#include "Veldrin.DSI.Arith.Internal.h"
#include "cpu.h"
#include "rtl.h"
#include "ct.h"
#include "vqMont.h"
#include "vqMontFixed.h"

namespace vq::ff {

using limbs::tScratchFrame;
using limbs::tUnit;

namespace {

// An odd modulus of n units with R mod m and R^2 mod m (R = 2^(64 n)).
struct tModulus {
  size_t n = 0;
  unsigned bits = 0;
  uint64_t minv = 0;
  std::vector<uint64_t> m, one, r2;
};

// The low aUnits units of a non-negative value that fits in them.
std::vector<uint64_t> UnitsOf(const DSI& a, size_t aUnits) {
  std::vector<uint64_t> r(aUnits);
  tDSInteger* x = dsi::Rec(a);
  std::memcpy(r.data(), dsi::U(x), std::min(dsi::Units(x), aUnits) * 8);
  return r;
}

// A global integer of the working length of the modulus holding n units.
DSI FromUnits(const tUnit* a, const tModulus& aM) {
  DSI res = dsi::NewInt(dsi::WorkingLength((aM.bits + 31) / 32), false);
  tDSInteger* r = dsi::Rec(res);
  std::memcpy(dsi::U(r), a, aM.n * 8);
  r->StoreSign(CTDeclassify(limbs::IsZeroMask(a, aM.n)) ? 0 : 1);
  return res;
}

// A value below the modulus (public: bases and moduli), reduced first when it is not.
DSI Reduced(const DSI& a, const DSI& aP) {
  if (a->GetSign() < 0 || a->CmpOffset(aP, 0) >= 0) return a->ModTo(aP, true);
  return a;
}

// The last few values made from public keys: a lookup compares the whole key.
template <class tEntry, size_t kSize>
class tRecent {
 public:
  template <class tMatch, class tMake>
  std::shared_ptr<const tEntry> Get(const tMatch& aMatch, const tMake& aMake) {
    {
      std::lock_guard<std::mutex> lock(fLock);
      for (size_t i = 0; i < fCount; ++i)
        if (aMatch(*fItems[i])) {
          std::shared_ptr<const tEntry> e = fItems[i];
          for (size_t j = i; j > 0; --j) fItems[j] = fItems[j - 1];
          fItems[0] = e;
          return e;
        }
    }
    std::shared_ptr<const tEntry> e = aMake();
    if (!e) return e;
    std::lock_guard<std::mutex> lock(fLock);
    if (fCount < kSize) ++fCount;
    for (size_t j = fCount - 1; j > 0; --j) fItems[j] = fItems[j - 1];
    fItems[0] = e;
    return e;
  }

 private:
  std::mutex fLock;
  std::shared_ptr<const tEntry> fItems[kSize];
  size_t fCount = 0;
};

std::shared_ptr<const tModulus> MakeModulus(const std::vector<uint64_t>& aM, unsigned aBits) {
  auto r = std::make_shared<tModulus>();
  r->n = aM.size();
  r->bits = aBits;
  r->m = aM;
  r->one.assign(r->n, 0);
  r->r2.assign(r->n, 0);
  tScratchFrame f;
  mont::tCtx c;
  mont::Init(c, r->m.data(), r->n, f);
  r->minv = c.minv;
  mont::PowerOfTwo(c, r->one.data(), aBits, 64 * r->n);
  // 2^j R by doubling up to an odd multiple, then squarings double j up to 64 n.
  size_t odd = 64 * r->n;
  unsigned squarings = 0;
  while (odd % 2 == 0) {
    odd /= 2;
    ++squarings;
  }
  mont::PowerOfTwo(c, r->r2.data(), aBits, 64 * r->n + odd);
  for (unsigned i = 0; i < squarings; ++i) mont::Mul(c, r->r2.data(), r->r2.data(), r->r2.data());
  return r;
}

// The constants of an odd p >= 3; nil otherwise.
std::shared_ptr<const tModulus> ModulusOf(const DSI& aP) {
  if (!aP || aP->GetSign() <= 0 || !aP->IsOdd() || aP->MSB() < 2) return nullptr;
  const unsigned bits = aP->MSB();
  const std::vector<uint64_t> m = UnitsOf(aP, (bits + 63) / 64);
  static tRecent<tModulus, 8> recent;
  return recent.Get([&m](const tModulus& e) { return e.m == m; }, [&] { return MakeModulus(m, bits); });
}

struct tGeneralKernel {
  mont::tCtx c;
  void Mul(tUnit* r, const tUnit* a, const tUnit* b) const { mont::Mul(c, r, a, b); }
  void Gather(tUnit* out, const tUnit* aTable, size_t aCount, uint64_t aIndex) const noexcept {
    mont::Gather(out, aTable, aCount, c.n, aIndex);
  }
};

// Calls aFn with the fastest Montgomery product for the modulus' length (the unrolled
// ones of 16, 24 and 32 units, with MULX/ADX where the processor has them).
template <class tFn>
void WithKernel(const tModulus& aM, tScratchFrame& f, const tFn& aFn) {
  tUnit* t = f.Take(2 * aM.n + 1);
  tUnit* d = f.Take(aM.n);
  const tCpuFeatures& cpu = CpuFeatures();
  const bool adx = cpu.ADX && cpu.BMI2;
  auto fixed = [&](auto aN) {
    constexpr size_t N = decltype(aN)::value;
    if (adx) aFn(mont::tFixedMont<N, true>{aM.m.data(), aM.minv, t, d});
    else aFn(mont::tFixedMont<N, false>{aM.m.data(), aM.minv, t, d});
  };
  switch (aM.n) {
    case 16: fixed(std::integral_constant<size_t, 16>()); return;
    case 24: fixed(std::integral_constant<size_t, 24>()); return;
    case 32: fixed(std::integral_constant<size_t, 32>()); return;
    default: break;
  }
  mont::tCtx c;
  c.n = aM.n;
  c.m = aM.m.data();
  c.minv = aM.minv;
  c.t = t;
  c.d = d;
  aFn(tGeneralKernel{c});
}

// Bit aPos of e (ne units); beyond them 0. aPos is public.
inline uint64_t BitAt(const tUnit* e, size_t ne, size_t aPos) noexcept {
  return aPos / 64 < ne ? (e[aPos / 64] >> (aPos % 64)) & 1 : 0;
}

constexpr unsigned kTeeth = 6;

}  // namespace

struct tFixedBase {
  std::shared_ptr<const tModulus> mod;
  std::vector<uint64_t> g;
  unsigned bits = 0;  // exponents below 2^bits
  unsigned cols = 0;  // bits = kTeeth cols
  std::vector<uint64_t> table;
};

unsigned FixedBaseBits(const tFixedBase& aBase) noexcept { return aBase.bits; }

namespace {

std::shared_ptr<const tFixedBase> MakeFixedBase(const std::shared_ptr<const tModulus>& mod,
                                                const std::vector<uint64_t>& g, unsigned cols) {
  const size_t n = mod->n;
  auto b = std::make_shared<tFixedBase>();
  b->mod = mod;
  b->g = g;
  b->cols = cols;
  b->bits = kTeeth * cols;
  b->table.assign((size_t{1} << kTeeth) * n, 0);
  tScratchFrame f;
  WithKernel(*mod, f, [&](const auto& k) {
    uint64_t* t = b->table.data();
    std::memcpy(t, mod->one.data(), n * 8);
    // Entry 2^i: g^(2^(i cols)); entry j: the product of the entries of its bits.
    std::vector<uint64_t> x(n);
    k.Mul(x.data(), g.data(), mod->r2.data());
    for (unsigned i = 0; i < kTeeth; ++i) {
      if (i)
        for (unsigned s = 0; s < cols; ++s) k.Mul(x.data(), x.data(), x.data());
      std::memcpy(t + (size_t{1} << i) * n, x.data(), n * 8);
    }
    for (size_t j = 3; j < (size_t{1} << kTeeth); ++j) {
      const size_t low = j & (0 - j);
      if (low != j) k.Mul(t + j * n, t + (j ^ low) * n, t + low * n);
    }
  });
  return b;
}

// The modulus' constants, the base's units and the comb's columns, or False for an even p,
// a base outside [2, p) or no exponent bits.
bool BaseKey(const DSI& aP, const DSI& aG, unsigned aExpBits, std::shared_ptr<const tModulus>& aMod,
             std::vector<uint64_t>& aUnits, unsigned& aCols) {
  aMod = ModulusOf(aP);
  if (!aMod || !aG || aG->GetSign() <= 0 || aG->MSB() < 2 || aG->CmpOffset(aP, 0) >= 0 || aExpBits == 0) return false;
  aUnits = UnitsOf(aG, aMod->n);
  aCols = (aExpBits + kTeeth - 1) / kTeeth;
  return true;
}

}  // namespace

std::shared_ptr<const tFixedBase> FixedBase(const DSI& aP, const DSI& aG, unsigned aExpBits) {
  std::shared_ptr<const tModulus> mod;
  std::vector<uint64_t> g;
  unsigned cols = 0;
  if (!BaseKey(aP, aG, aExpBits, mod, g, cols)) return nullptr;
  static tRecent<tFixedBase, 4> recent;
  return recent.Get([&](const tFixedBase& e) { return e.cols == cols && e.mod->m == mod->m && e.g == g; },
                    [&] { return MakeFixedBase(mod, g, cols); });
}

std::shared_ptr<const tFixedBase> RepeatedBase(const DSI& aP, const DSI& aY, unsigned aExpBits) {
  std::shared_ptr<const tModulus> mod;
  std::vector<uint64_t> y;
  unsigned cols = 0;
  if (!BaseKey(aP, aY, aExpBits, mod, y, cols)) return nullptr;
  auto match = [&](const tFixedBase& e) { return e.cols == cols && e.mod->m == mod->m && e.g == y; };
  static tRecent<tFixedBase, 4> tables;
  if (std::shared_ptr<const tFixedBase> t = tables.Get(match, [] { return std::shared_ptr<const tFixedBase>(); }))
    return t;
  // The bases seen once (no table: their entries hold the key only).
  static tRecent<tFixedBase, 8> seen;
  bool first = false;
  seen.Get(match, [&] {
    first = true;
    auto e = std::make_shared<tFixedBase>();
    e->mod = mod;
    e->g = y;
    e->cols = cols;
    return std::shared_ptr<const tFixedBase>(e);
  });
  if (first) return nullptr;
  return tables.Get(match, [&] { return MakeFixedBase(mod, y, cols); });
}

DSI FixedBaseExpSecret(const tFixedBase& aBase, const DSI& aE) {
  const tModulus& mod = *aBase.mod;
  const size_t n = mod.n;
  tDSInteger* er = dsi::Rec(aE);
  const tUnit* e = dsi::U(er);
  const size_t ne = std::min<size_t>(dsi::Units(er), (aBase.bits + 63) / 64);
  tScratchFrame f;
  tUnit* acc = f.Take(n);
  tUnit* g = f.Take(n);
  WithKernel(mod, f, [&](const auto& k) {
    // Column c holds the bits c, c + cols, ... of e: the index of its table entry.
    auto index = [&](unsigned c) {
      uint64_t j = 0;
      for (unsigned i = 0; i < kTeeth; ++i) j |= BitAt(e, ne, size_t{i} * aBase.cols + c) << i;
      return j;
    };
    k.Gather(acc, aBase.table.data(), size_t{1} << kTeeth, index(aBase.cols - 1));
    for (unsigned c = aBase.cols - 1; c-- > 0;) {
      k.Mul(acc, acc, acc);
      k.Gather(g, aBase.table.data(), size_t{1} << kTeeth, index(c));
      k.Mul(acc, acc, g);
    }
    std::memset(g, 0, n * 8);
    g[0] = 1;
    k.Mul(acc, acc, g);
  });
  DSI r = FromUnits(acc, mod);
  WipeMemory(acc, n * 8);
  return r;
}

DSI ExpSecret(const DSI& aY, const DSI& aE, const DSI& aP, unsigned aExpBits) {
  std::shared_ptr<const tModulus> mod = ModulusOf(aP);
  return dsi::ExpModSecret(aY, aE, aP, aExpBits, false, mod ? &mod->r2 : nullptr);
}

namespace {

// Sliding-window digits: d[i] odd (< 2^w) where a window ends at bit i, else 0; e = sum
// of d[i] 2^i.
std::vector<uint8_t> SlidingDigits(const tUnit* e, size_t ne, unsigned aBits, unsigned w) {
  std::vector<uint8_t> d(aBits, 0);
  for (size_t i = aBits; i-- > 0;) {
    if (!BitAt(e, ne, i)) continue;
    size_t lo = i + 1 >= w ? i + 1 - w : 0;
    while (!BitAt(e, ne, lo)) ++lo;
    unsigned v = 0;
    for (size_t j = i + 1; j-- > lo;) v = 2 * v + static_cast<unsigned>(BitAt(e, ne, j));
    d[lo] = static_cast<uint8_t>(v);
    i = lo;
  }
  return d;
}

// Odd powers x, x^3, ..., x^(2^w - 1) in Montgomery form.
template <class tKernel>
std::vector<uint64_t> OddPowers(const tKernel& k, const tModulus& aMod, const std::vector<uint64_t>& x, unsigned w) {
  const size_t n = aMod.n;
  std::vector<uint64_t> t((size_t{1} << (w - 1)) * n), x2(n);
  k.Mul(t.data(), x.data(), aMod.r2.data());
  k.Mul(x2.data(), t.data(), t.data());
  for (size_t i = 1; i < (size_t{1} << (w - 1)); ++i) k.Mul(t.data() + i * n, t.data() + (i - 1) * n, x2.data());
  return t;
}

// The odd powers of a fixed base (the generator of verification) in a wider window, kept.
struct tOddPowers {
  std::shared_ptr<const tModulus> mod;
  std::vector<uint64_t> g, table;
};
constexpr unsigned kFixedBaseWindow = 7;

std::shared_ptr<const tOddPowers> FixedOddPowers(const std::shared_ptr<const tModulus>& aMod, const DSI& aG) {
  const std::vector<uint64_t> g = UnitsOf(aG, aMod->n);
  static tRecent<tOddPowers, 4> recent;
  return recent.Get([&](const tOddPowers& e) { return e.mod->m == aMod->m && e.g == g; },
                    [&] {
                      auto o = std::make_shared<tOddPowers>();
                      o->mod = aMod;
                      o->g = g;
                      tScratchFrame f;
                      WithKernel(*aMod, f, [&](const auto& k) { o->table = OddPowers(k, *aMod, g, kFixedBaseWindow); });
                      return std::shared_ptr<const tOddPowers>(o);
                    });
}

// prod of bases[i]^exps[i] mod p for public values (one or two of them); with aFixed, the
// first base's odd powers are taken from it (its window kFixedBaseWindow).
DSI MultiExpVartime(const DSI* aBases, const DSI* aExps, size_t aCount, const DSI& aP,
                    const std::shared_ptr<const tModulus>& aMod, const tOddPowers* aFixed = nullptr) {
  if (!aMod) {  // an even modulus: the integer engine's own
    DSI r = aBases[0]->ExpModTo(aExps[0], aP, true);
    for (size_t i = 1; i < aCount; ++i) r = r->MulModTo(aBases[i]->ExpModTo(aExps[i], aP, true), aP, true);
    return dsi::CopyOf(dsi::Rec(r), false);
  }
  const tModulus& mod = *aMod;
  const size_t n = mod.n;
  unsigned top = 0;
  std::vector<std::vector<uint8_t>> digits(aCount);
  std::vector<std::vector<uint64_t>> tables(aCount);
  std::vector<const uint64_t*> entries(aCount);
  tScratchFrame f;
  tUnit* acc = f.Take(n);
  WithKernel(mod, f, [&](const auto& k) {
    for (size_t b = 0; b < aCount; ++b) {
      const bool fixed = b == 0 && aFixed;
      const unsigned w = fixed ? kFixedBaseWindow : 5;
      tDSInteger* er = dsi::Rec(aExps[b]);
      const unsigned bits = limbs::BitLengthVartime(dsi::U(er), dsi::Units(er));
      top = std::max(top, bits);
      digits[b] = SlidingDigits(dsi::U(er), dsi::Units(er), bits, w);
      if (fixed) {
        entries[b] = aFixed->table.data();
      } else {
        tables[b] = OddPowers(k, mod, UnitsOf(Reduced(aBases[b], aP), n), w);
        entries[b] = tables[b].data();
      }
    }
    std::memcpy(acc, mod.one.data(), n * 8);
    bool started = false;
    for (size_t i = top; i-- > 0;) {
      if (started) k.Mul(acc, acc, acc);
      for (size_t b = 0; b < aCount; ++b) {
        if (i >= digits[b].size() || !digits[b][i]) continue;
        const tUnit* entry = entries[b] + size_t{digits[b][i] / 2u} * n;
        if (started) k.Mul(acc, acc, entry);
        else std::memcpy(acc, entry, n * 8);
        started = true;
      }
    }
    std::vector<uint64_t> unit(n, 0);
    unit[0] = 1;
    k.Mul(acc, acc, unit.data());
  });
  return FromUnits(acc, mod);
}

}  // namespace

DSI DoubleExpVartime(const DSI& aG, const DSI& aA, const DSI& aY, const DSI& aB, const DSI& aP) {
  const DSI bases[2] = {aG, aY}, exps[2] = {aA, aB};
  std::shared_ptr<const tModulus> mod = ModulusOf(aP);
  // The first base (the generator) below p: its odd powers are kept.
  std::shared_ptr<const tOddPowers> fixed =
      mod && aG->GetSign() > 0 && aG->CmpOffset(aP, 0) < 0 ? FixedOddPowers(mod, aG) : nullptr;
  return MultiExpVartime(bases, exps, 2, aP, mod, fixed.get());
}

namespace {

// The Jacobi symbol (a / n) for an odd n > 0 and 0 <= a < n, by the binary method on units
// (variable time: public values only).
int JacobiVartime(std::vector<uint64_t> a, std::vector<uint64_t> n) {
  const size_t k = n.size();
  int t = 1;
  for (;;) {
    if (limbs::SigUnitsVartime(a.data(), k) == 0) break;
    // Halvings: (2 / n) = -1 for n = 3 or 5 mod 8.
    unsigned z = 0;
    for (size_t i = 0; a[i] == 0; ++i) z += 64;
    const unsigned bits = z + static_cast<unsigned>(__builtin_ctzll(a[z / 64]));
    for (unsigned s = bits; s;) {
      const unsigned step = s >= 63 ? 63 : s;
      limbs::ShrBits(a.data(), a.data(), k, step);
      s -= step;
    }
    if ((bits & 1) && ((n[0] & 7) == 3 || (n[0] & 7) == 5)) t = -t;
    // Both odd: keep a >= n, swapping with reciprocity (-1 when both are 3 mod 4).
    if (limbs::Cmp(a.data(), n.data(), k) < 0) {
      std::swap(a, n);
      if ((a[0] & 3) == 3 && (n[0] & 3) == 3) t = -t;
    }
    limbs::Sub(a.data(), a.data(), n.data(), k);
  }
  std::vector<uint64_t> one(k, 0);
  one[0] = 1;
  return n == one ? t : 0;
}

}  // namespace

namespace {

struct tMembership {
  std::vector<uint64_t> key;  // p, q and y units, each with its unit count first
  bool member = false;
};

// y^q = 1; for a safe prime p = 2 q + 1 (the subgroup of squares) the Legendre symbol
// (y / p) = 1 says the same at a small part of the cost of the power.
bool Member(const DSI& aY, const DSI& aP, const DSI& aQ) {
  if (aY->GetSign() <= 0 || aY->CmpOffset(aP, 0) >= 0) return false;
  if (aP->IsOdd() && aQ->GetSign() > 0 && aQ->ShlTo(1, true)->AddInt32To(1, true)->CmpOffset(aP, 0) == 0) {
    const size_t n = (aP->MSB() + 63) / 64;
    return JacobiVartime(UnitsOf(aY, n), UnitsOf(aP, n)) == 1;
  }
  return MultiExpVartime(&aY, &aQ, 1, aP, ModulusOf(aP))->IsOne();
}

void AppendKey(std::vector<uint64_t>& aKey, const DSI& a) {
  tDSInteger* r = dsi::Rec(a);
  const size_t n = limbs::SigUnitsVartime(dsi::U(r), dsi::Units(r));
  aKey.push_back(n);
  aKey.insert(aKey.end(), dsi::U(r), dsi::U(r) + n);
}

}  // namespace


bool IsSubgroupElementVartime(const DSI& aY, const DSI& aP, const DSI& aQ) {
  std::vector<uint64_t> key;
  AppendKey(key, aP);
  AppendKey(key, aQ);
  AppendKey(key, aY);
  static tRecent<tMembership, 8> recent;
  std::shared_ptr<const tMembership> e = recent.Get([&key](const tMembership& m) { return m.key == key; },
                                                    [&] {
                                                      auto m = std::make_shared<tMembership>();
                                                      m->key = key;
                                                      m->member = Member(aY, aP, aQ);
                                                      return std::shared_ptr<const tMembership>(m);
                                                    });
  return e->member;
}

}  // namespace vq::ff
