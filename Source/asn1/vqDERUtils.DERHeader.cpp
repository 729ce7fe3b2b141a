#include "vqDERUtils.DERHeader.h"

#include "vqDERUtils.h"

namespace vq {

const tMappedObjectClassRec tBaseDERHeader::ClassRec = {
    .ClassName = "tBaseDERHeader", .Parent = &tMappedObject::ClassRec,
    .Create = []() -> tMappedObject* { return New<tBaseDERHeader>(); }};

void tBaseDERHeader::AfterConstruction() {
  tMappedObject::AfterConstruction();
  InterlockedDecrement(fRefCount);
}

int32_t tBaseDERHeader::_AddRef() noexcept { return InterlockedIncrement(fRefCount); }

int32_t tBaseDERHeader::_Release() noexcept {
  int32_t n = InterlockedDecrement(fRefCount);
  if (n == 0) delete this;
  return n;
}

void vqDERHeader_Initialize() { SetDERHeaderMappedClass(&tBaseDERHeader::ClassRec); }
void vqDERHeader_Finalize() { SetDERHeaderMappedClass(nullptr); }

}  // namespace vq
