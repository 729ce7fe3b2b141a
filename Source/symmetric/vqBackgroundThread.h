// Module vqBackgroundThread: the base of the library's worker threads. The thread runs
// one virtual routine and is stopped with an escalating sequence that never waits
// longer than 10 seconds.
#pragma once

#include <atomic>
#include <memory>
#include <thread>

#include "rtl.h"
#include "syncobjs.h"

namespace VQ_API vq {

// Exit code of a thread that was stopped before its routine began DoExecute.
inline constexpr uint32_t cThreadStoppedBeforeStart = 0xAA;
// How long the stop sequence waits for a running thread after setting its die event.
inline constexpr uint32_t cThreadStopTimeoutMs = 10000;

// Usage: derive, implement DoExecute, create with New<T>() and free with Free (or hold in
// tOwned). Free runs BeforeDestruction, which stops the thread while every part of the
// object still exists; a plain delete stops it only in this class's destructor, after
// the heir's fields are gone.
//
// Heirs set up their fields in their constructors or in their AfterConstruction before
// calling this class's AfterConstruction last; resources the thread needs are made in
// BeforeRun. Heirs that override BeforeDestruction call this class's version before they
// release anything DoExecute uses.
class tBackgroundThread : public TObject {
 public:
  // What the thread and its object share. The thread holds it until it ends, so a thread
  // that outlives its object (it ignored the die event for 10 seconds) never touches
  // freed memory on its way out.
  struct tThreadState {
    std::atomic<bool> fTerminated{false};  // set by the stop sequence; DoExecute polls it
    tEvent fThreadDoneEvent;               // set when the thread routine ends
    tMutex fMutexHandle;                   // owned by the thread from its start to its end
    tEvent fDieEvent;                      // set to ask the thread to stop
    std::atomic<uint32_t> fExitCode{0};
  };

  const char* ClassName() const noexcept override { return "tBackgroundThread"; }

  // Runs BeforeRun on the creating thread, then starts the thread.
  void AfterConstruction() override;
  // Stops the thread; see Stop.
  void BeforeDestruction() override;
  ~tBackgroundThread() override;

  bool Terminated() const noexcept { return fState->fTerminated.load(std::memory_order_acquire); }
  tEvent& DieEvent() const noexcept { return fState->fDieEvent; }
  std::thread::id ThreadID() const noexcept { return fThreadID; }

 protected:
  tBackgroundThread();

  virtual void BeforeRun() {}
  // The thread's work: loops until Terminated or the die event, waiting on the die event
  // together with its own events rather than sleeping blindly.
  virtual void DoExecute() = 0;

  // For a DoExecute that must stay safe even if it overruns the stop time-out: it keeps a
  // copy and reaches the flag and the events through it instead of through the object.
  std::shared_ptr<tThreadState> ThreadState() const noexcept { return fState; }

  // The stop sequence. Idempotent; later calls do nothing. The state stays with the
  // object until it is destroyed, so Terminated and DieEvent remain usable.
  void Stop();

 private:
  static void ThreadProc(std::shared_ptr<tThreadState> aState, tBackgroundThread* aThread) noexcept;

  std::thread::id fThreadID;
  std::thread fThreadHandle;
  std::shared_ptr<tThreadState> fState;
  bool fStopped = false;
};

}  // namespace vq
