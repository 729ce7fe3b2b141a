// The key-stream worker of module vqBlockCipher (part of vqBlockCipher.h): one process-wide
// thread that computes SSH-CTR key stream ahead of use, in chunks, for the ciphers that
// queue themselves on it.
#pragma once

#include <memory>
#include <mutex>

#include "syncobjs.h"
#include "vqBackgroundThread.h"
#include "vqSecUtils.h"
#include "vqThreadSafeQueue.h"

namespace VQ_API vq {

struct iGenerateKeyStream : virtual IInterface {
  static constexpr TGUID IID = StringToGUID("{FDCED8F8-4304-47E5-9C33-037A68FF7397}");
  // A new secret key of aLength key-stream bytes (nil for a mode without key stream); it
  // advances the cipher's own counter or register and is also queued on its chunk queue.
  virtual IPtr<iSecretKey> GenerateKeyStream(int32_t aLength) = 0;
};

// Bytes of one key-stream chunk.
inline constexpr int32_t cKeyStreamChunkSize = 65536;

class tKeyStreamGenerator : public tBackgroundThread {
 public:
  const char* ClassName() const noexcept override { return "tKeyStreamGenerator"; }
  // Queues one request of aCipher (one reference taken) and wakes the worker; ignored
  // once the worker is terminating.
  void Enqueue(const IPtr<iGenerateKeyStream>& aCipher);
  // Does nothing; shut-down stops the worker by freeing it.
  void Kill() {}
  // Clears gKeyStreamGenerator when it is this worker, stops the thread, then lets the
  // queued requests go.
  void BeforeDestruction() override;

 protected:
  friend struct tConstruct;
  tKeyStreamGenerator() = default;
  void BeforeRun() override;
  void DoExecute() override;

 private:
  // What the thread uses besides the base's state: shared, so that a thread that
  // outlived its object still finds it.
  struct tWork {
    tEvent WorkEvent;  // manual reset: work is queued
    tOwned<tThreadSafeInterfaceQueue> CipherQueue;
    // Set when the thread stops serving. From then on requests are refused, and those
    // still queued are let go, so that waiting ciphers see none under way and give up
    // instead of waiting for ever.
    std::mutex Lock;
    bool Closed = false;
  };
  static void Close(tWork& aWork) noexcept;
  std::shared_ptr<tWork> fWork;
};

// The process-wide worker, from the block-cipher module's start-up to its shut-down.
extern tKeyStreamGenerator* gKeyStreamGenerator;

}  // namespace vq
