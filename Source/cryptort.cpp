// The one table of module start-up and shut-down, in the library's dependency order.
#include "cryptort.h"

#include <cstdlib>
#include <mutex>

#include "rtl.h"
#include "vqSecUtils.h"
#include "vqDERUtils.h"
#include "vqMemoryMapFiler.h"
#include "vqBase64.h"
#include "vqMemoryPool.h"
#include "vqSmallPrimes.h"
#include "Veldrin.DSI.PKTypes.h"
#include "Veldrin.DSI.Arith.h"
#include "Veldrin.DSI.IFC.h"
#include "Veldrin.DSI.DiscreteLog.h"
#include "Veldrin.DSI.ECC.h"
#include "Veldrin.DSI.FFC.h"
#include "vqBaseHash.h"
#include "vqSHA1.h"
#include "vqSHA256.h"
#include "vqSHA512.h"
#include "vqBlockCipher.h"
#include "vqAES.h"
#include "vqAESNI.h"
#include "vqAesPrf.h"
#include "vqDrbgAesCtr.h"
#include "vqEntropySource.h"
#include "vqRandom.h"
#include "vqGC.h"
#include "vqOIDs.h"
#include "vqASN1Types.h"
#include "vqDERCoder.h"

namespace vq {

namespace {

struct tModule {
  const char* Name;
  void (*Init)();
  void (*Fini)();
};

// Grows with every module; shut-down runs it back to front. The random front comes
// before the registries so that the shared generator is released last, after every
// algorithm module; the entropy module's row before it stops the threads of any source
// that callers still hold beyond that release, so that no thread outlives Finalize.
constexpr tModule kModules[] = {
    {"vqEntropySource", vqEntropySource_Initialize, vqEntropySource_Finalize},
    {"vqRandom", vqRandom_Initialize, vqRandom_Finalize},
    {"vqDERUtils", vqDERUtils_Initialize, vqDERUtils_Finalize},
    {"vqSecUtils", vqSecUtils_Initialize, vqSecUtils_Finalize},
    {"vqMemoryMapFiler", vqMemoryMapFiler_Initialize, vqMemoryMapFiler_Finalize},
    {"vqMemoryPool", vqMemoryPool_Initialize, vqMemoryPool_Finalize},
    {"vqSmallPrimes", vqSmallPrimes_Initialize, vqSmallPrimes_Finalize},
    {"vqOIDs", vqOIDs_Initialize, vqOIDs_Finalize},
    {"Veldrin.DSI.PKTypes", Veldrin_DSI_PKTypes_Initialize, Veldrin_DSI_PKTypes_Finalize},
    {"Veldrin.DSI.Arith", Veldrin_DSI_Arith_Initialize, Veldrin_DSI_Arith_Finalize},
    {"Veldrin.DSI.DiscreteLog", Veldrin_DSI_DiscreteLog_Initialize, Veldrin_DSI_DiscreteLog_Finalize},
    {"Veldrin.DSI.ECC.NISTCurves", Veldrin_DSI_ECC_NISTCurves_Initialize, Veldrin_DSI_ECC_NISTCurves_Finalize},
    {"Veldrin.DSI.ECC.X9_62Curves", Veldrin_DSI_ECC_X9_62Curves_Initialize, Veldrin_DSI_ECC_X9_62Curves_Finalize},
    {"Veldrin.DSI.ECC", Veldrin_DSI_ECC_Initialize, Veldrin_DSI_ECC_Finalize},
    {"Veldrin.DSI.FFC", Veldrin_DSI_FFC_Initialize, Veldrin_DSI_FFC_Finalize},
    {"Veldrin.DSI.IFC", Veldrin_DSI_IFC_Initialize, Veldrin_DSI_IFC_Finalize},
    {"vqBase64", vqBase64_Initialize, vqBase64_Finalize},
    // Step 5: the object collector's default manager.
    {"vqGCFieldFinder", vqGCFieldFinder_Initialize, vqGCFieldFinder_Finalize},
    {"vqGC", vqGC_Initialize, vqGC_Finalize},
    // The concrete ASN.1 types as mapped classes, then the DER coder as default coder.
    {"vqASN1Types", vqASN1Types_Initialize, vqASN1Types_Finalize},
    {"vqDERCoder", vqDERCoder_Initialize, vqDERCoder_Finalize},
    {"vqBaseHash", vqBaseHash_Initialize, vqBaseHash_Finalize},
    {"vqSHA1", vqSHA1_Initialize, vqSHA1_Finalize},
    {"vqSHA256", vqSHA256_Initialize, vqSHA256_Finalize},
    {"vqBlockCipher", vqBlockCipher_Initialize, vqBlockCipher_Finalize},
    {"vqAES", vqAES_Initialize, vqAES_Finalize},
    {"vqAesPrf", vqAesPrf_Initialize, vqAesPrf_Finalize},
    {"vqDrbgAesCtr", vqDrbgAesCtr_Initialize, vqDrbgAesCtr_Finalize},
    {"vqSHA512", vqSHA512_Initialize, vqSHA512_Finalize},
    {"vqAESNI", vqAESNI_Initialize, vqAESNI_Finalize},
};
constexpr size_t kModuleCount = sizeof kModules / sizeof kModules[0];

// Built on first use and never destroyed: the load and unload hooks may run before this
// file's static objects are built or after they are gone.
std::recursive_mutex& Lock() {
  static std::recursive_mutex* m = new std::recursive_mutex;
  return *m;
}
size_t gStarted = 0;  // modules [0, gStarted) have run their start-up

void StartFrom(size_t aFirst) {
  for (size_t i = aFirst; i < kModuleCount; ++i) {
    kModules[i].Init();
    gStarted = i + 1;
  }
}

void StopDownTo(size_t aFirst) {
  while (gStarted > aFirst) {
    const tModule& m = kModules[gStarted - 1];
    try {
      m.Fini();
    } catch (const Exception& e) {
      WriteErrorLine(m.Name, e.Message());
    } catch (const std::exception& e) {
      WriteErrorLine(m.Name, e.what());
    }
    --gStarted;
  }
}

bool gFinalizedByCaller = false;

}  // namespace

void Initialize() {
  std::lock_guard lock(Lock());
  if (gStarted == kModuleCount) return;
  gFinalizedByCaller = false;
  StartFrom(gStarted);
}

void Finalize() {
  std::lock_guard lock(Lock());
  gFinalizedByCaller = true;
  StopDownTo(0);
}

std::vector<std::string> ModuleNames() {
  std::vector<std::string> r;
  for (const auto& m : kModules) r.emplace_back(m.Name);
  return r;
}

void RestartModulesFrom(const std::string& aModule) {
  std::lock_guard lock(Lock());
  for (size_t i = 0; i < kModuleCount; ++i)
    if (aModule == kModules[i].Name) {
      StopDownTo(i);
      StartFrom(gStarted);
      return;
    }
  throw Exception("Unknown module: " + aModule);
}

// The library starts when it loads; programs call Finalize before they exit, and the
// unload hook finishes the job only if nobody did.
__attribute__((constructor)) static void LibraryLoad() {
  try {
    Initialize();
  } catch (const Exception& e) {
    WriteErrorLine("Library start-up", e.Message());
  }
}

__attribute__((destructor)) static void LibraryUnload() {
  if (!gFinalizedByCaller) Finalize();
}

}  // namespace vq
