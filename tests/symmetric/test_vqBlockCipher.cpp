// The block-cipher engine, its paddings, MAC paddings and CBC-MAC routines: a contract
// suite over every registered cipher class and padding, published MAC vectors (SP 800-38B,
// CAVP CMAC, RFC 4493, RFC 3566), and hand-made fixtures whose expected values come from
// single AES block operations of OpenSSL.
#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <random>

#include "CavpReader.h"
#include "TestSupport.h"
#include "vqAES.h"

using namespace vq;
using vqtest::HexToVector;
using vqtest::VectorToHex;
using Bytes = std::vector<uint8_t>;

namespace {

// One raw AES block under aKey, from OpenSSL.
Bytes K(const Bytes& aKey, const Bytes& aBlock, bool aEncrypt = true) {
  // The key length alone picks the cipher: 16 bytes gives AES-128, 24 gives AES-192, and every
  // other length falls through to AES-256. Callers must therefore pass 16, 24 or 32 bytes, because
  // OpenSSL reads as many key bytes as the chosen cipher needs.
  const EVP_CIPHER* c = aKey.size() == 16 ? EVP_aes_128_ecb() : aKey.size() == 24 ? EVP_aes_192_ecb() : EVP_aes_256_ecb();
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  EVP_CipherInit_ex(ctx, c, nullptr, aKey.data(), nullptr, aEncrypt);
  // Padding has to be off for single-block work. With it on, OpenSSL holds back the last block
  // when decrypting, so the update call would write nothing and the zero-filled result would be
  // returned.
  EVP_CIPHER_CTX_set_padding(ctx, 0);
  Bytes out(16);
  int n = 0;
  EVP_CipherUpdate(ctx, out.data(), &n, aBlock.data(), 16);
  EVP_CIPHER_CTX_free(ctx);
  return out;
}

// The result has the length of the first argument, and surplus bytes of the second are ignored.
// The stream-tail fixtures rely on this: a 4-byte tail xored with a 16-byte key stream block gives
// 4 bytes. If the second is shorter, the rest of the first is returned unchanged.
Bytes Xor(Bytes a, const Bytes& b) {
  for (size_t i = 0; i < a.size() && i < b.size(); ++i) a[i] ^= b[i];
  return a;
}
Bytes Cat(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}
// The range is not checked, so aPos + aLen must not exceed the size of the vector.
Bytes Sub(const Bytes& a, size_t aPos, size_t aLen) { return Bytes(a.begin() + aPos, a.begin() + aPos + aLen); }
Bytes Seq(size_t n, uint8_t aStart = 1) {
  Bytes b(n);
  // Seq(4) gives 1, 9, 15, 23: each step adds 7 and the low bit is then forced on. Nonzero bytes
  // matter for the Zeroes padding, which strips trailing zeros on decryption and would otherwise
  // shorten a round-tripped message. Different start values give different messages.
  for (size_t i = 0; i < n; ++i) b[i] = uint8_t(aStart + i * 7) | 1;  // never zero
  return b;
}
Bytes Of(const OctetString& s) { return Bytes(s.data(), s.data() + s.size()); }
OctetString Oct(const Bytes& b) { return OctetString(b.data(), b.size()); }

const Bytes kKey = HexToVector("2b7e151628aed2a6abf7158809cf4f3c");
const Bytes kIV = HexToVector("000102030405060708090a0b0c0d0e0f");

tOwned<tCipher> Make(tCipherClass aClass, const Bytes& aKey = kKey) {
  return tOwned<tCipher>(tCipher::Create(aClass, aKey.data(), int32_t(aKey.size()), false, false));
}
tOwned<tCipher> Make(tCipherMode aMode, const Bytes& aKey = kKey) { return Make(MustFindCipherClass(caRijndael, aMode), aKey); }

void Start(tCipher& c, const Bytes& aIV = kIV) {
  // The length is cut to the class's IVLength, so one 16-byte default serves classes with shorter
  // vectors too. A class with a longer one, such as tTestABC with 32, gets just the bytes
  // supplied, so tests that depend on the whole vector pass their own.
  EXPECT_TRUE(c.SetVectorBuf(aIV.data(), std::min<int32_t>(int32_t(aIV.size()), c.CipherClassType()->IVLength)));
}
void UsePadding(tCipher& c, tBlockPaddingMode m) { dynamic_cast<iSetPadding&>(c).SetPaddingMode(m); }
tBlockCipher& BC(tCipher& c) { return dynamic_cast<tBlockCipher&>(c); }

// To-buffer encryption in chunks of the given sizes (the last repeats), then the final block.
Bytes EncryptSplit(tCipher& c, const Bytes& aMsg, std::vector<size_t> aSplit, bool aFinal) {
  // The 64 spare bytes leave room for what the final step adds, up to one whole block of padding.
  Bytes out(aMsg.size() + 64);
  size_t at = 0, w = 0, k = 0;
  while (at < aMsg.size()) {
    // The sizes are used in order and the last one then repeats, cut to what is left: {7, 3, 16}
    // over 40 bytes gives 7, 3, 16, 14. The list must not be empty, or size() - 1 would wrap
    // around.
    size_t step = std::min(aMsg.size() - at, aSplit[std::min(k++, aSplit.size() - 1)]);
    // The count works both ways: it goes in as the free space and comes back as the bytes written.
    // In a block mode it can come back as 0 while a partial block is cached, so the write position
    // advances by this count and not by the input step.
    int32_t dn = int32_t(out.size() - w);
    EXPECT_TRUE(c.EncryptToBuf(aMsg.data() + at, int32_t(step), out.data() + w, dn));
    at += step;
    w += size_t(dn);
  }
  if (aFinal) {
    auto& m = dynamic_cast<iCipherMAC&>(c);
    // A negative length is taken as nothing to write. GetFinalBuf is still called with a length of
    // 0, so the message is finished even when no bytes come out.
    int32_t fl = std::max(m.GetFinalLen(), 0);
    m.GetFinalBuf(out.data() + w, fl);
    w += size_t(fl);
  }
  out.resize(w);
  return out;
}

// These modes take input of any byte length, so the tests below may cut and seek inside a block.
// All other modes are given whole blocks or a padding.
bool IsStream(tCipherMode m) { return m == cmCFB || m == cmOFB || m == cmCTR; }

void ExpectMessage(const std::function<void()>& f, const std::string& aMsg) {
  try {
    // The text must match exactly. Only the library's Exception is caught, so an exception of
    // another kind leaves this helper and fails the test in the framework.
    f();
    ADD_FAILURE() << "no exception, expected: " << aMsg;
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message(), aMsg);
  }
}

