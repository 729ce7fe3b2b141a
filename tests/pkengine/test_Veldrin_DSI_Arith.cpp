// The integer record, the pool and the basic operations: the documented edge cases, the
// Into overflow table, the To result sizes, Euclidean division for every sign pair, the
// constants and the owner checks.
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "TestSupport.h"
#include "Veldrin.DSI.Arith.h"
#include "Veldrin.DSI.PKTypes.h"
#include "vqMemoryPool.h"
#include "vqSmallPrimes.h"

using namespace vq;

namespace {

IPtr<iDSIPool> Pool() { return GetDSIPool(); }

// The integer is local unless told otherwise, so it belongs to the thread that calls this; tests
// that cross threads must create their own or pass false for a global one.
DSI Int(int32_t v, bool local = true) {
  DSI r;
  Pool()->NewInt32(v, r, local);
  return r;
}

// A text that fails to parse is reported but does not stop the test. The handle was empty on entry
// and a failed FromBase16 leaves it so, which means the caller would then get an empty handle.
DSI Hex(const char* text, bool local = true) {
  DSI r;
  EXPECT_TRUE(Pool()->FromBase16(text, r, local)) << text;
  return r;
}

// An integer of `words` words holding `text` (hexadecimal, may be negative).
DSI Sized(const char* text, uint32_t words, bool local = true) {
  // The text is parsed at its natural size first and then cloned to the wanted size. The clone
  // also carries the two spare limbs, so a 128-bit value fits an integer of 2 words: two limbs
  // count as its size and two lie in the spare ones. Many overflow tests below start from such a
  // filled integer.
  DSI h = Hex(text, local);
  IPtr<iGroupElement> e;
  if (local) h->CloneToLocal(e, words);
  else h->CloneToGlobal(e, words);
  return Supports<iDSInteger>(e);
}

// Goes through the conversion interface, which writes upper-case hexadecimal without leading
// zeros. A zero magnitude prints as "0" even when its sign is still -1.
std::string Text(const DSI& a) {
  IPtr<iDSIntegerConv> c;
  a->AsIntegerConv(c);
  return c->ToBase16();
}

using vqtest::RaisedMessage;

}  // namespace

TEST(DSIPool, AllocationSizesAndInitialValues) {
  DSI a;
  ASSERT_TRUE(Pool()->NewGlobal(0, a));
  EXPECT_EQ(a->GetSize(), 0u);
  EXPECT_EQ(a->GetSign(), 0);
  // With size 0 the two spare limbs take indexes 0 and 1, so index 1 can be read and index 2 is
  // the first one refused.
  EXPECT_EQ(a->GetData(1), 0u);  // the spare limbs only
  EXPECT_THROW(a->GetData(2), eDSInteger);
  // Sizes are rounded up to an even number of words, so a request for 1 word gives 2.
  for (uint32_t w : {1u, 2u}) {
    Pool()->NewLocal(w, a);
    EXPECT_EQ(a->GetSize(), 2u);
  }
  // Beyond the largest describable integer (2 * fSize + 2 limbs in 65,536): refused.
  EXPECT_NO_THROW(Pool()->NewLocal(65534, a));
  // 65535 rounds up to 65536 words, and the two spare limbs would take it past 65,536 limbs. 65534
  // words plus the spare limbs reach that limit exactly.
  EXPECT_EQ(RaisedMessage([&] { Pool()->NewLocal(65535, a); }), "Integer size out of range");
  EXPECT_THROW(Pool()->NewGlobal(0xFFFFFFFFu, a), eDSInteger);
}

TEST(DSIPool, Constructors) {
  // The lowest 32-bit value is written as a difference because its magnitude does not fit a
  // positive int literal. That magnitude, 80000000, must be stored with sign -1 and not lost when
  // the value is negated.
  DSI a = Int(-2147483647 - 1);
  EXPECT_EQ(a->GetData(0), 0x80000000u);
  EXPECT_EQ(a->GetSign(), -1);
  EXPECT_EQ(Int(0)->GetSign(), 0);
  const Cardinal zeros[2] = {0, 0};
  ASSERT_TRUE(Pool()->FromIntegers(zeros, a, false, true));
  // The sign has to be read before MSB is called: construction from words stores +1 even for a
  // zero magnitude, and MSB sets it to 0 as a side effect.
  EXPECT_EQ(a->GetSign(), 1);
  EXPECT_EQ(a->MSB(), 0u);
  EXPECT_EQ(a->GetSign(), 0);  // normalized by MSB
  const Cardinal words[3] = {1, 2, 3};
  Pool()->FromIntegers(words, a, true, false);
  // FromIntegers takes the least significant word first, so {1, 2, 3} is 3 * 2^64 + 2 * 2^32 + 1,
  // negated here by the third argument. The Reverse form takes the most significant word first and
  // reads the same array as 1, 2, 3.
  EXPECT_EQ(Text(a), "-300000002" "00000001");
  Pool()->FromIntegersReverse(words, a, false, false);
  EXPECT_EQ(Text(a), "100000002" "00000003");
  EXPECT_EQ(IntToDSInt(Pool(), 7, true)->GetData(0), 7u);
  EXPECT_EQ(Text(IntegersToDSInt(Pool(), words, false, true)), "300000002" "00000001");
  uint32_t moved[3];
  MoveIntegersReverseToUntyped(words, moved);
  EXPECT_EQ(moved[0], 3u);
}

TEST(DSIPool, SignedWords) {
  // The layout is a word count, a sign word, then the magnitude with its most significant word
  // first. Here that is 4 words, negative, and 7 * 2^32 + 8. The two leading zero words still
  // count towards the size.
  const Cardinal src[] = {4, static_cast<Cardinal>(-1), 0, 0, 7, 8};
  DSI a;
  ASSERT_TRUE(Pool()->FromSignedWords(src, a, true));
  EXPECT_EQ(a->GetSize(), 4u);
  EXPECT_EQ(Text(a), "-700000008");
  Cardinal out[12];
  // A count of 0 means that the integer decides how many words are written: its size, plus a spare
  // limb as soon as that limb or one above it is set.
  ASSERT_TRUE(Pool()->ToSignedWords(a, out, 0));
  EXPECT_EQ(out[0], 4u);  // leading zero words included
  EXPECT_EQ(out[1], static_cast<Cardinal>(-1));
  EXPECT_EQ(out[2], 0u);
  EXPECT_EQ(out[5], 8u);
  a->SetData(4, 1);  // lower spare limb
  Pool()->ToSignedWords(a, out, 0);
  EXPECT_EQ(out[0], 5u);
  a->SetData(5, 1);
  Pool()->ToSignedWords(a, out, 0);
  EXPECT_EQ(out[0], 6u);
  // A count beyond the integer pads with zeros; a negative count is refused.
  Pool()->ToSignedWords(a, out, 10);
  EXPECT_EQ(out[0], 10u);
  for (int i = 2; i < 6; ++i) EXPECT_EQ(out[i], 0u);
  EXPECT_EQ(out[6], 1u);
  EXPECT_THROW(Pool()->ToSignedWords(a, out, -1), eDSInteger);
}

