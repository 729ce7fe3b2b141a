// Start-up and shut-down of the library's modules.
#pragma once

#include "rtl.h"

#include <string>
#include <vector>

namespace VQ_API vq {

// Runs every module's start-up once, in dependency order. Idempotent.
void Initialize();
// Runs the shut-down of every module that started, in reverse order. Idempotent.
void Finalize();

// The names of the modules in start-up order.
std::vector<std::string> ModuleNames();
// For tests of start-up behaviour: shuts down aModule and every module after it, then
// starts them again. Unknown names raise.
void RestartModulesFrom(const std::string& aModule);

}  // namespace vq
