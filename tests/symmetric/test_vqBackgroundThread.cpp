// The worker-thread base: start, the stop sequence in each of the thread's states, and
// what may still run after the object is gone.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

#include "vqBackgroundThread.h"

using namespace vq;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

namespace {

template <class P>
bool WaitUntil(P aCondition, std::chrono::milliseconds aLimit = 10s) {
  auto end = Clock::now() + aLimit;
  while (!aCondition()) {
    if (Clock::now() > end) return false;
    std::this_thread::sleep_for(1ms);
  }
  return true;
}

// What the workers report; outlives them.
struct tLog {
  std::thread::id fBeforeRunThread, fExecuteThread;
  std::atomic<bool> fBeforeRunDone{false};
  std::atomic<bool> fSawBeforeRun{false};
  std::atomic<int> fSawField{0};
  std::atomic<bool> fExecuting{false};
  std::atomic<bool> fFinished{false};
  std::atomic<bool> fSawTerminated{false};
  std::atomic<int> fWorkDone{0};
};

// A well-behaved worker: waits on its die event together with its own work event.
class tWorker : public tBackgroundThread {
 public:
  using tBackgroundThread::ThreadState;
  tEvent fWork;

 protected:
  explicit tWorker(std::shared_ptr<tLog> aLog) : fLog(std::move(aLog)) {}
  friend struct vq::tConstruct;

  void BeforeRun() override {
    fLog->fBeforeRunThread = std::this_thread::get_id();
    fLog->fBeforeRunDone = true;
  }
  void DoExecute() override {
    fLog->fExecuteThread = std::this_thread::get_id();
    fLog->fSawBeforeRun = fLog->fBeforeRunDone.load();
    fLog->fSawField = Field();
    fLog->fExecuting = true;
    tEvent* events[] = {&DieEvent(), &fWork};
    while (!Terminated()) {
      int32_t which;
      if (WaitForAny(events, cInfinite, which) != wrSignaled || which == 0) break;
      fWork.Reset();
      ++fLog->fWorkDone;
    }
    fLog->fSawTerminated = Terminated();
    fLog->fFinished = true;
  }
  virtual int Field() const { return -1; }

  std::shared_ptr<tLog> fLog;
};

// The field the thread reads is set by the most-derived constructor: had the thread
// started in a base constructor it could see the object before that.
class tMostDerived : public tWorker {
 protected:
  explicit tMostDerived(std::shared_ptr<tLog> aLog) : tWorker(std::move(aLog)), fField(42) {}
  friend struct vq::tConstruct;
  int Field() const override { return fField; }
  int fField;
};

}  // namespace

TEST(BackgroundThread, StartAndStopWhileRunning) {
  auto log = std::make_shared<tLog>();
  tOwned<tMostDerived> w(New<tMostDerived>(log));
  std::shared_ptr<tBackgroundThread::tThreadState> st = w->ThreadState();
  ASSERT_TRUE(WaitUntil([&] { return log->fExecuting.load(); }));
  EXPECT_EQ(log->fBeforeRunThread, std::this_thread::get_id());
  EXPECT_NE(log->fExecuteThread, std::this_thread::get_id());
  EXPECT_EQ(log->fExecuteThread, w->ThreadID());
  EXPECT_TRUE(log->fSawBeforeRun);
  EXPECT_EQ(log->fSawField, 42);
  EXPECT_FALSE(w->Terminated());

  for (int i = 1; i <= 3; ++i) {
    w->fWork.Set();
    ASSERT_TRUE(WaitUntil([&] { return log->fWorkDone.load() == i; })) << i;
  }

  auto t0 = Clock::now();
  w.reset();  // Free: terminated flag, die event, wait for the done event, join
  EXPECT_LT(Clock::now() - t0, 5s);
  EXPECT_TRUE(log->fFinished);  // joined: DoExecute is over when Free returns
  EXPECT_TRUE(st->fTerminated);
  EXPECT_TRUE(st->fDieEvent.IsSet());
  EXPECT_TRUE(st->fThreadDoneEvent.IsSet());
  EXPECT_EQ(st->fExitCode, 0u);
  EXPECT_EQ(st.use_count(), 1);  // neither the object nor the thread holds it any more
}

TEST(BackgroundThread, StopAfterDoExecuteEnded) {
  struct tOnce : tBackgroundThread {
    using tBackgroundThread::ThreadState;
    std::atomic<int> fRuns{0};
    void DoExecute() override { ++fRuns; }
  };
  tOwned<tOnce> w(New<tOnce>());
  auto st = w->ThreadState();
  ASSERT_EQ(st->fThreadDoneEvent.WaitFor(10000), wrSignaled);
  EXPECT_EQ(w->fRuns, 1);
  auto t0 = Clock::now();
  w.reset();  // the mutex is abandoned: nothing to wait for
  EXPECT_LT(Clock::now() - t0, 5s);
  EXPECT_FALSE(st->fDieEvent.IsSet());
  EXPECT_EQ(st->fExitCode, 0u);
  EXPECT_EQ(st.use_count(), 1);
}

