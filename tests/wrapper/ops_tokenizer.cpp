// Op "asn1_tokenize": the tokens of an ASN.1 module text and the syntax class of each of its
// characters, every token kind allowed (so names read as the references they may be).
#include "vqASN1Utils.h"
#include "vqwrap.h"

namespace vqwrap {

namespace {

constexpr const char* kKindNames[vq::cTokenKindCount] = {
    "tkNULL", "tkModuleName", "tkTypeReference", "tkValueReference", "tkClassReference", "tkName",
    "tkUniversalTypeName", "tkUniversal", "tkContext", "tkApplication", "tkPrivate", "tkExplicit",
    "tkImplicit", "tkAutomatic", "tkOf", "tkEncapsulates", "tkChoice", "tkTypeIdentifier", "tkClass",
    "tkIdentifiedBy", "tkMethod", "tkInPar", "tkOutPar", "tkInOutPar", "tkResult", "tkDefault", "tkOptional",
    "tkSize", "tkExtends", "tkReplaces", "tkExports", "tkImports", "tkFrom", "tkTags", "tkDefinitions", "tkAll",
    "tkAs", "tkAssignment", "tkExtensibility", "tkImplied", "tkBegin", "tkEnd", "tkBeginDecl", "tkEndDecl",
    "tkBeginTag", "tkEndTag", "tkLeftPar", "tkRightPar", "tkComma", "tkEqual", "tkEt", "tkDot", "tkPipe",
    "tkSemiColon", "tkRangeSeparator", "tkExtensionMarker", "tkVersionBegin", "tkVersionEnd", "tkComment",
    "tkUnknown",
};

Json Tokenize(const Json& aReq) {
  const vq::UnicodeString text = vq::ToUnicode(String(aReq, "text"));
  std::vector<uint8_t> syntax(text.size(), 0);
  vq::tASN1Parser p(text, syntax);
  Json tokens = Json::array();
  // Every read consumes text, so the end comes after at most one read per character.
  for (size_t n = 0; n <= text.size(); ++n) {
    p.ParseNextToken(vq::tTokenKinds::All(), "");
    if (p.TokenKind() == vq::tkNULL) break;
    const vq::UnicodeString t = p.InQuote() ? p.Name() : vq::UnicodeString(p.TokenText());
    tokens.push_back(Json::array({kKindNames[p.TokenKind()], vq::ToUtf8(t), p.SourceLine(), p.GetColumn()}));
  }
  return {{"tokens", tokens}, {"syntax", ToHex(syntax)}};
}

const tOpRegistrar kTokenize("asn1_tokenize", Tokenize);

}  // namespace

}  // namespace vqwrap
