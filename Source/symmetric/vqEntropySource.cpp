/*
 * Gathers timing jitter in background threads and turns it into key material on request. A
 * controller starts rounds in which four collectors each time hash steps on their own row of
 * hashes. After a round it credits an entropy estimate, and once a waiting request has enough
 * credit it conditions the hashes into the pool. Requester and threads meet in a shared context: a
 * mutex guards the request state and the pool, while events and two interlocked counters drive the
 * rounds. The source object owns the controller, stops it at shut-down and starts fresh threads
 * after a fork.
 */
#include "vqEntropySource.h"

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstring>
#include <set>
#include <vector>

#include "kernel.h"
#include "process.h"
#include "vqTlsUtils.h"

namespace vq {

namespace {

std::atomic<tTscReader> gTscReader{nullptr};
std::atomic<tSystemRandomSource> gSystemRandom{nullptr};

int64_t ReadTsc() {
  tTscReader r = gTscReader.load(std::memory_order_relaxed);
  return r ? r() : GetTSC();
}

bool MixSystemRandom(void* aBuf, size_t aCount) {
  tSystemRandomSource s = gSystemRandom.load(std::memory_order_relaxed);
  return s ? s(aBuf, aCount) : SystemRandom(aBuf, aCount);
}

// Live sources, so that shut-down can stop any that outlive the shared generator. Never
// destroyed: shut-down may run after static destructors.
struct tLiveSources {
  std::mutex Lock;
  std::set<tEntropy*> Sources;
};
tLiveSources& Live() {
  static tLiveSources* l = new tLiveSources;
  return *l;
}

// Thread objects a fork left behind in a child: kept reachable, never touched again.
struct tAbandoned {
  std::mutex Lock;
  std::vector<void*> Objects;
};
tAbandoned& Abandoned() {
  static tAbandoned* a = new tAbandoned;
  return *a;
}

}  // namespace

void SetEntropyTscReader(tTscReader aReader) noexcept { gTscReader.store(aReader); }
void SetEntropySystemRandom(tSystemRandomSource aSource) noexcept { gSystemRandom.store(aSource); }

// ---------------------------------------------------------------------------------------

uint32_t EstimateRoundEntropy(const tTscMatrix& aTsc) noexcept {
  // With a counter that never varies, each column has 1 distinct value, so sum is 4; yet all 32
  // steps coincide in all 4 rows, so coincidence is 128 and the credit is 0. A step counts once
  // per row at most, so 128 - coincidence cannot go below zero.
  uint32_t sum = 0, coincidence = 0;
  for (int r = 0; r < 4; ++r) {
    uint32_t rowCredit = 32;
    for (int c = 0; c < 4; ++c) {
      int64_t v[32];
      // Sorting works on a copy because the coincidence test below compares the columns step by
      // step and needs the original order.
      std::copy(aTsc[r][c], aTsc[r][c] + 32, v);
      std::sort(v, v + 32);
      uint32_t distinct = static_cast<uint32_t>(std::unique(v, v + 32) - v);
      rowCredit = std::min(rowCredit, distinct);
    }
    sum += rowCredit;
    for (int i = 0; i < 32; ++i) {
      bool same = false;
      for (int a = 0; a < 4 && !same; ++a)
        for (int b = a + 1; b < 4 && !same; ++b) same = aTsc[r][a][i] == aTsc[r][b][i];
      coincidence += same;
    }
  }
  return std::min(sum, 128 - coincidence);
}

// ---------------------------------------------------------------------------------------
// The threads

class tController : public tBackgroundThread {
 public:
  const char* ClassName() const noexcept override { return "tController"; }
  void BeforeDestruction() override;

 protected:
  friend struct tConstruct;
  explicit tController(const IPtr<tEntropyContext>& aContext) : fContext(aContext) {}
  void BeforeRun() override;
  void DoExecute() override;

