// Module vqBlockCipher: the engine behind every block cipher (chaining modes ECB, CBC,
// CFB, OFB, CTR, ABC and the authenticated modes CCM, EAX, GCM), the block paddings, MAC
// paddings and compound-mode paddings, the CBC-MAC routines and the key-stream worker.
// The topics have headers of their own; a cipher class needs only the engine and the
// authenticated modes (vqBlockCipher.AEAD.h), not the worker.
//
// The SSH mode is CBC under an SSH padding that another package registers for bpmSSH; the
// SSH-CTR mode xors with key stream that the key-stream worker computes ahead.
#pragma once

#include "vqBlockCipher.AEAD.h"
#include "vqBlockCipher.Engine.h"
#include "vqBlockCipher.KeyStream.h"
#include "vqBlockCipher.Paddings.h"
