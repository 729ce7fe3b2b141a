// A program sees the installed public headers only, never a kernel.
#include <vq/vqAES.h>
#include <vq/vqAESKernels.h>