TEST(DSIPool, FitsIntoAndData) {
  DSI a = Sized("5", 4);
  tDSInteger* r = CmnGetDSInteger(a);
  a->SetData(4, 9);
  // The size test alone decides here: 4 words cover the declared size, so limb 4 is not looked at.
  // With 3 words the limbs above are examined, and the 9 in limb 4 makes the answer False.
  EXPECT_TRUE(CmnFitsInto(r, 4));  // aSize >= 2 fSize: True even with spare limbs set
  EXPECT_FALSE(CmnFitsInto(r, 3));
  a->SetData(4, 0);
  EXPECT_TRUE(CmnFitsInto(r, 1));
  EXPECT_EQ(GetDSIntData(a)[0], 5u);
  // Four words and two spare limbs give the indexes 0 to 5, so 6 is the first one out of bounds.
  EXPECT_EQ(a->GetData(5), 0u);  // the top spare limb
  EXPECT_EQ(RaisedMessage([&] { a->GetData(6); }), "Index out of bound");
}

TEST(DSIPool, FreeElementRules) {
  DSI a = Int(5);
  EXPECT_EQ(RaisedMessage([&] { Pool()->FreeElement(a.get()); }), "Cannot deallocate iDSInteger with non-zero reference count");
  static constinit tDSIStaticConstant<1> k({7}, 1);
  // A constant is not counted: both calls answer -1 and leave it alive, so handles to it may come
  // and go freely.
  EXPECT_EQ(k.Get()->_Release(), -1);
  EXPECT_EQ(k.Get()->_AddRef(), -1);
  // The count test comes first, so a constant (count -1) is refused by it.
  EXPECT_EQ(RaisedMessage([&] { Pool()->FreeElement(k.Get()); }), "Cannot deallocate iDSInteger with non-zero reference count");
  EXPECT_EQ(k.Get()->GetData(0), 7u);
}

TEST(DSIPool, ConstantsRefuseInPlaceChanges) {
  static constinit tDSIStaticConstant<2> k({0xFFFFFFFFu, 1}, 1);
  // The handle may add and release references to the static object without effect, because its
  // count is fixed at -1.
  DSI c(k.Get());
  EXPECT_THROW(c->AddInto(Int(1)), eDSInteger);
  EXPECT_THROW(c->SetSign(-1), eDSInteger);
  EXPECT_THROW(c->ShlInto(1), eDSInteger);
  // The proxy of GetAsLocal stands for the constant: it refuses too.
  IPtr<iGroupElement> e;
  c->GetAsLocal(e);
  DSI proxy = Supports<iDSInteger>(e);
  EXPECT_NE(static_cast<void*>(proxy.get()), static_cast<void*>(c.get()));
  // The proxy is an object of its own, with a different address, but it shares the instance of the
  // constant. That shared instance is why a change through the proxy has to be refused as well.
  EXPECT_EQ(proxy->GetInstance(), c->GetInstance());
  EXPECT_THROW(proxy->MulUInt32Into(3), eDSInteger);
  EXPECT_THROW(proxy->ModInto(Int(3)), eDSInteger);
  // To forms read it freely.
  EXPECT_EQ(Text(proxy->AddTo(Int(1), true)), "200000000");
  EXPECT_EQ(Text(c), "1FFFFFFFF");
}

TEST(DSIPool, ResizeKeepsValueAndClearsNewLimbs) {
  DSI a = Sized("123456789ABCDEF0123", 4, false);
  ASSERT_TRUE(Pool()->ResizeElement(10, a));
  EXPECT_EQ(a->GetSize(), 10u);
  EXPECT_EQ(Text(a), "123456789ABCDEF0123");
  // The value takes limbs 0 to 2. Everything above, up to the spare limbs at 10 and 11, must read
  // as zero, or later additions and size tests would pick up stale words.
  for (uint32_t i = 3; i < 12; ++i) EXPECT_EQ(a->GetData(i), 0u);
  // One word rounds up to 2, and with the two spare limbs there are four limbs. The 76-bit value
  // needs three, so nothing is lost yet.
  ASSERT_TRUE(Pool()->ResizeElement(1, a));  // cut to the limbs that remain
  EXPECT_EQ(a->GetSize(), 2u);
  EXPECT_EQ(Text(a), "123456789ABCDEF0123");  // still within the spare limbs
  DSI shared = a;                              // shared: a new integer
  // A second handle refers to the integer, so a resize in place would change it for both.
  // ResizeElement builds a new integer for this handle instead. At size 0 just two spare limbs
  // remain, which cuts the value to its low 64 bits.
  ASSERT_TRUE(Pool()->ResizeElement(0, a));
  EXPECT_NE(a.get(), shared.get());
  EXPECT_EQ(Text(a), "456789ABCDEF0123");
  DSI t = Sized("1234", 20);
  ASSERT_TRUE(Pool()->TrimElement(t));
  EXPECT_EQ(t->GetSize(), 2u);
}

TEST(DSIPool, CompareCloneAndLocality) {
  // Compare looks at the value and sign and not at where the integer lives: a local 5 equals a
  // global 5, but 5 and -5 differ.
  EXPECT_TRUE(Int(5)->Compare(IPtr<iGroupElement>(Int(5, false).get())));
  EXPECT_FALSE(Int(5)->Compare(IPtr<iGroupElement>(Int(-5).get())));
  DSI big = Sized("ABCDEF0123456789ABCDEF", 8, false);
  IPtr<iGroupElement> e;
  big->CloneToLocal(e, 2);  // cut to 2 words plus the two spare limbs
  DSI cut = Supports<iDSInteger>(e);
  EXPECT_EQ(cut->GetSize(), 2u);
  EXPECT_EQ(Text(cut), "ABCDEF0123456789ABCDEF");
  // One word plus the two spare limbs keep three limbs. The source has four, 5, 00ABCDEF, 01234567
  // and 89ABCDEF, so the top limb 5 is dropped without an error.
  Sized("500ABCDEF0123456789ABCDEF", 8)->CloneToGlobal(e, 1);
  EXPECT_EQ(Text(Supports<iDSInteger>(e)), "ABCDEF0123456789ABCDEF");
  DSI asLocal;
  IPtr<iGroupElement> le;
  big->GetAsLocal(le);
  asLocal = Supports<iDSInteger>(le);
  asLocal->AddUInt32Into(1);  // a proxy changes the global integer it stands for
  EXPECT_EQ(Text(big), "ABCDEF0123456789ABCDF0");
  DSI loc = Int(3);
  loc->GetAsLocal(le);
  // An integer that is already local answers with itself, so no proxy is created.
  EXPECT_EQ(static_cast<void*>(le.get()), static_cast<void*>(loc.get()));
  DSI r;
  EXPECT_TRUE(Int(9)->GroupElementToInteger(nullptr, r));
  EXPECT_EQ(Text(r), "9");
}

