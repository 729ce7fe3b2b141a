// The SSH modes: SSH-CTR over the key-stream worker, the SSH "none" cipher, the SSH mode
// with a padding from another package, and the key-stream operations of the engine.
#include <gtest/gtest.h>

#include <openssl/evp.h>

#include <atomic>
#include <random>
#include <thread>

#include "TestSupport.h"
#include "cryptort.h"
#include "vqAES.h"
#include "vqBlockCipher.h"

using namespace vq;

namespace {

using Bytes = std::vector<uint8_t>;

// No AES class declares SSH-CTR; the engine runs the mode for any class that does.
class tTestSSHCTR : public tRijndael_ECB {
 public:
  static const tCipherClassRec Class;
  tCipherClass ClassType() const noexcept override { return &Class; }

 protected:
  friend struct ::vq::tConstruct;
  explicit tTestSSHCTR(bool aRefCounted) : tRijndael_ECB(aRefCounted) {}
};
const tCipherClassRec tTestSSHCTR::Class{.ClassName = "tTestSSHCTR", .Parent = &tRijndael_ECB::Class,
                                         .Algorithm = caRijndael, .Mode = cmSSHCTR, .AlgorithmName = u"Rijdael",
                                         .BlockSize = 16, .IVLength = 16, .MinKeySize = 16, .MaxKeySize = 32,
                                         .OID = nullptr, .KeyedIVOID = nullptr,
                                         .CreateUnkeyed = [](bool r) -> tCipher* { return New<tTestSSHCTR>(r); },
                                         .BlockVectorSize = 1, .InstanceSize = sizeof(tTestSSHCTR)};

class tStoppableWorker : public tKeyStreamGenerator {
 public:
  void StopServing() { Stop(); }

 protected:
  friend struct ::vq::tConstruct;
  tStoppableWorker() = default;
};

const Bytes kKey = {0x2b, 0x7e, 0x15, 0x16, 0x28, 0xae, 0xd2, 0xa6, 0xab, 0xf7, 0x15, 0x88, 0x09, 0xcf, 0x4f, 0x3c};
const Bytes kIV = {0xf0, 0xf1, 0xf2, 0xf3, 0xf4, 0xf5, 0xf6, 0xf7, 0xf8, 0xf9, 0xfa, 0xfb, 0xfc, 0xfd, 0xfe, 0xff};

// Counted, as an SSH-CTR cipher must be while it waits for key stream.
IPtr<iCipher> MakeSSHCTR(tKeyStreamGenerator* aWorker = nullptr) {
  tCipher* c = tCipher::Create(&tTestSSHCTR::Class, kKey.data(), 16, false, true);
  IPtr<iCipher> r(c);
  if (aWorker) dynamic_cast<tBlockCipher*>(c)->SetKeyStreamGenerator(aWorker);
  r->SetVectorBuf(kIV.data(), 16);
  return r;
}

// Encrypt then increment from the vector: OpenSSL's CTR with the vector as first counter.
Bytes OpenSSLCTR(const Bytes& aIn) {
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  EVP_EncryptInit_ex(ctx, EVP_aes_128_ctr(), nullptr, kKey.data(), kIV.data());
  Bytes out(aIn.size());
  int n = 0;
  EVP_EncryptUpdate(ctx, out.data(), &n, aIn.data(), static_cast<int>(aIn.size()));
  EVP_CIPHER_CTX_free(ctx);
  return out;
}

Bytes Seq(size_t n) {
  Bytes b(n);
  for (size_t i = 0; i < n; ++i) b[i] = static_cast<uint8_t>(i * 13 + 5);
  return b;
}

Bytes Crypt(iCipher& c, const Bytes& aIn) {
  Bytes out(aIn.size());
  int32_t n = static_cast<int32_t>(out.size());
  EXPECT_TRUE(c.EncryptToBuf(aIn.data(), static_cast<int32_t>(aIn.size()), out.data(), n));
  return out;
}

}  // namespace

