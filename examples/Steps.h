// The example's further steps, one source file each.
#pragma once

#include <cstdio>

// RSA-2048: key generation (timed), a file signed and verified, a message encrypted and
// decrypted. Answers whether every check came out as it should.
bool RsaSteps(const char* aFileName);

// ECDSA P-256 signing and verification, then an ECDH agreement, written to aOut.
bool DlSteps(std::FILE* aOut);
