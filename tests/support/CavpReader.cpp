/*
 * Parses a whole vector file into blocks on construction, then tracks which fields a test reads.
 * The constructor keeps the bracket values in force and copies them into each block as it opens,
 * so a block needs nothing from its neighbours. The getters set flags in fRead, which runs
 * parallel to fFields, and ForEach reports what is still unset after the callback.
 */
#include "CavpReader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <stdexcept>

#include "TestSupport.h"

namespace vqtest {

namespace {

std::string Trim(const std::string& s) {
  size_t b = s.find_first_not_of(" \t\r\n");
  if (b == std::string::npos) return {};
  size_t e = s.find_last_not_of(" \t\r\n");
  return s.substr(b, e - b + 1);
}

// "KEY = value" or "KEY=value"; a line without '=' is a key with an empty value.
std::pair<std::string, std::string> SplitAssignment(const std::string& s) {
  // Only the first '=' splits, so "a = b=c" gives "a" and "b=c".
  size_t eq = s.find('=');
  if (eq == std::string::npos) return {Trim(s), ""};
  return {Trim(s.substr(0, eq)), Trim(s.substr(eq + 1))};
}

}  // namespace

std::string tCavpBlock::SectionValue(const std::string& aKey) const {
  auto it = fSection.find(aKey);
  if (it == fSection.end()) throw std::runtime_error(Where() + ": no section value " + aKey);
  return it->second;
}

int64_t tCavpBlock::SectionInt(const std::string& aKey) const { return std::stoll(SectionValue(aKey)); }

bool tCavpBlock::Has(const std::string& aKey) const {
  for (const auto& f : fFields)
    if (f.first == aKey) return true;
  return false;
}

// The reference points into fFields, so it must not outlive the block.
const std::string& tCavpBlock::Get(const std::string& aKey) {
  const std::string* first = nullptr;
  for (size_t i = 0; i < fFields.size(); ++i)
    if (fFields[i].first == aKey) {
      fRead[i] = true;
      if (!first) first = &fFields[i].second;
    }
  if (!first) throw std::runtime_error(Where() + ": missing key " + aKey);
  return *first;
}

// Returns the values in file order; a missing key gives an empty list where Get would throw.
std::vector<std::string> tCavpBlock::GetAll(const std::string& aKey) {
  std::vector<std::string> r;
  for (size_t i = 0; i < fFields.size(); ++i)
    if (fFields[i].first == aKey) {
      fRead[i] = true;
      r.push_back(fFields[i].second);
    }
  return r;
}

std::vector<uint8_t> tCavpBlock::Hex(const std::string& aKey) { return HexToVector(Get(aKey)); }

int64_t tCavpBlock::Int(const std::string& aKey) { return std::stoll(Get(aKey)); }

void tCavpBlock::Ignore(const std::string& aKey) { GetAll(aKey); }

// Asking is what counts: the flag is set whether or not the block has a FAIL line.
bool tCavpBlock::Fail() {
  fFailRead = true;
  return fFail;
}

std::string tCavpBlock::Where() const { return fFile + ":" + std::to_string(fLine); }

std::vector<std::string> tCavpBlock::UnreadKeys() const {
  std::vector<std::string> r;
  // A repeated key that was left unread is listed once.
  for (size_t i = 0; i < fFields.size(); ++i)
    if (!fRead[i] && std::find(r.begin(), r.end(), fFields[i].first) == r.end()) r.push_back(fFields[i].first);
  if (fFail && !fFailRead) r.push_back("FAIL");
  return r;
}

tCavpFile::tCavpFile(const std::string& aRelativePath) {
  std::string path = !aRelativePath.empty() && aRelativePath[0] == '/' ? aRelativePath : VectorPath(aRelativePath);
  std::ifstream in(path);
  if (!in) throw std::runtime_error("cannot open vector file " + path);
  std::map<std::string, std::string> section;
  // Tells a continued bracket group from a new one: brackets in a row add up, while the first one
  // after a block clears the old values.
  bool blockSinceSection = false;
  tCavpBlock cur;
  bool open = false;
  // Does nothing when no block is open, so runs of blank lines create no empty blocks.
  auto close = [&] {
    if (open) {
      fBlocks.push_back(std::move(cur));
      cur = tCavpBlock();
      open = false;
      blockSinceSection = true;
    }
  };
  std::string raw;
  int line = 0;
  while (std::getline(in, raw)) {
    ++line;
    std::string s = Trim(raw);
    if (s.empty()) {
      close();
      continue;
    }
    // A comment line is passed over without ending the open block.
    if (s[0] == '#') continue;
    if (s[0] == '[') {
      // Must come before the test below, because closing a block is what sets blockSinceSection.
      close();
      if (blockSinceSection) {
        section.clear();
        blockSinceSection = false;
      }
      size_t end = s.find(']');
      // For "[L = 20]" the bracket is found at 7, so 6 characters from position 1 give "L = 20";
      // without a closing bracket the rest of the line is taken.
      auto kv = SplitAssignment(s.substr(1, end == std::string::npos ? std::string::npos : end - 1));
      section[kv.first] = kv.second;
      continue;
    }
    if (!open) {
      cur.fFile = aRelativePath;
      cur.fLine = line;
      cur.fSection = section;
      open = true;
    }
    if (s == "FAIL") {
      cur.fFail = true;
      continue;
    }
    cur.fFields.push_back(SplitAssignment(s));
    // Keeps fRead the same length as fFields, since both are indexed together.
    cur.fRead.push_back(false);
  }
  // The last block may end with the file instead of a blank line.
  close();
}

size_t tCavpFile::ForEach(const std::function<void(tCavpBlock&)>& aTest) {
  for (auto& b : fBlocks) {
    aTest(b);
    for (const auto& k : b.UnreadKeys()) ADD_FAILURE() << b.Where() << ": key " << k << " was never read";
  }
  return fBlocks.size();
}

}  // namespace vqtest
