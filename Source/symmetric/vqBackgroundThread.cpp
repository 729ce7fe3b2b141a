#include "vqBackgroundThread.h"

#include <cerrno>
#include <system_error>

namespace vq {

tBackgroundThread::tBackgroundThread() : fState(std::make_shared<tThreadState>()) {}

tBackgroundThread::~tBackgroundThread() {
  try {
    Stop();
  } catch (const Exception& e) {
    WriteErrorLine(ClassName(), e.Message());
  }
}

void tBackgroundThread::AfterConstruction() {
  TObject::AfterConstruction();
  BeforeRun();
  // Started here, not in a constructor: the object is complete before DoExecute can run.
  try {
    fThreadHandle = std::thread(ThreadProc, fState, this);
  } catch (const std::system_error& e) {
    RaiseLastOSError(e.code().value());
  }
  fThreadID = fThreadHandle.get_id();
}

void tBackgroundThread::BeforeDestruction() {
  Stop();
  TObject::BeforeDestruction();
}

void tBackgroundThread::ThreadProc(std::shared_ptr<tThreadState> aState, tBackgroundThread* aThread) noexcept {
  tThreadState& st = *aState;
  // Held until the routine ends and never released: the stop sequence tells by it whether
  // the routine has not begun, is running, or has ended.
  st.fMutexHandle.WaitFor(cInfinite);
  SetThreadPriority(tpNormal);
  // Read after taking the mutex: a stop that found the mutex free set the flag before it
  // let go of the mutex, so a thread stopped before it began never enters DoExecute.
  if (st.fTerminated.load(std::memory_order_acquire)) {
    st.fExitCode.store(cThreadStoppedBeforeStart, std::memory_order_relaxed);
  } else {
    const char* name = aThread->ClassName();  // a literal: still valid if the object goes
    try {
      aThread->DoExecute();
    } catch (const Exception& e) {
      WriteErrorLine(name, e.Message());
    } catch (const std::exception& e) {
      WriteErrorLine(name, e.what());
    } catch (...) {
      WriteErrorLine(name, "unknown exception");
    }
  }
  // From here on only the shared state: the object may already be freed.
  st.fThreadDoneEvent.Set();
  st.fMutexHandle.Abandon();
}

void tBackgroundThread::Stop() {
  if (fStopped) return;
  fStopped = true;
  tThreadState& st = *fState;
  st.fTerminated.store(true, std::memory_order_seq_cst);
  if (!fThreadHandle.joinable()) return;  // the thread never started

  SetThreadPriority(fThreadHandle, tpTimeCritical);
  Sleep(1);

  tWaitResult done = wrSignaled;
  switch (st.fMutexHandle.WaitFor(0)) {
    case wrSignaled:
      // The routine has not begun. Hand the mutex back: the thread takes it, sees the flag
      // and ends without running DoExecute.
      st.fMutexHandle.Release();
      done = st.fThreadDoneEvent.WaitFor(cThreadStopTimeoutMs);
      break;
    case wrAbandoned:  // the routine has ended
      break;
    default:  // running
      st.fDieEvent.Set();
      done = st.fThreadDoneEvent.WaitFor(cThreadStopTimeoutMs);
      break;
  }
  // A thread that did not end in time is left running; it holds the shared state, not
  // the object.
  if (done == wrSignaled) {
    fThreadHandle.join();
  } else {
    fThreadHandle.detach();
    if (done == wrError) RaiseLastOSError(ENOMEM);
  }
}

}  // namespace vq
