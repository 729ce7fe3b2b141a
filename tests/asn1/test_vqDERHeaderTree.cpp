// Trees of DER headers through a small node class whose child list takes any header:
// indefinite-length BER from `openssl cms -sign -stream` against `openssl asn1parse`,
// definite DER, name paths, container and delegate links, and malformed contents.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <regex>
#include <string>
#include <vector>

#include "DERHeaderNode.h"
#include "TestSupport.h"
#include "vqDERUtils.DERHeader.h"

using namespace vq;

namespace {

using tNode = vqtest::tDERNode;

// Collects the command's standard output until end of file. A failed popen gives an empty string
// and the exit status is dropped, so callers judge success by the output or the files made. Error
// text arrives only if the command itself redirects it with 2>&1.
std::string Run(const std::string& aCommand) {
  std::string out;
  FILE* f = popen(aCommand.c_str(), "r");
  if (!f) return out;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
  pclose(f);
  return out;
}

// A file that cannot be opened yields an empty vector, which the tests' size checks turn into a
// failure.
std::vector<uint8_t> ReadFile(const std::filesystem::path& aPath) {
  std::ifstream f(aPath, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(f), {});
}

// A signed message in both encodings, made by the openssl command line in a scratch folder.
struct tCms {
  std::filesystem::path Dir;
  std::vector<uint8_t> Streamed, Definite;
  tCms() {
    // mkdtemp writes the generated name over the X's, so this must be a writable array and not a
    // string literal.
    char tmpl[] = "/tmp/vqcmsXXXXXX";
    Dir = mkdtemp(tmpl);
    const std::string d = Dir.string();
    // The temporary stream is closed at the end of this statement, so the text is on disk before
    // openssl reads it.
    std::ofstream(Dir / "m.txt") << "a message signed by the test";
    const std::string common = " -binary -in " + d + "/m.txt -signer " + d + "/c.pem -inkey " + d + "/k.pem -outform DER";
    // Must run before the two signing commands, which read k.pem and c.pem. -nodes leaves the key
    // without a passphrase and -subj supplies the name, so openssl has nothing to prompt for.
    Run("openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -keyout " + d + "/k.pem -out " + d +
        "/c.pem -subj /CN=vq -days 2 2>&1");
    Run("openssl cms -sign -stream" + common + " -out " + d + "/s.der 2>&1");
    Run("openssl cms -sign -nodetach" + common + " -out " + d + "/d.der 2>&1");
    Streamed = ReadFile(Dir / "s.der");
    Definite = ReadFile(Dir / "d.der");
  }
  ~tCms() { std::filesystem::remove_all(Dir); }
};

// Built on first use and shared by the tests, so the key and both messages are made once per
// process. The folder is removed when the static is destroyed at exit, and until then tests may
// hand its files to asn1parse.
const tCms& Cms() {
  static tCms c;
  return c;
}

struct tLine {
  int Depth;
  int64_t HeaderLen, Length;  // -1: indefinite
  bool Constructed;
  uint8_t Cls;
  bool operator==(const tLine&) const = default;
};

// GoogleTest prints mismatching lines through this. Cls is cast because a uint8_t would be
// streamed as a character.
std::ostream& operator<<(std::ostream& os, const tLine& l) {
  return os << "d=" << l.Depth << " hl=" << l.HeaderLen << " l=" << l.Length << (l.Constructed ? " cons" : " prim")
            << " cls=" << int(l.Cls);
}

// asn1parse's lines that a header tree reads: the root and the items of indefinite contents
// (their end-of-contents octets end the items and are no node).
std::vector<tLine> ParsedByOpenssl(const std::filesystem::path& aFile) {
  const std::string out = Run("openssl asn1parse -inform DER -in " + aFile.string());
  // Groups: depth, header length, length or "inf", cons/prim, type name, optional value. For
  // "0:d=0  hl=2 l=inf  cons: SEQUENCE" they give 0, 2, inf, cons and SEQUENCE. The name is
  // matched lazily so that a trailing ":value" falls into the last group and not into the name.
  const std::regex re(R"(^\s*\d+:d=(\d+)\s+hl=(\d+)\s+l=\s*(inf|\d+)\s+(cons|prim):\s*(\S.*?)\s*(:.*)?$)");
  std::vector<tLine> r;
  std::vector<bool> indefinite;  // by depth, of the last line seen
  size_t start = 0;
  while (start < out.size()) {
    size_t end = out.find('\n', start);
    if (end == std::string::npos) end = out.size();
    const std::string line = out.substr(start, end - start);
    start = end + 1;
    std::smatch m;
    if (!std::regex_match(line, m, re)) continue;
    const int d = std::stoi(m[1]);
    const bool inf = m[3] == "inf";
    const std::string name = m[5];
    // Lines come parent first, so entry d-1 belongs to this line's parent. Resizing also drops the
    // deeper entries left by an earlier sibling's subtree.
    indefinite.resize(size_t(d) + 1);
    indefinite[size_t(d)] = inf;
    // Items below a definite length are left out, because the node skips such contents as one
    // block and makes no children for them. This must come after the line's own flag is stored,
    // since its children will look that up.
    if (d > 0 && !indefinite[size_t(d) - 1]) continue;
    if (name == "EOC") continue;
    // The class is the top two bits of the identifier octet; a name without one of these prefixes
    // is a universal type.
    const uint8_t cls = name.starts_with("cont") ? 0x80 : name.starts_with("appl") ? 0x40 : name.starts_with("priv") ? 0xC0 : 0;
    r.push_back({d, std::stoll(m[2]), inf ? -1 : std::stoll(m[3]), m[4] == "cons", cls});
  }
  return r;
}

// Visits a node before its children, the order in which asn1parse prints. The node passed in is
// not added itself, so callers put the root in at depth 0 and start here with depth 1.
void Collect(const tNode& aNode, int aDepth, std::vector<tLine>& aOut) {
  for (const auto& c : aNode.fChildren) {
    aOut.push_back({aDepth, c->Header().Length(), c->Length(), c->Constructed(), c->Cls()});
    Collect(*c, aDepth + 1, aOut);
  }
}

// A node without owner or parent. With cAnyTag and the type check off it takes whatever header it
// reads.
IPtr<tNode> Root(const UnicodeString& aName = u"root") {
  return IPtr<tNode>(tDERHeader::CreateTag<tNode>(nullptr, nullptr, 0, false, cAnyTag, false, aName));
}

}  // namespace