TEST(DSIPool, Sqrt2Pow2) {
  // The expected values are 2^N times the square root of 2, rounded down. For N = 3 that is 11.31,
  // giving B, and for N = 10 it is 1448.15, giving 5A8.
  struct { Cardinal N; const char* Want; } cases[] = {{0, "1"}, {3, "B"}, {10, "5A8"}, {64, "16A09E667F3BCC908"}};
  for (const auto& c : cases) {
    DSI r;
    ASSERT_TRUE(Pool()->Sqrt2Pow2(c.N, r, c.N % 2 == 0));
    EXPECT_EQ(Text(r), c.Want) << c.N;
  }
}

TEST(DSIPool, CRTCombineRefusesUnequalArrays) {
  std::vector<DSI> m = {Int(3), Int(5)}, r = {Int(2)};
  // The output starts with a value so that the test can see it being emptied: on failure
  // CRTCombine clears the handle and does not leave the old integer in it.
  DSI out = Int(1);
  EXPECT_FALSE(Pool()->CRTCombine(m, r, out, true));
  EXPECT_FALSE(out);
}

TEST(DSIPool, SmallPrimes) {
  // The table holds the odd primes below 2^16, so 2 is missing and index 0 is 3. Strictly
  // ascending order also rules out duplicates.
  ASSERT_EQ(SPrimeCount, 6541u);
  EXPECT_EQ(Primes[0], 3u);
  EXPECT_EQ(Primes[1], 5u);
  EXPECT_EQ(Primes[170], 1021u);
  EXPECT_EQ(Primes[171], 1031u);
  EXPECT_EQ(Primes[6540], 65521u);
  for (uint32_t i = 1; i < SPrimeCount; ++i) ASSERT_LT(Primes[i - 1], Primes[i]);
}

TEST(DSIPool, ProviderRegistered) {
  EXPECT_EQ(GetDSIArith().get(), GetDSIPool().get());
  void* p = nullptr;
  EXPECT_EQ(GetDSIPool()->QueryInterface(iGroupPool::IID, &p), S_OK);
  // The pool answers -1 like the static constants, so it is not reference counted and the pointer
  // obtained by QueryInterface needs no release here.
  EXPECT_EQ(GetDSIPool()->_AddRef(), -1);
}

// ---------------------------------------------------------------------------------------
// Basic operations

TEST(DSIArith, AdditionEdgeCases) {
  DSI a = Int(5);
  // A result of zero must carry sign 0 and not keep the sign of either operand.
  a->AddInto(Int(-5));
  EXPECT_EQ(a->GetSign(), 0);
  a = Int(5);
  a->SubInto(Int(5));
  EXPECT_EQ(a->GetSign(), 0);
  // One unit with zero spare limbs holds sums up to 2^128 - 1.
  DSI u = Sized("FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFE", 2);
  u->AddInto(Int(1));  // exactly 2^128 - 1: fits
  EXPECT_EQ(Text(u), "FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF");
  DSI full = Sized("FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF", 2);
  EXPECT_EQ(RaisedMessage([&] { full->AddInto(Int(1)); }), "Overflow in AddInto");
  EXPECT_EQ(RaisedMessage([&] { Sized("FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF", 2)->AddInt32Into(1); }), "Overflow in AddInt32Into");
  EXPECT_EQ(RaisedMessage([&] { Sized("FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF", 2)->AddUInt32Into(1); }), "Overflow in AddUInt32Into");
  // The 64-bit form reports its overflow under the name AddInto, unlike the 32-bit forms, which
  // name themselves. Code that compares message texts has to allow for that.
  EXPECT_EQ(RaisedMessage([&] { Sized("FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF", 2)->AddUInt64Into(1); }), "Overflow in AddInto");
  EXPECT_EQ(RaisedMessage([&] { Sized("-FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF", 2)->SubInto(Int(1)); }), "Overflow in SubInto");
  // A To form that carries out grows by two words with the new limb set.
  DSI g = Sized("FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF", 2)->AddInt32To(1, true);
  // The carry of 2^128 needs limb 4. A size of 2 ends at limb 3, spare limbs included, so the
  // result gets size 4 and the sum is kept where the Into form raises.
  EXPECT_EQ(g->GetSize(), 4u);
  EXPECT_EQ(Text(g), "100000000000000000000000000000000");
  // The signs differ, so the magnitudes are subtracted: 2^32 - 1 - 2^31 = 2^31 - 1. The operand is
  // unsigned and must not be taken for -1.
  EXPECT_EQ(Text(Int(-2147483647 - 1)->AddUInt32To(0xFFFFFFFFu, true)), "7FFFFFFF");
  DSI m = Int(-2147483647 - 1);
  m->AddUInt32Into(0xFFFFFFFFu);
  EXPECT_EQ(Text(m), "7FFFFFFF");
  EXPECT_EQ(Text(Int(3)->AddInt64To(-(int64_t{1} << 40), true)), "-FFFFFFFFFD");
}

