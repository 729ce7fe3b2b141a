// Threads reading one loaded tree of CHOICEs and open types at once, beside sweeps: every
// reader sees the located alternative (never "tags read, nothing selected"), the open
// types' classes, and the unchanged save.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "ASN1Sweeps.h"
#include "ChoiceSchema.h"
#include "TestSupport.h"
#include "vqDERCoder.h"
#include "vqReadStrm.h"

using namespace vq;
using namespace vqchoice;

namespace {

// Checks that loaded CHOICE trees read the same from many threads while another thread runs
// collector sweeps. A round loads two fresh trees from hex, starts the sweeper, then lets eight
// readers check alternatives and save both trees again. The threads share the trees, a stop flag
// and a failure counter, which is asserted after the joins.
TBytes H(const std::string& aHex) {
  const std::vector<uint8_t> v = vqtest::HexToVector(aHex);
  return TBytes(v.data(), v.size());
}

IPtr<iASN1Base> Load(tASN1StructClass aClass, const std::string& aHex) {
  IPtr<iASN1Base> v = aClass->CreateValue();
  tReadStream s(H(aHex));
  v->GetStruct()->LoadFromStream(s, fmtDER());
  return v;
}

std::string Saved(const IPtr<iASN1Base>& aValue) {
  TMemoryStream m;
  aValue->GetStruct()->SaveToStream(m, nullptr);
  return vqtest::VectorToHex(std::span<const uint8_t>(m.Memory(), static_cast<size_t>(m.GetSize())));
}

// A component that is not a CHOICE gives null, and the readers dereference the result unchecked,
// so pass indexes of CHOICE components.
tASN1CustomChoice* ChoiceItem(const IPtr<iASN1Base>& aStruct, int32_t aIndex) {
  return dynamic_cast<tASN1CustomChoice*>(dynamic_cast<tASN1AbstractStruct*>(aStruct->GetStruct())->GetItems(aIndex)->GetStruct());
}

class ASN1ChoiceThreads : public vqtest::tASN1SweepTest {};

TEST_F(ASN1ChoiceThreads, ReadersOfOneTreeBesideSweeps) {
  const std::string holder =
      "3023020105800107170d3235303130313132303030305a81026869a203810178a303800101";
  const std::string alg = "300906032a03020402abcd";
  for (int round = 0; round < 40; ++round) {
    // Fresh trees in each round let the readers' first accesses overlap, instead of meeting a tree
    // that was already read.
    IPtr<iASN1Base> h = Load(&tHolder::ClassRec, holder);
    IPtr<iASN1Base> a = Load(&tAlgId::ClassRec, alg);
    std::atomic<bool> stop{false};
    std::thread sweeper([&] {
      while (!stop) tGCManager::Sweep(tGCManager::GetDefault());
    });
    std::atomic<int> bad{0};
    std::vector<std::thread> readers;
    for (int t = 0; t < 8; ++t) {
      readers.emplace_back([&, t] {
        const int32_t order[] = {hValue, hNested, hEx, hIm, hWhen};
        for (int k = 0; k < 5; ++k) {
          // Start positions are staggered: thread 0 begins at hValue, thread 3 at hIm, and thread
          // 5 wraps round to hValue.
          const int32_t i = order[(k + t) % 5];
          tASN1CustomChoice* c = ChoiceItem(h, i);
          const int32_t want = i == hValue || i == hIm || i == hWhen ? 0 : 1;
          if (c->ChoiceIndex() != want) ++bad;
          if (c->GetData()->GetStruct()->ContentAsString().empty()) ++bad;
        }
        tASN1CustomChoice* p = ChoiceItem(a, 1);
        if (p->GetData()->GetStruct()->ClassType() != &tASN1OctetString::ClassRec) ++bad;
        if (p->ChoiceIndex() != 1) ++bad;
        if (Saved(a) != alg || Saved(h) != holder) ++bad;
      });
    }
    // The joins precede the assertion because ASSERT_EQ returns on failure, and destroying a
    // joinable std::thread terminates the process.
    for (auto& th : readers) th.join();
    stop = true;
    sweeper.join();
    ASSERT_EQ(bad.load(), 0) << "round " << round;
  }
}

}  // namespace