TEST(DERHeaderTree, ReadsStreamedCmsLikeAsn1parse) {
  const auto& cms = Cms();
  ASSERT_GT(cms.Streamed.size(), 100u) << "openssl cms did not run";
  TBytes buf(cms.Streamed.data(), cms.Streamed.size());
  int32_t pos = 0, count = buf.Length();
  IPtr<tNode> root(tDERHeader::CreateBuf<tNode>(nullptr, nullptr, buf, pos, count, u"cms"));
  // CreateBuf has consumed the header and pos began at 0, so pos is now the header length. It has
  // to be saved before reading the contents moves pos on.
  const int32_t hl = pos;
  ASSERT_TRUE(root->DoReadContentsFromBuf(buf, pos, count));
  EXPECT_EQ(pos, buf.Length());
  EXPECT_EQ(count, 0);
  std::vector<tLine> ours{{0, hl, root->Length(), root->Constructed(), root->Cls()}};
  Collect(*root, 1, ours);
  const auto want = ParsedByOpenssl(cms.Dir / "s.der");
  EXPECT_EQ(ours, want);
  // Guards against a match between two nearly empty lists.
  EXPECT_GT(ours.size(), 8u);
  // The stream form builds the same tree.
  TMemoryStream s;
  s.WriteBuffer(cms.Streamed.data(), int64_t(cms.Streamed.size()));
  // Writing left the position at the end, so it is rewound before the header is read.
  s.SetPosition(0);
  IPtr<tNode> again = Root(u"cms");
  ASSERT_TRUE(again->ReadHeaderFromStream(s));
  ASSERT_TRUE(again->DoReadContentsFromStream(s));
  EXPECT_EQ(s.GetPosition(), s.GetSize());
  std::vector<tLine> fromStream{{0, again->Header().Length(), again->Length(), again->Constructed(), again->Cls()}};
  Collect(*again, 1, fromStream);
  EXPECT_EQ(fromStream, want);
}