// An AES class in ABC mode (no such class is registered; the engine runs the mode).
class tTestABC : public tRijndael_ECB {
 public:
  static const tCipherClassRec Class;
  // Reporting this record instead of the inherited one is what switches the mode: the object
  // reuses the AES block code of the ECB class, while its class record says cmABC.
  tCipherClass ClassType() const noexcept override { return &Class; }

 protected:
  friend struct ::vq::tConstruct;
  explicit tTestABC(bool aRefCounted) : tRijndael_ECB(aRefCounted) {}
};
// The vector is twice the block size because ABC chains two 16-byte values. The first half starts
// the running xor of the plaintext and the second half stands for the previous ciphertext block,
// as the ABCMode test computes them.
const tCipherClassRec tTestABC::Class{.ClassName = "tTestABC", .Parent = &tRijndael_ECB::Class, .Algorithm = caRijndael,
                                      .Mode = cmABC, .AlgorithmName = u"Rijdael", .BlockSize = 16, .IVLength = 32,
                                      .MinKeySize = 16, .MaxKeySize = 32, .OID = nullptr, .KeyedIVOID = nullptr,
                                      .CreateUnkeyed = [](bool r) -> tCipher* { return New<tTestABC>(r); },
                                      .BlockVectorSize = 2, .InstanceSize = sizeof(tTestABC)};

std::vector<tCipherClass> DataClasses() {
  std::vector<tCipherClass> r;
  for (tCipherClass c : CipherClasses())
    // The authenticated modes run a message protocol of their own (test_vqAEAD); the SSH
    // mode needs a padding from another package (test_vqSSH).
    if (c->Mode != cmKeyWrap && c->Mode != cmCCM && c->Mode != cmEAX && c->Mode != cmGCM && c->Mode != cmSSH &&
        c->CreateUnkeyed)
      r.push_back(c);
  // Added by address because CipherClasses() does not list it. SecretKeysAndHelpers asserts that
  // it stays unregistered.
  r.push_back(&tTestABC::Class);
  return r;
}

}  // namespace

// ---------------------------------------------------------------------------------------
// Contract suite over every registered class.

TEST(vqBlockCipher, ContractEveryClass) {
  // The seed is printed because it determines the random chunk sizes below, so a failing split can
  // be tied to its seed.
  const uint64_t seed = vqtest::TestSeed();
  std::printf("ContractEveryClass seed %llu\n", (unsigned long long)seed);
  std::mt19937_64 rng(seed);
  const auto classes = DataClasses();
  ASSERT_GE(classes.size(), 6u);
  for (tCipherClass cls : classes) {
    SCOPED_TRACE(cls->ClassName);
    const bool stream = IsStream(cls->Mode);
    // Without a padding a block mode needs whole blocks, hence 96 bytes, which is six of them. The
    // stream modes get 100, so that their message ends 4 bytes into a block.
    const Bytes msg = Seq(stream ? 100 : 96);
    auto one = Make(cls);
    Start(*one);
    // One in-place call over the whole message gives the reference. Every split, copy, seek and
    // clone below is compared with it, so all of them must agree with the plainest use of the
    // class.
    Bytes ref = msg;
    int32_t n = int32_t(ref.size());
    ASSERT_TRUE(one->Encrypt(ref.data(), n));
    ASSERT_EQ(size_t(n), msg.size());
    // Split invariance (stream modes in place, block modes through the buffering padding).
    std::vector<std::vector<size_t>> splits = {{1}, {15}, {16}, {17}, {5, 11, 20}};
    std::vector<size_t> rnd;
    // Sizes run from 1 to 23, so chunks fall below, on and above the 16-byte block. If the twelve
    // together are shorter than the message, the last one repeats.
    for (int i = 0; i < 12; ++i) rnd.push_back(1 + rng() % 23);
    splits.push_back(rnd);
    for (const auto& sp : splits) {
      auto c = Make(cls);
      Start(*c);
      // No final step is needed here: a block mode has received exactly six blocks and a stream
      // mode caches no input, so all output is already written.
      EXPECT_EQ(EncryptSplit(*c, msg, sp, false), ref) << "split " << sp[0];
      if (stream) {
        auto d = Make(cls);
        Start(*d);
        Bytes buf = msg;
        size_t at = 0, k = 0;
        while (at < buf.size()) {
          int32_t step = int32_t(std::min(buf.size() - at, sp[std::min(k++, sp.size() - 1)]));
          ASSERT_TRUE(d->Encrypt(buf.data() + at, step));
          at += size_t(step);
        }
        EXPECT_EQ(buf, ref);
      }
    }
    // In place equals to-buffer; decryption returns the message both ways.
    {
      auto c = Make(cls);
      Start(*c);
      Bytes out(msg.size());
      int32_t dn = int32_t(out.size());
      ASSERT_TRUE(c->EncryptToBuf(msg.data(), int32_t(msg.size()), out.data(), dn));
      EXPECT_EQ(out, ref);
      // The vector must be installed again before each pass, since encrypting has moved the
      // chaining state on. Decrypting from that state would garble the start of the message.
      Start(*c);
      Bytes back = ref;
      int32_t m = int32_t(back.size());
      ASSERT_TRUE(c->Decrypt(back.data(), m));
      EXPECT_EQ(back, msg);
      Start(*c);
      Bytes back2(msg.size());
      dn = int32_t(back2.size());
      ASSERT_TRUE(c->DecryptToBuf(ref.data(), int32_t(ref.size()), back2.data(), dn));
      EXPECT_EQ(back2, msg);
    }
    // Reset: seeking in OFB and CTR, restart elsewhere, no seeking elsewhere.
    {
      auto c = Make(cls);
      Start(*c);
      Bytes buf = msg;
      int32_t m = 64;
      c->Encrypt(buf.data(), m);
      if (cls->Mode == cmOFB || cls->Mode == cmCTR) {
        // The positions cover the middle of a block (20 is byte 4 of the second), a block boundary
        // (32), and the bytes next to boundaries (1 and 63). Each seek starts from the end of the
        // message, as the previous pass ran up to it, so all of these go backwards.
        for (int32_t pos : {20, 32, 1, 63}) {
          ASSERT_TRUE(c->Reset(pos, false));
          Bytes rest(msg.begin() + pos, msg.end());
          int32_t r = int32_t(rest.size());
          c->Encrypt(rest.data(), r);
          EXPECT_EQ(rest, Bytes(ref.begin() + pos, ref.end())) << "pos " << pos;
        }
      } else {
        // The remaining modes must refuse a position other than 0. Position 0 is accepted by all
        // the classes tested here and returns to the start of the message.
        EXPECT_FALSE(c->Reset(5, false));
      }
      ASSERT_TRUE(c->Reset(0, false));
      Bytes again = msg;
      int32_t r = int32_t(again.size());
      c->Encrypt(again.data(), r);
      EXPECT_EQ(again, ref);
    }
    // Clone: continues where the source stands and is independent of it.
    {
      auto c = Make(cls);
      Start(*c);
      // A stream class is cloned 5 bytes into its third block, so the copy must also carry the
      // position inside the key stream block. A block class is cloned after two whole blocks.
      const size_t first = stream ? 37 : 32;
      Bytes a(msg.begin(), msg.begin() + int(first));
      int32_t m = int32_t(a.size());
      c->Encrypt(a.data(), m);
      IPtr<iCipher> k = dynamic_cast<tCipher&>(*c).Clone();
      Bytes x(msg.begin() + int(first), msg.begin() + int(first) + 32), y = x, z = x;
      m = 32;
      c->Encrypt(x.data(), m);
      // The source runs another 32 bytes before the clone is used. If the two shared chaining
      // state, the clone would continue 64 bytes further on and y would differ from x.
      c->Encrypt(z.data(), m);  // the source moves on
      m = 32;
      k->Encrypt(y.data(), m);
      EXPECT_EQ(x, y);
      EXPECT_EQ(x, Bytes(ref.begin() + int(first), ref.begin() + int(first) + 32));
    }
  }
}

