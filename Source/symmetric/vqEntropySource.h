// Module vqEntropySource: the entropy source of the process-wide generator. One controller
// and four collector threads time SHA-256 work with the time-stamp counter, credit an
// estimate from the jitter of those timings and, on request, condition what they gathered
// with SHA-256 and the operating system's random source into a 128-octet pool.
//
// A request never waits for ever: it fails when the source is destroyed, when its threads
// end, when rounds keep showing no jitter, and at the latest after cEntropyRequestTimeoutMs.
// A source copied into a child process by fork() starts threads of its own there.
#pragma once

#include <atomic>
#include <mutex>

#include "syncobjs.h"
#include "vqBackgroundThread.h"
#include "vqBaseEntropySource.h"
#include "vqSHA256.h"

namespace VQ_API vq {

// Time-stamp differences of one round: row (collector), column, step.
using tTscMatrix = int64_t[4][4][32];

// Longest wait of a request for entropy.
inline constexpr uint32_t cEntropyRequestTimeoutMs = 30000;
// A waiting request fails once this many rounds in a row, over at least this many
// milliseconds, credited nothing. (A coarse counter gives many rounds of no credit among
// the others; only a counter that never varies gives them for so long.)
inline constexpr uint32_t cBarrenRoundLimit = 64;
inline constexpr uint32_t cBarrenTimeMs = 2000;
// Longest wait of the controller for its collectors to finish one round.
inline constexpr uint32_t cCollectorRoundTimeoutMs = 10000;

// The credit of one round in bits: per row the fewest distinct values of a column, summed,
// and at most 128 less the steps at which two columns of a row coincide.
uint32_t EstimateRoundEntropy(const tTscMatrix& aTsc) noexcept;

class tController;

// What the source, its controller and its collectors share; each holds a reference.
class tEntropyContext : public tInterfacedObject {
 public:
  const char* ClassName() const noexcept override { return "tEntropyContext"; }
  ~tEntropyContext() override;

  // Requester side: waits until the controller has conditioned aBits of credited entropy
  // into the pool, then copies min(aCount, 128) octets of it to aOut and wipes the pool.
  // False on shut-down, on a failed source and after the time limit.
  bool RequestEntropy(uint32_t aBits, void* aOut, uint32_t aCount);
  void Die() noexcept { fDieEvent.Set(); }

  // Controller and collector side.
  void SetupHashes();
  void Collect(int aRow, int aColumn);
  void SignalCollectorsResume() noexcept;
  void SignalCollectorsSuspend() noexcept;
  void SignalCollectorsDone() noexcept;
  void ResetCollectorsDoneCount() noexcept;
  // Credits the round just finished.
  void FinishRound() noexcept;
  void DoEntropyRequired();
  // Fills the pool from the collector hashes (and restarts them).
  void ConditionEntropy();
  // A collector or the controller ended: pending and later requests fail.
  void SetFailed() noexcept;

  // For tests: the pool, the credit so far and the number of finished rounds.
  const uint8_t* Pool() const noexcept { return fEntropy; }
  uint32_t EntropyCount() const noexcept { return fEntropyCount.load(std::memory_order_relaxed); }
  uint64_t Rounds() const noexcept { return fRounds.load(std::memory_order_acquire); }
  tTscMatrix& Tsc() noexcept { return fTsc; }

  tEvent fDieEvent, fEntropyAvailable, fEntropyRequired, fCollectorsResumeOdd, fCollectorsResumeEven, fCollectorsDone;
  tEvent fFailed;  // set when the threads can no longer serve
  int32_t fCollectorRun = 0;         // interlocked
  int32_t fCollectorsDoneCount = 0;  // interlocked

 protected:
  friend struct tConstruct;
  tEntropyContext() = default;

 private:
  std::mutex fRequestLock;  // the request state and the pool
  bool fPending = false;
  enum tResult : uint8_t { rNone, rReady, rFailed } fResult = rNone;
  uint32_t fStrengthRequired = 0;
  uint64_t fRequestId = 0;    // counts the requests
  uint64_t fRequestSeen = 0;  // the last one the controller began to serve
  alignas(16) uint8_t fEntropy[128] = {};

  tTscMatrix fTsc = {};
  tOwned<tHash> fHashes[4][4];
  // Written by the controller alone; atomic so that a test may watch it.
  std::atomic<uint32_t> fEntropyCount{0};
  uint32_t fBarrenRounds = 0;  // the controller's alone
  uint32_t fLastCredit = 0;    // tick count of the last round with credit (controller's)
  std::atomic<uint64_t> fRounds{0};
};

class tEntropy : public tBaseEntropy {
 public:
  const char* ClassName() const noexcept override { return "tEntropy"; }
  void AfterConstruction() override;
  void BeforeDestruction() override;
  ~tEntropy() override;

  bool SelfTest() override;
  bool RequestEntropy(uint32_t aBits, void* aOut, uint32_t aCount);
  void ConditionEntropy() { fContextIntf->ConditionEntropy(); }
  // Asks the threads to stop and waits for them (bounded); later requests fail. Idempotent.
  void Shutdown();
  // For tests.
  tEntropyContext& Context() noexcept { return *fContextIntf; }

 protected:
  friend struct tConstruct;
  tEntropy() = default;
  void InternalGetEntropyInput(uint32_t aSecurityStrength, uint32_t aOctetLength,
                               IPtr<iSecretKey>& aEntropyInput) override;

 private:
  void Start();
  // In a child after fork(): the parent's threads do not exist here; their objects are
  // left alone (never stopped or freed) and new ones are started.
  void RestartAfterFork();

  IPtr<tEntropyContext> fContextIntf;
  tController* fController = nullptr;
  uint32_t fForkGeneration = 0;
  std::atomic<bool> fShutdown{false};
};

// Test hooks. The time-stamp reader of the collectors (nil: the processor's counter) and
// the operating system's random source of the conditioning (nil: SystemRandom; a source
// answering False stands for a system without one).
using tTscReader = int64_t (*)();
using tSystemRandomSource = bool (*)(void* aBuf, size_t aCount);
void SetEntropyTscReader(tTscReader aReader) noexcept;
void SetEntropySystemRandom(tSystemRandomSource aSource) noexcept;

void vqEntropySource_Initialize();
// Stops the threads of every source still alive (sources held beyond the shared
// generator's release), so that no thread outlives the library.
void vqEntropySource_Finalize();

}  // namespace vq
