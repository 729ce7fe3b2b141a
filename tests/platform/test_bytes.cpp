// Byte-order loads and stores at odd offsets.
#include <gtest/gtest.h>

#include <cstring>

#include "bytes.h"

using namespace vq;

// Loads the same bytes in both orders, then hands the resulting values to the stores and expects
// those bytes back, so the two directions must agree with each other.
TEST(Bytes, BigAndLittleEndianAtAnyOffset) {
  const uint8_t k[9] = {0xAA, 0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF};
  const uint8_t* p = k + 1;  // misaligned on purpose
  EXPECT_EQ(LoadBE32(p), 0x01234567u);
  EXPECT_EQ(LoadLE32(p), 0x67452301u);
  EXPECT_EQ(LoadBE64(p), 0x0123456789ABCDEFull);
  EXPECT_EQ(LoadLE64(p), 0xEFCDAB8967452301ull);

  uint8_t out[9] = {};
  // Reversing 0x01234567 byte by byte gives 0x67452301, so both 32-bit stores must leave 01 23 45
  // 67.
  StoreBE32(out + 1, 0x01234567u);
  EXPECT_EQ(0, std::memcmp(out + 1, p, 4));
  StoreLE32(out + 1, 0x67452301u);
  EXPECT_EQ(0, std::memcmp(out + 1, p, 4));
  StoreBE64(out + 1, 0x0123456789ABCDEFull);
  EXPECT_EQ(0, std::memcmp(out + 1, p, 8));
  StoreLE64(out + 1, 0xEFCDAB8967452301ull);
  EXPECT_EQ(0, std::memcmp(out + 1, p, 8));
  // The stores begin at out + 1; a nonzero first byte would mean one wrote before its destination.
  EXPECT_EQ(out[0], 0);

  // Native order round-trips whatever the machine.
  Store32(out + 1, 0xDEADBEEFu);
  EXPECT_EQ(Load32(out + 1), 0xDEADBEEFu);
  Store64(out + 1, 0x0011223344556677ull);
  EXPECT_EQ(Load64(out + 1), 0x0011223344556677ull);
}
