// Base64 carries keys (armored private keys, XML key values): encoding and decoding touch
// the secret bytes without branching on them or using them as addresses. Under valgrind
// (label ct) the poisoned runs fail otherwise; elsewhere they check the results only.
#include <gtest/gtest.h>

#include <string>

#include "cpu.h"
#include "ct.h"
#include "vqBase64.h"

using namespace vq;

TEST(ConstantTimeBase64, PoisonedEncodeAndDecode) {
  for (bool portable : {false, true}) {
    ForcePortable(portable);
    std::string key(203, '\0');
    for (size_t i = 0; i < key.size(); ++i) key[i] = static_cast<char>(i * 37 + 11);
    const AnsiString expected = BufToMIME64StrA(key.data(), static_cast<int32_t>(key.size()));
    std::string text(expected.size(), '\0');

    CTPoison(key.data(), key.size());
    int32_t n = BufToMIME64(key.data(), static_cast<int32_t>(key.size()), text.data(), static_cast<int32_t>(text.size()));
    CTUnpoison(text.data(), text.size());
    ASSERT_EQ(text, expected);

    // A text with line breaks: where they stand is its public layout.
    std::string broken = text.substr(0, 64) + "\r\n" + text.substr(64, 64) + "\n" + text.substr(128);
    std::string out(key.size(), '\0');
    CTPoison(broken.data(), broken.size());
    int32_t m = MIME64ToBuf(broken.data(), static_cast<int32_t>(broken.size()), out.data());
    CTUnpoison(out.data(), out.size());
    CTUnpoison(key.data(), key.size());
    EXPECT_EQ(n, static_cast<int32_t>(expected.size()));
    EXPECT_EQ(m, static_cast<int32_t>(key.size()));
    EXPECT_EQ(out, key);
  }
  ForcePortable(false);
}
