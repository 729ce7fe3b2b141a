// Module vqSecUtils: the security foundation's registries, secret keys and block helpers.
// Its sources are split by topic; this header is the one to include.
#pragma once

#include "rtl.h"
#include "vqDERUtils.h"
#include "vqSecUtils.Blocks.h"
#include "vqSecUtils.SecretKey.h"
#include "vqSecUtils.Registries.h"
#include "vqSecUtils.Hash.h"
#include "vqSecUtils.Cipher.h"
