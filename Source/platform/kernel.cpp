#include "kernel.h"

#include <dlfcn.h>

namespace vq {

bool ModuleExportsSymbol(const void* aAddressInModule, const char* aSymbol) noexcept {
  Dl_info where{};
  if (!dladdr(aAddressInModule, &where) || !where.dli_fbase) return false;
  void* handle = where.dli_fname ? dlopen(where.dli_fname, RTLD_LAZY | RTLD_NOLOAD) : nullptr;
  // The executable is not registered under its path; its handle is dlopen(nullptr).
  if (!handle) handle = dlopen(nullptr, RTLD_LAZY);
  if (!handle) return false;
  void* sym = dlsym(handle, aSymbol);
  bool found = false;
  if (sym) {
    // dlsym also searches the module's dependencies: accept only a definition inside it.
    Dl_info def{};
    found = dladdr(sym, &def) && def.dli_fbase == where.dli_fbase;
  }
  dlclose(handle);
  return found;
}

}  // namespace vq
