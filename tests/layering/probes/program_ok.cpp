// Every public header compiles on its own in a program.
#include <vq/cryptort.h>
#include <vq/vqSecUtils.h>
#include <vq/vqAES.h>
#include <vq/vqAESNI.h>
#include <vq/vqSHA1.h>
#include <vq/vqSHA256.h>
#include <vq/vqSHA512.h>
#include <vq/vqGHash.h>
#include <vq/vqSecStr.h>

int main() { return 0; }