// Decrypt of encrypt is the identity for every padding, every class it accepts, lengths 0..49.
TEST(vqBlockCipher, ContractEveryPadding) {
  const auto pads = PaddingClasses();
  ASSERT_GE(pads.size(), 9u);
  for (tBlockPaddingClass p : pads)
    for (tCipherClass cls : DataClasses()) {
      if (!p->SupportsCipherMode(cls->Mode)) continue;
      SCOPED_TRACE(std::string(p->ClassName) + " on " + cls->ClassName);
      auto c = Make(cls);
      UsePadding(*c, p->Mode);
      ASSERT_EQ(dynamic_cast<iSetPadding&>(*c).GetPaddingMode(), p->Mode);
      const int32_t L = 16;
      // These two paddings yield a tag and no ciphertext, so they are checked by computing and
      // verifying the tag instead of by a round trip.
      const bool mac = p->Mode == bpmOMAC || p->Mode == bpmXCBCMAC;
      for (size_t len = 0; len < 50; ++len) {
        const Bytes msg = Seq(len, uint8_t(len));
        Start(*c);
        if (mac) {
          // An empty piece with a null pointer must be accepted and must not disturb the message
          // that follows.
          ASSERT_TRUE(dynamic_cast<iCipherMAC&>(*c).EncryptToNil(nullptr, 0));
          auto& cm = dynamic_cast<iCipherMAC&>(*c);
          ASSERT_TRUE(cm.EncryptToNil(msg.data(), int32_t(len)));
          Bytes tag(16);
          cm.GetFinalBuf(tag.data(), 16);
          Start(*c);
          // VerifyFinalBuf is given the message with its tag directly behind it. One flipped bit
          // in the last tag byte must then be enough to make it answer False, including for the
          // empty message.
          Bytes whole = Cat(msg, tag);
          EXPECT_TRUE(cm.VerifyFinalBuf(whole.data(), int32_t(whole.size()))) << len;
          whole.back() ^= 1;
          Start(*c);
          EXPECT_FALSE(cm.VerifyFinalBuf(whole.data(), int32_t(whole.size()))) << len;
          continue;
        }
        // With no padding, a block mode can finish only a message of whole blocks, such as 0, 16,
        // 32 or 48 bytes. Other lengths must throw, and the Start at the top of the loop readies
        // the cipher again for the next one.
        const bool blocky = !IsStream(cls->Mode) && p->Mode == bpmNone;
        if (blocky && len % L != 0) {
          EXPECT_THROW(c->EncryptStr(Oct(msg)), ePaddingError);
          continue;
        }
        if (p->Mode == bpmCTS && int32_t(len) < L) {
          ExpectMessage([&] { c->EncryptStr(Oct(msg)); }, "Too little input for CTS padding");
          continue;
        }
        const Bytes ct = Of(c->EncryptStr(Oct(msg)));
        // These four add between 1 and 16 bytes even to a message that already ends on a block: 15
        // bytes become 16, and 16 become 32. The other paddings that reach this point keep the
        // length, so ciphertext and message are equally long.
        const bool lastBlock = p->Mode == bpmPKCS5 || p->Mode == bpmSSL3 || p->Mode == bpm10s || p->Mode == bpmZeroes;
        EXPECT_EQ(ct.size(), lastBlock ? (len / L + 1) * L : len) << len;
        // The same through uneven to-buffer calls.
        Start(*c);
        EXPECT_EQ(EncryptSplit(*c, msg, {7, 3, 16}, true), ct) << len;
        Start(*c);
        EXPECT_EQ(Of(c->DecryptStr(Oct(ct))), msg) << len;
      }
    }
}

// ---------------------------------------------------------------------------------------
// Hand-made fixtures.

