// What a foundation source may use: the platform and its own layer.
#include "rtl.h"
#include "ct.h"
#include "vqSecUtils.h"
