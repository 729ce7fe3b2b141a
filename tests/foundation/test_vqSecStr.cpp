// Sorted string tree: order, duplicates, lookups, children, index errors and growth.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "vqSecStr.h"

using namespace vq;

namespace {

// Reads the IDs in index order, so one comparison checks both the content and the sorting.
std::vector<std::string> IDs(const tAnsiStringTree& t) {
  std::vector<std::string> r;
  for (int32_t i = 0; i < t.GetCount(); ++i) r.push_back(t.GetID(i));
  return r;
}

// Checks the message as well as the type, since the bad index must appear in the text.
void ExpectIndexError(const std::function<void()>& f, int32_t aIndex) {
  try {
    f();
    ADD_FAILURE() << "no exception for index " << aIndex;
  } catch (const EStringListError& e) {
    EXPECT_EQ(e.Message(), "List index out of bounds (" + std::to_string(aIndex) + ")");
  }
}

}  // namespace

TEST(AnsiStringTree, KeepsCaseInsensitiveOrder) {
  tAnsiStringTree t;
  EXPECT_EQ(t.Add("b", "1"), 0);
  // Add returns the index where the item landed: "A" goes in front of "b" and moves it to 1.
  EXPECT_EQ(t.Add("A", "2"), 0);
  EXPECT_EQ(t.Add("c", "3"), 2);
  EXPECT_EQ(IDs(t), (std::vector<std::string>{"A", "b", "c"}));
  EXPECT_EQ(t.Count(), 3);

  // Any insertion order gives the same sorted result.
  std::vector<std::string> names;
  // 7919 and 1000 have no common factor, so the 300 numbers all differ (0, 919, 838, ...) and no
  // Add meets a duplicate. The changing case of the prefix would split the order if case counted.
  for (int i = 0; i < 300; ++i) names.push_back((i % 2 ? "Name" : "name") + std::to_string(i * 7919 % 1000));
  // The fixed seed makes a failure repeatable.
  std::mt19937 rng(7);
  std::shuffle(names.begin(), names.end(), rng);
  tAnsiStringTree big;
  for (auto& n : names) big.Add(n, n);
  ASSERT_EQ(big.GetCount(), 300);
  // Strictly less, so two IDs that are equal when case is ignored would fail as well.
  for (int32_t i = 1; i < big.GetCount(); ++i) EXPECT_LT(CompareText(big.GetID(i - 1), big.GetID(i)), 0);
  for (auto& n : names) {
    int32_t at = big.IndexOfID(n);
    ASSERT_GE(at, 0);
    EXPECT_EQ(big.GetDataByIndex(at), n);
  }
}

TEST(AnsiStringTree, DuplicatesAndLookups) {
  tAnsiStringTree t;
  t.Add("Key", "Value");
  t.Add("other", "x");
  EXPECT_EQ(t.Add("KEY", "vALUE"), 0);  // same data ignoring case: unchanged, no error
  EXPECT_EQ(t.GetID(0), "Key");
  EXPECT_EQ(t.GetDataByIndex(0), "Value");
  try {
    // Only the data differs, and that is what raises. The stored item must survive the failed Add.
    t.Add("key", "different");
    FAIL() << "no exception";
  } catch (const EStringListError& e) {
    EXPECT_EQ(e.Message(), "Duplicates not allowed");
  }
  EXPECT_EQ(t.GetCount(), 2);
  EXPECT_EQ(t.GetData("key"), "Value");

  // The odd start value shows that Find really sets the index.
  int32_t i = -7;
  EXPECT_TRUE(t.Find("OTHER", i));
  EXPECT_EQ(i, 1);
  EXPECT_FALSE(t.Find("m", i));
  EXPECT_EQ(i, 1);  // insertion point
  // An ID after all others gets the count, 2, which is valid for inserting but not for reading.
  EXPECT_FALSE(t.Find("zzz", i));
  EXPECT_EQ(i, 2);
  EXPECT_EQ(t.IndexOfID("Other"), 1);
  EXPECT_EQ(t.IndexOfID("none"), -1);

  EXPECT_EQ(t.GetData("absent"), "");
  EXPECT_EQ(t.GetCount(), 2);  // GetData adds nothing
  // PutData adds a missing ID and overwrites an existing one, without the duplicate error that Add
  // raises.
  t.PutData("absent", "now");
  EXPECT_EQ(t.GetCount(), 3);
  EXPECT_EQ(t.GetData("ABSENT"), "now");
  t.PutData("KEY", "changed");
  EXPECT_EQ(t.GetData("key"), "changed");
  // The index is looked up afresh because adding "absent" moved "other" from 1 to 2.
  t.PutDataByIndex(t.IndexOfID("other"), "y");
  EXPECT_EQ(t.GetData("other"), "y");
  EXPECT_EQ(IDs(t), (std::vector<std::string>{"absent", "Key", "other"}));
}