 private:
  IPtr<tEntropyContext> fContext;
  tOwned<tBackgroundThread> fCollectors[4];
};

class tCollector : public tBackgroundThread {
 public:
  const char* ClassName() const noexcept override { return "tCollector"; }

 protected:
  friend struct tConstruct;
  tCollector(const IPtr<tEntropyContext>& aContext, int aIndex) : fContext(aContext), fIndex(aIndex) {}
  void DoExecute() override;

 private:
  IPtr<tEntropyContext> fContext;
  int fIndex;
};

void tController::BeforeRun() {
  // The hashes must exist before the first collector does, since Collect dereferences them without
  // a check.
  fContext->SetupHashes();
  for (int i = 0; i < 4; ++i) fCollectors[i].reset(New<tCollector>(fContext, i));
}

void tController::BeforeDestruction() {
  // Collectors go first, while the controller that owns them is still whole; the base class then
  // deals with the controller's own thread.
  for (auto& c : fCollectors) c.reset();
  tBackgroundThread::BeforeDestruction();
}

void tController::DoExecute() {
  // Own references: a thread that overran its stop time-out must not outlive them.
  IPtr<tEntropyContext> ctx = fContext;
  std::shared_ptr<tThreadState> st = ThreadState();
  auto terminated = [&] { return st->fTerminated.load(std::memory_order_acquire); };
  // Positions matter: in both lists 0 and 1 are the stop events, so index < 2 means leave, and 2
  // is the event really waited for.
  tEvent* work[] = {&st->fDieEvent, &ctx->fDieEvent, &ctx->fCollectorsDone};
  tEvent* sleep[] = {&st->fDieEvent, &ctx->fDieEvent, &ctx->fEntropyRequired};
  try {
    while (!terminated()) {
      ctx->SignalCollectorsResume();
      int32_t index = -1;
      tWaitResult w = WaitForAny(work, cCollectorRoundTimeoutMs, index);
      if (w == wrSignaled && index < 2) break;
      if (w != wrSignaled || ctx->fFailed.IsSet()) throw Exception("Entropy collectors stopped serving");
      // Count and event are cleared while the collectors wait for the next round. Done after the
      // next resume, this could erase the report of a quick collector and leave the controller
      // waiting until its time-out.
      ctx->ResetCollectorsDoneCount();
      ctx->SignalCollectorsSuspend();
      ctx->FinishRound();
      if (terminated()) break;
      // With no request waiting, rounds run about once a second and credit builds up in advance. A
      // request that is still short of credit leaves the event set, so this wait ends at once and
      // the next round follows.
      w = WaitForAny(sleep, 1000, index);
      if (w == wrSignaled && index < 2) break;
      if (w == wrSignaled) ctx->DoEntropyRequired();
    }
  } catch (...) {
    ctx->SetFailed();
    throw;
  }
  ctx->SetFailed();  // no more rounds: nobody waits in vain
}

void tCollector::DoExecute() {
  IPtr<tEntropyContext> ctx = fContext;
  std::shared_ptr<tThreadState> st = ThreadState();
  auto terminated = [&] { return st->fTerminated.load(std::memory_order_acquire); };
  int32_t lastRun = 0;
  try {
    while (!terminated()) {
      // Rounds alternate between two events. After round 1 a collector waits on the even event, so
      // the odd one, which may still be set for slower collectors, cannot send it through the same
      // round twice.
      tEvent* events[] = {&st->fDieEvent, (lastRun & 1) ? &ctx->fCollectorsResumeEven : &ctx->fCollectorsResumeOdd};
      int32_t index = -1;
      if (WaitForAny(events, cInfinite, index) != wrSignaled || index == 0) break;
      int32_t run = __atomic_load_n(&ctx->fCollectorRun, __ATOMIC_ACQUIRE);
      if (run == lastRun) {
        Sleep(0);
        continue;
      }
      lastRun = run;
      for (int c = 0; c < 4 && !terminated(); ++c) ctx->Collect(fIndex, c);
      if (!terminated()) ctx->SignalCollectorsDone();
    }
  } catch (...) {
    // The round cannot complete: wake the controller, which ends the source's service.
    ctx->SetFailed();
    // Without this the controller would wait out its round time-out for a fourth report that never
    // comes. It finds fFailed set, which is why that is set first.
    ctx->fCollectorsDone.Set();
    throw;
  }
}

// ---------------------------------------------------------------------------------------
// tEntropyContext

tEntropyContext::~tEntropyContext() {
  WipeMemory(fEntropy, sizeof fEntropy);
  WipeMemory(fTsc, sizeof fTsc);  // the raw timings went into the pool
}

void tEntropyContext::SetupHashes() {
  for (auto& row : fHashes)
    for (auto& h : row) {
      if (h) h->SetUp();
      else h.reset(CreateHash(&tSHA256::Class, false));
    }
}

// Each step closes the hash, restarts it and feeds back the digest together with the time the step
// took, so later digests depend on earlier timings. A collector touches only its own row, so no
// lock is needed; the controller reads the row after the collectors have reported. The first
// difference covers only Done and SetUp, later ones also the feeding of the step before.
void tEntropyContext::Collect(int aRow, int aColumn) {
  tHash& h = *fHashes[aRow][aColumn];
  int64_t* tsc = fTsc[aRow][aColumn];
  uint8_t d[32];
  int64_t t = ReadTsc();
  for (int i = 0; i < 32; ++i) {
    h.Done(d);
    h.SetUp();
    int64_t t2 = ReadTsc();
    tsc[i] = t2 - t;
    t = t2;
    h.HashData(d, 32);
    h.HashData(&tsc[i], 8);
    WipeMemory(d, sizeof d);
  }
}

void tEntropyContext::SignalCollectorsResume() noexcept {
  // Run numbers start at 1, an odd round, which matches collectors that begin with lastRun = 0 and
  // wait on the odd event.
  int32_t run = InterlockedIncrement(fCollectorRun);
  (run & 1 ? fCollectorsResumeOdd : fCollectorsResumeEven).Set();
}

void tEntropyContext::SignalCollectorsSuspend() noexcept {
  int32_t run = __atomic_load_n(&fCollectorRun, __ATOMIC_ACQUIRE);
  (run & 1 ? fCollectorsResumeOdd : fCollectorsResumeEven).Reset();
}

void tEntropyContext::SignalCollectorsDone() noexcept {
  if (InterlockedIncrement(fCollectorsDoneCount) == 4) fCollectorsDone.Set();
}

void tEntropyContext::ResetCollectorsDoneCount() noexcept {
  __atomic_store_n(&fCollectorsDoneCount, 0, __ATOMIC_SEQ_CST);
  fCollectorsDone.Reset();
}

void tEntropyContext::FinishRound() noexcept {
  uint32_t credit = EstimateRoundEntropy(fTsc);
  // No cap until the next conditioning, but no wrap-around either.
  const uint32_t count = fEntropyCount.load(std::memory_order_relaxed);
  // With count at UINT32_MAX - 15 and a credit of 32, the sum would wrap to 16; the test 32 > 15
  // stores UINT32_MAX instead.
  fEntropyCount.store(credit > UINT32_MAX - count ? UINT32_MAX : count + credit, std::memory_order_relaxed);
  fBarrenRounds = credit ? 0 : fBarrenRounds + 1;
  if (credit) fLastCredit = GetTickCount();
  fRounds.fetch_add(1, std::memory_order_release);
}

void tEntropyContext::DoEntropyRequired() {
  std::lock_guard lock(fRequestLock);
  // The event can outlast its request, after a time-out for instance. Without this check the
  // controller would condition entropy for nobody or overwrite a result not yet fetched.
  if (!fPending || fResult != rNone) {
    fEntropyRequired.Reset();
    return;
  }
  const uint32_t now = GetTickCount();
  if (fRequestSeen != fRequestId) {
    // A new request: only the rounds from here on count against it.
    fRequestSeen = fRequestId;
    fBarrenRounds = 0;
    fLastCredit = now;
  }
  if (fEntropyCount.load(std::memory_order_relaxed) >= fStrengthRequired) {
    ConditionEntropy();
    // The credit belonged to hashes that have just been drained and restarted, so it must not
    // count towards another request.
    fEntropyCount.store(0, std::memory_order_relaxed);
    fResult = rReady;
  } else if (fBarrenRounds >= cBarrenRoundLimit && now - fLastCredit >= cBarrenTimeMs) {
    fResult = rFailed;  // no jitter to credit: waiting longer would not help
  } else {
    return;  // the next round follows at once
  }
  fEntropyRequired.Reset();
  fEntropyAvailable.Set();
}

void tEntropyContext::ConditionEntropy() {
  tOwned<tHash> tmp(CreateHash(&tSHA256::Class, false));
  uint8_t r[32] = {}, d[32], col[32];
  tWipeGuard g1(r, sizeof r), g2(d, sizeof d), g3(col, sizeof col);
  // Each row of 32 octets is the digest d of the previous r and the four column digests, XORed
  // with r. That r starts as the hash of d and is then overwritten by system random octets where
  // there are some. It also enters the next row, which chains the rows together.
  for (int row = 0; row < 4; ++row) {
    tmp->SetUp();
    tmp->HashData(r, 32);
    for (int c = 0; c < 4; ++c) {
      fHashes[row][c]->Done(col);
      fHashes[row][c]->SetUp();
      tmp->HashData(col, 32);
    }
    tmp->Done(d);
    tmp->SetUp();
    tmp->HashData(d, 32);
    tmp->Done(r);
    MixSystemRandom(r, sizeof r);  // replaces r; without a system source r stays
    XORBytes(fEntropy + 32 * row, d, r, 32);
  }
  tmp->SetUp();
}

void tEntropyContext::SetFailed() noexcept {
  // Set before the lock is taken: a request that registered earlier is failed below, and a later
  // one sees the flag under the same lock, so none slips between and waits for threads that are
  // gone.
  fFailed.Set();
  std::lock_guard lock(fRequestLock);
  if (fPending && fResult == rNone) {
    fResult = rFailed;
    fEntropyAvailable.Set();
  }
}

// The context has room for one request at a time, so callers must not overlap. A count above 128
// leaves the rest of aOut unwritten.
bool tEntropyContext::RequestEntropy(uint32_t aBits, void* aOut, uint32_t aCount) {
  {
    std::lock_guard lock(fRequestLock);
    if (fFailed.IsSet() || fDieEvent.IsSet()) return false;
    fStrengthRequired = aBits;
    ++fRequestId;
    fResult = rNone;
    fPending = true;
    fEntropyAvailable.Reset();
  }
  // Raised only after the request is registered; otherwise the controller could wake, find nothing
  // pending and reset the event, losing the wake-up.
  fEntropyRequired.Set();
  tEvent* events[] = {&fDieEvent, &fEntropyAvailable};
  int32_t index = -1;
  WaitForAny(events, cEntropyRequestTimeoutMs, index);
  std::lock_guard lock(fRequestLock);
  // The stored result decides, not the outcome of the wait, so an answer that arrives just as the
  // time runs out is still used.
  bool ok = fResult == rReady;
  if (ok) {
    std::memcpy(aOut, fEntropy, std::min<uint32_t>(aCount, sizeof fEntropy));
    WipeMemory(fEntropy, sizeof fEntropy);
  }
  fPending = false;
  fResult = rNone;
  fEntropyRequired.Reset();
  fEntropyAvailable.Reset();
  return ok;
}

// ---------------------------------------------------------------------------------------
// tEntropy

void tEntropy::AfterConstruction() {
  tBaseEntropy::AfterConstruction();
  Start();
  std::lock_guard lock(Live().Lock);
  Live().Sources.insert(this);
}

void tEntropy::Start() {
  fForkGeneration = ForkGeneration();
  fContextIntf = NewIntf<tEntropyContext>();
  fController = New<tController>(fContextIntf);
}

void tEntropy::RestartAfterFork() {
  {
    std::lock_guard lock(Abandoned().Lock);
    // The lists keep the old objects reachable without releasing them, as their destructors would
    // wait for threads that do not exist in this process.
    Abandoned().Objects.push_back(fController);
    Abandoned().Objects.push_back(fContextIntf.Detach());
  }
  fController = nullptr;
  Start();
}

void tEntropy::Shutdown() {
  // The exchange lets one caller through and makes new requests fail from here on, before the
  // threads are touched.
  if (fShutdown.exchange(true)) return;
  if (fForkGeneration != ForkGeneration()) {
    // The parent's threads: nothing to stop here, and their objects must not be touched.
    std::lock_guard lock(Abandoned().Lock);
    Abandoned().Objects.push_back(fController);
    fController = nullptr;
    return;
  }
  // Has to come before Lock, or the wait for a requester inside the source could last until that
  // request times out.
  fContextIntf->Die();  // a pending request returns False
  // Wait until a requester has left the source before its threads go.
  Lock();
  Unlock();
  tController* c = fController;
  fController = nullptr;
  Free(c);
}

void tEntropy::BeforeDestruction() {
  {
    std::lock_guard lock(Live().Lock);
    // Leaves the set before shutting down, so vqEntropySource_Finalize cannot reach a source that
    // is being destroyed.
    Live().Sources.erase(this);
  }
  Shutdown();
  tBaseEntropy::BeforeDestruction();
}

tEntropy::~tEntropy() {
  // A plain delete (no Free): still stop the threads.
  if (!fShutdown) {
    try {
      std::lock_guard lock(Live().Lock);
      Live().Sources.erase(this);
      Shutdown();
    } catch (const Exception& e) {
      WriteErrorLine(ClassName(), e.Message());
    }
  }
  if (fContextIntf && fForkGeneration != ForkGeneration()) {
    std::lock_guard lock(Abandoned().Lock);
    Abandoned().Objects.push_back(fContextIntf.Detach());
  }
}

// Tells only whether there is a counter; whether it shows jitter is judged round by round through
// the credit.
bool tEntropy::SelfTest() { return GetHasTSC(); }

bool tEntropy::RequestEntropy(uint32_t aBits, void* aOut, uint32_t aCount) {
  if (fShutdown) return false;  // also a source shut down before the fork
  if (fForkGeneration != ForkGeneration()) RestartAfterFork();
  return fContextIntf->RequestEntropy(aBits, aOut, aCount);
}

void tEntropy::InternalGetEntropyInput(uint32_t aSecurityStrength, uint32_t aOctetLength,
                                       IPtr<iSecretKey>& aEntropyInput) {
  aEntropyInput.reset();
  uint8_t pool[128];
  tWipeGuard g(pool, sizeof pool);
  // The pool holds 128 octets, so a request for 200 yields a key of 128. On failure the output
  // stays null, which is how the caller learns of it.
  uint32_t n = std::min<uint32_t>(aOctetLength, sizeof pool);
  if (!RequestEntropy(aSecurityStrength, pool, n)) return;
  IPtr<tSecretKey> k = tSecretKey::Create();
  k->SetKey(pool, static_cast<int32_t>(n), 0);
  aEntropyInput = IPtr<iSecretKey>(k.get());
}

// ---------------------------------------------------------------------------------------

void vqEntropySource_Initialize() {}

void vqEntropySource_Finalize() {
  std::lock_guard lock(Live().Lock);
  // Shutdown neither takes this lock nor changes the set, so holding the lock across the loop
  // cannot deadlock on it or upset the iteration, and it keeps a source from leaving the set
  // meanwhile.
  for (tEntropy* e : Live().Sources) e->Shutdown();
}

}  // namespace vq
