// The fixed-size backend of P-224.
#include "vqECFixedImpl.h"

namespace vq::ecfixed::detail {

const tBackend kBackendP224 = MakeBackend<tP224>();

}  // namespace vq::ecfixed::detail