TEST(DERHeaderTree, DefiniteContentsAreSkipped) {
  const auto& cms = Cms();
  ASSERT_GT(cms.Definite.size(), 100u) << "openssl cms did not run";
  TBytes buf(cms.Definite.data(), cms.Definite.size());
  int32_t pos = 0, count = buf.Length();
  IPtr<tNode> root(tDERHeader::CreateBuf<tNode>(nullptr, nullptr, buf, pos, count, u"cms"));
  ASSERT_TRUE(root->DoReadContentsFromBuf(buf, pos, count));
  EXPECT_EQ(pos, buf.Length());
  EXPECT_TRUE(root->fChildren.empty());
  // The root's own length is definite, so its contents are passed over in a single skip, with no
  // children made.
  EXPECT_EQ(root->fSkipped, 1);
  EXPECT_EQ(ParsedByOpenssl(cms.Dir / "d.der").size(), 1u);
}

TEST(DERHeaderTree, NamePaths) {
  IPtr<tNode> a = Root(u"a");
  // This is child 0 and the next one child 1. A node with an empty name appears in the path as its
  // index within its parent, hence "[1]" for second and "[0]" for deep, the first child of second.
  tNode* first = tDERHeader::CreateTag<tNode>(a.get(), a.get(), 0, false, 2, false, u"b");
  tNode* second = tDERHeader::CreateTag<tNode>(a.get(), a.get(), 0, false, 2, false, u"");
  tNode* deep = tDERHeader::CreateTag<tNode>(second, second, 0x80, true, 0, false, u"");
  EXPECT_EQ(a->GetNamePath(), u"a");
  EXPECT_EQ(first->GetNamePath(), u"a/b");
  EXPECT_EQ(second->GetNamePath(), u"a/[1]");
  EXPECT_EQ(deep->GetNamePath(), u"a/[1]/[0]");
  EXPECT_EQ(deep->GetOwner(), second);
  EXPECT_TRUE(a->IsTopOwnerTo(deep));
  EXPECT_FALSE(first->IsTopOwnerTo(deep));
  // The messages name the path.
  TBytes buf = TBytes({0x04, 0x00});
  int32_t pos = 0, count = 2;
  // Type checking is on and tag 2 is expected, but the buffer's 04 is tag 4, so reading the header
  // raises.
  tNode* checked = tDERHeader::CreateTag<tNode>(a.get(), a.get(), 0, false, 2, true, u"n");
  try {
    checked->ReadHeaderFromBuf(buf, pos, count);
    FAIL();
  } catch (const eInvalidTag& e) {
    EXPECT_STREQ(e.what(), "Wrong format: a/n\r\nTag: 4 - 2 expected");
  }
  // 0x41 has a bit set outside the two class bits, so it is refused as a class.
  EXPECT_THROW(tDERHeader::CreateTag<tNode>(a.get(), a.get(), 0x41, false, 2, false, u""), eInvalidTag);
  // A failed creation leaves no child behind.
  EXPECT_EQ(a->fChildren.size(), 3u);
  // One octet covers the tag but not the length, so no header can be completed.
  pos = 0, count = 1;
  try {
    tDERHeader::CreateBuf<tNode>(a.get(), a.get(), buf, pos, count, u"short");
    FAIL();
  } catch (const eInvalidTag& e) {
    EXPECT_STREQ(e.what(), "Unable to read DER header from buffer: a/short");
  }
  EXPECT_EQ(a->fChildren.size(), 3u);
}

