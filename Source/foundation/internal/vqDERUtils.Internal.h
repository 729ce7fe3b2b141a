// Shared by the byte-utility module's sources only.
#pragma once

namespace vq {

// Drops the shared converter (the module's shut-down).
void vqDERUtils_ReleaseConverter() noexcept;

}  // namespace vq
