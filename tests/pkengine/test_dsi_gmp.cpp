// Differential test of the integer engine against GMP: every operation of the basic,
// division and conversion groups, every sign pair, capacities of 0 to 40 words and edge
// patterns (all ones, 2^k +/- 1, values in the spare limbs). The seed is printed; set
// VQ_TEST_SEED to replay a failure.
#include <gmp.h>
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "TestSupport.h"
#include "cpu.h"
#include "Veldrin.DSI.Arith.h"

using namespace vq;

namespace {

// Random integers are copied into GMP numbers, the same operation runs on both sides, and the
// results are compared by value, often with the size of the result as well. Gen supplies the
// operands, ToMpz reads their raw limbs and sign, and ExpectValue does the comparison. All draws
// come from one generator, so adding or removing a draw changes every later case for a given seed.
// This wrapper owns its GMP number and cannot be copied, since two destructors would otherwise
// clear the same memory.
struct Mpz {
  mpz_t v;
  Mpz() { mpz_init(v); }
  ~Mpz() { mpz_clear(v); }
  Mpz(const Mpz&) = delete;
  std::string Hex() const {
    // Given a null buffer GMP allocates the text itself, so it is copied and then freed here.
    char* s = mpz_get_str(nullptr, 16, v);
    std::string r(s);
    free(s);
    return r;
  }
};

// The value of an integer over all its limbs, spare limbs included.
void ToMpz(const DSI& a, Mpz& out) {
  // Two limbs beyond GetSize belong to the storage and can hold part of the value. They are read
  // least significant limb first.
  const uint32_t n = a->GetSize() + 2;
  mpz_import(out.v, n, -1, 4, 0, 0, GetDSIntData(a));
  // The import yields a magnitude, so the sign has to be applied separately.
  if (a->GetSign() < 0) mpz_neg(out.v, out.v);
}

std::string Show(const DSI& a) {
  Mpz m;
  ToMpz(a, m);
  return m.Hex() + " (words " + std::to_string(a->GetSize()) + ")";
}

class Gen {
 public:
  explicit Gen(uint64_t seed) : fRng(seed) {}
  uint32_t Word() { return static_cast<uint32_t>(fRng()); }
  // Yields 0 to n-1, and 0 for n = 0, which avoids a division by zero.
  uint32_t Below(uint32_t n) { return n ? Word() % n : 0; }

  // A new integer of `words` words whose value follows one of the edge patterns.
  DSI Make(uint32_t words, bool local, bool allowSpare = true) {
    DSI r;
    GetDSIPool()->NewGlobal(0, r);
    if (local) GetDSIPool()->NewLocal(words, r);
    else GetDSIPool()->NewGlobal(words, r);
    const uint32_t total = r->GetSize() + 2;
    // About one integer in four may reach into the two spare limbs; the others stay within
    // GetSize.
    const uint32_t usable = allowSpare && Below(4) == 0 ? total : r->GetSize();
    uint32_t* l = GetDSIntData(r);
    // With no usable limb the length below would still come out as 1 and put a digit into a spare
    // limb.
    if (usable == 0) return r;
    const uint32_t len = 1 + Below(usable);
    switch (Below(6)) {
      case 0:  // all ones
        for (uint32_t i = 0; i < len; ++i) l[i] = 0xFFFFFFFFu;
        break;
      case 1: {  // 2^k + 1 or 2^k - 1
        // k stays below 32*len, so the result fits in len limbs. For k = 0 the two outcomes are 2
        // and 0, and for 0 the export writes no limb.
        const uint32_t k = Below(32 * len);
        Mpz m;
        mpz_setbit(m.v, k);
        if (Below(2)) mpz_add_ui(m.v, m.v, 1);
        else mpz_sub_ui(m.v, m.v, 1);
        size_t cnt = 0;
        mpz_export(l, &cnt, -1, 4, 0, 0, m.v);
        break;
      }
      case 2:  // small
        l[0] = Below(8);
        break;
      // Three of the six draws land here, so about half the integers are plain random words.
      default:
        for (uint32_t i = 0; i < len; ++i) l[i] = Word();
    }
    bool zero = true;
    for (uint32_t i = 0; i < total; ++i) zero &= l[i] == 0;
    // Any pattern can come out as zero, random words included, so the sign is chosen after looking
    // at all limbs.
    r->SetSign(zero ? 0 : Below(2) ? -1 : 1);
    return r;
  }
  DSI Any(bool allowSpare = true) { return Make(Below(41), Below(2) == 0, allowSpare); }