TEST(vqBlockCipher, LastBlockPaddings) {
  const Bytes p16 = Seq(16), p15 = Seq(15);
  const struct {
    tBlockPaddingMode Mode;
    Bytes Msg;
    Bytes LastPlain;  // the padded final block before encryption
  } cases[] = {
      {bpmPKCS5, p16, Bytes(16, 0x10)},
      {bpmPKCS5, p15, Cat(p15, {0x01})},
      {bpmSSL3, p15, Cat(p15, {0x00})},
      {bpmSSL3, p16, Bytes(16, 0x0F)},
      {bpm10s, Sub(p15, 0, 5), Cat(Cat(Sub(p15, 0, 5), {0x80}), Bytes(10, 0))},
      {bpm10s, p16, Cat({0x80}, Bytes(15, 0))},
      {bpmZeroes, Sub(p15, 0, 3), Cat(Sub(p15, 0, 3), Bytes(13, 0))},
  };
  // PKCS5 repeats the number of added bytes, so 15 bytes gain a 01 and 16 gain sixteen 10 hex.
  // SSL3 ends with the number of bytes before the last one, so the same messages gain 00 and a
  // block ending in 0F.
  for (const auto& t : cases) {
    auto c = Make(cmCBC);
    UsePadding(*c, t.Mode);
    Start(*c);
    const Bytes ct = Of(c->EncryptStr(Oct(t.Msg)));
    Bytes prev = kIV;
    // A 16-byte message fills the first block, and the padding block then chains on that block's
    // ciphertext. A shorter one shares its block with the padding, which chains on the vector
    // directly.
    if (t.Msg.size() == 16) prev = K(kKey, Xor(t.Msg, kIV));
    EXPECT_EQ(VectorToHex(Sub(ct, ct.size() - 16, 16)), VectorToHex(K(kKey, Xor(t.LastPlain, prev)))) << int(t.Mode);
    Start(*c);
    EXPECT_EQ(Of(c->DecryptStr(Oct(ct))), t.Msg);
  }
  // Zeroes drops trailing zero data bytes.
  auto z = Make(cmCBC);
  UsePadding(*z, bpmZeroes);
  Start(*z);
  const Bytes ab = {'a', 'b', 0, 0};
  Bytes ct = Of(z->EncryptStr(Oct(ab)));
  Start(*z);
  EXPECT_EQ(Of(z->DecryptStr(Oct(ct))), Bytes({'a', 'b'}));
  // Bad padding answers False (DecryptStr gives the empty string).
  for (tBlockPaddingMode m : {bpmPKCS5, bpmSSL3, bpm10s, bpmZeroes}) {
    auto c = Make(cmCBC);
    UsePadding(*c, m);
    Start(*c);
    const Bytes bad = K(kKey, Xor(Seq(16), kIV), false);  // decrypts to Seq(16): no valid padding
    // Seq(16) ends in 107. That is neither 0 nor 80 hex, and as a count it is too large for a
    // 16-byte block, so the one ciphertext is wrongly padded for all four modes.
    Bytes badCt = K(kKey, Xor(Seq(16), kIV));
    int32_t n = 16;
    EXPECT_FALSE(dynamic_cast<iCipherMAC&>(*c).VerifyFinalBuf(badCt.data(), 16, Bytes(32).data(), n)) << int(m);
    (void)bad;
  }
  // A too small final buffer, and refusal after the final block until a vector is installed.
  auto c = Make(cmCBC);
  UsePadding(*c, bpmPKCS5);
  Start(*c);
  // PKCS5 needs a whole block of padding even for an empty message, so 8 bytes cannot hold it. The
  // message reports the size given and then the size needed.
  uint8_t small[8];
  ExpectMessage([&] { dynamic_cast<iCipherMAC&>(*c).GetFinalBuf(small, 8); }, "Final buffer too small - 8 / 16");
  Start(*c);
  Bytes out(32);
  dynamic_cast<iCipherMAC&>(*c).GetFinalBuf(out.data(), 16);
  int32_t dn = 16;
  EXPECT_FALSE(c->EncryptToBuf(p16.data(), 16, out.data(), dn));
  Start(*c);
  dn = 16;
  EXPECT_TRUE(c->EncryptToBuf(p16.data(), 16, out.data(), dn));
}

TEST(vqBlockCipher, VeldII) {
  const Bytes m = Seq(20);
  auto c = Make(cmCBC);
  UsePadding(*c, bpmVeldII);
  Start(*c);
  const Bytes ct = Of(c->EncryptStr(Oct(m)));
  // The first 16 bytes are ordinary CBC. The 4 left over are xored with the encryption of the last
  // ciphertext block, so the output stays 20 bytes long and the tail needs no block of its own.
  const Bytes c1 = K(kKey, Xor(Sub(m, 0, 16), kIV));
  EXPECT_EQ(ct, Cat(c1, Xor(Sub(m, 16, 4), K(kKey, c1))));
  // The tail that an earlier DecryptToBuf cached is finished by VerifyFinalBuf.
  Start(*c);
  Bytes out(20);
  // Only the whole block comes out of this call. The 4 tail bytes stay in the cipher until the
  // final step, which is why dn drops from 20 to 16.
  int32_t dn = 20;
  ASSERT_TRUE(c->DecryptToBuf(ct.data(), 20, out.data(), dn));
  ASSERT_EQ(dn, 16);
  int32_t rest = 4;
  ASSERT_TRUE(dynamic_cast<iCipherMAC&>(*c).VerifyFinalBuf(nullptr, 0, out.data() + 16, rest));
  EXPECT_EQ(rest, 4);
  EXPECT_EQ(out, m);
  // Sixteen octets: no tail.
  Start(*c);
  Bytes o16 = Of(c->EncryptStr(Oct(Seq(16))));
  EXPECT_EQ(o16.size(), 16u);
  EXPECT_EQ(dynamic_cast<iCipherMAC&>(*c).GetFinalLen(), 0);
  // ABC: the key stream block comes from h xor c.
  auto a = Make(&tTestABC::Class);
  UsePadding(*a, bpmVeldII);
  // Five bytes contain no whole block, so the tail is masked straight from the initial vector: its
  // first half is h and its second half is c.
  const Bytes v2 = Seq(32, 9);
  Start(*a, v2);
  const Bytes act = Of(a->EncryptStr(Oct(Seq(5))));
  EXPECT_EQ(act, Xor(Seq(5), K(kKey, Xor(Sub(v2, 0, 16), Sub(v2, 16, 16)))));
  // A mode without a defined key stream block.
  auto e = Make(cmECB);
  ExpectMessage([&] { tOwned<tBlockPadding>(tBlockPadding::Create(&tBlockPaddingVeldII::Class, e.get())); },
                "tBlockPaddingNone inherited constructor failure: \"Unsupported mode\"");
}