TEST(DSIArith, IntoOverflowBoundaries) {
  // Exactly at the boundary: the largest value that fits, then one more.
  DSI x = Sized("FFFFFFFF", 2);
  x->MulInto(Sized("FFFFFFFF", 2));  // 64 bits: fits one unit
  EXPECT_EQ(Text(x), "FFFFFFFE00000001");
  DSI y = Sized("1FFFFFFFF", 2);
  // The product has 65 bits. In-place multiplication by another integer does not use the spare
  // limbs as room for the result, so size 2 ends at 64 bits, unlike AddInto, which accepts 128.
  EXPECT_EQ(RaisedMessage([&] { y->MulInto(Sized("FFFFFFFF", 2)); }), "Overflow in MulInto");
  DSI s = Sized("FFFFFFFF", 2);
  s->SqrInto();
  EXPECT_EQ(Text(s), "FFFFFFFE00000001");
  EXPECT_EQ(RaisedMessage([&] { Sized("100000000", 2)->SqrInto(); }), "Overflow in SqrInto");
  DSI w = Sized("FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF", 2);
  EXPECT_EQ(RaisedMessage([&] { w->MulUInt32Into(2); }), "Overflow in MulUInt32Into");
  // ShlInto: a value filling its capacity moves 64 bits into the spare limbs, not 65.
  DSI f = Sized("FFFFFFFFFFFFFFFF", 2);
  f->ShlInto(64);
  EXPECT_EQ(Text(f), "FFFFFFFFFFFFFFFF0000000000000000");
  EXPECT_EQ(RaisedMessage([&] { Sized("FFFFFFFFFFFFFFFF", 2)->ShlInto(65); }), "Overflow in ShlInto");
}

TEST(DSIArith, ToResultSizes) {
  DSI a = Sized("5", 6), b = Sized("7", 2);
  // The size follows from the declared sizes and not from the values: 6 and 2 words are 3 and 1
  // units of two words, giving 10 words although the product is just 35.
  EXPECT_EQ(a->MulTo(b, true)->GetSize(), 2u * (3 + 1) + 2);
  // Squaring goes by the value instead: 68 bits take two units, although the operand was declared
  // with 10 words. A zero therefore gets the smallest size, 2.
  EXPECT_EQ(Sized("FFFFFFFFFFFFFFFFF", 10)->SqrTo(true)->GetSize(), 4u * 2 + 2);
  EXPECT_EQ(Int(0)->SqrTo(true)->GetSize(), 2u);
  EXPECT_EQ(Hex("1")->ShlTo(64, true)->GetSize(), 4u);
  // A zero gets size 0 whatever the shift count, so code that uses the result must not expect a
  // first word within GetSize.
  EXPECT_EQ(Int(0)->ShlTo(64, true)->GetSize(), 0u);
  EXPECT_EQ(Sized("FF", 8)->MaskTo(33, true)->GetSize(), 2u);
  // The size comes from the mask and not from the value: 65 bits need three words, rounded up to
  // 4, even though FF would fit in one.
  EXPECT_EQ(Sized("FF", 8)->MaskTo(65, true)->GetSize(), 4u);
  // AddTo: the larger size, one word more when its top bit is set.
  EXPECT_EQ(Sized("1", 2)->AddTo(Sized("1", 4), true)->GetSize(), 4u);
  // Bit 63 is set, so a carry is possible: one extra word makes 3, which rounds up to 4.
  EXPECT_EQ(Sized("1", 2)->AddTo(Sized("8000000000000000", 2), true)->GetSize(), 4u);
  EXPECT_EQ(Sized("7", 4)->MulUInt32To(3, true)->GetSize(), 4u);
  EXPECT_EQ(Sized("7", 4)->MulUInt32To(0, true)->GetSize(), 0u);
  EXPECT_EQ(Text(Int(-7)->MulUInt32To(3, true)), "-15");
  EXPECT_EQ(Int(-7)->MulUInt32To(0, true)->GetSign(), 0);
}

TEST(DSIArith, WordDivisionIsEuclidean) {
  EXPECT_EQ(Int(-7)->ModUInt32To(3), 2u);
  DSI a = Int(-7);
  a->DivUInt32Into(3);
  // The remainder must not be negative, so the quotient moves away from zero when the division is
  // not exact: -7 = -3 * 3 + 2. An exact division such as -6 / 3 gets no such step.
  EXPECT_EQ(Text(a), "-3");
  a = Int(-6);
  a->DivUInt32Into(3);
  EXPECT_EQ(Text(a), "-2");
  EXPECT_EQ(Int(-6)->ModUInt32To(3), 0u);
  DSI q;
  EXPECT_EQ(Int(-7)->ModDivUInt32To(3, q, true), 2u);
  EXPECT_EQ(Text(q), "-3");
  DSI r = Int(-7);
  // In the Into form the integer itself becomes the remainder, and the quotient goes to the
  // separate output.
  r->ModDivUInt32Into(3, q, false);
  EXPECT_EQ(Text(r), "2");
  EXPECT_EQ(RaisedMessage([&] { Int(5)->ModUInt32To(0); }), "Division by zero");
  EXPECT_EQ(RaisedMessage([&] { Int(5)->DivUInt32To(0, true); }), "Division by zero");
}

TEST(DSIArith, ShiftsAndMasks) {
  DSI a = Int(-5);
  a->ShrInto(1);
  // The shift works on the magnitude and leaves the sign: 5 >> 1 = 2, hence -2. An arithmetic
  // shift of a two's complement number would give -3, so this must not be used as a Euclidean
  // division by 2.
  EXPECT_EQ(Text(a), "-2");
  a = Int(-5);
  a->ShrInto(3);
  EXPECT_EQ(a->GetSign(), 0);
  a = Hex("1FF");
  a->MaskInto(8);
  EXPECT_EQ(Text(a), "FF");
  a->MaskInto(0);
  EXPECT_EQ(a->GetSign(), 0);
  // A negative count shifts the other way: four bits to the right take 1234 to 123, with the sign
  // kept.
  EXPECT_EQ(Text(Hex("-1234")->ShlTo(-4, true)), "-123");
}

TEST(DSIArith, Comparisons) {
  EXPECT_EQ(Int(7)->CmpOffset(Int(-3), 0), 1);
  EXPECT_EQ(Int(-7)->CmpOffset(Int(-3), 0), -1);
  // The offset counts words of the left operand that are skipped. Without its two low words
  // 10000000000000005 is 1, so the answer is equal although the skipped 5 is not zero.
  EXPECT_EQ(Hex("10000000000000005")->CmpOffset(Int(1), 2), 0);
  EXPECT_EQ(Int(-7)->AbsCmpOffset(Int(3), 0), 1);
  DSI z = Sized("0", 2);
  z->SetSign(1);  // a zero magnitude with a sign, as after a construction from zero words
  EXPECT_EQ(z->CmpOffset(Int(0), 0), 0);
  // The comparison has a side effect: it also normalizes the sign of a zero magnitude to 0.
  EXPECT_EQ(z->GetSign(), 0);
}

