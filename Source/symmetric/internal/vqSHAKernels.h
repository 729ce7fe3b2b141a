// SHA-1, SHA-256 and SHA-512 compression functions (FIPS 180-4) behind the hash classes.
// Internal to the library: the hash classes are the public way in.
#pragma once

#include <cstddef>
#include <cstdint>

namespace vq {

// State is the chaining value as the hash object stores it: each word big-endian in bytes
// (SHA-1: 20 bytes, SHA-256/224: 32 bytes, SHA-512/384: 64 bytes). Compresses nBlocks
// consecutive blocks (64 bytes; 128 for SHA-512) from aBlocks into it. Choose the fastest
// path the processor allows, asking CpuFeatures() on every call so that ForcePortable
// takes effect at once.
void SHA1Compress(uint8_t* aStateBE, const uint8_t* aBlocks, size_t nBlocks) noexcept;
void SHA256Compress(uint8_t* aStateBE, const uint8_t* aBlocks, size_t nBlocks) noexcept;
void SHA512Compress(uint8_t* aStateBE, const uint8_t* aBlocks, size_t nBlocks) noexcept;

// Plain C++ paths, on every processor.
void SHA1CompressPortable(uint8_t* aStateBE, const uint8_t* aBlocks, size_t nBlocks) noexcept;
void SHA256CompressPortable(uint8_t* aStateBE, const uint8_t* aBlocks, size_t nBlocks) noexcept;
void SHA512CompressPortable(uint8_t* aStateBE, const uint8_t* aBlocks, size_t nBlocks) noexcept;

// SHA extension paths (with SSSE3 and SSE4.1). Call only when SHAKernelHasSHANI() holds.
void SHA1CompressSHANI(uint8_t* aStateBE, const uint8_t* aBlocks, size_t nBlocks) noexcept;
void SHA256CompressSHANI(uint8_t* aStateBE, const uint8_t* aBlocks, size_t nBlocks) noexcept;

// SHA-512 with the message schedule of two blocks at a time in AVX2 registers. Call only
// when SHAKernelHasAVX2() holds.
void SHA512CompressAVX2(uint8_t* aStateBE, const uint8_t* aBlocks, size_t nBlocks) noexcept;
// The same with the schedule's rotations and three-way exclusive ors in AVX-512VL's
// single instructions. Call only when SHAKernelHasAVX512() holds.
void SHA512CompressAVX512(uint8_t* aStateBE, const uint8_t* aBlocks, size_t nBlocks) noexcept;
// SHA-512's K[2j], K[2j + 1], K[2j], K[2j + 1] for j = 0..39: each pair of round constants
// in both 128-bit lanes of one aligned 256-bit load.
const uint64_t* SHA512RoundConstantLanes() noexcept;

// Which path the dispatchers above take right now (the same test they make).
enum class tSHAKernel { Portable, SHANI, AVX2, AVX512 };
bool SHAKernelHasSHANI() noexcept;
bool SHAKernelHasAVX2() noexcept;
bool SHAKernelHasAVX512() noexcept;
tSHAKernel SHA1Kernel() noexcept;
tSHAKernel SHA256Kernel() noexcept;
tSHAKernel SHA512Kernel() noexcept;

}  // namespace vq