TEST(SSHCTR, OneCallPacketsAndCounterModeAgree) {
  const Bytes msg = Seq(200000);
  const Bytes expected = OpenSSLCTR(msg);
  IPtr<iCipher> whole = MakeSSHCTR();
  EXPECT_EQ(Crypt(*whole, msg), expected);

  // Packets of random whole-block sizes (SSH packets are), several across a 65,536-byte
  // chunk boundary.
  uint64_t seed = vqtest::TestSeed();
  std::mt19937_64 rng(seed);
  IPtr<iCipher> packets = MakeSSHCTR();
  Bytes out;
  for (size_t pos = 0; pos < msg.size();) {
    size_t n = std::min<size_t>(msg.size() - pos, 16 * (1 + rng() % 560));
    Bytes part(msg.begin() + static_cast<ptrdiff_t>(pos), msg.begin() + static_cast<ptrdiff_t>(pos + n));
    Bytes enc = Crypt(*packets, part);
    out.insert(out.end(), enc.begin(), enc.end());
    pos += n;
  }
  EXPECT_EQ(out, expected) << "seed " << seed;

  // Decryption is the same routine.
  IPtr<iCipher> dec = MakeSSHCTR();
  Bytes back(expected.size());
  int32_t n = static_cast<int32_t>(back.size());
  ASSERT_TRUE(dec->DecryptToBuf(expected.data(), n, back.data(), n));
  EXPECT_EQ(back, msg);
}

TEST(SSHCTR, NeedsAVectorAndAbortsWithoutKeyStream) {
  tCipher* raw = tCipher::Create(&tTestSSHCTR::Class, kKey.data(), 16, false, true);
  IPtr<iCipher> c(raw);
  Bytes buf(16), out(16);
  int32_t n = 16;
  EXPECT_FALSE(c->EncryptToBuf(buf.data(), 16, out.data(), n));  // no vector installed yet

  // A worker that stops serving: its queued requests are let go and new ones refused, so
  // a cipher that runs out of key stream gives up instead of waiting for ever.
  tOwned<tStoppableWorker> worker(New<tStoppableWorker>());
  IPtr<iCipher> starved = MakeSSHCTR(worker.get());
  n = 16;
  ASSERT_TRUE(starved->EncryptToBuf(buf.data(), 16, out.data(), n));  // the worker is serving
  worker->StopServing();
  Bytes buf2(2 * cKeyStreamChunkSize + 16);
  EXPECT_THROW(
      {
        // Whatever the worker made before it stopped may be used first.
        for (int i = 0; i < 4; ++i) {
          n = static_cast<int32_t>(buf2.size());
          starved->EncryptToBuf(buf2.data(), n, buf2.data(), n);
        }
      },
      EAbort);
  starved.reset();  // before the worker it points at
}

TEST(SSHCTR, FreeingACipherWithQueuedRequestsLeavesTheWorkerServing) {
  for (int i = 0; i < 20; ++i) {
    IPtr<iCipher> c = MakeSSHCTR();  // two requests queued, then the cipher goes
  }
  IPtr<iCipher> c = MakeSSHCTR();
  const Bytes msg = Seq(1024);
  EXPECT_EQ(Crypt(*c, msg), OpenSSLCTR(msg));
}

TEST(KeyStream, GenerateKeyStreamByMode) {
  // CTR: the key stream of counter mode, advancing the cipher's own counter.
  tOwned<tCipher> ctr(tCipher::Create(FindCipherClass(caRijndael, cmCTR), kKey.data(), 16, false, false));
  ctr->SetVectorBuf(kIV.data(), 16);
  IPtr<iGenerateKeyStream> gen = Supports<iGenerateKeyStream>(ctr.get());
  ASSERT_TRUE(gen);
  IPtr<iSecretKey> ks = gen->GenerateKeyStream(40);
  ASSERT_TRUE(ks);
  tOwned<tCipher> ref(tCipher::Create(FindCipherClass(caRijndael, cmCTR), kKey.data(), 16, false, false));
  ref->SetVectorBuf(kIV.data(), 16);
  Bytes zeros(80, 0);
  int32_t n = 80;
  ref->Encrypt(zeros.data(), n);
  EXPECT_EQ(Bytes(ks->GetKey(), ks->GetKey() + 40), Bytes(zeros.begin(), zeros.begin() + 40));
  IPtr<iSecretKey> next = gen->GenerateKeyStream(40);
  EXPECT_EQ(Bytes(next->GetKey(), next->GetKey() + 40), Bytes(zeros.begin() + 40, zeros.end()));

  // OFB likewise; CBC has no key stream.
  tOwned<tCipher> ofb(tCipher::Create(FindCipherClass(caRijndael, cmOFB), kKey.data(), 16, false, false));
  ofb->SetVectorBuf(kIV.data(), 16);
  EXPECT_EQ(Supports<iGenerateKeyStream>(ofb.get())->GenerateKeyStream(16)->GetKeyLen(), 16);
  tOwned<tCipher> cbc(tCipher::Create(FindCipherClass(caRijndael, cmCBC), kKey.data(), 16, false, false));
  EXPECT_FALSE(Supports<iGenerateKeyStream>(cbc.get())->GenerateKeyStream(16));
}

