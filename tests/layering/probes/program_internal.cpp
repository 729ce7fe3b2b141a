// The constant-time helpers are the library's own, not part of its interface.
#include <vq/vqSecUtils.h>
#include <vq/ct.h>