TEST(vqBlockCipher, CTSRotatedVariant) {
  auto run = [](size_t len) {
    auto c = Make(cmCBC);
    UsePadding(*c, bpmCTS);
    Start(*c);
    return Of(c->EncryptStr(Oct(Seq(len))));
  };
  const Bytes m17 = Seq(17), m40 = Seq(40);
  // 17 octets: C' = K(P1 xor IV); out = C'[0] || K(C'[1..16) || (P2 xor C'[0])).
  const Bytes cp = K(kKey, Xor(Sub(m17, 0, 16), kIV));
  // Xor keeps the length of the tail, so with one tail byte only the first byte of cp takes part.
  // The 15 remaining bytes of cp and this one make the full block that is encrypted last, and 1 +
  // 16 gives the original 17.
  const Bytes x = Xor(Sub(m17, 16, 1), cp);
  EXPECT_EQ(run(17), Cat(Sub(cp, 0, 1), K(kKey, Cat(Sub(cp, 1, 15), x))));
  // 40 octets: the first block plain CBC, then the rotated tail over 24 octets.
  const Bytes c1 = K(kKey, Xor(Sub(m40, 0, 16), kIV));
  const Bytes c2 = K(kKey, Xor(Sub(m40, 16, 16), c1));
  // The same steps with 8 tail bytes: 8 bytes of c2 go out as they are, and the other 8 join the
  // masked tail in the last block. Output is 16 + 8 + 16 = 40 bytes.
  const Bytes x2 = Xor(Sub(m40, 32, 8), c2);
  EXPECT_EQ(run(40), Cat(Cat(c1, Sub(c2, 0, 8)), K(kKey, Cat(Sub(c2, 8, 8), x2))));
  // Whole blocks are plain CBC.
  const Bytes m32 = Seq(32);
  const Bytes d1 = K(kKey, Xor(Sub(m32, 0, 16), kIV));
  EXPECT_EQ(run(32), Cat(d1, K(kKey, Xor(Sub(m32, 16, 16), d1))));
  EXPECT_EQ(run(17).size(), 17u);
}

TEST(vqBlockCipher, ABCMode) {
  const Bytes v = Seq(32, 3), m = Seq(48);
  auto c = Make(&tTestABC::Class);
  Start(*c, v);
  Bytes ct = m;
  int32_t n = 48;
  ASSERT_TRUE(c->Encrypt(ct.data(), n));
  Bytes h = Sub(v, 0, 16), cc = Sub(v, 16, 16), expect;
  for (int i = 0; i < 3; ++i) {
    // The old h has to be kept, because the next line overwrites it and the ciphertext block is
    // masked with the value from before this plaintext block was mixed in.
    const Bytes t = h;
    h = Xor(h, Sub(m, 16 * i, 16));
    cc = Xor(K(kKey, Xor(cc, h)), t);
    expect = Cat(expect, cc);
  }
  EXPECT_EQ(ct, expect);
  Start(*c, v);
  n = 48;
  ASSERT_TRUE(c->Decrypt(ct.data(), n));
  EXPECT_EQ(ct, m);
}

TEST(vqBlockCipher, CBCMACRoutines) {
  const struct {
    size_t Len;
    tCBCMACPadding Pad;
  } cases[] = {{0, cmpZeroes}, {5, cmpZeroes}, {16, cmpZeroes}, {21, cmpZeroes},
               {0, cmp10s},    {5, cmp10s},    {16, cmp10s},    {32, cmp10s}};
  for (const auto& t : cases) {
    const Bytes m = Seq(t.Len);
    // Reference: CBC-MAC of the padded message, one raw block at a time.
    Bytes padded = m;
    // The marker byte is added even to whole blocks, so 16 bytes grow to 32 and an empty message
    // to one block. With zero padding, 16 bytes stay as they are, and only an empty message gets a
    // block of its own, through the empty() test below.
    if (t.Pad == cmp10s) padded.push_back(0x80);
    while (padded.size() % 16 || padded.empty()) padded.push_back(0);
    Bytes st(16, 0);
    for (size_t i = 0; i < padded.size(); i += 16) st = K(kKey, Xor(st, Sub(padded, i, 16)));
    Bytes mac(16);
    CBCMAC(kKey.data(), 16, m.data(), int32_t(m.size()), caRijndael, mac.data(), 16, t.Pad);
    EXPECT_EQ(mac, st) << t.Len << " pad " << int(t.Pad);
    // With an IV buffer, which holds the final state afterwards.
    Bytes iv(16, 0), mac8(8);
    // The buffer supplies the starting state, zero here so that the result matches the form
    // without one. The MAC is the first 8 bytes of the last state, while the buffer receives all
    // 16.
    CBCMAC(kKey.data(), 16, iv.data(), 16, m.data(), int32_t(m.size()), caRijndael, mac8.data(), 8, t.Pad);
    EXPECT_EQ(mac8, Sub(st, 0, 8));
    EXPECT_EQ(iv, st);
  }
  // A vector of 8 bytes does not match the 16-byte block and must be refused by an assertion
  // before any MAC is made.
  EXPECT_THROW(CBCMAC(kKey.data(), 16, Bytes(8).data(), 8, nullptr, 0, caRijndael, Bytes(16).data(), 16, cmpZeroes),
               EAssertionFailed);
  // Secret-key form.
  IPtr<iSecretKey> key = tSecretKey::CreateBytes(TBytes(kKey.data(), 16)), mac;
  const Bytes m = Seq(40);
  // The routine creates the key object that receives the 12-byte MAC, since mac is still
  // unassigned here. The result must equal the plain-buffer form cut to the same length.
  CBCMAC(key, m.data(), 40, caRijndael, 12, mac, cmpOMAC);
  Bytes direct(12);
  CBCMAC(kKey.data(), 16, m.data(), 40, caRijndael, direct.data(), 12, cmpOMAC);
  EXPECT_EQ(Bytes(mac->GetKey(), mac->GetKey() + 12), direct);
}

// ---------------------------------------------------------------------------------------
// CMAC and XCBC-MAC vectors.

namespace {

Bytes MacPadding(tBlockPaddingMode aMode, const Bytes& aKey, const Bytes& aMsg, std::vector<size_t> aSplit) {
  auto c = Make(cmCBC, aKey);
  UsePadding(*c, aMode);
  // Both MACs chain from a zero block. The default vector of Start would give different tags, so
  // it is replaced explicitly.
  Start(*c, Bytes(16, 0));
  auto& m = dynamic_cast<iCipherMAC&>(*c);
  size_t at = 0, k = 0;
  // An empty message skips this loop altogether, and the tag then comes from the final step alone.
  while (at < aMsg.size()) {
    size_t step = std::min(aMsg.size() - at, aSplit[std::min(k++, aSplit.size() - 1)]);
    EXPECT_TRUE(m.EncryptToNil(aMsg.data() + at, int32_t(step)));
    at += step;
  }
  Bytes tag(16);
  m.GetFinalBuf(tag.data(), 16);
  return tag;
}

}  // namespace