TEST(DERHeaderTree, ContainerAndDelegate) {
  IPtr<tNode> root = Root();
  tNode* container = tDERHeader::CreateTag<tNode>(root.get(), root.get(), 0x80, true, 5, true, u"c");
  container->SetLength(-1);
  // The container is the owner but not the parent, so inner does not join a child list;
  // SetAsDelegate later makes the link to that owner.
  IPtr<tNode> inner(tDERHeader::CreateTag<tNode>(container, nullptr, 0, true, 16, false, u"inner"));
  inner->SetTypeName(u"Inner");
  inner->SetLength(3);
  inner->SetAsDelegate(true);
  EXPECT_EQ(container->Delegate(), inner.get());
  EXPECT_TRUE(inner->HasContainer());
  EXPECT_TRUE(container->HasDelegate());
  // The delegate supplies class, form, tag and type name; the container keeps its length.
  EXPECT_EQ(container->GetTag(), 16u);
  EXPECT_EQ(container->GetCls(), 0);
  EXPECT_EQ(container->GetTypeName(), u"Inner");
  EXPECT_EQ(container->GetLength(), -1);
  // The container lends the delegate its name, path, parent and check flag.
  EXPECT_EQ(inner->GetVarName(), u"c");
  EXPECT_EQ(inner->GetNamePath(), u"root/c");
  EXPECT_EQ(inner->GetParent(), root.get());
  // The Get accessors resolve through the container and delegate link, while the plain ones read
  // the node's own field. Inner's own parent is therefore still null although GetParent answers
  // root.
  EXPECT_EQ(inner->Parent(), nullptr);
  EXPECT_TRUE(inner->GetCheckType());
  EXPECT_EQ(inner->GetTag(), 16u);
  // Setting a length on the delegate lands in the container: its length goes from -1 to 7, and
  // inner keeps the 3 set before the link was made.
  inner->SetLength(7);
  EXPECT_EQ(container->Length(), 7);
  EXPECT_EQ(inner->Length(), 3);
  try {
    inner->SetParent(root.get());
    FAIL();
  } catch (const eInternalASN1Error& e) {
    EXPECT_STREQ(e.what(), "This instance cannot change Parent");
  }
  try {
    container->Assign(inner.get(), nullptr);
    FAIL();
  } catch (const eInvalidDERData& e) {
    EXPECT_STREQ(e.what(), "Instance cannot be assigned to");
  }
  // The container's contents are read by the delegate: here its definite length is skipped.
  container->SetLength(2);
  TBytes buf = TBytes({0x01, 0x02});
  int32_t pos = 0, count = 2;
  EXPECT_TRUE(container->DoReadContentsFromBuf(buf, pos, count));
  EXPECT_EQ(pos, 2);
  // Releasing the delegate cuts both links.
  inner->SetOwner(nullptr);
  EXPECT_FALSE(container->HasDelegate());
  // The container's own tag was only hidden by the delegate, so it shows again once the link is
  // cut.
  EXPECT_EQ(container->GetTag(), 5u);
  // With no delegate left, the container has nothing to write its contents for it, and raises.
  EXPECT_THROW(container->DoWriteContentsToBuf(buf, pos, count), eInvalidDERData);
}

TEST(DERHeaderTree, AnyTagNodeAndClones) {
  IPtr<tNode> n(tDERHeader::Create<tNode>(nullptr));
  EXPECT_EQ(n->Tag(), cAnyTag);
  EXPECT_EQ(n->Owner(), nullptr);
  IPtr<tNode> byIntf(tDERHeader::CreateIntf<tNode>(n.get()));
  EXPECT_EQ(byIntf->Owner(), n.get());
  EXPECT_EQ(IPtr<tNode>(tDERHeader::CreateIntf<tNode>(nullptr))->Owner(), nullptr);
  // The check is on, but an expected tag of cAnyTag still lets every tag through.
  n->SetCheckType(true);
  // 0x63 is 0x40 + 0x20 + 3: application class, constructed, tag 3. The 00 is an empty definite
  // length.
  TBytes buf = TBytes({0x63, 0x00});
  int32_t pos = 0, count = 2;
  ASSERT_TRUE(n->ReadHeaderFromBuf(buf, pos, count));
  EXPECT_EQ(n->Cls(), 0x40);
  EXPECT_EQ(n->Tag(), 3u);
  IPtr<tNode> parent = Root(u"p");
  // CloneAsItem enters the clone in the parent's child list, while CloneOwned below only sets the
  // owner and returns a counted reference.
  tMappedObject* c = n->CloneAsItem(parent.get());
  auto* clone = dynamic_cast<tNode*>(c);
  ASSERT_NE(clone, nullptr);
  EXPECT_EQ(clone->Parent(), parent.get());
  EXPECT_EQ(clone->Tag(), 3u);
  EXPECT_EQ(parent->fChildren.size(), 1u);
  IPtr<iBaseInterface> owned = n->CloneOwned(parent.get());
  ASSERT_TRUE(owned);
  EXPECT_EQ(static_cast<tNode*>(owned->GetInstance())->Owner(), parent.get());
}

