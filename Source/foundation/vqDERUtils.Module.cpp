// Start-up and shut-down of the byte-utility module: it enters the DER header class in
// the mapped-class registry and releases the shared converter.
#include "vqDERUtils.h"
#include "vqDERUtils.DERHeader.h"
#include "vqDERUtils.Internal.h"

namespace vq {

void vqDERUtils_Initialize() { RegisterAsMappedClass(&tBaseDERHeader::ClassRec, false); }

void vqDERUtils_Finalize() {
  // The registry's own module has gone first; this finds nothing to remove then.
  UnregisterMappedClass(&tBaseDERHeader::ClassRec);
  vqDERUtils_ReleaseConverter();
}

}  // namespace vq
