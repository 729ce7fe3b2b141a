// The lock-free interface queue: order, reference counts, and many producers against
// one consumer.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <deque>
#include <random>
#include <utility>
#include <thread>
#include <vector>

#include "vqThreadSafeQueue.h"

using namespace vq;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

namespace {

std::atomic<int> gLive{0};  // items alive

struct iItem : virtual IInterface {
  VQ_IID(iItem, "{6B1E4A10-2C3D-4E5F-8A9B-0C1D2E3F4A5B}");
  virtual int Producer() = 0;
  virtual int Seq() = 0;
};
struct iOther : virtual IInterface {
  VQ_IID(iOther, "{6B1E4A11-2C3D-4E5F-8A9B-0C1D2E3F4A5B}");
};

class tItem : public tInterfacedObject, public iItem {
 public:
  int Producer() override { return fProducer; }
  int Seq() override { return fSeq; }
  ~tItem() override { --gLive; }

 protected:
  tItem(int aProducer, int aSeq) : fProducer(aProducer), fSeq(aSeq) { ++gLive; }
  friend struct vq::tConstruct;
  int fProducer, fSeq;
};

// Answers the iItem query with another object's interface, as an aggregate does.
class tFacade : public tInterfacedObject {
 public:
  HRESULT QueryInterface(const TGUID& aIID, void** aObj) noexcept override {
    if (aIID == iItem::IID) {
      iItem* p = fInner.get();
      p->_AddRef();
      *aObj = p;
      return S_OK;
    }
    return tInterfacedObject::QueryInterface(aIID, aObj);
  }
  ~tFacade() override { --gLive; }

 protected:
  explicit tFacade(IPtr<iItem> aInner) : fInner(std::move(aInner)) { ++gLive; }
  friend struct vq::tConstruct;
  IPtr<iItem> fInner;
};

IPtr<tItem> Item(int aSeq, int aProducer = 0) { return NewIntf<tItem>(aProducer, aSeq); }
using tQueue = tOwned<tThreadSafeInterfaceQueue>;
tQueue NewQueue() { return tQueue(New<tThreadSafeInterfaceQueue>()); }

class ThreadSafeQueue : public testing::Test {
 protected:
  void SetUp() override { gLive = 0; }
  void TearDown() override { EXPECT_EQ(gLive.load(), 0) << "items leaked or freed twice"; }
};

}  // namespace

// One producer, random mixes of enqueues and dequeues against a model: the private list
// and the batches flushed from the producers' list must join in arrival order, across
// pages (339 items each), also when entries are recycled.
TEST_F(ThreadSafeQueue, FifoAgainstModel) {
  struct tCase {
    int fItems;
    int fBurst;  // most enqueues before the next dequeue burst
  };
  const tCase cases[] = {{1, 1}, {339, 339}, {340, 340}, {1000, 1000}, {2500, 700}, {5000, 3}, {5000, 50}};
  for (const tCase& c : cases) {
    SCOPED_TRACE(testing::Message() << c.fItems << " items, bursts of " << c.fBurst);
    std::mt19937 rng(c.fItems * 31 + c.fBurst);
    tQueue q = NewQueue();
    std::deque<int> model;
    int next = 0;
    while (next < c.fItems || !model.empty()) {
      int push = next < c.fItems ? std::uniform_int_distribution<int>(0, c.fBurst)(rng) : 0;
      for (int i = 0; i < push && next < c.fItems; ++i) {
        q->Enqueue(Item(next));
        model.push_back(next++);
      }
      int pop = std::uniform_int_distribution<int>(0, c.fBurst)(rng);
      for (int i = 0; i < pop && !model.empty(); ++i) {
        IPtr<iItem> out;
        ASSERT_TRUE(q->Dequeue(out, false));
        ASSERT_EQ(out->Seq(), model.front());
        EXPECT_EQ(static_cast<tItem*>(out.get())->RefCount(), 1);
        model.pop_front();
      }
    }
    IPtr<iItem> out;
    EXPECT_FALSE(q->Dequeue(out, false));
    EXPECT_FALSE(out);
  }
}

