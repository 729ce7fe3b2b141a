// A foundation source may not reach the symmetric layer above it.
#include "vqSecUtils.h"
#include "vqAES.h"
