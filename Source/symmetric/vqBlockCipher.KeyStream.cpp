#include "vqBlockCipher.KeyStream.h"

namespace vq {

tKeyStreamGenerator* gKeyStreamGenerator = nullptr;

void tKeyStreamGenerator::BeforeRun() {
  fWork = std::make_shared<tWork>();
  fWork->CipherQueue.reset(New<tThreadSafeInterfaceQueue>());
}

void tKeyStreamGenerator::Enqueue(const IPtr<iGenerateKeyStream>& aCipher) {
  if (Terminated() || !aCipher || !fWork) return;
  {
    std::lock_guard lock(fWork->Lock);
    if (fWork->Closed) return;
    fWork->CipherQueue->Enqueue(aCipher);
  }
  fWork->WorkEvent.Set();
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
  if (gKeyStreamGenerator == this) gKeyStreamGenerator = nullptr;
  tBackgroundThread::BeforeDestruction();
  fWork.reset();  // the queued requests go with the queue (now, or with a late thread)
}

}  // namespace vq