TEST(vqBlockCipher, CMAC_RFC4493) {
  const Bytes msg = HexToVector(
      "6bc1bee22e409f96e93d7e117393172aae2d8a571e03ac9c9eb76fac45af8e5130c81c46a35ce411e5fbc1191a0a52eff69f2445df4f9b17ad2b417be66c3710");
  const struct {
    size_t Len;
    const char* Mac;
  } cases[] = {{0, "bb1d6929e95937287fa37d129b756746"},
               {16, "070a16b46b4d4144f79bdd9dd04a287c"},
               {40, "dfa66747de9ae63030ca32611497c827"},
               {64, "51f0bebf7e3b9d92fc49741779363cfe"}};
  for (const auto& t : cases) {
    const Bytes m = Sub(msg, 0, t.Len);
    // A message ending on a block boundary is closed with a different subkey from one ending
    // inside a block. The cipher therefore cannot finish a full block until it knows whether more
    // follows, and chunks of 15, 16 and 17 bytes exercise exactly that.
    for (const auto& sp : std::vector<std::vector<size_t>>{{64}, {1}, {15}, {16}, {17}, {3, 29}})
      EXPECT_EQ(VectorToHex(MacPadding(bpmOMAC, kKey, m, sp)), t.Mac) << t.Len << " split " << sp[0];
    Bytes mac(16);
    CBCMAC(kKey.data(), 16, m.data(), int32_t(m.size()), caRijndael, mac.data(), 16, cmpOMAC);
    EXPECT_EQ(VectorToHex(mac), t.Mac);
  }
}

TEST(vqBlockCipher, CMAC_Cavp) {
  for (const char* f : {"CMACGenAES128.rsp", "CMACGenAES192.rsp", "CMACGenAES256.rsp", "CMACVerAES128.rsp",
                        "CMACVerAES256.rsp"}) {
    SCOPED_TRACE(f);
    const bool ver = std::string(f).find("Ver") != std::string::npos;
    vqtest::tCavpFile file(std::string("cavp/mac/cmactestvectors/") + f);
    size_t n = file.ForEach([&](vqtest::tCavpBlock& b) {
      b.Ignore("Count");
      b.Ignore("Klen");
      const Bytes key = b.Hex("Key");
      const size_t mlen = size_t(b.Int("Mlen")), tlen = size_t(b.Int("Tlen"));
      // Mlen decides how much of Msg counts, so a record with Mlen 0 is an empty message whatever
      // its Msg field holds.
      const Bytes msg = Sub(b.Hex("Msg"), 0, mlen);
      const Bytes expect = b.Hex("Mac");
      const Bytes tag = Sub(MacPadding(bpmOMAC, key, msg, {13}), 0, tlen);
      if (!ver) {
        EXPECT_EQ(tag, expect) << b.Where();
      } else {
        const bool pass = b.Get("Result")[0] == 'P';
        // The comparison is checked in both directions: records marked as failing must give a
        // different tag, so a routine that accepted everything would not pass.
        EXPECT_EQ(tag == expect, pass) << b.Where();
      }
    });
    // A file from which no records were read would otherwise count as a success.
    EXPECT_GT(n, 0u);
  }
}

TEST(vqBlockCipher, XCBC_RFC3566) {
  const Bytes key = HexToVector("000102030405060708090a0b0c0d0e0f");
  auto upto = [](size_t n) {
    Bytes b(n);
    for (size_t i = 0; i < n; ++i) b[i] = uint8_t(i);
    return b;
  };
  const struct {
    Bytes Msg;
    const char* Mac;
  } cases[] = {{upto(0), "75f0251d528ac01c4573dfd584d79f29"},  {upto(3), "5b376580ae2f19afe7219ceef172756f"},
               {upto(16), "d2a246fa349b68a79998a4394ff7a263"}, {upto(20), "47f51b4564966215b8985c63055ed308"},
               {upto(32), "f54f0ec8d2b9f3d36807734bd5283fd4"}, {upto(34), "becbb3bccdb518a30677d5481fb6b4d8"},
               {Bytes(1000, 0), "f0dafee895db30253761103b5d84528f"}};
  // Lengths 16 and 32 end on a block boundary, while 0, 3, 20, 34 and 1000 need padding, so both
  // ways of closing an XCBC message are covered.
  for (const auto& t : cases) {
    for (const auto& sp : std::vector<std::vector<size_t>>{{1000}, {1}, {16}, {17}, {7, 9}})
      EXPECT_EQ(VectorToHex(MacPadding(bpmXCBCMAC, key, t.Msg, sp)), t.Mac) << t.Msg.size() << " split " << sp[0];
    Bytes mac(16);
    CBCMAC(key.data(), 16, t.Msg.data(), int32_t(t.Msg.size()), caRijndael, mac.data(), 16, cmpXCBCMAC);
    EXPECT_EQ(VectorToHex(mac), t.Mac) << t.Msg.size();
  }
}

// ---------------------------------------------------------------------------------------
// Misuse.

TEST(vqBlockCipher, BindingAndMisuse) {
  auto ctr = Make(cmCTR);
  ExpectMessage([&] { tOwned<tBlockPadding>(tBlockPadding::Create(&tBlockPaddingPKCS5::Class, ctr.get())); },
                "tBlockPaddingNone inherited constructor failure: \"Unsupported mode\"");
  auto ecb = Make(cmECB);
  // The MAC padding reports the bad mode in its own words, without the wrapper text expected above
  // for PKCS5. The two null cases that follow likewise expect different texts, so each must match
  // exactly.
  ExpectMessage([&] { tOwned<tBlockPadding>(tBlockPadding::Create(&tBlockPaddingOMAC::Class, ecb.get())); },
                "Unsupported mode");
  ExpectMessage([&] { tOwned<tBlockPadding>(tBlockPadding::Create(&tBlockPaddingOMAC::Class, IPtr<iBlockEncryptor>())); },
                "BlockEncryptor must be assigned");
  ExpectMessage([&] { tOwned<tBlockPadding>(tBlockPadding::Create(&tBlockPaddingNone::Class, IPtr<iBlockEncryptor>())); },
                "BlockEncryptor not assigned");
  // A MAC padding refuses encryption and decryption to a buffer.
  auto c = Make(cmCBC);
  UsePadding(*c, bpmOMAC);
  Start(*c);
  Bytes b(32), o(32);
  int32_t dn = 32;
  EXPECT_FALSE(c->EncryptToBuf(b.data(), 32, o.data(), dn));
  dn = 32;
  EXPECT_FALSE(c->DecryptToBuf(b.data(), 32, o.data(), dn));
  // The stream modes have no MAC-only path.
  EXPECT_FALSE(dynamic_cast<iCipherMAC&>(*ctr).EncryptToNil(b.data(), 32));
  // In-place CBC processes whole blocks only.
  auto cbc = Make(cmCBC);
  Start(*cbc);
  Bytes m35 = Seq(35);
  int32_t n = 35;
  EXPECT_TRUE(cbc->Encrypt(m35.data(), n));
  EXPECT_EQ(n, 32);
  // Vector handling: short vectors zero-fill, the first vector is what Reset restores.
  Bytes v8(8, 0x77);
  // SetVectorBuf is called directly because Start would cut the length itself. A short vector is
  // filled up with zeros, and one of 20 bytes is cut to 16. Neither replaces the first vector,
  // kIV, which Reset brings back at the end.
  EXPECT_TRUE(cbc->SetVectorBuf(v8.data(), 8));
  EXPECT_EQ(Of(cbc->GetVector()), Cat(v8, Bytes(8, 0)));
  Bytes v20(20, 0x55);
  EXPECT_TRUE(cbc->SetVectorBuf(v20.data(), 20));
  EXPECT_EQ(Of(cbc->GetVector()), Bytes(16, 0x55));
  EXPECT_TRUE(cbc->Reset(0, false));
  EXPECT_EQ(Of(cbc->GetVector()), kIV);
  // Mode ratio rule.
  auto cfb = Make(cmCFB);
  // Values from 1 to the block size are kept, and those outside that range, such as 0 and 17,
  // become the full block of 16.
  for (auto [in, out] : {std::pair{0, 16}, {16, 16}, {1, 1}, {17, 16}}) {
    BC(*cfb).SetModeRatio(in);
    EXPECT_EQ(BC(*cfb).ModeRatio(), out);
  }
}

