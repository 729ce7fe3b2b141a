// Small helpers shared by the tests.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vqtest {

// Absolute path of a file below the shared vector folder.
std::string VectorPath(const std::string& aRelativePath);
// Hexadecimal text (either case, no separators) to bytes; throws on a bad digit or odd length.
std::vector<uint8_t> HexToVector(std::string_view aHex);
// Bytes to lower-case hexadecimal text.
std::string VectorToHex(std::span<const uint8_t> aBytes);
// A seed for randomized tests: VQ_TEST_SEED from the environment, else time-based.
uint64_t TestSeed();
// A folder of this process's own below the system's temporary folder, ending in '/', removed
// at exit: fixed file names in it cannot clash with another run of the same test.
const std::string& PrivateTempDir();
// The message of the library exception that f raises; empty when it raises none.
std::string RaisedMessage(const std::function<void()>& f);

}  // namespace vqtest
