// Module vqSecUtils: the security foundation: registries, secret keys, block helpers, the
// hash and cipher base classes, the cipher convenience routines and the random generator
// interfaces.
// Its sources are split by topic; this header is the one to include.
#pragma once

#include "rtl.h"
#include "vqDERUtils.h"
#include "vqSecUtils.Blocks.h"
#include "vqSecUtils.SecretKey.h"
#include "vqSecUtils.Registries.h"
#include "vqSecUtils.Hash.h"
#include "vqSecUtils.Random.h"
#include "vqSecUtils.Cipher.h"
#include "vqSecUtils.CipherRoutines.h"