TEST(DSIArith, EuclideanDivisionForAllSignPairs) {
  // Each row satisfies A = Q * M + R with 0 <= R < |M|. The last one is -7 = 3 * -3 + 2: the sign
  // of M affects the quotient but not the remainder.
  struct { int32_t A, M; const char* Q; const char* R; } cases[] = {
      {7, 3, "2", "1"}, {-7, 3, "-3", "2"}, {-6, 3, "-2", "0"}, {7, -3, "-2", "1"}, {-7, -3, "3", "2"}};
  for (const auto& c : cases) {
    DSI q;
    DSI r = Int(c.A)->ModDivTo(Int(c.M), q, true);
    EXPECT_EQ(Text(q), c.Q) << c.A << " " << c.M;
    EXPECT_EQ(Text(r), c.R) << c.A << " " << c.M;
    DSI x = Int(c.A, false);
    x->ModDivInto(Int(c.M), q, false);
    EXPECT_EQ(Text(x), c.R);
    EXPECT_EQ(Text(q), c.Q);
  }
  // Multi-unit divisors, same signs rule.
  DSI big = Hex("-123456789ABCDEF0123456789ABCDEF");
  DSI m = Hex("-FEDCBA9876543210F");
  DSI q;
  DSI r = big->ModDivTo(m, q, true);
  EXPECT_EQ(Text(r), "C72EE33B007CD49AE");
  // With both signs negative the quotient is positive, and its magnitude is rounded up because the
  // division is not exact. Truncation would give 12492492492492 and a negative remainder.
  EXPECT_EQ(Text(q), "12492492492493");
}

TEST(DSIArith, DivisionEdgeCases) {
  DSI m = Hex("10000000000000001");
  DSI q;
  // The same integer serves as dividend and divisor, so the division has to cope with both
  // operands sharing their limbs.
  EXPECT_EQ(m->ModDivTo(m, q, true)->GetSign(), 0);
  EXPECT_EQ(Text(q), "1");
  EXPECT_EQ(Text(Hex("FFFF")->ModTo(m, true)), "FFFF");
  EXPECT_EQ(Text(Hex("FFFF")->DivTo(m, true)), "0");
  // x.ModInto(x) works and gives a zero with sign 0.
  DSI x = Hex("-123456789ABCDEF01");
  x->ModInto(x);
  EXPECT_EQ(x->GetSign(), 0);
  // 64 bits exactly and 65 bits: the divisor is left as it was.
  for (const char* d : {"FEDCBA9876543210", "1FEDCBA9876543210"}) {
    DSI dv = Hex(d);
    DSI r = Hex("123456789ABCDEF0123456789ABCDEF")->ModTo(dv, true);
    EXPECT_EQ(Text(dv), d);
    EXPECT_EQ(dv->GetSign(), 1);
    EXPECT_LT(r->CmpOffset(dv, 0), 0);
  }
  EXPECT_EQ(Text(Hex("123456789ABCDEF0123456789ABCDEF")->ModTo(Hex("-FEDCBA9876543210"), true)),
            Text(Hex("123456789ABCDEF0123456789ABCDEF")->ModTo(Hex("FEDCBA9876543210"), true)));
  // The divisor is checked before the short way out for a zero dividend, so 0 mod 0 raises too and
  // does not answer 0.
  EXPECT_EQ(RaisedMessage([&] { Int(0)->ModTo(Int(0), true); }), "Division by zero");
  EXPECT_EQ(Int(0)->ModTo(Int(5), true)->GetSign(), 0);
  // The in-place form refuses a dividend that lives in its spare limbs.
  DSI sp = Sized("1FFFFFFFFFFFFFFFFFFFFFFFF", 2);
  EXPECT_EQ(RaisedMessage([&] { sp->ModInto(Hex("123456789")); }),
            "Overflow in ModDivInto: MSB of Dividend (97) must not be greater than Size*32 (64).");
  DSI dq = Hex("-64");
  dq->DivInto(Int(7));
  // Hexadecimal 64 is 100, and -100 = -15 * 7 + 5, so the quotient is -15 and not -14.
  EXPECT_EQ(Text(dq), "-F");
}

TEST(DSIArith, NegMod) {
  EXPECT_EQ(Text(Int(3)->NegModTo(Int(7), true)), "4");
  // The result is -a mod m, brought into the range from 0 to m - 1: -30 + 35 = 5. For a = -30 the
  // negation gives 30, and 30 mod 7 = 2.
  EXPECT_EQ(Text(Int(30)->NegModTo(Int(7), true)), "5");
  EXPECT_EQ(Text(Int(-30)->NegModTo(Int(7), true)), "2");
  DSI a = Int(10, false);
  a->NegModInto(Int(7));
  EXPECT_EQ(Text(a), "4");
}

TEST(DSIArith, ModularOperationsThroughTheTable) {
  // 3^2 = 9 leaves 2 modulo 7, and the inverse of 3 is 5 because 3 * 5 = 15 leaves 1.
  EXPECT_EQ(Text(Int(3)->ExpModTo(Int(2), Int(7), true)), "2");
  EXPECT_EQ(Text(Int(3)->InvModTo(Int(7), true)), "5");
}

// ---------------------------------------------------------------------------------------
// Threads

// A global divisor shared by several threads (curve constants and domain parameters are):
// the division only reads it.
TEST(DSIThreads, SharedDivisor) {
  DSI m = Hex("1FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF", false);  // not a multiple of 64 bits
  static constinit tDSIStaticConstant<2> zero({0, 0, 0, 0}, 1);  // a zero magnitude with a sign
  std::vector<std::thread> ts;
  std::atomic<int> bad{0};
  for (int t = 0; t < 4; ++t)
    ts.emplace_back([&, t] {
      for (int i = 0; i < 2000; ++i) {
        // x, v and r are local, so each thread makes and releases its own; just m and the constant
        // are shared. The first round of thread 0 starts from zero, which takes the zero dividend
        // through the same path.
        DSI x = Int(i * 7919 + t);
        x->ShlInto(0);
        DSI v = x->MulTo(Hex("FEDCBA9876543210FEDCBA9876543210FEDCBA9876543210FEDCBA98"), true);
        DSI r = v->ModTo(m, true);
        // A Euclidean remainder lies between 0 and m - 1. A value outside that range would point
        // to a divisor disturbed by another thread.
        if (r->CmpOffset(m, 0) >= 0 || r->GetSign() < 0) ++bad;
        // MSB and CmpOffset normalize the sign of a zero magnitude on ordinary integers. Here
        // several threads call them at once on one constant that has such a sign, and both must
        // still answer 0.
        if (DSI(zero.Get())->MSB() != 0 || DSI(zero.Get())->CmpOffset(Int(0), 0) != 0) ++bad;
      }
    });
  // The threads use m, zero and bad by reference, so they have to end before the counter is read
  // and before those locals go out of scope.
  for (auto& t : ts) t.join();
  EXPECT_EQ(bad.load(), 0);
  EXPECT_EQ(m->GetSign(), 1);
}

