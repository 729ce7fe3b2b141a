// Modular arithmetic: sums, differences, products, shifts, exponentiation and the
// fixed-time operations of the CRT.
//
// The exponentiation works in Montgomery form over 64-bit units. Exponents longer than
// 64 bits are treated as secret: a fixed window whose table is read in full at every
// step (no branch, no address and no skipped row depends on the exponent's bits).
// Exponents of at most 64 bits (public exponents, the small-base tests) use the plain
// square-and-multiply scan.
#include <cstring>

#include "Veldrin.DSI.Arith.Internal.h"
#include "cpu.h"
#include "vqMont.h"
#include "vqMontFixed.h"
#include "vqMontIFMA.h"

namespace vq {

using namespace dsi;
using limbs::tScratchFrame;

namespace dsi {

iDSInteger* IntoResult(tDSIHeader* aSelf, const DSI& aResult, const char* aOperation) {
  tDSInteger* x = aSelf->Self();
  CheckWritable(x);
  tDSInteger* r = Rec(aResult);
  if (!FitsInto(r, Words(x))) {
    if (aOperation) Overflow(aOperation);
    RaiseInteger("Overflow");
  }
  AssignUnits(x, U(r), std::min(Units(r), Units(x)));
  x->StoreSign(r->Sign());
  return Checked(aSelf);
}

uint32_t WorkingLength(uint32_t b) noexcept {
  if (b == 17) return 17;
  uint32_t k = 4;
  while (k < b) k *= 2;
  if (k > 4 && k - k / 4 >= b) k -= k / 4;
  return k;
}

namespace {

unsigned BitsOf(tDSInteger* r) noexcept { return limbs::BitLengthVartime(U(r), Units(r)); }

// The bit length read over every unit without a branch on them; the exponentiation makes
// only the exponent's length public, as its running time shows it anyway.
unsigned BitsOfExponent(tDSInteger* r) noexcept {
  const tUnit* u = U(r);
  uint64_t len = 0;
  for (size_t i = 0; i < Units(r); ++i) {
    const uint64_t nz = ~CTIsZeroMask64(u[i]);
    const uint64_t here = 64 * i + 64 - static_cast<uint64_t>(__builtin_clzll(u[i] | 1));
    len = CTSelect64(nz, here, len);
  }
  return static_cast<unsigned>(CTDeclassify(len));
}

// Bit aPos of e (units); positions beyond the units read 0.
inline uint64_t BitsAt(const tUnit* e, size_t ne, size_t aPos, unsigned aCount) noexcept {
  const size_t u = aPos / 64, s = aPos % 64;
  uint64_t v = u < ne ? e[u] >> s : 0;
  if (s && u + 1 < ne) v |= e[u + 1] << (64 - s);
  return v & ((uint64_t{1} << aCount) - 1);
}

// r = x^e mod m for an odd m > 1 of n units (mb bits), x < m; e of ne units, eb bits > 0.
// R^2 mod m (n units) into r2: 2^j R by doubling, then squarings double j up to 64 n.
void MontR2Units(const mont::tCtx& c, tUnit* r2, unsigned mb) {
  const size_t n = c.n;
  size_t odd = 64 * n;
  unsigned squarings = 0;
  while (odd % 2 == 0) {
    odd /= 2;
    ++squarings;
  }
  mont::PowerOfTwo(c, r2, mb, 64 * n + odd);
  for (unsigned i = 0; i < squarings; ++i) mont::Mul(c, r2, r2, r2);
}

// The exponentiation proper over a Montgomery product aM (r, a, b), with the base xm and
// R mod m already in Montgomery form; the result stays in Montgomery form in acc.
template <class tMul>
void ExpLoop(const tMul& aM, tUnit* acc, const tUnit* xm, const tUnit* one, const tUnit* e, size_t ne,
             unsigned eb, size_t n, bool aWindowed, tScratchFrame& f) {
  if (eb <= 64 && !aWindowed) {
    std::memcpy(acc, xm, n * 8);
    for (size_t i = eb - 1; i-- > 0;) {
      aM.Mul(acc, acc, acc);
      if ((e[i / 64] >> (i % 64)) & 1) aM.Mul(acc, acc, xm);
    }
    return;
  }
  const unsigned w = eb <= 160 ? 4 : eb <= 1344 ? 5 : 6;
  const size_t count = size_t{1} << w;
  tUnit* table = f.Take(count * n);
  std::memcpy(table, one, n * 8);
  std::memcpy(table + n, xm, n * 8);
  for (size_t i = 2; i < count; ++i) aM.Mul(table + i * n, table + (i - 1) * n, xm);
  tUnit* g = f.Take(n);
  const size_t windows = (eb + w - 1) / w;
  aM.Gather(acc, table, count, BitsAt(e, ne, (windows - 1) * w, w));
  for (size_t i = windows - 1; i-- > 0;) {
    for (unsigned s = 0; s < w; ++s) aM.Mul(acc, acc, acc);
    aM.Gather(g, table, count, BitsAt(e, ne, i * w, w));
    aM.Mul(acc, acc, g);
  }
}

struct tGeneralMont {
  const mont::tCtx& c;
  void Mul(tUnit* r, const tUnit* a, const tUnit* b) const { mont::Mul(c, r, a, b); }
  void Gather(tUnit* out, const tUnit* aTable, size_t aCount, uint64_t aIndex) const noexcept {
    mont::Gather(out, aTable, aCount, c.n, aIndex);
  }
};

template <size_t N, bool aAdx>
void ExpLoopFixed(const mont::tCtx& c, tUnit* acc, const tUnit* xm, const tUnit* one, const tUnit* e, size_t ne,
                  unsigned eb, bool aWindowed, tScratchFrame& f) {
  const mont::tFixedMont<N, aAdx> fm{c.m, c.minv, c.t, c.d};
  ExpLoop(fm, acc, xm, one, e, ne, eb, N, aWindowed, f);
}

template <size_t N>
bool TryExpLoopFixed(const mont::tCtx& c, tUnit* acc, const tUnit* xm, const tUnit* one, const tUnit* e, size_t ne,
                     unsigned eb, bool aWindowed, tScratchFrame& f) {
  if (c.n != N) return false;
  // The processor's features are public: the choice reveals nothing.
  const tCpuFeatures& cpu = CpuFeatures();
  if (cpu.ADX && cpu.BMI2) ExpLoopFixed<N, true>(c, acc, xm, one, e, ne, eb, aWindowed, f);
  else ExpLoopFixed<N, false>(c, acc, xm, one, e, ne, eb, aWindowed, f);
  return true;
}

void ExpOddUnits(tUnit* r, const tUnit* x, const tUnit* e, size_t ne, unsigned eb, const tUnit* m, size_t n,
                 unsigned mb, bool aWindowed, const tUnit* aR2) {
  tScratchFrame f;
  mont::tCtx c;
  mont::Init(c, m, n, f);
  tUnit* one = f.Take(n);
  mont::PowerOfTwo(c, one, mb, 64 * n);  // R mod m
  tUnit* r2 = f.Take(n);
  if (aR2) std::memcpy(r2, aR2, n * 8);
  else MontR2Units(c, r2, mb);
  tUnit* acc = f.Take(n);
  tUnit* xm = f.Take(n);
  mont::Mul(c, xm, x, r2);
  if ((aWindowed || eb > 64) && mont52::Available(n)) {
    const mont52::tJob job{&c, mb, xm, e, ne, r};
    mont52::Exp(&job, 1, eb);
    return;
  }
  if (!TryExpLoopFixed<16>(c, acc, xm, one, e, ne, eb, aWindowed, f) &&
      !TryExpLoopFixed<24>(c, acc, xm, one, e, ne, eb, aWindowed, f) &&
      !TryExpLoopFixed<32>(c, acc, xm, one, e, ne, eb, aWindowed, f))
    ExpLoop(tGeneralMont{c}, acc, xm, one, e, ne, eb, n, aWindowed, f);
  tUnit* unit = f.Take(n);
  unit[0] = 1;
  mont::Mul(c, acc, acc, unit);
  std::memcpy(r, acc, n * 8);
}

// r = x^e mod m for an even m (no Montgomery form): square and always multiply, keeping
// the product by a mask.
void ExpEvenUnits(tUnit* r, const tUnit* x, const tUnit* e, size_t ne, unsigned eb, const tUnit* m, size_t n) {
  tScratchFrame f;
  tUnit* t = f.Take(2 * n);
  tUnit* p = f.Take(n);
  std::memset(r, 0, n * 8);
  r[0] = 1;
  for (size_t i = eb; i-- > 0;) {
    limbs::Sqr(t, r, n);
    limbs::DivModVartime(nullptr, r, t, 2 * n, m, n);
    limbs::Mul(t, r, n, x, n);
    limbs::DivModVartime(nullptr, p, t, 2 * n, m, n);
    limbs::CondCopy(CTBitMask64(BitsAt(e, ne, i, 1)), r, p, n);
  }
}

}  // namespace

// self^e mod m; the result has the working length of m.
DSI ExpModCore(tDSInteger* x, tDSInteger* e, tDSInteger* m, bool aLocal, unsigned aExpBits, const tMontR2* aR2) {
  CheckOperand(x);
  CheckOperand(e);
  CheckOperand(m);
  const unsigned mb = BitsOf(m);
  if (mb == 0) RaiseInteger("Division by zero");
  const uint32_t k = WorkingLength((mb + 31) / 32);
  const size_t n = (mb + 63) / 64;
  DSI res = NewInt(k, true);
  tDSInteger* rr = Rec(res);
  // A secret exponent is scanned over a length fixed by the caller, not its own.
  const unsigned eb = aExpBits ? aExpBits : BitsOfExponent(e);
  if (mb == 1) return aLocal ? res : CopyOf(rr, false);  // everything is 0 modulo 1
  if (eb == 0) {
    L(rr)[0] = 1;
    rr->StoreSign(1);
    return aLocal ? res : CopyOf(rr, false);
  }
  tScratchFrame f;
  tUnit* mu = f.Take(n);
  std::memcpy(mu, U(m), n * 8);
  tUnit* xu = f.Take(n);
  const int32_t sx = x->Sign();
  // Whether the base is already a residue is all that the branch shows of it.
  bool reduced = false;
  // The spare units count: a carry there (p + y in p's storage) is no residue.
  const bool fits = Units(x) <= n || CTDeclassify(limbs::IsZeroMask(U(x) + n, Units(x) - n)) != 0;
  if (sx >= 0 && fits) {
    std::memcpy(xu, U(x), std::min(Units(x), n) * 8);
    reduced = CTDeclassify(limbs::Cmp(xu, mu, n)) < 0;
  }
  if (!reduced) {
    DSI xr = x->ModTo(DSI(m), true);
    std::memset(xu, 0, n * 8);
    std::memcpy(xu, U(Rec(xr)), std::min(Units(Rec(xr)), n) * 8);
  }
  const size_t ne = std::min<size_t>((eb + 63) / 64, Units(e));
  const tUnit* r2 = aR2 && aR2->size() == n ? aR2->data() : nullptr;
  if (mu[0] & 1) ExpOddUnits(U(rr), xu, U(e), ne, eb, mu, n, mb, aExpBits != 0, r2);
  else ExpEvenUnits(U(rr), xu, U(e), ne, eb, mu, n);
  rr->StoreSign(CTDeclassify(limbs::IsZeroMask(U(rr), n)) ? 0 : 1);
  if (e->Sign() < 0) {
    DSI inv = res->InvModTo(DSI(m), true);
    res = NewInt(k, true);
    AssignUnits(Rec(res), U(Rec(inv)), std::min(Units(Rec(inv)), Units(Rec(res))));
    Rec(res)->StoreSign(Rec(inv)->Sign());
  }
  return aLocal ? res : CopyOf(Rec(res), false);
}

}  // namespace dsi

// ---------------------------------------------------------------------------------------
// General and cheap sums and differences

DSI tDSIHeader::AddModTo(const DSI& aTerm, const DSI& aM, bool aLocal) {
  return AddTo(aTerm, true)->ModTo(aM, aLocal);
}
iDSInteger* tDSIHeader::AddModInto(const DSI& aTerm, const DSI& aM) {
  return IntoResult(this, AddModTo(aTerm, aM, true), "AddModInto");
}
DSI tDSIHeader::SubModTo(const DSI& aTerm, const DSI& aM, bool aLocal) {
  return SubTo(aTerm, true)->ModTo(aM, aLocal);
}
iDSInteger* tDSIHeader::SubModInto(const DSI& aTerm, const DSI& aM) {
  return IntoResult(this, SubModTo(aTerm, aM, true), nullptr);
}

namespace {

// Operands in [0, m): one addition (subtraction) and at most one correction.
DSI CheapSum(tDSInteger* x, tDSInteger* y, tDSInteger* m, bool aSub, uint64_t aWords, bool aLocal, const char* aOp) {
  DSI s = aSub ? x->SubTo(DSI(y), true) : x->AddTo(DSI(y), true);
  if (aSub) {
    if (s->GetSign() < 0) s = s->AddTo(DSI(m), true);
  } else if (s->CmpOffset(DSI(m), 0) >= 0) {
    s = s->SubTo(DSI(m), true);
  }
  if (s->GetSign() < 0 || !FitsInto(Rec(s), aWords)) Overflow(aOp);
  return CopyWords(Rec(s), aWords, aLocal);
}

}  // namespace

DSI tDSIHeader::AddModSubTo(const DSI& aTerm, const DSI& aM, bool aLocal) {
  return CheapSum(fSelf, Rec(aTerm), Rec(aM), false, std::max(Words(fSelf), Words(Rec(aTerm))), aLocal,
                  "AddModSubTo");
}
iDSInteger* tDSIHeader::AddModSubInto(const DSI& aTerm, const DSI& aM) {
  CheckWritable(fSelf);
  return IntoResult(this, CheapSum(fSelf, Rec(aTerm), Rec(aM), false, Words(fSelf), true, "AddModSubInto"),
                    "AddModSubInto");
}
DSI tDSIHeader::SubModAddTo(const DSI& aTerm, const DSI& aM, bool aLocal) {
  const uint64_t w = std::max({Words(fSelf), Words(Rec(aTerm)), Words(Rec(aM))});
  return CheapSum(fSelf, Rec(aTerm), Rec(aM), true, w, aLocal, "SubModAddTo");
}
iDSInteger* tDSIHeader::SubModAddInto(const DSI& aTerm, const DSI& aM) {
  CheckWritable(fSelf);
  return IntoResult(this, CheapSum(fSelf, Rec(aTerm), Rec(aM), true, Words(fSelf), true, "SubModAddInto"),
                    "SubModAddInto");
}

// ---------------------------------------------------------------------------------------
// Products, squares and shifts

DSI tDSIHeader::MulModTo(const DSI& aFactor, const DSI& aM, bool aLocal) {
  return MulTo(aFactor, true)->ModTo(aM, aLocal);
}
iDSInteger* tDSIHeader::MulModInto(const DSI& aFactor, const DSI& aM) {
  return IntoResult(this, MulModTo(aFactor, aM, true), "MulModInto");
}
DSI tDSIHeader::SqrModTo(const DSI& aM, bool aLocal) {
  if (MSBOf(fSelf) == 0) return NewInt(1, aLocal);
  return SqrTo(true)->ModTo(aM, aLocal);
}
iDSInteger* tDSIHeader::SqrModInto(const DSI& aM) { return IntoResult(this, SqrModTo(aM, true), "SqrModInto"); }
DSI tDSIHeader::ShlModTo(Cardinal aBits, const DSI& aM, bool aLocal) {
  if (aBits > 0x7FFFFFFFu) return LargeShlModTo(IntToDSInt(GetDSIPool(), 0, true)->AddUInt32To(aBits, true), aM, aLocal);
  return ShlTo(static_cast<Integer>(aBits), true)->ModTo(aM, aLocal);
}
iDSInteger* tDSIHeader::ShlModInto(Cardinal aBits, const DSI& aM) {
  return IntoResult(this, ShlModTo(aBits, aM, true), "ShlModInto");
}
DSI tDSIHeader::LargeShlModTo(const DSI& aE, const DSI& aM, bool aLocal) {
  // 2^e mod m, its inverse for e < 0 (0 when 2 is not invertible).
  return MulModTo(aE->Pow2ModTo(aM, true), aM, aLocal);
}
iDSInteger* tDSIHeader::LargeShlModInto(const DSI& aE, const DSI& aM) {
  return IntoResult(this, LargeShlModTo(aE, aM, true), "LargeShlModInto");
}

// ---------------------------------------------------------------------------------------
// Exponentiation

namespace dsi {
DSI MulModSecret(const DSI& aA, const DSI& aB, const DSI& aM, bool aLocal, const tMontR2* aR2) {
  tDSInteger* m = Rec(aM);
  CheckOperand(Rec(aA));
  CheckOperand(Rec(aB));
  CheckOperand(m);
  const unsigned mb = BitsOf(m);
  if (mb < 2 || !(U(m)[0] & 1)) RaiseInteger("Illegal parameter in MulModSecret");
  const size_t n = (mb + 63) / 64;
  tScratchFrame f;
  tUnit* mu = f.Take(n);
  std::memcpy(mu, U(m), n * 8);
  mont::tCtx c;
  mont::Init(c, mu, n, f);
  tUnit* a = f.Take(n);
  tUnit* b = f.Take(n);
  std::memset(a, 0, n * 8);
  std::memset(b, 0, n * 8);
  std::memcpy(a, U(Rec(aA)), std::min(Units(Rec(aA)), n) * 8);
  std::memcpy(b, U(Rec(aB)), std::min(Units(Rec(aB)), n) * 8);
  tUnit* r2 = f.Take(n);
  if (aR2 && aR2->size() == n) std::memcpy(r2, aR2->data(), n * 8);
  else MontR2Units(c, r2, mb);
  tUnit* t = f.Take(n);
  mont::Mul(c, t, a, b);   // a b / R
  mont::Mul(c, t, t, r2);  // a b
  DSI res = NewInt(WorkingLength((mb + 31) / 32), true);
  std::memcpy(U(Rec(res)), t, n * 8);
  Rec(res)->StoreSign(CTDeclassify(limbs::IsZeroMask(t, n)) ? 0 : 1);
  return aLocal ? res : CopyOf(Rec(res), false);
}

DSI ExpModSecret(const DSI& aX, const DSI& aE, const DSI& aM, unsigned aExpBits, bool aLocal, const tMontR2* aR2) {
  return ExpModCore(Rec(aX), Rec(aE), Rec(aM), aLocal, std::max(aExpBits, 1u), aR2);
}

void ExpModSecretPair(const tSecretExp& aFirst, const tSecretExp& aSecond, unsigned aExpBits, DSI& aOut1,
                      DSI& aOut2) {
  const tSecretExp* in[2] = {&aFirst, &aSecond};
  unsigned mb[2];
  bool pair = aExpBits > 64;
  for (int k = 0; k < 2; ++k) {
    tDSInteger* x = Rec(in[k]->x);
    tDSInteger* m = Rec(in[k]->m);
    CheckOperand(x);
    CheckOperand(Rec(in[k]->e));
    CheckOperand(m);
    mb[k] = BitsOf(m);
    pair = pair && mb[k] >= 2 && (U(m)[0] & 1) && x->Sign() >= 0 && Rec(in[k]->e)->Sign() >= 0;
  }
  const size_t n = (mb[0] + 63) / 64;
  pair = pair && n == (mb[1] + 63) / 64 && mont52::Available(n);
  // The two halves' lengths and whether their bases are residues are all the choice shows.
  tScratchFrame f;
  tUnit* xu[2] = {f.Take(n), f.Take(n)};
  for (int k = 0; k < 2 && pair; ++k) {
    tDSInteger* x = Rec(in[k]->x);
    std::memset(xu[k], 0, n * 8);
    pair = FitsInto(x, 2 * n);  // words
    if (pair) {
      std::memcpy(xu[k], U(x), std::min(Units(x), n) * 8);
      pair = CTDeclassify(limbs::Cmp(xu[k], U(Rec(in[k]->m)), n)) < 0;
    }
  }
  if (!pair) {
    aOut1 = ExpModSecret(aFirst.x, aFirst.e, aFirst.m, aExpBits, true, aFirst.r2);
    aOut2 = ExpModSecret(aSecond.x, aSecond.e, aSecond.m, aExpBits, true, aSecond.r2);
    return;
  }
  mont::tCtx c[2];
  mont52::tJob job[2];
  DSI out[2];
  for (int k = 0; k < 2; ++k) {
    tDSInteger* m = Rec(in[k]->m);
    tDSInteger* e = Rec(in[k]->e);
    tUnit* mu = f.Take(n);
    std::memcpy(mu, U(m), n * 8);
    mont::Init(c[k], mu, n, f);
    tUnit* r2 = f.Take(n);
    if (in[k]->r2 && in[k]->r2->size() == n) std::memcpy(r2, in[k]->r2->data(), n * 8);
    else MontR2Units(c[k], r2, mb[k]);
    tUnit* xm = f.Take(n);
    mont::Mul(c[k], xm, xu[k], r2);
    out[k] = NewInt(WorkingLength((mb[k] + 31) / 32), true);
    job[k] = mont52::tJob{&c[k], mb[k], xm, U(e), std::min<size_t>((aExpBits + 63) / 64, Units(e)), U(Rec(out[k]))};
  }
  mont52::Exp(job, 2, aExpBits);
  for (int k = 0; k < 2; ++k) Rec(out[k])->StoreSign(CTDeclassify(limbs::IsZeroMask(U(Rec(out[k])), n)) ? 0 : 1);
  aOut1 = out[0];
  aOut2 = out[1];
}

DSI ModSecret(const DSI& aX, const DSI& aM, const tMontR2* aR2, bool aLocal) {
  tDSInteger* x = Rec(aX);
  tDSInteger* m = Rec(aM);
  CheckOperand(x);
  CheckOperand(m);
  const unsigned mb = BitsOf(m);
  if (mb < 2 || !(U(m)[0] & 1)) RaiseInteger("Illegal parameter in ModSecret");
  const size_t n = (mb + 63) / 64;
  if (x->Sign() < 0 || !FitsInto(x, 4 * n)) return aX->ModTo(aM, aLocal);  // lengths only
  tScratchFrame f;
  tUnit* mu = f.Take(n);
  std::memcpy(mu, U(m), n * 8);
  mont::tCtx c;
  mont::Init(c, mu, n, f);
  tUnit* r2 = f.Take(n);
  if (aR2 && aR2->size() == n) std::memcpy(r2, aR2->data(), n * 8);
  else MontR2Units(c, r2, mb);
  std::memset(c.t, 0, (2 * n + 1) * 8);
  std::memcpy(c.t, U(x), std::min(Units(x), 2 * n) * 8);
  tUnit* t = f.Take(n);
  mont::Redc(c, t);        // x / R, valid for x < m R
  mont::Mul(c, t, t, r2);  // x mod m
  DSI res = NewInt(WorkingLength((mb + 31) / 32), true);
  std::memcpy(U(Rec(res)), t, n * 8);
  Rec(res)->StoreSign(CTDeclassify(limbs::IsZeroMask(t, n)) ? 0 : 1);
  return aLocal ? res : CopyOf(Rec(res), false);
}

DSI ExpModWith(const DSI& aX, const DSI& aE, const DSI& aM, const tMontR2* aR2, bool aLocal) {
  return ExpModCore(Rec(aX), Rec(aE), Rec(aM), aLocal, 0, aR2);
}

std::shared_ptr<const tMontR2> MontR2(const DSI& aM) {
  tDSInteger* m = Rec(aM);
  const unsigned mb = BitsOf(m);
  if (mb < 2 || !(U(m)[0] & 1)) return nullptr;
  const size_t n = (mb + 63) / 64;
  tScratchFrame f;
  tUnit* mu = f.Take(n);
  std::memcpy(mu, U(m), n * 8);
  mont::tCtx c;
  mont::Init(c, mu, n, f);
  auto r = std::make_shared<tMontR2>(n);
  MontR2Units(c, r->data(), mb);
  return r;
}
}  // namespace dsi

DSI tDSIHeader::ExpModTo(const DSI& aE, const DSI& aM, bool aLocal) {
  return ExpModCore(fSelf, Rec(aE), Rec(aM), aLocal);
}
iDSInteger* tDSIHeader::ExpModInto(const DSI& aE, const DSI& aM) {
  return IntoResult(this, ExpModTo(aE, aM, true), "ExpModInto");
}
DSI tDSIHeader::Pow2ModTo(const DSI& aM, bool aLocal) {
  return ExpModCore(Rec(IntToDSInt(GetDSIPool(), 2, true)), fSelf, Rec(aM), aLocal);
}
iDSInteger* tDSIHeader::Pow2ModInto(const DSI& aM) { return IntoResult(this, Pow2ModTo(aM, true), "Pow2ModInto"); }
DSI tDSIHeader::PowBModTo(Cardinal aB, const DSI& aM, bool aLocal) {
  DSI b = NewInt(2, true);
  b->AddUInt32Into(aB);
  return ExpModCore(Rec(b), fSelf, Rec(aM), aLocal);
}
iDSInteger* tDSIHeader::PowBModInto(Cardinal aB, const DSI& aM) {
  return IntoResult(this, PowBModTo(aB, aM, true), "PowBModInto");
}

// ---------------------------------------------------------------------------------------
// Fixed-time operations: time and memory accesses depend on the lengths only.

iDSInteger* tDSIHeader::FixedModInto(Cardinal aLength, const DSI& aM) {
  tDSInteger* x = fSelf;
  tDSInteger* m = Rec(aM);
  CheckWritable(x);
  const unsigned mb = BitsOf(m);
  if (mb == 0) RaiseInteger("Division by zero");
  if (Words(x) < aLength || mb % 32 != 0) RaiseInteger("Illegal parameter in FixedModInto");
  if (!FitsInto(x, aLength)) Overflow("FixedModInto");
  const size_t nm = mb / 64 + 1;  // room for 2 r + 1 < 2 m
  tScratchFrame f;
  tUnit* mu = f.Take(nm);
  std::memcpy(mu, U(m), ((mb + 63) / 64) * 8);
  tUnit* r = f.Take(nm);
  tUnit* d = f.Take(nm);
  const tLimb* xl = L(x);
  // r := 2 r + bit, minus m where that does not borrow: r < m throughout.
  for (size_t i = size_t{aLength} * 32; i-- > 0;) {
    limbs::ShlBits(r, r, nm, 1);
    r[0] |= (xl[i / 32] >> (i % 32)) & 1;
    const uint64_t borrow = limbs::Sub(d, r, mu, nm);
    limbs::CondCopy(CTBitMask64(borrow ^ 1), r, d, nm);
  }
  AssignUnits(x, r, std::min(nm, Units(x)));
  x->StoreSign(static_cast<int32_t>(~limbs::IsZeroMask(r, nm) & 1));
  return this;
}

DSI tDSIHeader::FixedModTo(Cardinal aLength, const DSI& aM, bool aLocal) {
  DSI c = CopyOf(fSelf, aLocal);
  c->FixedModInto(aLength, aM);
  return c;
}

DSI tDSIHeader::FixedSubModAddTo(const DSI& aTerm, const DSI& aM, bool aLocal) {
  tDSInteger* x = fSelf;
  tDSInteger* t = Rec(aTerm);
  tDSInteger* m = Rec(aM);
  const unsigned mb = BitsOf(m);
  if (mb == 0 || mb % 32 != 0 || Words(t) < mb / 32) RaiseInteger("Illegal parameter in FixedSubModAddTo");
  const uint32_t c = mb / 32;
  if (!FitsInto(t, c) || !FitsInto(x, c)) Overflow("FixedSubModAddTo");
  const size_t n = (c + 1) / 2 + 1;
  tScratchFrame f;
  tUnit* a = f.Take(n);
  tUnit* b = f.Take(n);
  tUnit* mu = f.Take(n);
  std::memcpy(a, U(x), std::min(Units(x), n) * 8);
  std::memcpy(b, U(t), std::min(Units(t), n) * 8);
  std::memcpy(mu, U(m), ((mb + 63) / 64) * 8);
  // Operands beyond c words were refused above: the copies hold exactly c words.
  const uint64_t borrow = limbs::Sub(a, a, b, n);  // d = self - term
  const uint64_t carry = limbs::Add(b, a, mu, n);  // d + m
  // With a borrow, d + m must have wrapped back to non-negative.
  if (CTDeclassify(borrow & (carry ^ 1)))
    RaiseInteger(Format("Overflow in FixedSubModAddTo: ModMSB = %d, TermMSB = %d, SelfMSB = %d", mb, MSBOf(t),
                        MSBOf(x)));
  limbs::CondCopy(CTBitMask64(borrow), a, b, n);
  tDSInteger* r = NewRec(c, aLocal);
  DSI res = Adopt(r);
  AssignUnits(r, a, std::min(n, Units(r)));
  r->StoreSign(static_cast<int32_t>(~limbs::IsZeroMask(U(r), Units(r)) & 1));
  return res;
}

DSI tDSIHeader::FixedMulTo(Cardinal aLength, const DSI& aFactor, bool aLocal) {
  tDSInteger* x = fSelf;
  tDSInteger* y = Rec(aFactor);
  if (Words(x) < aLength || Words(y) < aLength) RaiseInteger("Illegal parameter in FixedMulTo");
  if (!FitsInto(x, aLength) || !FitsInto(y, aLength)) Overflow("FixedMulTo");
  const size_t n = (size_t{aLength} + 1) / 2;
  tDSInteger* r = NewRec(2 * uint64_t{aLength}, aLocal);
  DSI res = Adopt(r);
  if (n) limbs::Mul(U(r), U(x), n, U(y), n);
  r->StoreSign(x->Sign() * y->Sign());
  return res;
}

}  // namespace vq
