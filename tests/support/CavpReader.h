// Reader for NIST CAVP response files: bracketed section lines, "KEY = value" blocks
// separated by blank lines, bare FAIL lines, repeated keys.
// Strict: every key of a block must be read by the test, or the block fails.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace vqtest {

class tCavpBlock {
 public:
  // Values of the bracketed lines in force ("[L = 20]" gives L -> "20", "[ENCRYPT]" gives ENCRYPT -> "").
  const std::map<std::string, std::string>& Section() const { return fSection; }
  bool InSection(const std::string& aKey) const { return fSection.count(aKey) != 0; }
  std::string SectionValue(const std::string& aKey) const;
  int64_t SectionInt(const std::string& aKey) const;

  bool Has(const std::string& aKey) const;
  // The first value of aKey (marks every value of aKey read); a missing key throws.
  const std::string& Get(const std::string& aKey);
  std::vector<std::string> GetAll(const std::string& aKey);
  std::vector<uint8_t> Hex(const std::string& aKey);
  int64_t Int(const std::string& aKey);
  // Marks a key read without using it (for keys a test deliberately ignores).
  void Ignore(const std::string& aKey);
  // A bare FAIL line stands in the block; reading it counts as reading.
  bool Fail();

  int Line() const { return fLine; }
  const std::string& File() const { return fFile; }
  std::string Where() const;  // "file:line" for messages
  std::vector<std::string> UnreadKeys() const;

 private:
  friend class tCavpFile;
  std::string fFile;
  int fLine = 0;
  std::map<std::string, std::string> fSection;
  std::vector<std::pair<std::string, std::string>> fFields;
  std::vector<bool> fRead;
  bool fFail = false;
  bool fFailRead = false;
};

class tCavpFile {
 public:
  // Path relative to the shared vector folder (or absolute); a missing file throws.
  explicit tCavpFile(const std::string& aRelativePath);
  std::vector<tCavpBlock>& Blocks() { return fBlocks; }
  // Runs aTest on every block, then fails the test (ADD_FAILURE) for every key it left
  // unread. Returns the number of blocks visited.
  size_t ForEach(const std::function<void(tCavpBlock&)>& aTest);

 private:
  std::vector<tCavpBlock> fBlocks;
};

}  // namespace vqtest
