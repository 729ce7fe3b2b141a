// The ASN.1 tokenizer: random UTF-16 text in a buffer of exactly its length, without a
// terminator, through the caller's-buffer form with syntax output, and ParseNextToken with
// random allowed sets; every read makes progress and stays inside the text.
#include <cstring>
#include <memory>

#include "FuzzSupport.h"
#include "vqASN1Utils.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* aData, size_t aSize) {
  using namespace vq;
  if (aSize < 8 || aSize > 1 << 16) return 0;
  uint64_t bits;
  std::memcpy(&bits, aData, 8);
  const size_t n = (aSize - 8) / 2;
  std::unique_ptr<char16_t[]> text(new char16_t[n ? n : 1]);
  std::memcpy(text.get(), aData + 8, n * 2);
  std::unique_ptr<uint8_t[]> syntax(new uint8_t[n ? n : 1]);
  std::memset(syntax.get(), 0xEE, n);
  const std::u16string_view view(text.get(), n);
  {
    tASN1Parser p(view, std::span<uint8_t>(syntax.get(), n));
    p.SetOnPreProc([](TObject*, const UnicodeString&) {});
    p.Tokenize();
    FUZZ_CHECK(p.GetPosition() >= 0 && static_cast<size_t>(p.GetPosition()) <= n);
    for (size_t i = 0; i < n; ++i) {
      const uint8_t c = syntax[i];
      FUZZ_CHECK(c == 0xEE || c <= 6 || c == 9 || c == 11);
    }
  }
  tASN1Parser p(view, {});
  const tTokenKinds allowed = tTokenKinds::FromBits(bits);
  int32_t last = -1;
  for (size_t k = 0; k <= n + 1; ++k) {
    try {
      p.ParseNextToken(allowed, "fuzz");
    } catch (const asn1utils::eASN1Error&) {
    }
    const int32_t pos = p.GetPosition();
    FUZZ_CHECK(pos >= 0 && static_cast<size_t>(pos) <= n);
    if (p.TokenKind() == tkNULL) break;
    FUZZ_CHECK(pos > last || (pos == last && p.InQuote()));
    last = pos;
  }
  return 0;
}