// Resizing a local integer in place on another thread is refused by the block's owner tag.
TEST(DSIThreads, LocalIntegerResizedOnAnotherThreadIsCaught) {
  DSI a = Sized("123456789", 2, true);
  // The integer has one reference, so the resize would work in place and meet the owner check. The
  // exception is caught inside the thread, since one that left the thread function would end the
  // process.
  std::thread([&a] { EXPECT_THROW(Pool()->ResizeElement(40, a), EAssertionFailed); }).join();
  EXPECT_EQ(Text(a), "123456789");
  EXPECT_EQ(a->GetSize(), 2u);
}

// A local integer is bound to its thread: given back on another thread, its block is
// refused by that thread's pool instead of joining it.
TEST(DSIThreads, LocalIntegerReleasedOnAnotherThreadIsCaught) {
  // This style runs the test program again for the death test instead of continuing in a bare
  // fork, which suits a statement that starts threads.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  DSI a = Int(5, true);
  // Detach hands the reference over to raw, so no handle releases it a second time. The release on
  // the wrong thread happens in the child process; this process still owns the reference and gives
  // it back at the end, on the right thread.
  iDSInteger* raw = a.Detach();
  EXPECT_DEATH(std::thread([raw] { raw->_Release(); }).join(), "block released through a pool that did not make it");
  raw->_Release();
}

// ---------------------------------------------------------------------------------------
// Conversions

namespace {

TBytes Bytes(std::initializer_list<uint8_t> b) { return TBytes(b); }

// Two digits are written for every octet, leading zeros included, so the comparisons also check
// the length of the encoding.
std::string HexOf(const TBytes& b) {
  static const char* d = "0123456789ABCDEF";
  std::string s;
  for (uint8_t x : b) {
    s.push_back(d[x >> 4]);
    s.push_back(d[x & 15]);
  }
  return s;
}

IPtr<iDSIntegerConv> Conv(const DSI& a) {
  IPtr<iDSIntegerConv> c;
  a->AsIntegerConv(c);
  return c;
}

// The position of a character is its digit value, from 0 to Z = 35. For example, "73" is 7 * 36 +
// 3 = 255.
constexpr const char* kBase36 = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";

}  // namespace

TEST(DSIConv, HexadecimalText) {
  DSI r = Int(77);
  // A refused text leaves the output alone, which the 4D checked below proves. FromBaseB behaves
  // differently and overwrites its output even when it fails.
  EXPECT_FALSE(Pool()->FromBase16("-", r, true));
  EXPECT_FALSE(Pool()->FromBase16("", r, true));
  EXPECT_EQ(Text(r), "4D");  // unchanged
  ASSERT_TRUE(Pool()->FromBase16("0", r, true));
  EXPECT_EQ(r->GetSign(), 0);
  EXPECT_EQ(r->GetSize(), 2u);
  ASSERT_TRUE(Pool()->FromBase16("-0", r, true));
  // The minus sign is stored even for a zero magnitude, and the sign is read before any call that
  // could normalize it. FromBase10 gives sign 0 for the same text.
  EXPECT_EQ(r->GetSign(), -1);
  EXPECT_EQ(Text(r), "0");
  EXPECT_FALSE(Pool()->FromBase16("1g", r, true));
  EXPECT_FALSE(Pool()->FromBase16("-1 2", r, true));
  ASSERT_TRUE(Pool()->FromBase16("123456789", r, true));
  EXPECT_EQ(r->GetData(1), 1u);
  EXPECT_EQ(r->GetData(0), 0x23456789u);
  ASSERT_TRUE(Pool()->FromBase16("abcdef", r, true));
  EXPECT_EQ(Text(r), "ABCDEF");
}

TEST(DSIConv, SignedOctets) {
  // The octets are read as two's complement with the most significant first: FF 7F is -129, or -81
  // in hexadecimal, and the leading 00 in 00 80 is what keeps 128 positive.
  struct { std::initializer_list<uint8_t> In; const char* Want; } in[] = {
      {{0xFF, 0x7F}, "-81"}, {{0x00, 0x80}, "80"}, {{0x80}, "-80"}, {{}, "0"}, {{0xFF}, "-1"}, {{0x00, 0x00}, "0"}};
  for (const auto& c : in) {
    DSI r;
    ASSERT_TRUE(Pool()->FromBase256_0(Bytes(c.In), r, true));
    EXPECT_EQ(Text(r), c.Want);
  }
  DSI r;
  Pool()->FromBase256_0(Bytes({0x00, 0x00}), r, true);
  EXPECT_EQ(r->GetSign(), 1);  // +1 also for all-zero octets
  Pool()->FromBase256_0(Bytes({}), r, true);
  EXPECT_EQ(r->GetSign(), 0);
  Pool()->UFromBase256_0(Bytes({0xFF}), r, true);
  EXPECT_EQ(Text(r), "FF");
  // The second argument is a number of bits: 8 keeps the low octet FF of 01 FF, while 32 exceeds
  // the input and keeps all of it.
  Pool()->FromBase256_1(Bytes({0x01, 0xFF}), 8, r, true);
  EXPECT_EQ(Text(r), "FF");
  Pool()->FromBase256_1(Bytes({0x01, 0xFF}), 32, r, true);
  EXPECT_EQ(Text(r), "1FF");
  // Windows: inside the array, or empty; outside answers False.
  TBytes data = Bytes({1, 2, 3, 4, 5});
  ASSERT_TRUE(Pool()->FromBase256_2(data, 1, 2, 0, r, true));
  EXPECT_EQ(Text(r), "203");
  ASSERT_TRUE(Pool()->UFromBase256_2(data, 3, 2, 0, r, true));
  EXPECT_EQ(Text(r), "405");
  // An empty window gives zero whatever its offset, even one far beyond the array, because no
  // octet is read.
  ASSERT_TRUE(Pool()->FromBase256_2(data, 99, 0, 0, r, true));
  EXPECT_EQ(Text(r), "0");
  // The pairs cover a window ending one octet past the array, a negative offset, a negative count
  // and a start behind the end. The signed and the unsigned reader must refuse the same ones.
  for (auto [off, cnt] : {std::pair{4, 2}, {-1, 2}, {0, -1}, {6, 1}}) {
    EXPECT_FALSE(Pool()->FromBase256_2(data, off, cnt, 0, r, true)) << off << " " << cnt;
    EXPECT_FALSE(Pool()->UFromBase256_2(data, off, cnt, 0, r, true)) << off << " " << cnt;
  }
}