// The thread is held before its routine takes the mutex (the test owns the mutex from
// BeforeRun) and let go only once the stop has set the flag: it must end without
// entering DoExecute, with the exit code of a thread stopped before it started.
TEST(BackgroundThread, FreedBeforeStartNeverRunsDoExecute) {
  struct tHeld : tBackgroundThread {
    using tBackgroundThread::ThreadState;
    std::shared_ptr<std::atomic<bool>> fRan = std::make_shared<std::atomic<bool>>(false);
    void BeforeRun() override { ASSERT_EQ(ThreadState()->fMutexHandle.WaitFor(0), wrSignaled); }
    void DoExecute() override { *fRan = true; }
  };
  tOwned<tHeld> w(New<tHeld>());
  auto st = w->ThreadState();
  auto ran = w->fRan;
  std::thread gate([st] {
    while (!st->fTerminated.load()) std::this_thread::yield();
    st->fMutexHandle.Release();
  });
  std::this_thread::sleep_for(20ms);  // the worker is now blocked on the mutex
  auto t0 = Clock::now();
  w.reset();
  gate.join();
  EXPECT_LT(Clock::now() - t0, 5s);
  EXPECT_FALSE(*ran);
  EXPECT_TRUE(st->fThreadDoneEvent.IsSet());
  EXPECT_EQ(st->fExitCode, cThreadStoppedBeforeStart);
  EXPECT_EQ(st.use_count(), 1);
}

// Freed at once, the thread may or may not have begun: either DoExecute ran to its end
// (stopped by the die event) or it never began and the exit code says so.
TEST(BackgroundThread, FreedImmediatelyAfterConstruction) {
  int notStarted = 0;
  for (int i = 0; i < 200; ++i) {
    auto log = std::make_shared<tLog>();
    tOwned<tWorker> w(New<tWorker>(log));
    auto st = w->ThreadState();
    w.reset();
    ASSERT_TRUE(st->fThreadDoneEvent.IsSet()) << i;
    ASSERT_EQ(log->fExecuting.load(), log->fFinished.load()) << i;
    ASSERT_EQ(st->fExitCode == cThreadStoppedBeforeStart, !log->fExecuting.load()) << i;
    ASSERT_EQ(st.use_count(), 1) << i;
    notStarted += !log->fExecuting;
  }
  RecordProperty("stopped_before_start", notStarted);
}

TEST(BackgroundThread, ExceptionInDoExecuteEndsTheThread) {
  struct tThrowing : tBackgroundThread {
    using tBackgroundThread::ThreadState;
    const char* ClassName() const noexcept override { return "tThrowing"; }
    void DoExecute() override { throw Exception("boom"); }
  };
  testing::internal::CaptureStderr();
  tOwned<tThrowing> w(New<tThrowing>());
  auto st = w->ThreadState();
  bool done = st->fThreadDoneEvent.WaitFor(10000) == wrSignaled;
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_TRUE(done);
  EXPECT_EQ(err, "tThrowing: boom\n");
  w.reset();
  EXPECT_EQ(st.use_count(), 1);
}

// A DoExecute that ignores its die event: Free gives up after 10 seconds and frees the
// object while the thread still runs. The thread reaches only what it shares (the state
// and its own probe), and the base routine's epilogue must not touch the freed object
// either; AddressSanitizer reports it if it does.
TEST(BackgroundThread, FreedWhileItsThreadStillRuns) {
  struct tProbe {
    std::atomic<bool> fRunning{false}, fRelease{false}, fSawTerminated{false}, fSawDie{false};
  };
  struct tStubborn : tBackgroundThread {
    using tBackgroundThread::ThreadState;
    std::shared_ptr<tProbe> fProbe = std::make_shared<tProbe>();
    char fBulk[4096] = {};
    void DoExecute() override {
      auto state = ThreadState();
      auto probe = fProbe;
      fBulk[0] = 1;
      probe->fRunning = true;
      // From here on nothing of *this.
      while (!probe->fRelease) std::this_thread::sleep_for(1ms);
      probe->fSawTerminated = state->fTerminated.load();
      probe->fSawDie = state->fDieEvent.IsSet();
    }
  };
  tOwned<tStubborn> w(New<tStubborn>());
  std::weak_ptr<tBackgroundThread::tThreadState> weak = w->ThreadState();
  auto probe = w->fProbe;
  ASSERT_TRUE(WaitUntil([&] { return probe->fRunning.load(); }));

  auto t0 = Clock::now();
  w.reset();
  auto elapsed = Clock::now() - t0;
  EXPECT_GE(elapsed, std::chrono::milliseconds(cThreadStopTimeoutMs));
  EXPECT_LT(elapsed, 30s);

  {
    auto st = weak.lock();
    ASSERT_TRUE(st) << "the running thread keeps the shared state";
    EXPECT_FALSE(st->fThreadDoneEvent.IsSet());
    EXPECT_TRUE(st->fDieEvent.IsSet());
  }
  probe->fRelease = true;
  EXPECT_TRUE(WaitUntil([&] { return weak.expired(); })) << "the thread did not end";
  EXPECT_TRUE(probe->fSawTerminated);
  EXPECT_TRUE(probe->fSawDie);
}
