// Comma text of the string lists: the quoting and splitting rules the platform's string
// lists use, over any character type.
#pragma once

#include <string>
#include <vector>

namespace vq::commatext {

template <class Str>
bool NeedsQuotes(const Str& s) {
  for (auto c : s)
    if (static_cast<uint32_t>(c) <= 32 || c == '"' || c == ',') return true;
  return false;
}

template <class Str>
Str Quote(const Str& s) {
  Str r(1, '"');
  for (auto c : s) {
    if (c == '"') r.push_back('"');
    r.push_back(c);
  }
  r.push_back('"');
  return r;
}

// One empty item gives two double quotes; an empty list the empty text.
template <class Str>
Str Join(const std::vector<Str>& aItems) {
  if (aItems.size() == 1 && aItems[0].empty()) return Str(2, '"');
  Str r;
  for (size_t i = 0; i < aItems.size(); ++i) {
    if (i) r.push_back(',');
    r += NeedsQuotes(aItems[i]) ? Quote(aItems[i]) : aItems[i];
  }
  return r;
}

template <class Str>
std::vector<Str> Split(const Str& t) {
  std::vector<Str> items;
  auto blank = [](auto c) { return static_cast<uint32_t>(c) <= 32; };
  size_t i = 0, n = t.size();
  while (i < n && blank(t[i])) ++i;
  while (i < n) {
    Str item;
    if (t[i] == '"') {
      ++i;
      while (i < n) {
        if (t[i] == '"') {
          if (i + 1 < n && t[i + 1] == '"') {
            item.push_back('"');
            i += 2;
            continue;
          }
          ++i;
          break;
        }
        item.push_back(t[i++]);
      }
    } else {
      while (i < n && !blank(t[i]) && t[i] != ',') item.push_back(t[i++]);
    }
    items.push_back(std::move(item));
    while (i < n && blank(t[i])) ++i;
    if (i < n && t[i] == ',') {
      if (i + 1 == n) items.emplace_back();  // a comma that ends the text adds an empty item
      ++i;
      while (i < n && blank(t[i])) ++i;
    }
  }
  return items;
}

}  // namespace vq::commatext