TEST(DSIConv, DEROctetsOut) {
  // The encoding is as short as possible while its top bit still shows the sign: 128 needs 00 80
  // because 80 alone is -128, and -129 needs FF 7F.
  struct { int32_t V; const char* Want; } cases[] = {{0, "00"}, {127, "7F"}, {128, "0080"}, {256, "0100"},
                                                      {-1, "FF"}, {-128, "80"}, {-129, "FF7F"}, {-256, "FF00"}};
  for (const auto& c : cases) EXPECT_EQ(HexOf(Conv(Int(c.V))->ToBase256_0()), c.Want) << c.V;
  // A non-negative value may use all bits of the fixed length, so 255 fits one octet although a
  // signed reader would take FF for -1. ToBase256_2 is stricter and refuses 128 in one octet.
  EXPECT_EQ(HexOf(Conv(Int(255))->ToBase256_1(1)), "FF");
  // Padding repeats the sign: FF octets for a negative value, 00 octets for a positive one.
  EXPECT_EQ(HexOf(Conv(Int(-1))->ToBase256_1(3)), "FFFFFF");
  EXPECT_EQ(HexOf(Conv(Int(5))->ToBase256_1(3)), "000005");
  EXPECT_EQ(HexOf(Conv(Int(-128))->ToBase256_1(1)), "80");
  const std::string tooLarge = "ToBase256_1: Integer too large for aFixedOutputLen";
  EXPECT_EQ(RaisedMessage([] { Conv(Int(256))->ToBase256_1(1); }), tooLarge);
  EXPECT_EQ(RaisedMessage([] { Conv(Int(-129))->ToBase256_1(1); }), tooLarge);  // would give 7F
  uint8_t buf[4];
  Conv(Int(-2))->ToBase256_2(buf, 4);
  EXPECT_EQ(HexOf(TBytes(buf, 4)), "FFFFFFFE");
  Conv(Int(0))->ToBase256_2(buf, 4);
  EXPECT_EQ(HexOf(TBytes(buf, 4)), "00000000");
  EXPECT_THROW(Conv(Int(128))->ToBase256_2(buf, 1), Exception);  // 80 would read back as -128
  EXPECT_THROW(Conv(Int(-129))->ToBase256_2(buf, 1), Exception);
  EXPECT_THROW(Conv(Int(1))->ToBase256_2(buf, -1), Exception);
  Conv(Int(0x1234))->UToBase256(buf, 4);
  EXPECT_EQ(HexOf(TBytes(buf, 4)), "00001234");
  EXPECT_THROW(Conv(Int(0x1234))->UToBase256(buf, 1), Exception);
  Conv(Int(-0x34))->UToBase256(buf, 1);  // the sign is ignored
  EXPECT_EQ(buf[0], 0x34);
}

TEST(DSIConv, BaseBText) {
  DSI r;
  EXPECT_TRUE(Pool()->FromBaseB(16, "0123456789ABCDEF", "1F", r, true));
  EXPECT_EQ(Text(r), "1F");
  EXPECT_FALSE(Pool()->FromBaseB(16, "0123456789ABCDEF", "1G", r, true));
  // After the failure the output holds the digits read before the bad character, so a caller must
  // look at the answer before using the value.
  EXPECT_EQ(Text(r), "1");
  // A is in the digit string, but its value 10 is not below the base. Reading stops there with
  // success: 12 is kept, which is C, and the 3 behind it is ignored.
  EXPECT_TRUE(Pool()->FromBaseB(10, "0123456789ABCDEF", "12A3", r, true));
  EXPECT_EQ(Text(r), "C");
  EXPECT_FALSE(Pool()->FromBaseB(10, "0123456789", "", r, true));
  EXPECT_EQ(r->GetSign(), 0);
  EXPECT_FALSE(Pool()->FromBaseB(10, "0123456789", "-", r, true));
  EXPECT_TRUE(Pool()->FromBase10("-0", r, true));
  EXPECT_EQ(r->GetSign(), 0);
  EXPECT_EQ(RaisedMessage([&] { Pool()->FromBaseB(11, "0123456789", "1", r, true); }), "Not enough digits for base conversion.");
  // Base 256 is refused even with 256 digits supplied, under the same message as a digit string
  // that is too short.
  EXPECT_EQ(RaisedMessage([&] { Pool()->FromBaseB(256, std::string(256, 'x'), "1", r, true); }),
            "Not enough digits for base conversion.");
  EXPECT_EQ(RaisedMessage([&] { Pool()->FromBaseB(3, "0-1", "1", r, true); }),
            "Minus sign \"-\" cannot be specified as a digit.");
  EXPECT_THROW(Pool()->FromBaseB(3, "0-1", "1", r, true), eDSIPool);
  EXPECT_EQ(Conv(Int(-5))->ToBaseB(2, "01"), "-101");
  EXPECT_EQ(Conv(Int(0))->ToBase10(), "0");
  // Zero is written as the first character of the digit string, whatever that is, and not as an
  // empty text.
  EXPECT_EQ(Conv(Int(0))->ToBaseB(3, "abc"), "a");
  EXPECT_EQ(Conv(Int(1000000))->ToBaseB(10, "0123456789"), "1000000");
  EXPECT_EQ(RaisedMessage([] { Conv(Int(5))->ToBaseB(11, "0123456789"); }), "Not enough digits for base conversion.");
  EXPECT_EQ(RaisedMessage([] { Conv(Int(5))->ToBaseB(3, "-01"); }), "Minus sign \"-\" cannot be specified as a digit.");
  // Base 1 never ends and base 0 divides by zero: both are refused.
  EXPECT_THROW(Conv(Int(5))->ToBaseB(1, "0"), Exception);
  EXPECT_THROW(Conv(Int(5))->ToBaseB(0, ""), Exception);
}

