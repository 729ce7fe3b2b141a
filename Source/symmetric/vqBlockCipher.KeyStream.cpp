#include "vqBlockCipher.KeyStream.h"

namespace vq {

tKeyStreamGenerator* gKeyStreamGenerator = nullptr;

namespace {

// Guards gKeyStreamGenerator between start-up and shut-down and ciphers on other threads.
std::mutex& GlobalLock() noexcept {
  static std::mutex* m = new std::mutex;
  return *m;
}

}  // namespace

void SetGlobalKeyStreamGenerator(tKeyStreamGenerator* aGenerator) noexcept {
  std::lock_guard lock(GlobalLock());
  gKeyStreamGenerator = aGenerator;
}

tKeyStreamGenerator::tLink tKeyStreamGenerator::CurrentLink() {
  std::lock_guard lock(GlobalLock());
  return gKeyStreamGenerator ? gKeyStreamGenerator->fWork : nullptr;
}

void tKeyStreamGenerator::BeforeRun() {
  fWork = std::make_shared<tWork>();
  fWork->CipherQueue.reset(New<tThreadSafeInterfaceQueue>());
  fWork->Owner = this;
}

bool tKeyStreamGenerator::Enqueue(const tLink& aLink, const IPtr<iGenerateKeyStream>& aCipher) {
  if (!aCipher || !aLink) return false;
  {
    std::lock_guard lock(aLink->Lock);
    if (aLink->Closed) return false;
    aLink->CipherQueue->Enqueue(aCipher);
  }
  aLink->WorkEvent.Set();
  return true;
}

void tKeyStreamGenerator::Close(tWork& aWork) noexcept {
  {
    std::lock_guard lock(aWork.Lock);
    aWork.Closed = true;
  }
  IPtr<iGenerateKeyStream> cipher;
  while (aWork.CipherQueue->Dequeue(cipher, true)) cipher.reset();
}

void tKeyStreamGenerator::DoExecute() {
  std::shared_ptr<tWork> work = fWork;
  std::shared_ptr<tThreadState> state = ThreadState();
  tEvent* events[] = {&state->fDieEvent, &work->WorkEvent};
  try {
    while (!state->fTerminated.load(std::memory_order_acquire)) {
      int32_t index = -1;
      if (WaitForAny(events, cInfinite, index) != wrSignaled) continue;
      if (index == 0) break;  // the die event
      // Reset before draining: a request queued from here on sets the event again.
      work->WorkEvent.Reset();
      IPtr<iGenerateKeyStream> cipher;
      // Release: a cipher that nobody else references any more is skipped and freed.
      while (!state->fTerminated.load(std::memory_order_acquire) && work->CipherQueue->Dequeue(cipher, true)) {
        cipher->GenerateKeyStream(cKeyStreamChunkSize);
        cipher.reset();
      }
    }
  } catch (...) {
    Close(*work);  // a failure ends the worker, as a stop does
    throw;
  }
  Close(*work);
}

void tKeyStreamGenerator::BeforeDestruction() {
  {
    std::lock_guard lock(GlobalLock());
    if (gKeyStreamGenerator == this) gKeyStreamGenerator = nullptr;
  }
  tBackgroundThread::BeforeDestruction();
  if (!fWork) return;
  {
    std::lock_guard lock(fWork->Lock);
    fWork->Closed = true;  // ciphers that still hold the link are refused from now on
    fWork->Owner = nullptr;
  }
  // A thread that ran DoExecute let the queued requests go on its way out; one stopped
  // before it began did not. A thread still running (it overran the stop) does it itself,
  // so the queue keeps one consumer.
  if (ThreadState()->fThreadDoneEvent.IsSet()) Close(*fWork);
  fWork.reset();
}

}  // namespace vq