 private:
  std::mt19937_64 fRng;
};

// A failed ASSERT leaves just this helper, so the calling test carries on with its next check.
void ExpectValue(const DSI& a, const Mpz& want, const std::string& what) {
  Mpz got;
  ToMpz(a, got);
  ASSERT_EQ(mpz_cmp(got.v, want.v), 0) << what << ": got " << got.Hex() << " want " << want.Hex();
  // Sign 0 goes with zero only.
  if (a->GetSign() == 0) {
    ASSERT_EQ(mpz_sgn(got.v), 0) << what;
  }
}

// Euclidean division: 0 <= r < |m|.
void Euclid(const Mpz& a, const Mpz& m, Mpz& q, Mpz& r) {
  Mpz am;
  mpz_abs(am.v, m.v);
  mpz_mod(r.v, a.v, am.v);
  mpz_sub(q.v, a.v, r.v);
  // a - r is a multiple of m, as the exact division requires, and dividing by the signed m gives q
  // its sign: for a = -7 and m = -3, r is 2 and q is -9 / -3 = 3.
  mpz_divexact(q.v, q.v, m.v);
}

// GMP reports one digit for zero, while MSB has to be 0 there.
size_t Bits(const Mpz& m) { return mpz_sgn(m.v) ? mpz_sizeinbase(m.v, 2) : 0; }

}  // namespace

