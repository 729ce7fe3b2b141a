// The vector reader itself: sections, blocks, FAIL lines, repeated keys and strictness.
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <cstdlib>
#include <unistd.h>

#include "CavpReader.h"
#include "TestSupport.h"

using namespace vqtest;

namespace {

// Feeds the reader small files written on the spot and checks what it parses, reports and throws.
// WriteTemp returns an absolute name, which the reader opens as it stands instead of looking in
// the vector folder.
std::string WriteTemp(const std::string& aText) {
  char name[] = "/tmp/vqcavpXXXXXX";
  int fd = mkstemp(name);
  EXPECT_GE(fd, 0);
  // mkstemp has created the file under a unique name; the stream below reopens it by that name.
  close(fd);
  std::ofstream(name) << aText;
  return name;
}

// Holds three blocks: Seed alone, COUNT 0 with Msg twice, and COUNT 1 with a FAIL line.
const char* kSample =
    "# CAVS 11.0\n"
    "# comment\n"
    "\n"
    "[L = 20]\n"
    "\n"
    "Seed = 00ff\n"
    "\n"
    "COUNT = 0\n"
    "Key = 0102\n"
    "Msg = aa\n"
    "Msg = bb\n"
    "\n"
    "[ENCRYPT]\n"
    "[KeyLen=128]\n"
    "COUNT = 1\n"
    "C = 01\n"
    "FAIL\n";

}  // namespace

TEST(CavpReader, ParsesSectionsBlocksAndFailLines) {
  tCavpFile f(WriteTemp(kSample));
  auto& b = f.Blocks();
  ASSERT_EQ(b.size(), 3u);
  EXPECT_EQ(b[0].SectionValue("L"), "20");
  EXPECT_EQ(b[0].Hex("Seed"), (std::vector<uint8_t>{0x00, 0xFF}));
  EXPECT_EQ(b[1].Int("COUNT"), 0);
  EXPECT_EQ(b[1].GetAll("Msg"), (std::vector<std::string>{"aa", "bb"}));
  // A bracket group after blocks replaces the sections in force.
  EXPECT_FALSE(b[2].InSection("L"));
  EXPECT_TRUE(b[2].InSection("ENCRYPT"));
  EXPECT_EQ(b[2].SectionInt("KeyLen"), 128);
  EXPECT_TRUE(b[2].Fail());
  EXPECT_FALSE(b[1].Has("C"));
}

TEST(CavpReader, UnreadKeysFailTheTest) {
  tCavpFile f(WriteTemp(kSample));
  // Everything but Msg is read. Its two values yield one report, and the macro demands exactly one
  // failure.
  EXPECT_NONFATAL_FAILURE(f.ForEach([](tCavpBlock& b) { b.Ignore("COUNT"); b.Ignore("Seed"); b.Ignore("Key"); b.Ignore("C"); b.Fail(); }),
                          "key Msg was never read");
}

TEST(CavpReader, MissingFileAndMissingKeyThrow) {
  EXPECT_THROW(tCavpFile("no/such/file.rsp"), std::runtime_error);
  tCavpFile f(WriteTemp(kSample));
  EXPECT_THROW(f.Blocks()[0].Get("Nope"), std::runtime_error);
}
