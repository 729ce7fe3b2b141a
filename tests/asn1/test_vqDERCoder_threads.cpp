// One tree loaded from DER, read by eight threads at once while another thread sweeps:
// every thread sees the same values and the same text, and the tree re-saves unchanged.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "ASN1Sweeps.h"
#include "TestSchema.h"
#include "vqASN1Types.h"
#include "vqDERCoder.h"
#include "vqReadStrm.h"

using namespace vq;
using namespace vqschema;

namespace {

using DERCoderThreads = vqtest::tASN1SweepTest;

TBytes RecordWithNested(int32_t aInners) {
  // Record { version 1, id 7, big 42, inner { 3, green }, list { 1, 2 }, nested { aInners x inner } }
  std::vector<uint8_t> nested;
  for (int32_t i = 0; i < aInners; ++i) {
    const uint8_t inner[] = {0x30, 0x09, 0x01, 0x01, 0xFF, 0x02, 0x01, static_cast<uint8_t>(i & 0x7F), 0x0A, 0x01, 0x02};
    nested.insert(nested.end(), inner, inner + sizeof inner);
  }
  std::vector<uint8_t> body = {0x02, 0x01, 0x01, 0x80, 0x01, 0x07, 0xA1, 0x03, 0x02, 0x01, 0x2A, 0x30, 0x06, 0x02, 0x01,
                               0x03, 0x0A, 0x01, 0x01, 0x30, 0x06, 0x02, 0x01, 0x01, 0x02, 0x01, 0x02};
  body.insert(body.end(), {0x30, 0x82, static_cast<uint8_t>(nested.size() >> 8), static_cast<uint8_t>(nested.size())});
  body.insert(body.end(), nested.begin(), nested.end());
  std::vector<uint8_t> der = {0x30, 0x82, static_cast<uint8_t>(body.size() >> 8), static_cast<uint8_t>(body.size())};
  der.insert(der.end(), body.begin(), body.end());
  return TBytes(der.data(), der.size());
}

TEST_F(DERCoderThreads, EightReadersBesideASweep) {
  const TBytes der = RecordWithNested(200);
  IPtr<iASN1Base> root = tRecord::CreateValue();
  {
    tReadStream s(der);
    root->GetStruct()->LoadFromStream(s, fmtDER());
  }
  // The text a single thread sees, from a second load of the same octets.
  UnicodeString want;
  {
    IPtr<iASN1Base> solo = tRecord::CreateValue();
    tReadStream s(der);
    solo->GetStruct()->LoadFromStream(s, fmtDER());
    want = solo->GetStruct()->ContentAsASN1Value();
  }
  std::atomic<bool> stop{false};
  std::atomic<int32_t> wrong{0};
  std::thread sweeper([&] {
    while (!stop.load()) tGCManager::Sweep(tGCManager::GetDefault());
  });
  std::vector<std::thread> readers;
  for (int t = 0; t < 8; ++t) {
    readers.emplace_back([&, t] {
      try {
        for (int round = 0; round < 3; ++round) {
          IPtr<iASN1CustomStruct> r = Supports<iASN1CustomStruct>(root.get());
          // Different threads start at different components, so that decodes collide.
          IPtr<iASN1CustomStruct> nested = Supports<iASN1CustomStruct>(r->GetItems(rNested).get());
          const int32_t n = nested->GetItemCount();
          for (int32_t k = 0; k < n; ++k) {
            const int32_t i = (k + t * 25) % n;
            IPtr<iASN1CustomStruct> inner = Supports<iASN1CustomStruct>(nested->GetItems(i).get());
            if (inner->GetItems(iCount)->GetStruct()->ContentAsInt64() != (i & 0x7F)) ++wrong;
            if (!inner->GetItems(iFlag)->GetStruct()->ContentAsBoolean()) ++wrong;
          }
          if (root->GetStruct()->ContentAsASN1Value() != want) ++wrong;
        }
      } catch (const Exception&) {
        ++wrong;
      }
    });
  }
  for (auto& r : readers) r.join();
  stop = true;
  sweeper.join();
  EXPECT_EQ(wrong.load(), 0);
  TMemoryStream out;
  root->GetStruct()->SaveToStream(out, nullptr);
  EXPECT_EQ(TBytes(out.Memory(), static_cast<size_t>(out.GetSize())), der);
}

}  // namespace