TEST_F(ThreadSafeQueue, ReferenceCounts) {
  tQueue q = NewQueue();
  q->Enqueue(static_cast<IInterface*>(nullptr));
  IPtr<iItem> out = Item(-1);
  EXPECT_FALSE(q->Dequeue(out, false)) << "nil is not queued";
  EXPECT_FALSE(out) << "the out reference is cleared";

  for (bool release : {false, true}) {
    SCOPED_TRACE(release ? "release" : "keep");
    // The caller keeps a reference: the item is taken either way.
    IPtr<tItem> kept = Item(1);
    q->Enqueue(kept);
    EXPECT_EQ(kept->RefCount(), 2);
    ASSERT_TRUE(q->Dequeue(out, release));
    EXPECT_EQ(out.get(), static_cast<iItem*>(kept.get()));
    EXPECT_EQ(kept->RefCount(), 2);  // kept + out; the queue's is gone
    out.reset();
    EXPECT_EQ(kept->RefCount(), 1);

    // Not the asked interface: consumed, answered False, the queue's reference dropped.
    q->Enqueue(kept);
    IPtr<iOther> other;
    EXPECT_FALSE(q->Dequeue(other, release));
    EXPECT_FALSE(other);
    EXPECT_EQ(kept->RefCount(), 1);
  }

  // Only the queue references it: taken with release False, skipped and freed with True.
  q->Enqueue(Item(2));
  ASSERT_TRUE(q->Dequeue(out, false));
  EXPECT_EQ(static_cast<tItem*>(out.get())->RefCount(), 1);
  out.reset();
  EXPECT_EQ(gLive, 0);

  q->Enqueue(Item(3));
  EXPECT_FALSE(q->Dequeue(out, true));
  EXPECT_EQ(gLive, 0);

  // Skipping goes on to the next item.
  IPtr<tItem> b = Item(5);
  q->Enqueue(Item(4));
  q->Enqueue(b);
  ASSERT_TRUE(q->Dequeue(out, true));
  EXPECT_EQ(out->Seq(), 5);
  EXPECT_EQ(gLive, 1);
  out.reset();
  b.reset();

  // An answer from another object while the queued one dies with the queue's reference:
  // with release False the out reference is cleared and the answer is False.
  IPtr<tItem> inner = Item(6);
  q->Enqueue(NewIntf<tFacade>(IPtr<iItem>(inner.get())));
  EXPECT_EQ(inner->RefCount(), 2);
  EXPECT_FALSE(q->Dequeue(out, false));
  EXPECT_FALSE(out);
  EXPECT_EQ(inner->RefCount(), 1);
}

TEST_F(ThreadSafeQueue, DestroyReleasesEachItemOnce) {
  std::vector<IPtr<tItem>> kept;
  {
    tQueue q = NewQueue();
    for (int i = 0; i < 1000; ++i) {
      IPtr<tItem> it = Item(i);
      q->Enqueue(it);
      if (i % 3 == 0) kept.push_back(it);
    }
    IPtr<iItem> out;
    ASSERT_TRUE(q->Dequeue(out, false));  // leaves items both in the private list and pushed
    q->Enqueue(Item(1000));
  }
  EXPECT_EQ(gLive, static_cast<int>(kept.size()));
  for (auto& it : kept) EXPECT_EQ(it->RefCount(), 1);
}

// Many producers, one consumer running alongside. Every item arrives once, each
// producer's items in its order, and nothing stays alive. The items are made up front so
// that the threads mostly run the queue's own operations and its free list churns.
TEST_F(ThreadSafeQueue, ManyProducersOneConsumer) {
  constexpr int cProducers = 8, cPerProducer = 20000;
  tQueue q = NewQueue();
  std::vector<std::vector<IPtr<tItem>>> items(cProducers);
  for (int p = 0; p < cProducers; ++p)
    for (int i = 0; i < cPerProducer; ++i) items[p].push_back(Item(i, p));
  std::atomic<int> ready{0};
  std::vector<std::thread> producers;
  for (int p = 0; p < cProducers; ++p)
    producers.emplace_back([&, p] {
      ++ready;
      while (ready < cProducers) std::this_thread::yield();
      for (int i = 0; i < cPerProducer; ++i) q->Enqueue(std::exchange(items[p][i], nullptr));
    });

  std::vector<int> next(cProducers, 0);
  int received = 0;
  bool inOrder = true;
  auto deadline = Clock::now() + 120s;
  while (received < cProducers * cPerProducer && Clock::now() < deadline) {
    IPtr<iItem> out;
    if (!q->Dequeue(out, false)) {
      std::this_thread::yield();
      continue;
    }
    int p = out->Producer();
    if (out->Seq() != next[p]) inOrder = false;
    next[p] = out->Seq() + 1;
    ++received;
  }
  for (auto& t : producers) t.join();
  EXPECT_EQ(received, cProducers * cPerProducer);
  EXPECT_TRUE(inOrder);
  for (int p = 0; p < cProducers; ++p) EXPECT_EQ(next[p], cPerProducer) << p;
  IPtr<iItem> out;
  EXPECT_FALSE(q->Dequeue(out, false));
}

// The last outside reference is dropped while the consumer dequeues with release: the
// item is either skipped or taken, never touched after it was freed, and freed once.
TEST_F(ThreadSafeQueue, ReleaseRacesWithTheLastHolder) {
  tQueue q = NewQueue();
  std::atomic<int> round{0}, dropped{0};
  IPtr<tItem> holder;
  std::atomic<bool> stop{false};
  std::thread other([&] {
    for (int r = 1;; ++r) {
      while (round < r && !stop) std::this_thread::yield();
      if (stop) return;
      holder.reset();
      dropped = r;
    }
  });
  int taken = 0;
  constexpr int cRounds = 3000;
  for (int r = 1; r <= cRounds; ++r) {
    holder = Item(r);
    q->Enqueue(holder);
    round = r;  // the other thread drops holder now
    IPtr<iItem> out;
    if (q->Dequeue(out, true)) {
      ++taken;
      EXPECT_EQ(out->Seq(), r);
    }
    while (dropped < r) std::this_thread::yield();
    out.reset();
    ASSERT_EQ(gLive, 0) << r;
  }
  stop = true;
  other.join();
  RecordProperty("taken", taken);
}
