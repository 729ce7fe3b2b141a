// The byte utilities register the DER header class through a hook: they cannot see its header.
#include "vqDERUtils.h"
#include "vqDERUtils.DERHeader.h"