TEST(vqCipher, SecretKeysAndHelpers) {
  tCipherClass cbc = MustFindCipherClass(caRijndael, cmCBC);
  // This is the standard object identifier of AES-128 in CBC mode, so it agrees with the class. A
  // key tagged with a different identifier must be refused both when creating a cipher and when
  // keying an existing one.
  IPtr<iSecretKey> tagged = tSecretKey::Create("2.16.840.1.101.3.4.1.2");
  tagged->SetKey(kKey.data(), 16, 0);
  tOwned<tCipher> c(tCipher::CreateIntf(cbc, tagged, false, false));
  EXPECT_EQ(c->GetCipherAlg(), "2.16.840.1.101.3.4.1.2");
  IPtr<iSecretKey> wrong = tSecretKey::Create("1.2.3");
  wrong->SetKey(kKey.data(), 16, 0);
  try {
    tOwned<tCipher>(tCipher::CreateIntf(cbc, wrong, false, false));
    ADD_FAILURE();
  } catch (const EAssertionFailed& e) {
    EXPECT_NE(e.Message().find("TCipher.CreateIntf: Algorithm mismatch"), std::string::npos);
  }
  try {
    c->SetUpIntf(wrong);
    ADD_FAILURE();
  } catch (const EAssertionFailed& e) {
    EXPECT_NE(e.Message().find("tCipher.SetUpIntf: Algorithm mismatch"), std::string::npos);
  }
  // EncryptBytes advances the offset by what it processed.
  Start(*c);
  TBytes buf(Seq(40).data(), 40);
  // Of the 35 bytes from offset 4 only two whole blocks can be processed in place, so the count
  // drops to 32 and the offset moves to 36. The last 3 bytes of the range are left to the caller.
  int32_t off = 4, cnt = 35;
  EXPECT_TRUE(c->EncryptBytes(buf, off, cnt));
  EXPECT_EQ(cnt, 32);
  EXPECT_EQ(off, 36);
  EXPECT_TRUE(tCipher::ClassIsRegistered(cbc));
  EXPECT_FALSE(tCipher::ClassIsRegistered(&tTestABC::Class));
  // MAC string form of a stream cipher: ciphertext plus nothing.
  auto ctr = Make(cmCTR);
  Start(*ctr);
  EXPECT_EQ(ctr->EncryptStr(Oct(Seq(10))).size(), 10u);
}

// ---------------------------------------------------------------------------------------
// Behaviours no other test asserts

// The registered padding classes: display names and the cipher modes each accepts.
TEST(vqBlockCipher, PaddingNamesAndModes) {
  auto AllBut = [](std::initializer_list<tCipherMode> aOut) {
    std::vector<tCipherMode> r;
    for (int m = 0; m < kCipherModeCount; ++m)
      if (std::find(aOut.begin(), aOut.end(), tCipherMode(m)) == aOut.end()) r.push_back(tCipherMode(m));
    return r;
  };
  const struct {
    tBlockPaddingMode Mode;
    const char* ClassName;
    const char16_t* ModeName;
    std::vector<tCipherMode> Accepts;
  } kRows[] = {
      {bpmNone, "tBlockPaddingNone", u"None", AllBut({cmCCM, cmEAX})},
      {bpmZeroes, "tBlockPaddingZeroes", u"Zeroes", {cmECB, cmCBC, cmABC}},
      {bpm10s, "tBlockPadding10s", u"10s", {cmECB, cmCBC, cmABC}},
      {bpmOMAC, "tBlockPaddingOMAC", u"OMAC 1", {cmCBC, cmABC}},
      {bpmXCBCMAC, "tBlockPaddingXCBCMAC", u"XCBC MAC", {cmCBC, cmABC}},
      {bpmVeldII, "tBlockPaddingVeldII", u"VeldII", {cmCBC, cmPipedPCFB, cmABC}},
      {bpmPKCS5, "tBlockPaddingPKCS5", u"PKCS#5", {cmECB, cmCBC, cmABC}},
      {bpmSSL3, "tBlockPaddingSSL3", u"SSL 3.0", {cmECB, cmCBC, cmABC}},
      {bpmCTS, "tBlockPaddingCTS", u"CTS", AllBut({cmCCM, cmEAX, cmSSH, cmSSHCTR})},
      {bpmCCM, "tBlockPaddingCCM", u"CCM", {cmCCM}},
      {bpmEAX, "tBlockPaddingEAX", u"EAX", {cmEAX}},
      {bpmGCM, "tBlockPaddingGCM", u"GCM", {cmGCM}},
  };
  for (const auto& r : kRows) {
    tBlockPaddingClass cls = FindPaddingClass(r.Mode);
    ASSERT_TRUE(cls) << r.ClassName;
    EXPECT_STREQ(cls->ClassName, r.ClassName);
    EXPECT_EQ(std::u16string(cls->ModeName), r.ModeName);
    EXPECT_EQ(FindPaddingClass(std::u16string(r.ModeName)), cls) << r.ClassName;
    // All modes are tried, so a padding that accepts one too many fails just as one that misses a
    // mode does.
    for (int m = 0; m < kCipherModeCount; ++m) {
      const bool accepts = std::find(r.Accepts.begin(), r.Accepts.end(), tCipherMode(m)) != r.Accepts.end();
      EXPECT_EQ(cls->SupportsCipherMode(tCipherMode(m)), accepts) << r.ClassName << " " << GetEnumName(tCipherMode(m));
    }
  }
  EXPECT_FALSE(FindPaddingClass(bpmSSH));
}

