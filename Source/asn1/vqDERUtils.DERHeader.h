// The stand-alone DER header objects: a mapped class registered under its class name.
#pragma once

#include "vqMemoryMapFiler.h"

namespace VQ_API vq {

// Reference counted: the last interface reference frees it.
class tBaseDERHeader : public tMappedObject {
 public:
  static const tMappedObjectClassRec ClassRec;
  tMappedObjectClass ClassType() const noexcept override { return &ClassRec; }
  void AfterConstruction() override;
  int32_t _AddRef() noexcept override;
  int32_t _Release() noexcept override;

 protected:
  tBaseDERHeader() = default;
  friend struct tConstruct;

 private:
  int32_t fRefCount = 1;  // construction guard, dropped by AfterConstruction
};

// Start-up and shut-down of the header objects: they name the class to the byte-utility
// module, which registers it as a mapped class.
void vqDERHeader_Initialize();
void vqDERHeader_Finalize();

}  // namespace vq