TEST(DERHeaderTree, MalformedContents) {
  struct tCase {
    std::vector<uint8_t> In;
    bool Ok;
    const char* Message;  // nullptr: no exception
  };
  // The root header is readable in every case, so failures come from the contents. An item that
  // claims more octets than remain raises, while input that merely ends before 00 00 answers
  // false. In the sixth case 85 announces five length octets, or 40 bits. In the last, the 7-bit
  // groups 10 00 00 00 00 make 16 * 2^28 = 2^32, one more than 32 bits can hold.
  const tCase cases[] = {
      {{0x30, 0x80, 0x04, 0x01, 0xAA, 0x00, 0x00}, true, nullptr},
      {{0x24, 0x80, 0x04, 0x80, 0x00, 0x00}, false, "Only constructed fields must have infinite length"},
      {{0x30, 0x80, 0x04, 0x05, 0xAA}, false, "Too large field"},
      {{0x30, 0x80, 0x04, 0x01, 0xAA}, false, nullptr},  // no end-of-contents octets
      {{0x30, 0x80, 0x30, 0x80, 0x00}, false, nullptr},
      {{0x30, 0x80, 0x02, 0x85, 1, 2, 3, 4, 5}, false, "Too large field: \r\n~2^40 octets - 02 85"},
      {{0x30, 0x80, 0x1F, 0x90, 0x80, 0x80, 0x80, 0x00, 0x00}, false, "Too large tag number - 1F 90 80 80 80 00"},
  };
  for (const auto& c : cases) {
    TBytes buf(c.In.data(), c.In.size());
    const std::string what = vqtest::VectorToHex(c.In);
    IPtr<tNode> root = Root();
    int32_t pos = 0, count = buf.Length();
    ASSERT_TRUE(root->ReadHeaderFromBuf(buf, pos, count)) << what;
    bool ok = false;
    std::string msg;
    try {
      ok = root->DoReadContentsFromBuf(buf, pos, count);
    } catch (const Exception& e) {
      msg = e.what();
    }
    // ok stays false when the call raises, so a case with a message also expects false.
    EXPECT_EQ(ok, c.Ok) << what;
    EXPECT_EQ(msg, c.Message ? c.Message : "") << what;
    EXPECT_LE(pos, buf.Length());
    // The stream form fails the same way (its too-large-field message has no hex).
    TMemoryStream s;
    s.WriteBuffer(c.In.data(), int64_t(c.In.size()));
    s.SetPosition(0);
    IPtr<tNode> sroot = Root();
    ASSERT_TRUE(sroot->ReadHeaderFromStream(s));
    bool sok = false;
    std::string smsg;
    try {
      sok = sroot->DoReadContentsFromStream(s);
    } catch (const Exception& e) {
      smsg = e.what();
    }
    EXPECT_EQ(sok, c.Ok) << what;
    EXPECT_EQ(smsg.empty(), c.Message == nullptr) << what;
  }
}