// ---------------------------------------------------------------------------------------

namespace {

// A stand-in for the SSH padding another package supplies: CBC blocks pass through.
class tTestSSHPadding : public tBlockPaddingCompoundMode {
 public:
  static const tBlockPaddingClassRec Class;
  tBlockPaddingClass ClassType() const noexcept override { return &Class; }
  void Initialize() override { tCustomBlockPadding::SetMustInitialize(false); }
  int32_t GetRemainingInputLength() override { return 42; }
  bool BeforeDecrypt(const uint8_t*&, int32_t&, uint8_t*&, int32_t&) override { return true; }
  bool BeforeEncrypt(const uint8_t*&, int32_t&, uint8_t*&, int32_t&) override { return true; }
  bool BeforeEncryptToNil(const uint8_t*&, int32_t&) override { return true; }
  void GetFinalBuf(void*, int32_t) override {}
  bool VerifyFinalBuf(const void*, int32_t, void*, int32_t&) override { return true; }

 protected:
  friend struct ::vq::tConstruct;
  using tBlockPaddingCompoundMode::tBlockPaddingCompoundMode;
};
const tBlockPaddingClassRec tTestSSHPadding::Class{
    .ClassName = "tTestSSHPadding", .Parent = nullptr, .Mode = bpmSSH, .ModeName = u"Test SSH",
    .SupportsCipherMode = [](tCipherMode m) { return m == cmSSH; },
    .Create = [](const IPtr<iBlockEncryptor>& e) -> tBlockPadding* { return New<tTestSSHPadding>(e); }};

}  // namespace

TEST(SSHMode, NeedsAnOutsidePaddingThenRunsCBC) {
  tCipherClass none = FindCipherClass(caUnknown, cmSSH);
  ASSERT_EQ(none, &tBlockCipherNoneSSH::Class);
  EXPECT_EQ(FindCipherClass(u"none", cmSSH), none);
  tCipherClass aes = FindCipherClass(caRijndael, cmSSH);
  ASSERT_NE(aes, nullptr);

  IPtr<iCipher> c(tCipher::Create(aes, kKey.data(), 16, false, true));
  Bytes block(16), out(16);
  int32_t n = 16;
  try {
    c->EncryptToBuf(block.data(), 16, out.data(), n);
    ADD_FAILURE() << "no exception";
  } catch (const eClassRegistration& e) {
    EXPECT_EQ(e.Message(), "Unable to find required padding class: bpmSSH");
  }

  RegisterPaddingClass(&tTestSSHPadding::Class);
  IPtr<iCipher> ssh(tCipher::Create(aes, kKey.data(), 16, false, true));
  IPtr<iSSHParameters> params = Supports<iSSHParameters>(ssh);
  ASSERT_TRUE(params);
  params->SetHashAlgorithm(haSHA256);
  params->SetMessageLength(1234);
  params->SetHMACKey(IPtr<iSecretKey>(tSecretKey::CreateStr("mac key", -1).get()));
  EXPECT_EQ(params->GetHashAlgorithm(), haSHA256);
  EXPECT_EQ(params->GetMessageLength(), 1234);
  EXPECT_EQ(params->GetHMACKey()->GetKeyLen(), 7);
  EXPECT_EQ(params->GetRemainingCipherTextInputLength(), 42);
  EXPECT_FALSE(params->GetPRNG());
  ssh->SetVectorBuf(kIV.data(), 16);
  params->Initialize();
  const Bytes msg = Seq(48);
  Bytes enc = Crypt(*ssh, msg);
  // The same as CBC.
  tOwned<tCipher> cbc(tCipher::Create(FindCipherClass(caRijndael, cmCBC), kKey.data(), 16, false, false));
  cbc->SetVectorBuf(kIV.data(), 16);
  Bytes ref = msg;
  n = 48;
  cbc->Encrypt(ref.data(), n);
  EXPECT_EQ(enc, ref);

  // The "none" cipher leaves data unchanged.
  IPtr<iCipher> id(tCipher::Create(none, nullptr, 0, false, true));
  EXPECT_EQ(id->GetBlockSize(), 8);
  id->SetVectorBuf(kIV.data(), 8);
  Supports<iCompoundMode>(id)->Initialize();
  EXPECT_EQ(Crypt(*id, msg), msg);
  UnregisterPaddingClass(&tTestSSHPadding::Class);
}