TEST(DSIDifferential, AgainstGMP) {
  const uint64_t seed = vqtest::TestSeed();
  std::printf("VQ_TEST_SEED=%llu\n", static_cast<unsigned long long>(seed));
  Gen g(seed);
  for (int iter = 0; iter < 3000; ++iter) {
    DSI x = g.Any(), y = g.Any();
    Mpz mx, my, want, want2;
    ToMpz(x, mx);
    ToMpz(y, my);
    const std::string ctx = "iter " + std::to_string(iter) + " x=" + Show(x) + " y=" + Show(y);
    const bool local = g.Below(2);

    // Bit length and comparisons.
    ASSERT_EQ(x->MSB(), Bits(mx)) << ctx;
    // GMP promises just the sign of its comparison, so it is reduced to -1, 0 or 1 first.
    ASSERT_EQ(x->CmpOffset(y, 0), mpz_cmp(mx.v, my.v) < 0 ? -1 : mpz_cmp(mx.v, my.v) > 0 ? 1 : 0) << ctx;
    ASSERT_EQ(x->AbsCmpOffset(y, 0), mpz_cmpabs(mx.v, my.v) < 0 ? -1 : mpz_cmpabs(mx.v, my.v) > 0 ? 1 : 0) << ctx;

    // To forms.
    mpz_add(want.v, mx.v, my.v);
    ExpectValue(x->AddTo(y, local), want, "AddTo " + ctx);
    mpz_sub(want.v, mx.v, my.v);
    ExpectValue(x->SubTo(y, local), want, "SubTo " + ctx);
    mpz_mul(want.v, mx.v, my.v);
    DSI p = x->MulTo(y, local);
    ExpectValue(p, want, "MulTo " + ctx);
    // The size follows the operands' capacities, not their values: 4 and 6 words give 2 * (2 + 3)
    // + 2 = 12.
    ASSERT_EQ(p->GetSize(), 2 * ((x->GetSize() / 2) + (y->GetSize() / 2)) + 2) << ctx;
    mpz_mul(want.v, mx.v, mx.v);
    DSI s = x->SqrTo(local);
    ExpectValue(s, want, "SqrTo " + ctx);
    // Here the size follows the bit length: 65 bits count as two 64-bit units and give 4 * 2 + 2 =
    // 10 words.
    ASSERT_EQ(s->GetSize(), 4 * ((Bits(mx) + 63) / 64) + 2) << ctx;
    mpz_neg(want.v, mx.v);
    ExpectValue(x->NegTo(local), want, "NegTo " + ctx);

    // Into forms: either the exact result or an overflow the rules allow.
    struct IntoCase {
      const char* Name;
      void (*Op)(const DSI&, const DSI&);
      void (*Ref)(mpz_t, const mpz_t, const mpz_t);
    } intos[] = {
        {"AddInto", [](const DSI& a, const DSI& b) { a->AddInto(b); }, mpz_add},
        {"SubInto", [](const DSI& a, const DSI& b) { a->SubInto(b); }, mpz_sub},
        {"MulInto", [](const DSI& a, const DSI& b) { a->MulInto(b); }, mpz_mul},
    };
    for (const auto& c : intos) {
      // These forms overwrite their left operand, so each works on its own clone and x stays valid
      // for the checks that follow.
      IPtr<iGroupElement> ce;
      x->Clone(ce);
      DSI t = Supports<iDSInteger>(ce);
      c.Ref(want.v, mx.v, my.v);
      try {
        c.Op(t, y);
        ExpectValue(t, want, std::string(c.Name) + " " + ctx);
      } catch (const eDSInteger& e) {
        ASSERT_EQ(e.Message(), std::string("Overflow in ") + c.Name) << ctx;
        // An overflow only when the result needs more than the limbs allowed.
        const size_t limit = 32 * (x->GetSize() + (c.Name[0] == 'M' ? 0 : 2));
        // MulInto may use x's own words, the other two also the spare pair: for 4 words, 128 and
        // 192 bits. Adding or subtracting may also be refused when y alone has more bits than x's
        // words hold, even if the result would fit.
        const bool yTooBig = y->GetSize() >= x->GetSize() && c.Name[0] != 'M' &&
                             Bits(my) > 32 * x->GetSize();
        ASSERT_TRUE(Bits(want) > limit || yTooBig) << c.Name << " " << ctx;
      }
    }

    // Word operations.
    const uint32_t w = g.Below(3) == 0 ? 0xFFFFFFFFu : g.Word() >> g.Below(32);
    const int32_t iw = static_cast<int32_t>(g.Word());
    mpz_add_ui(want.v, mx.v, w);
    ExpectValue(x->AddUInt32To(w, local), want, "AddUInt32To " + ctx);
    mpz_set_si(want2.v, iw);
    mpz_add(want.v, mx.v, want2.v);
    ExpectValue(x->AddInt32To(iw, local), want, "AddInt32To " + ctx);
    mpz_mul_ui(want.v, mx.v, w);
    ExpectValue(x->MulUInt32To(w, local), want, "MulUInt32To " + ctx);
    const int64_t i64 = static_cast<int64_t>(g.Word()) << 32 | g.Word();
    mpz_set_si(want2.v, i64);
    mpz_add(want.v, mx.v, want2.v);
    ExpectValue(x->AddInt64To(i64, local), want, "AddInt64To " + ctx);
    // The random word is shifted right by up to 31 bits and can end up as zero, which cannot be a
    // divisor.
    if (w != 0) {
      Mpz q, r, d;
      mpz_set_ui(d.v, w);
      Euclid(mx, d, q, r);
      ASSERT_EQ(x->ModUInt32To(w), mpz_get_ui(r.v)) << ctx;
      ExpectValue(x->DivUInt32To(w, local), q, "DivUInt32To " + ctx);
      DSI qq;
      ASSERT_EQ(x->ModDivUInt32To(w, qq, local), mpz_get_ui(r.v)) << ctx;
      ExpectValue(qq, q, "ModDivUInt32To " + ctx);
    }

    // Shifts and masks.
    const uint32_t sh = g.Below(200);
    mpz_abs(want2.v, mx.v);
    mpz_mul_2exp(want.v, want2.v, sh);
    if (mpz_sgn(mx.v) < 0) mpz_neg(want.v, want.v);
    DSI shl = x->ShlTo(static_cast<int32_t>(sh), local);
    ExpectValue(shl, want, "ShlTo " + ctx);
    // Sizes are rounded up to 64-bit units: 60 bits shifted by 10 need 70 bits, hence 4 words.
    // Zero shrinks to 0 words whatever the shift.
    ASSERT_EQ(shl->GetSize(), Bits(mx) ? 2 * ((Bits(mx) + sh + 63) / 64) : 0) << ctx;
    // Right shifts drop bits of the magnitude and so round towards zero: -5 shifted by 1 is -2,
    // not -3.
    mpz_tdiv_q_2exp(want.v, mx.v, sh);
    ExpectValue(x->ShrTo(sh, local), want, "ShrTo " + ctx);
    mpz_fdiv_r_2exp(want.v, want2.v, sh);
    if (mpz_sgn(mx.v) < 0) mpz_neg(want.v, want.v);
    DSI mk = x->MaskTo(sh, local);
    Mpz got;
    ToMpz(mk, got);
    // Just the magnitude is compared, so this check puts no demand on the sign of a masked value.
    ASSERT_EQ(mpz_cmpabs(got.v, want.v), 0) << "MaskTo " << ctx;
    // The size depends on the mask width alone: 33 bits give 2 words, 65 bits give 4.
    ASSERT_EQ(mk->GetSize(), 2 * (((sh + 31) / 32 + 1) / 2)) << ctx;

    // Division, with the divisor unchanged afterwards.
    if (mpz_sgn(my.v) != 0) {
      Mpz q, r;
      Euclid(mx, my, q, r);
      // The copy includes the spare limbs, so a divisor scaled in place for the division and not
      // fully restored would be noticed.
      std::vector<uint32_t> before(GetDSIntData(y), GetDSIntData(y) + y->GetSize() + 2);
      const int32_t ySign = y->GetSign();
      DSI qq;
      DSI rr = x->ModDivTo(y, qq, local);
      ExpectValue(rr, r, "ModDivTo remainder " + ctx);
      ExpectValue(qq, q, "ModDivTo quotient " + ctx);
      ExpectValue(x->ModTo(y, local), r, "ModTo " + ctx);
      ExpectValue(x->DivTo(y, local), q, "DivTo " + ctx);
      IPtr<iGroupElement> ce;
      x->Clone(ce);
      DSI t = Supports<iDSInteger>(ce);
      try {
        DSI q2;
        t->ModDivInto(y, q2, local);
        ExpectValue(t, r, "ModDivInto remainder " + ctx);
        ExpectValue(q2, q, "ModDivInto quotient " + ctx);
      } catch (const eDSInteger& e) {
        // In-place division may report an overflow instead of a result; the test accepts that
        // without checking the sizes.
        ASSERT_TRUE(e.Message().rfind("Overflow in ModDivInto", 0) == 0) << e.Message() << " " << ctx;
      }
      ASSERT_EQ(y->GetSign(), ySign) << ctx;
      ASSERT_TRUE(std::equal(before.begin(), before.end(), GetDSIntData(y))) << "divisor changed " << ctx;
    } else {
      DSI qq;
      EXPECT_THROW(x->ModDivTo(y, qq, local), eDSInteger);
    }

    // Text and octets.
    IPtr<iDSIntegerConv> conv;
    x->AsIntegerConv(conv);
    std::string hex = mx.Hex();
    for (char& ch : hex) ch = static_cast<char>(toupper(ch));
    ASSERT_EQ(conv->ToBase16(), hex) << ctx;
    char* dec = mpz_get_str(nullptr, 10, mx.v);
    ASSERT_EQ(conv->ToBase10(), dec) << ctx;
    DSI back;
    ASSERT_TRUE(GetDSIPool()->FromBase10(dec, back, true));
    free(dec);
    ExpectValue(back, mx, "FromBase10 " + ctx);
    ASSERT_TRUE(GetDSIPool()->FromBase16(conv->ToBase16(), back, false));
    ExpectValue(back, mx, "FromBase16 " + ctx);
    TBytes der = conv->ToBase256_0();
    ASSERT_TRUE(GetDSIPool()->FromBase256_0(der, back, true));
    ExpectValue(back, mx, "DER round trip " + ctx);
    const size_t octets = (Bits(mx) + 7) / 8;
    // The buffer has three bytes more than needed, filled with 0xCC. Padding left unwritten would
    // change the value read back.
    std::vector<uint8_t> buf(octets + 3, 0xCC);
    conv->UToBase256(buf.data(), static_cast<int32_t>(buf.size()));
    TBytes ub(buf.data(), buf.size());
    ASSERT_TRUE(GetDSIPool()->UFromBase256_0(ub, back, true));
    // The unsigned form carries no sign, so the absolute value is expected back.
    mpz_abs(want.v, mx.v);
    ExpectValue(back, want, "UToBase256 round trip " + ctx);
    if (octets > 0) {
      // One octet too few has to throw rather than cut the number short.
      EXPECT_THROW(conv->UToBase256(buf.data(), static_cast<int32_t>(octets - 1)), Exception) << ctx;
    }
  }
}

