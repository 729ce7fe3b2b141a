// Allocation and reclamation of a tree of 10^5 small objects: the collector (create the
// tree through traced fields, drop the root, sweep until it is gone) beside libcrypto's
// nearest equivalent, the same number of ASN1_TYPE values in a STACK_OF(ASN1_TYPE) freed with
// sk_ASN1_TYPE_pop_free. alloc_reclaim makes the nodes with gcamCreateAcquired, whose every
// store keeps its target a root until the end of the next sweep, so a dropped tree needs two
// sweeps; alloc_reclaim_first makes them with gcamFirstAssignment (as the ASN.1 values are
// made), and the first sweep after the root is dropped takes the whole tree.
#include <benchmark/benchmark.h>
#include <openssl/asn1.h>
#include <openssl/safestack.h>

#include <vector>

#include "cryptort.h"
#include "vqGC.h"

namespace {

struct iBenchNode : virtual vq::iGCField {};

class tBenchNode : public vq::tGCAbstractObject, public iBenchNode {
  GC_FIELDS(tBenchNode, vq::tGCAbstractObject, GC_FIELD(fLeft), GC_FIELD(fRight))

 public:
  void Lock() override {}
  void Unlock() override {}
  vq::tGCRef<iBenchNode> fLeft, fRight;

 protected:
  tBenchNode() = default;
};

// The tree made through traced fields, its root dropped, then swept: created acquired, every
// node stays a root until the end of the next sweep (two sweeps); created for first
// assignment, one sweep takes the whole tree.
template <vq::tGCCreateAcquiredMode kMode>
void BenchVq(benchmark::State& st) {
  vq::Initialize();
  const size_t n = 100000;
  vq::tGCManager* m = vq::tGCManager::GetDefault();
  std::vector<tBenchNode*> nodes(n);
  for (auto _ : st) {
    vq::IPtr<iBenchNode> root(vq::GCNew<tBenchNode>(vq::gcamFirstAssignment));
    nodes[0] = static_cast<tBenchNode*>(root->GetInstance());
    for (size_t i = 1; i < n; ++i) {
      tBenchNode* parent = nodes[(i - 1) / 2];
      vq::tGCRef<iBenchNode>& field = i % 2 ? parent->fLeft : parent->fRight;
      if constexpr (kMode == vq::gcamCreateAcquired) {
        tBenchNode* c = vq::GCNew<tBenchNode>(vq::gcamCreateAcquired);
        vq::SafeAssignFieldInterface(field, static_cast<iBenchNode*>(c));
        c->Release();
        nodes[i] = c;
      } else {
        vq::IPtr<iBenchNode> c(vq::GCNew<tBenchNode>(vq::gcamFirstAssignment));
        vq::SafeAssignFieldInterface(field, c);
        nodes[i] = static_cast<tBenchNode*>(c->GetInstance());
      }
    }
    root.reset();
    m->Sweep();
    if constexpr (kMode == vq::gcamCreateAcquired) m->Sweep();
    if (m->ObjectCount() != 0) {
      st.SkipWithError(kMode == vq::gcamCreateAcquired ? "tree not reclaimed" : "tree not reclaimed by one sweep");
      break;
    }
  }
  st.SetItemsProcessed(static_cast<int64_t>(st.iterations()) * static_cast<int64_t>(n));
}

void BenchOpenSSL(benchmark::State& st) {
  const int n = 100000;
  for (auto _ : st) {
    STACK_OF(ASN1_TYPE)* sk = sk_ASN1_TYPE_new_null();
    for (int i = 0; i < n; ++i) {
      ASN1_TYPE* t = ASN1_TYPE_new();
      ASN1_TYPE_set(t, V_ASN1_NULL, nullptr);
      sk_ASN1_TYPE_push(sk, t);
    }
    sk_ASN1_TYPE_pop_free(sk, ASN1_TYPE_free);
  }
  st.SetItemsProcessed(static_cast<int64_t>(st.iterations()) * n);
}

}  // namespace

BENCHMARK(BenchVq<vq::gcamCreateAcquired>)->Name("gc/alloc_reclaim/vq/100000")->Unit(benchmark::kMillisecond);
BENCHMARK(BenchOpenSSL)->Name("gc/alloc_reclaim/openssl/100000")->Unit(benchmark::kMillisecond);
BENCHMARK(BenchVq<vq::gcamFirstAssignment>)->Name("gc/alloc_reclaim_first/vq/100000")->Unit(benchmark::kMillisecond);
BENCHMARK(BenchOpenSSL)->Name("gc/alloc_reclaim_first/openssl/100000")->Unit(benchmark::kMillisecond);
