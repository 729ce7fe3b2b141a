// Start-up and shut-down of the byte-utility module: it enters the DER header class in
// the mapped-class registry and releases the shared converter.
#include "vqDERUtils.h"
#include "vqDERUtils.Internal.h"
#include "vqMemoryMapFiler.h"

namespace vq {

namespace {
// Named by the ASN.1 layer's start-up; this layer cannot name the class itself.
tMappedObjectClass gDERHeaderClass = nullptr;
}  // namespace

void SetDERHeaderMappedClass(const tMappedObjectClassRec* aClass) noexcept { gDERHeaderClass = aClass; }

void vqDERUtils_Initialize() {
  if (gDERHeaderClass) RegisterAsMappedClass(gDERHeaderClass, false);
}

void vqDERUtils_Finalize() {
  // The registry's own module has gone first; this finds nothing to remove then.
  if (gDERHeaderClass) UnregisterMappedClass(gDERHeaderClass);
  vqDERUtils_ReleaseConverter();
}

}  // namespace vq
