// Process and module services only the library itself uses: where its code lives, the
// operating system's random source, and fork detection.
#pragma once

#include <cstddef>
#include <cstdint>

#include "rtl.h"

namespace vq {

// Whether the module (shared object or executable) that contains aAddressInModule
// defines and exports the symbol aSymbol itself; dependencies of that module do not count.
bool ModuleExportsSymbol(const void* aAddressInModule, const char* aSymbol) noexcept;

// ---------------------------------------------------------------------------------------
// The operating system's random source

// Fills aBuf from getrandom (retried on EINTR and short reads), falling back to
// /dev/urandom. False when neither delivers; aBuf may then be partly overwritten.
bool SystemRandom(void* aBuf, size_t aCount) noexcept;

// ---------------------------------------------------------------------------------------
// Processes

// A number that changes in a child process after every fork(); generators compare it to
// tell that they were copied into another process.
uint32_t ForkGeneration() noexcept;

}  // namespace vq