TEST(vqBlockCipher, PaddingMessages) {
  // Cached input left at the end of a message with no padding.
  auto c = Make(cmCBC);
  Start(*c);
  Bytes buf(16);
  int32_t dn = 16;
  // Five bytes do not fill a block, so the call succeeds but writes nothing and keeps them cached.
  // With no padding to complete the block, the final step can only throw.
  EXPECT_TRUE(c->EncryptToBuf(Seq(5).data(), 5, buf.data(), dn));
  EXPECT_EQ(dn, 0);
  ExpectMessage([&] { dynamic_cast<iCipherMAC&>(*c).GetFinalBuf(buf.data(), 16); }, "Unable to process pending input");
  // A padding on a mode it does not take: the binding's failure, wrapped by the buffering.
  auto e = Make(cmECB);
  ExpectMessage([&] { UsePadding(*e, bpmVeldII); }, "tBlockPaddingNone inherited constructor failure: \"Unsupported mode\"");
  // A CTS tail that does not fit the destination.
  auto t = Make(cmCBC);
  UsePadding(*t, bpmCTS);
  Start(*t);
  dn = 32;
  const Bytes msg = Seq(20);
  EXPECT_TRUE(t->EncryptToBuf(msg.data(), 20, buf.data(), dn));
  ExpectMessage([&] { dynamic_cast<iCipherMAC&>(*t).GetFinalBuf(buf.data(), 19); }, "Buffer too small");
}

// SetCipher binds a padding to another cipher (counted only when owned); ChangeCipher
// rebinds it without telling either: the padding's own blocks then run under the new one.
TEST(vqBlockCipher, SetCipherAndChangeCipher) {
  const Bytes key2 = HexToVector("000102030405060708090a0b0c0d0e0f");
  auto a = Make(cmCBC);
  UsePadding(*a, bpmPKCS5);
  Start(*a);
  // The pointer is borrowed: the padding belongs to a and is gone after a.reset(), so it must not
  // be used past that point.
  tBlockPadding* p = BC(*a).GetPadding();
  ASSERT_TRUE(p);
  IPtr<iCipher> b(tCipher::Create(MustFindCipherClass(caRijndael, cmCBC), key2.data(), 16, false, true));
  b->SetVectorBuf(kIV.data(), 16);
  auto* braw = dynamic_cast<tCipher*>(b.get());
  // References are compared with this starting value and not with a fixed number, so the checks do
  // not depend on how many are already held.
  const int32_t before = braw->RefCount();

  // ChangeCipher: the pad block of a's message is encrypted under b's key and vector.
  p->ChangeCipher(dynamic_cast<iBlockEncryptor*>(b.get()));
  Bytes tag(16);
  dynamic_cast<iCipherMAC&>(*a).GetFinalBuf(tag.data(), 16);
  // Nothing was encrypted through a, so its final block is a whole PKCS5 block of sixteen 10 hex.
  // Finding it under key2 shows that the padding's block went to b.
  EXPECT_EQ(tag, K(key2, Xor(Bytes(16, 0x10), kIV)));
  EXPECT_EQ(braw->RefCount(), before) << "ChangeCipher takes no reference";
  EXPECT_EQ(dynamic_cast<iSetPadding&>(*b).GetPaddingMode(), bpmNone) << "b was not told";
  p->ChangeCipher(dynamic_cast<iBlockEncryptor*>(&BC(*a)));

  // SetCipher, owned: one reference while bound, and the cipher learns of the padding.
  p->SetCipher(IPtr<iBlockEncryptor>(dynamic_cast<iBlockEncryptor*>(b.get())), true);
  EXPECT_EQ(braw->RefCount(), before + 1);
  EXPECT_EQ(dynamic_cast<iSetPadding&>(*b).GetPaddingMode(), bpmPKCS5);
  a.reset();  // frees the padding, which lets b go
  EXPECT_EQ(braw->RefCount(), before);
  EXPECT_EQ(dynamic_cast<iSetPadding&>(*b).GetPaddingMode(), bpmNone) << "the freed padding left b";
}

// EncryptIntf trims the key to what was encrypted only on success; DecryptIntf always.
TEST(vqBlockCipher, SecretKeyEncryptAndDecryptTrim) {
  auto c = Make(cmCBC);
  Start(*c);
  IPtr<tSecretKey> k = tSecretKey::Create();
  const Bytes msg = Seq(37);
  k->SetKey(msg.data(), 37, 0);
  EXPECT_TRUE(c->EncryptIntf(IPtr<iSecretKey>(k.get())));
  EXPECT_EQ(k->GetKeyLen(), 32) << "CBC in place takes whole blocks";
  const Bytes ct(k->GetKey(), k->GetKey() + 32);
  auto d = Make(cmCBC);
  Start(*d);
  EXPECT_TRUE(d->DecryptIntf(IPtr<iSecretKey>(k.get())));
  EXPECT_EQ(Bytes(k->GetKey(), k->GetKey() + k->GetKeyLen()), Bytes(msg.begin(), msg.begin() + 32));

  // A cipher with cached input refuses in place: EncryptIntf leaves the key, DecryptIntf
  // trims it to the count Decrypt reported (unchanged here).
  auto busy = Make(cmCBC);
  Start(*busy);
  Bytes out(16);
  int32_t dn = 16;
  busy->EncryptToBuf(msg.data(), 3, out.data(), dn);
  // The key is set to 37 bytes again because the round above left it trimmed to 32. Without this,
  // the unchanged length after the refusals would prove nothing.
  k->SetKey(msg.data(), 37, 0);
  EXPECT_FALSE(busy->EncryptIntf(IPtr<iSecretKey>(k.get())));
  EXPECT_EQ(k->GetKeyLen(), 37);
  EXPECT_FALSE(busy->DecryptIntf(IPtr<iSecretKey>(k.get())));
  EXPECT_EQ(k->GetKeyLen(), 37);
}