// Values and their forms computed with Python integers (int.to_bytes(signed=True) for
// the DER contents; seed 20261226 for the random ones).
TEST(DSIConv, RoundTripsAgainstPython) {
  // Each row holds one value in four notations. Besides the random values there are the places
  // where the octet form changes length, around 80 and 100 in hexadecimal for both signs, and the
  // step from 64 to 65 bits.
  struct { const char *Hex, *Dec, *Der, *B36; } cases[] = {
    {"0", "0", "00", "0"},
    {"1", "1", "01", "1"},
    {"-1", "-1", "FF", "-1"},
    {"7F", "127", "7F", "3J"},
    {"80", "128", "0080", "3K"},
    {"FF", "255", "00FF", "73"},
    {"100", "256", "0100", "74"},
    {"-80", "-128", "80", "-3K"},
    {"-81", "-129", "FF7F", "-3L"},
    {"-100", "-256", "FF00", "-74"},
    {"FFFFFFFFFFFFFFFF", "18446744073709551615", "00FFFFFFFFFFFFFFFF", "3W5E11264SGSF"},
    {"-10000000000000000", "-18446744073709551616", "FF0000000000000000", "-3W5E11264SGSG"},
    {"8000000000000000000000000000000000000000000000000000000000003039", "57896044618658097711785492504343953926634992332820282019728792003956564832313", "008000000000000000000000000000000000000000000000000000000000003039", "36UKV65J19B11MBVJYFUI963V4MY01KRTH19G3R3BK1OJLS6D5"},
    {"-1FD5863C3EB0469EC21A937A76F3432FFD73D97E447606B683ECF6F6E4A7AE225BFAFF1EAAF8B0A1", "-265613988875874769338781322035779626829233452653394495974574961739092490901302182994384699044001", "E02A79C3C14FB9613DE56C85890CBCD0028C2681BB89F9497C1309091B5851DDA40500E155074F5F", "-3375WQJPXMRPEAVHCPVSLQCW6BE4SB45NFY61N60V7LLCXNRO9DIXZVOZB0529"},
    {"F88554C94FCCE11B6E4CB6E23B6E2BBB9A1C1AB701CE530ED5C72816D2D9E4B341B4986E55A68B93D3", "530837260329444680368836076048109868778010824383655743833046333339185311872886297805025406100411347", "00F88554C94FCCE11B6E4CB6E23B6E2BBB9A1C1AB701CE530ED5C72816D2D9E4B341B4986E55A68B93D3", "4RH6FNLG1V2OAIJHKC8IZ30DZIAV7D8FFS9C1D5X53UQ3O7UJXOQG4QHJCITY577"},
    {"DC19163CE1A63CA960DC3D9D191883C3340144F1", "1256537425398379925585799431986695531538434573553", "00DC19163CE1A63CA960DC3D9D191883C3340144F1", "PPK156J4INWURCGC6AS7T0GLVP93DO1"},
    {"-D29C587765F249C99A44F3D", "-4073803891318837434755862333", "F2D63A7889A0DB63665BB0C3", "-E7VC6C7CL2BJCQZL19"},
    {"-25C2229324FD29E9B13CA02D33FF6C8039E870C2E68F6B7A7DA86B3CEE0889FA8A4871C78878852FFBC2E6D40568C43C2097CAC4000D94A9F8CE362B945163B04BB2B8849278EA9A41013AFE6A4F937705EC925E5031AB62404919CEAFEA3CDF884EDAD9FC06B4ACC4ADF70D92F02641850", "-319160393014144457935305101899037640870327426921319064521756506155726205241454651166737704530180602504240151273503158639745124355712588315570746420688425215636551489318436250270082036685905809276169425081148907072846856316595688200964391769305947468076702219697279969007696", "FDA3DDD6CDB02D6164EC35FD2CC00937FC6178F3D19709485825794C311F7760575B78E3877877AD0043D192BFA973BC3DF68353BFFF26B560731C9D46BAE9C4FB44D477B6D871565BEFEC50195B06C88FA136DA1AFCE549DBFB6E6315015C32077B1252603F94B533B5208F26D0FD9BE7B0", "-1EZ64MTTXHKLYG5V4IT3DHKM5LX8A85JLIDHGVMD0769QISJ8RZ7L03FLZQ3U538KEU1V5HWBA5L3MV2Q6422YYNDUYXN5IAWT82DZ1AISI1E7ZNJR9X60A5LZUDYRQVDPDWEXY0755AKBQ34P7EBFV6F4RH22M8H2B0WMET77XEGSWG"},
    {"3700E6400D786A3ED4CC48B030689B602E762C1385E10EB48BC3737ADD5BFF6CC8257D1131A7557", "28683298687228027189378142428911373815353574363565563862686183598076540174217100526694071694679", "03700E6400D786A3ED4CC48B030689B602E762C1385E10EB48BC3737ADD5BFF6CC8257D1131A7557", "C0AO1N4VFBDHAM3SWHWQUFISDYM93ZPH9VUEUGIT3QFEZV264VZMOV41EQPG7"},
    {"3377366D1D60BDA4348D97B684E7A151237646A380B8ABB6DF096FF40227CB4E81C40AED71DEAA422BE2B6E262943D7ADF8C42E5832E24D00315", "9576254720294750954475758479278908160399396480147347902960535698999403105127578631265917208860866114852117798251632642558950520090793083669", "3377366D1D60BDA4348D97B684E7A151237646A380B8ABB6DF096FF40227CB4E81C40AED71DEAA422BE2B6E262943D7ADF8C42E5832E24D00315", "2YB68J84WPR1MHRM0W2XSX6VJ6IS8JCISYQYR4L7WQ7M9B21E90V3R0CKYHJZ131AQB8GVO3F8ULCF2SFTT36KH2J9"},
  };
  for (const auto& c : cases) {
    DSI h, d, o, b;
    // A failed parse has to stop the test here, because the loop below uses all four handles and
    // an empty one could not be converted.
    ASSERT_TRUE(Pool()->FromBase16(c.Hex, h, true));
    ASSERT_TRUE(Pool()->FromBase10(c.Dec, d, false));
    ASSERT_TRUE(Pool()->FromBase256_0([&] { auto v = vqtest::HexToVector(c.Der); return TBytes(v.data(), v.size()); }(), o, true));
    ASSERT_TRUE(Pool()->FromBaseB(36, kBase36, c.B36, b, true));
    // Every reader is checked against every writer, so an error shared by a matching pair, which a
    // plain round trip would hide, still shows up.
    for (const DSI& v : {h, d, o, b}) {
      EXPECT_EQ(Conv(v)->ToBase16(), c.Hex);
      EXPECT_EQ(Conv(v)->ToBase10(), c.Dec);
      EXPECT_EQ(HexOf(Conv(v)->ToBase256_0()), c.Der);
      EXPECT_EQ(Conv(v)->ToBaseB(36, kBase36), c.B36);
    }
  }
}