// Products and squares above the Karatsuba threshold, odd and even lengths, and the long
// division at those sizes.
TEST(DSIDifferential, LargeProductsAndDivision) {
  const uint64_t seed = vqtest::TestSeed();
  std::printf("VQ_TEST_SEED=%llu\n", static_cast<unsigned long long>(seed));
  Gen g(seed);
  for (int iter = 0; iter < 300; ++iter) {
    ForcePortable(iter % 2 == 0);  // both the MULX rows and the portable ones
    // Lengths run from 40 to 299 words, and half the draws force equal lengths.
    const uint32_t wx = 40 + g.Below(260), wy = g.Below(2) ? wx : 40 + g.Below(260);
    DSI x = g.Make(wx, true), y = g.Make(wy, false);
    Mpz mx, my, want;
    ToMpz(x, mx);
    ToMpz(y, my);
    const std::string ctx = "iter " + std::to_string(iter) + " x=" + Show(x) + " y=" + Show(y);
    mpz_mul(want.v, mx.v, my.v);
    ExpectValue(x->MulTo(y, true), want, "MulTo " + ctx);
    mpz_mul(want.v, mx.v, mx.v);
    ExpectValue(x->SqrTo(true), want, "SqrTo " + ctx);
    if (mpz_sgn(my.v)) {
      // x*x + x is about twice as long as x, which gives the division quotients of many words when
      // y is shorter.
      DSI big = x->MulTo(x, true)->AddTo(x, true);
      Mpz mb, q, r;
      ToMpz(big, mb);
      Euclid(mb, my, q, r);
      DSI qq;
      ExpectValue(big->ModDivTo(y, qq, true), r, "ModDivTo " + ctx);
      ExpectValue(qq, q, "ModDivTo quotient " + ctx);
    }
  }
  // The last iteration already leaves the switch off; this keeps later tests independent of the
  // iteration count.
  ForcePortable(false);
}