TEST(DERHeaderTree, SkippingPastTheEndRaisesInBothForms) {
  IPtr<tNode> n = Root(u"n");
  n->SetLength(5);
  TBytes buf = TBytes({0x01, 0x02});
  int32_t pos = 0, count = 2;
  EXPECT_THROW(n->SkipContents(buf, pos, count), eInvalidTag);
  // The length is compared with the remaining count before anything moves, so a refused skip
  // leaves the position as it was.
  EXPECT_EQ(pos, 0);
  TMemoryStream s;
  s.WriteBuffer(buf.data(), 2);
  s.SetPosition(0);
  try {
    n->SkipContents(s);
    FAIL();
  } catch (const eInvalidTag& e) {
    EXPECT_STREQ(e.what(), "Too large field");
  }
  EXPECT_EQ(s.GetPosition(), 0);
  n->SetLength(2);
  EXPECT_TRUE(n->SkipContents(s));
  EXPECT_EQ(s.GetPosition(), 2);
  // Only the successful skip is counted; the two that raised are not.
  EXPECT_EQ(n->fSkipped, 1);
}

TEST(DERHeaderTree, NestingIsBounded) {
  // Levels of indefinite contents, the root's own included.
  for (int levels : {cMaxDERHeaderNesting, cMaxDERHeaderNesting + 1, 5000}) {
    std::vector<uint8_t> in;
    // Each 30 80 opens one level and the 00 00 pairs added next close them all. The first pair is
    // the root's header, so the root counts as level one.
    for (int i = 0; i < levels; ++i) in.insert(in.end(), {0x30, 0x80});
    for (int i = 0; i < levels; ++i) in.insert(in.end(), {0x00, 0x00});
    TBytes buf(in.data(), in.size());
    int32_t pos = 0, count = buf.Length();
    IPtr<tNode> root(tDERHeader::CreateBuf<tNode>(nullptr, nullptr, buf, pos, count, u"r"));
    if (levels <= cMaxDERHeaderNesting) {
      EXPECT_TRUE(root->DoReadContentsFromBuf(buf, pos, count));
      EXPECT_EQ(pos, buf.Length());
    } else {
      try {
        root->DoReadContentsFromBuf(buf, pos, count);
        FAIL();
      } catch (const eInvalidTag& e) {
        // Only the start is compared, because the full path has one "[0]" for each level below the
        // root.
        EXPECT_TRUE(std::string(e.what()).starts_with("Nesting too deep in r/[0]/[0]")) << e.what();
      }
    }
  }
}

// Random octets under an indefinite root: the reader never leaves the buffer, never recurses
// past the limit, and answers or raises one of the library's errors.
TEST(DERHeaderTree, RandomIndefiniteContents) {
  const uint64_t seed = vqtest::TestSeed();
  std::mt19937_64 rng(seed);
  // Fragments that steer the random input into deeper branches: opening an indefinite item, ending
  // one, a one-octet item, an indefinite constructed string, an oversized length and an unfinished
  // long tag.
  const uint8_t pieces[][2] = {{0x30, 0x80}, {0x00, 0x00}, {0x04, 0x01}, {0x24, 0x80}, {0x02, 0x85}, {0x1F, 0xFF}};
  for (int n = 0; n < 20000; ++n) {
    std::vector<uint8_t> in{0x30, 0x80};
    const size_t k = rng() % 12;
    for (size_t i = 0; i < k; ++i) {
      if (rng() & 1) {
        const auto& p = pieces[rng() % 6];
        in.insert(in.end(), std::begin(p), std::end(p));
      } else {
        in.push_back(uint8_t(rng()));
      }
    }
    TBytes buf(in.data(), in.size());
    int32_t pos = 0, count = buf.Length();
    IPtr<tNode> root = Root();
    ASSERT_TRUE(root->ReadHeaderFromBuf(buf, pos, count));
    try {
      // Either answer and any library exception is acceptable here; the checks below are on the
      // position only.
      root->DoReadContentsFromBuf(buf, pos, count);
    } catch (const Exception&) {
    }
    ASSERT_LE(pos, buf.Length()) << "seed " << seed;
    // pos and count must move in step, even when reading raised halfway, so that a caller can
    // still tell where the reader stopped.
    ASSERT_EQ(pos + count, buf.Length()) << "seed " << seed;
  }
}