TEST(KeyStreamWorker, LivesFromStartUpToShutDown) {
  EXPECT_NE(gKeyStreamGenerator, nullptr);
  RestartModulesFrom("vqBlockCipher");
  EXPECT_NE(gKeyStreamGenerator, nullptr);
  Finalize();
  EXPECT_EQ(gKeyStreamGenerator, nullptr);
  Initialize();
  EXPECT_NE(gKeyStreamGenerator, nullptr);
}

// An owned cipher is freed whatever its count: it waits for the worker to serve, skip or
// drop the requests its vector queued, which hold counted references to it.
TEST(SSHCTR, FreeingAnOwnedCipherWithQueuedRequestsWaitsForThem) {
  for (int i = 0; i < 50; ++i) {
    tOwned<tCipher> c(tCipher::Create(&tTestSSHCTR::Class, kKey.data(), 16, false, false));
    c->SetVectorBuf(kIV.data(), 16);  // two requests queued
    if (i % 2) std::this_thread::yield();
  }
  IPtr<iCipher> c = MakeSSHCTR();
  const Bytes msg = Seq(4096);
  EXPECT_EQ(Crypt(*c, msg), OpenSSLCTR(msg));
}

// A cipher holds its worker's queue, not the worker: after shut-down (and a restart) its
// requests are refused and it aborts once the chunks made before are used up.
TEST(SSHCTR, ACipherThatOutlivesItsWorkerAborts) {
  IPtr<iCipher> old = MakeSSHCTR();
  Bytes buf(16), out(16);
  int32_t n = 16;
  ASSERT_TRUE(old->EncryptToBuf(buf.data(), 16, out.data(), n));
  Finalize();
  EXPECT_EQ(dynamic_cast<tBlockCipher*>(old.get())->GetKeyStreamGenerator(), nullptr);
  Bytes big(3 * cKeyStreamChunkSize);
  auto drain = [&] {
    for (int i = 0; i < 4; ++i) {
      n = static_cast<int32_t>(big.size());
      old->EncryptToBuf(big.data(), n, big.data(), n);
    }
  };
  EXPECT_THROW(drain(), EAbort);
  Initialize();
  EXPECT_THROW(drain(), EAbort) << "the restarted worker is another one";
  IPtr<iCipher> fresh = MakeSSHCTR();
  const Bytes msg = Seq(1024);
  EXPECT_EQ(Crypt(*fresh, msg), OpenSSLCTR(msg));
}

// Shut-down while another thread encrypts: that thread ends with EAbort, not a crash or a
// race on the worker.
TEST(SSHCTR, ShutDownWhileAnotherThreadEncrypts) {
  std::atomic<bool> started{false};
  std::atomic<int> outcome{0};  // 1 aborted, 2 another exception, 3 refused
  std::thread t([&] {
    IPtr<iCipher> c = MakeSSHCTR();
    Bytes packet(1504);  // whole blocks: the padding buffers none
    try {
      for (;;) {
        int32_t n = static_cast<int32_t>(packet.size());
        if (!c->EncryptToBuf(packet.data(), n, packet.data(), n)) break;
        started = true;
      }
      outcome = 3;
      started = true;
    } catch (const EAbort&) {
      outcome = 1;
    } catch (...) {
      outcome = 2;
    }
  });
  while (!started) std::this_thread::yield();
  std::this_thread::sleep_for(std::chrono::milliseconds(5));
  Finalize();
  t.join();
  EXPECT_EQ(outcome.load(), 1);
  Initialize();
  EXPECT_NE(gKeyStreamGenerator, nullptr);
}
