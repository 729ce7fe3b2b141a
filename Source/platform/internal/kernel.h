// Kernel services the library needs beyond the C++ standard library.
#pragma once

#include "rtl.h"

namespace vq {

// Whether the module (shared object or executable) that contains aAddressInModule
// defines and exports the symbol aSymbol itself; dependencies of that module do not count.
bool ModuleExportsSymbol(const void* aAddressInModule, const char* aSymbol) noexcept;

}  // namespace vq
