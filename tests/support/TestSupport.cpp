/*
 * Supplies the tests with file locations, hexadecimal conversion, a seed and the text of raised
 * exceptions.
 */
#include "TestSupport.h"

#include "rtl.h"

#include <chrono>
#include <filesystem>
#include <unistd.h>
#include <cstdlib>
#include <stdexcept>

namespace vqtest {

std::string VectorPath(const std::string& aRelativePath) { return std::string(VQ_VECTORS_DIR) + "/" + aRelativePath; }

std::vector<uint8_t> HexToVector(std::string_view h) {
  auto digit = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    throw std::runtime_error("bad hexadecimal digit");
  };
  if (h.size() % 2) throw std::runtime_error("odd hexadecimal length");
  std::vector<uint8_t> r(h.size() / 2);
  // Two digits make one byte, high half first: "aF" gives 10 << 4 | 15, which is 0xAF.
  for (size_t i = 0; i < r.size(); ++i) r[i] = static_cast<uint8_t>(digit(h[2 * i]) << 4 | digit(h[2 * i + 1]));
  return r;
}

std::string VectorToHex(std::span<const uint8_t> b) {
  static const char kDigits[] = "0123456789abcdef";
  std::string r;
  r.reserve(b.size() * 2);
  for (uint8_t x : b) {
    r.push_back(kDigits[x >> 4]);
    r.push_back(kDigits[x & 15]);
  }
  return r;
}

uint64_t TestSeed() {
  // Base 0 accepts decimal, 0x and octal forms; text that is no number gives 0.
  if (const char* s = std::getenv("VQ_TEST_SEED")) return std::strtoull(s, nullptr, 0);
  return static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
}

std::string RaisedMessage(const std::function<void()>& f) {
  // Only vq::Exception is caught; other exceptions pass through to the caller.
  try {
    f();
  } catch (const vq::Exception& e) {
    return e.Message();
  }
  return "";
}

const std::string& PrivateTempDir() {
  // Never destroyed: the exit handler still reads it.
  static const std::string* const dir = [] {
    // mkdtemp replaces the six X characters in place, so tmpl holds the real name afterwards.
    std::string tmpl = (std::filesystem::temp_directory_path() / "vqtestXXXXXX").string();
    if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
    auto* d = new std::string(tmpl + "/");
    // Registered once, with the static's only initialization. The error_code overload reports a
    // failed removal without throwing during exit.
    std::atexit([] {
      std::error_code e;
      std::filesystem::remove_all(PrivateTempDir(), e);
    });
    return d;
  }();
  return *dir;
}

}  // namespace vqtest
