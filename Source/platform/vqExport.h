// What the shared library exports: every declaration of its public headers, which open the
// namespace as `namespace VQ_API vq`. Everything else is built hidden.
#pragma once

#define VQ_API [[gnu::visibility("default")]]