TEST(AnsiStringTree, ChildrenAreCreatedOnDemandAndOwned) {
  tAnsiStringTree t;
  t.Add("1", "iso");
  t.Add("2", "joint");
  EXPECT_FALSE(t.HasChildren(0));
  // Asking for the children creates them, so HasChildren turns true even though the new tree is
  // empty. Code that only wants to look must call HasChildren first.
  tAnsiStringTree* c = t.GetChildren(0);
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->GetCount(), 0);
  EXPECT_TRUE(t.HasChildren(0));
  EXPECT_EQ(t.Children(0), c);  // the same tree on later requests
  c->Add("840", "us");
  c->GetChildren(0)->Add("113549", "rsadsi");
  EXPECT_EQ(t.GetChildren(0)->GetChildren(0)->GetData("113549"), "rsadsi");

  // The subtree goes with the item, so c is dangling from here on.
  t.Delete(0);  // frees the item with its subtree (LeakSanitizer checks the rest)
  EXPECT_EQ(IDs(t), (std::vector<std::string>{"2"}));
  // Item "2" has moved to index 0, and it never had children.
  EXPECT_FALSE(t.HasChildren(0));
  t.GetChildren(0)->Add("a", "b");
  t.Clear();
  EXPECT_EQ(t.GetCount(), 0);
  EXPECT_EQ(t.GetCapacity(), 0);
  // A cleared tree has no storage left but must still accept new items.
  t.Add("again", "");
  EXPECT_EQ(t.GetCount(), 1);
}

TEST(AnsiStringTree, IndexErrorsNameTheIndex) {
  tAnsiStringTree t;
  t.Add("a", "1");
  t.Add("b", "2");
  // These are the value just below the range, the count itself, and one far outside. No call may
  // change the tree, as the last check confirms.
  for (int32_t bad : {-1, 2, 100}) {
    ExpectIndexError([&] { t.GetID(bad); }, bad);
    ExpectIndexError([&] { t.GetDataByIndex(bad); }, bad);
    ExpectIndexError([&] { t.PutDataByIndex(bad, "x"); }, bad);
    ExpectIndexError([&] { t.HasChildren(bad); }, bad);
    ExpectIndexError([&] { t.GetChildren(bad); }, bad);
    ExpectIndexError([&] { t.Delete(bad); }, bad);
  }
  EXPECT_EQ(IDs(t), (std::vector<std::string>{"a", "b"}));
}

TEST(AnsiStringTree, GrowsByTheListRule) {
  // 4 while below 9, 16 up to 64, then a quarter.
  const int32_t expected[] = {4, 8, 12, 28, 44, 60, 76, 95, 118};
  tAnsiStringTree t;
  std::vector<int32_t> seen;
  for (int i = 0; i < 100; ++i) {
    // Starting from 1000 keeps every number at four digits, so text order equals numeric order and
    // each item is appended at the end.
    t.Add("id" + std::to_string(1000 + i), std::string(40, 'd'));  // long strings: heap-held
    // Records a capacity only when it changes. From 8 it grows by 4 to 12, then by 16 up to 76,
    // then by a quarter rounded down: 76 + 19 = 95 and 95 + 23 = 118.
    if (seen.empty() || seen.back() != t.GetCapacity()) seen.push_back(t.GetCapacity());
  }
  EXPECT_EQ(seen, std::vector<int32_t>(std::begin(expected), std::end(expected)));
  // Items survive every reallocation and deletions close the gap.
  for (int i = 0; i < 100; i += 2) t.Delete(t.IndexOfID("id" + std::to_string(1000 + i)));
  ASSERT_EQ(t.GetCount(), 50);
  // The even numbers were deleted, so index i holds 1001 + 2 * i, ending with id1099 at 49.
  for (int i = 0; i < 50; ++i) EXPECT_EQ(t.GetID(i), "id" + std::to_string(1001 + 2 * i));
  EXPECT_EQ(t.GetDataByIndex(49), std::string(40, 'd'));
}
