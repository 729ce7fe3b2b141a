// The object-identifier name registry: root arcs, name texts and brace forms, declarations
// parsed and written back, registration errors, and every row of the built-in name table.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "vqOIDs.h"

using namespace vq;

namespace {

// Every test starts from the registry as start-up leaves it.
class OIDNames : public ::testing::Test {
 protected:
  // The registry is shared by the whole process, since its functions take no registry argument.
  // Finalize comes first so that names left by an earlier test are gone, and Initialize then puts
  // back the five root-arc nodes that the expected texts below rely on.
  void SetUp() override {
    vqOIDs_Finalize();
    vqOIDs_Initialize();
  }
  // Resetting once more leaves the start-up state for tests of other suites that run later in the
  // same process.
  void TearDown() override { SetUp(); }
};

// Declaration parse: the OID and name it hands back.
std::pair<ObjectIdentifier, AnsiString> Declare(const AnsiString& aDecl) {
  // Both start empty, which makes RegisterOID take the arcs and the name from the text; a value
  // already set in either would be kept instead. RegisterOID fills them by reference, and an
  // exception it raises passes straight through to the caller.
  ObjectIdentifier oid;
  AnsiString name;
  RegisterOID(oid, name, aDecl);
  return {oid, name};
}

// E is named by the caller and F is deduced from the lambda. Only E and classes derived from it
// are caught, so an exception of another type leaves this function and fails the test.
template <class E, class F>
std::string MessageOf(F&& aCall) {
  try {
    aCall();
  } catch (const E& e) {
    return e.Message();
  }
  // Returned when the call raises nothing, so that a comparison with an expected message fails
  // with a readable text.
  return "<no exception>";
}

}  // namespace

TEST_F(OIDNames, RootArcsAfterStartUp) {
  const std::pair<const char*, const char*> cases[] = {
      {"1", "iso(1)"},
      {"1.1", "iso(1) registration-authority(1)"},
      {"1.2", "iso(1) member-body(2)"},
      {"1.3", "iso(1) identified-organization(3)"},
      {"2", "joint-iso-itu-t(2)"},
      {"2.5.4.3", "{ joint-iso-itu-t(2) 5 4 3 }"},
      {"1.2.840.113549", "{ iso(1) member-body(2) 840 113549 }"},
      // Not even the first arc has a node: the text in the braces begins with a blank.
      {"3.4", "{  3 4 }"},
      {"", ""},
  };
  // The OID is streamed into the message because a failed comparison in a loop does not tell which
  // row it was.
  for (const auto& [oid, name] : cases) EXPECT_EQ(GetRegistredOIDName(oid), name) << oid;
  // The lookup key is the node's whole text, with both arcs in it.
  EXPECT_EQ(GetRegistredOID("iso(1) member-body(2)"), "1.2");
  EXPECT_EQ(GetRegistredOID("ISO(1) MEMBER-BODY(2)"), "1.2");  // letter case ignored
  // No node carries this identifier at start-up; it appears only after a declaration contains
  // "us(840)". An unknown name answers an empty OID and raises nothing.
  EXPECT_EQ(GetRegistredOID("us"), "");
  // Each ancestor is written as its node's text followed by its arc in parentheses, and the last
  // arc stands alone. The node of 1 has the text "iso(1)", so it comes out as "iso(1)(1)", and a
  // second blank follows the opening brace.
  EXPECT_EQ(GetOIDDeclaration("1.2"), "iso(1) member-body(2) OBJECT IDENTIFIER ::= {  iso(1)(1) 2 }");
  // Without a node of its own an OID has no declaration. Unlike the name lookup, this one does not
  // fall back to an ancestor.
  EXPECT_EQ(GetOIDDeclaration("1.2.840"), "");
}

TEST_F(OIDNames, DeclarationRegistersItsArcs) {
  // Of these four arcs, 1 and 1.2 have nodes already. "us" is not a registered name, but its
  // number in parentheses is enough to make an arc, and the bare 5 at the end receives the
  // declared name.
  const AnsiString decl = "id-test OBJECT IDENTIFIER ::= { iso(1) member-body(2) us(840) 5 }";
  const auto [oid, name] = Declare(decl);
  EXPECT_EQ(oid, "1.2.840.5");
  EXPECT_EQ(name, "id-test");
  EXPECT_EQ(GetRegistredOID("id-test"), "1.2.840.5");
  // An inner node made by a declaration is named by the identifier alone, while the root arcs'
  // texts include the number in parentheses.
  EXPECT_EQ(GetRegistredOIDName("1.2.840"), "us");
  EXPECT_EQ(GetRegistredOIDName("1.2.840.5"), "id-test");
  // 1.2.840.5.7 has no node yet, so the nearest one, id-test, opens the braces. The second
  // declaration below changes this answer, since it creates that node.
  EXPECT_EQ(GetRegistredOIDName("1.2.840.5.7"), "{ id-test 7 }");
  EXPECT_EQ(GetObjectName("1.2.840.5"), "id-test");
  // Traced by node: 1 gives "iso(1)(1)", 1.2 gives its two-arc text and another "(2)", 1.2.840
  // gives "us(840)", and the final 5 stands bare. The result is a display form and differs from
  // the text that was registered.
  EXPECT_EQ(GetOIDDeclaration("1.2.840.5"),
            "id-test OBJECT IDENTIFIER ::= {  iso(1)(1) iso(1) member-body(2)(2) us(840) 5 }");
  // An inner node named by its identifier declares itself too.
  EXPECT_EQ(GetOIDDeclaration("1.2.840"), "us OBJECT IDENTIFIER ::= {  iso(1)(1) iso(1) member-body(2)(2) 840 }");
  // A registered name stands for its arcs; a bare number below a named node takes that
  // node's text and its number.
  const auto [oid2, name2] = Declare("id-sub OBJECT IDENTIFIER ::= { id-test 7 9 }");
  EXPECT_EQ(oid2, "1.2.840.5.7.9");
  EXPECT_EQ(name2, "id-sub");
  // The node's text is its parent's text "id-test", a blank and the number. It is an exact match
  // now, so the braces seen before this declaration are gone.
  EXPECT_EQ(GetRegistredOIDName("1.2.840.5.7"), "id-test 7");
  // The node of 7 has the text "id-test 7", so its part of the chain reads "id-test 7(7)".
  EXPECT_EQ(GetOIDDeclaration("1.2.840.5.7.9"),
            "id-sub OBJECT IDENTIFIER ::= {  iso(1)(1) iso(1) member-body(2)(2) us(840) id-test(5) id-test 7(7) 9 }");
  // A registered name's own "(...)" is skipped.
  EXPECT_EQ(Declare("{ id-test(5) 8 }").first, "1.2.840.5.8");
  // A bare number at the root names its node with the number alone.
  RegisterOIDSimple("3.1", "three-one");
  // There is no parent text to put in front at the root, so the name is just the arc, without a
  // leading blank.
  EXPECT_EQ(GetRegistredOIDName("3"), "3");
  EXPECT_EQ(GetRegistredOIDName("3.1"), "three-one");
}

TEST_F(OIDNames, ValueNotationWithoutNameRegistersNothing) {
  // The arcs are parsed and handed back, but an empty name leaves nothing to register. A
  // declaration without a name can therefore be used purely to turn text into an OID.
  const auto [oid, name] = Declare("{ 1 2 840 113549 }");
  EXPECT_EQ(oid, "1.2.840.113549");
  EXPECT_EQ(name, "");
  // The brace form shows that 1.2.840 received no node; a registration would have given it the
  // text "iso(1) member-body(2) 840" without braces.
  EXPECT_EQ(GetRegistredOIDName("1.2.840"), "{ iso(1) member-body(2) 840 }");
  // Without braces the text is read from its start; a number right before the closing brace
  // is one of the arcs.
  EXPECT_EQ(Declare("1 3 6").first, "1.3.6");
  // The closing brace ends the number even without a blank before it, and so does not become part
  // of the arc's text.
  EXPECT_EQ(Declare("{1 2 3}").first, "1.2.3");
  EXPECT_EQ(Declare("{ iso(1) identified-organization(3) 6 1}").first, "1.3.6.1");
  // Arcs are exact up to 2^64 - 1.
  EXPECT_EQ(Declare("{ 2 18446744073709551615 }").first, "2.18446744073709551615");
}

TEST_F(OIDNames, NameComesFromTheDeclarationHead) {
  // The trimmed text before " OBJECT " or " ::= ", whichever comes first.
  EXPECT_EQ(Declare("  id-a OBJECT IDENTIFIER ::= { 1 2 1 }").second, "id-a");
  // Here " ::= " stands before " OBJECT ", so the name ends there. Cutting at " OBJECT " alone
  // would give a name that still holds the assignment sign.
  EXPECT_EQ(Declare("id-b ::= OBJECT IDENTIFIER { 1 2 2 }").second, "id-b");
  // The arcs are still found in this word order, and the name is registered as well as returned.
  EXPECT_EQ(GetRegistredOID("id-b"), "1.2.2");
  // A given name wins over the declaration's.
  ObjectIdentifier oid;
  // The OID is left empty and only the name is preset, so this call takes the arcs from the text
  // but not the name.
  AnsiString name = "given";
  RegisterOID(oid, name, "other OBJECT IDENTIFIER ::= { 1 2 3 }");
  EXPECT_EQ(name, "given");
  EXPECT_EQ(GetRegistredOID("given"), "1.2.3");
  // The name in the declaration's head is dropped entirely; it is not kept as a second name for
  // 1.2.3.
  EXPECT_EQ(GetRegistredOID("other"), "");
  // A given OID is not parsed from the declaration.
  oid = "1.2.4";
  // The name must be cleared because the call above left "given" in it, and a name that is set
  // would win again over id-c.
  name.clear();
  RegisterOID(oid, name, "id-c OBJECT IDENTIFIER ::= { 1 2 9 }");
  // The preset 1.2.4 is registered, although the braces say 1.2.9.
  EXPECT_EQ(GetRegistredOID("id-c"), "1.2.4");
}

TEST_F(OIDNames, RegistrationErrors) {
  using E = Exception;
  // The message names the identifier that could not be resolved. An identifier is accepted when it
  // is a registered name or has its number in parentheses, and foo is neither.
  EXPECT_EQ(MessageOf<E>([] { Declare("x OBJECT IDENTIFIER ::= { foo 1 }"); }), "RegisterOID: Unknown identifier foo");
  // Also where no blank follows: an unknown identifier without a number in parentheses
  // stands for no arc.
  EXPECT_EQ(MessageOf<E>([] { Declare("{ 1 foo}"); }), "RegisterOID: Unknown identifier foo");
  // A missing closing brace does not hide the unknown identifier: the last word is still checked
  // when the text ends.
  EXPECT_EQ(MessageOf<E>([] { Declare("{ 1 foo"); }), "RegisterOID: Unknown identifier foo");
  // Braces without an arc give no OID, and a declaration that yields none is refused even though
  // its head has a name.
  EXPECT_EQ(MessageOf<E>([] { Declare("x OBJECT IDENTIFIER ::= { }"); }), "RegisterOID: Illegal declaration");
  EXPECT_EQ(MessageOf<E>([] { Declare(""); }), "RegisterOID: Illegal declaration");
  // Text with a name and an assignment but without OBJECT IDENTIFIER is refused, while plain
  // braces or bare numbers without any head are accepted in the tests above.
  EXPECT_EQ(MessageOf<E>([] { Declare("x ::= { 1 2 }"); }), "RegisterOID: Illegal declaration");
  // Arcs that are not decimal numbers up to 2^64 - 1 are conversion errors, "-" included.
  const char* bad[] = {"{ 1 -5 }", "{ 1 -5}", "{ iso(1) foo(-5) }", "{ 1 2x }", "{ 1 18446744073709551616 }", "{ 1 () }"};
  // The inputs cover a sign with and without a blank after it, a sign inside parentheses, a letter
  // behind a digit, 2^64 itself as the first value out of range, and empty parentheses. Each must
  // raise, and no arc may be wrapped or cut short.
  for (const char* d : bad) EXPECT_THROW(Declare(d), EConvertError) << d;
  // The message quotes just the offending word, without the blank or brace that follows it.
  EXPECT_EQ(MessageOf<EConvertError>([] { Declare("{ 1 -5 }"); }), "'-5' is not a valid integer value");
  // Dotted text follows the same rule as declarations. In the next two calls the empty arc between
  // two dots, and the one after a final dot, are conversion errors too and are not skipped.
  EXPECT_THROW(RegisterOIDSimple("1.-5", "neg"), EConvertError);
  EXPECT_THROW(RegisterOIDSimple("1..5", "gap"), EConvertError);
  EXPECT_THROW(RegisterOIDSimple("1.2.", "dot"), EConvertError);
  // Nothing of a failed registration stays.
  EXPECT_EQ(GetRegistredOID("neg"), "");
  // The answer begins with the start-up text of 1.2, so the refused "1.2." did not rename that
  // node to "dot".
  EXPECT_EQ(GetRegistredOIDName("1.2.2"), "{ iso(1) member-body(2) 2 }");
}

TEST_F(OIDNames, DuplicateNames) {
  // Repeating a name is accepted as long as it leads to the same OID. This lets a declaration be
  // read twice without an error.
  RegisterOIDSimple("1.2.7", "dup");
  RegisterOIDSimple("1.2.7", "dup");  // the same pair again
  RegisterOIDSimple("1.2.7", "DUP");  // letter case ignored
  // The same name for another OID is the real conflict. It surfaces as the string list's own
  // exception class and message, not as a "RegisterOID:" text.
  EXPECT_EQ(MessageOf<EStringListError>([] { RegisterOIDSimple("1.2.8", "dup"); }), "Duplicates not allowed");
  // The name goes in before any arc node: the refused OID has no node.
  EXPECT_EQ(GetRegistredOIDName("1.2.8"), "{ iso(1) member-body(2) 8 }");
  // The refused call leaves the earlier pair in place.
  EXPECT_EQ(GetRegistredOID("dup"), "1.2.7");
  // A second name for a registered OID renames its node, also an inner one.
  RegisterOIDSimple("1.2.7", "again");
  // The two directions are not symmetrical: several names may lead to one OID, but an OID answers
  // only the name registered last.
  EXPECT_EQ(GetRegistredOIDName("1.2.7"), "again");
  EXPECT_EQ(GetRegistredOID("dup"), "1.2.7");
}

TEST_F(OIDNames, DeclarationsInNameOrder) {
  RegisterOIDSimple("1.2.7", "zeta");
  RegisterOIDSimple("1.2.8", "Alpha");
  TStringList list;
  // An entry put in beforehand, which must be gone afterwards: the call replaces the list's
  // content and does not append to it.
  list.Add(u"old");
  GetOIDDeclarations(list);
  // Sorted by name without regard to case; the root arcs' nodes carry their own names.
  std::vector<std::string> got;
  // The list holds UTF-16 strings, so they are converted before being compared with the narrow
  // literals below.
  for (int32_t i = 0; i < list.Count(); ++i) got.push_back(ToUtf8(list[i]));
  // Seven lines are expected: five root nodes and the two names registered here. "Alpha" sorts
  // before "iso(1)", and "iso(1)" before the longer texts that begin with it. A top-level arc has
  // no ancestor to list, so it shows only its own number.
  const std::vector<std::string> want = {
      "Alpha OBJECT IDENTIFIER ::= {  iso(1)(1) iso(1) member-body(2)(2) 8 }",
      "iso(1) OBJECT IDENTIFIER ::= {  1 }",
      "iso(1) identified-organization(3) OBJECT IDENTIFIER ::= {  iso(1)(1) 3 }",
      "iso(1) member-body(2) OBJECT IDENTIFIER ::= {  iso(1)(1) 2 }",
      "iso(1) registration-authority(1) OBJECT IDENTIFIER ::= {  iso(1)(1) 1 }",
      "joint-iso-itu-t(2) OBJECT IDENTIFIER ::= {  2 }",
      "zeta OBJECT IDENTIFIER ::= {  iso(1)(1) iso(1) member-body(2)(2) 7 }",
  };
  EXPECT_EQ(got, want);
}

TEST_F(OIDNames, LookupsNeverRaise) {
  // These are texts that are not a dotted list of decimal arcs: a sign, letters, empty arcs, a
  // value of 2^64 and a leading blank. Registration raises for such arcs, whereas lookups must
  // answer something.
  const char* odd[] = {"1.-5", "a.b", "1..2", ".", "1.2.", "1.18446744073709551616", " 1"};
  for (const char* oid : odd) {
    EXPECT_NO_THROW(GetRegistredOIDName(oid)) << oid;
    // The two registry lookups answer an empty text for malformed input, so a caller cannot tell
    // it from an OID that has no declaration.
    EXPECT_EQ(GetRegistredOIDName(oid), "") << oid;
    EXPECT_EQ(GetOIDDeclaration(oid), "") << oid;
    // Only the absence of an exception is checked here, since this function shows text it cannot
    // interpret instead of dropping it.
    EXPECT_NO_THROW(GetObjectName(oid)) << oid;
  }
  // The text is split at its dots without being read as numbers, which is why letters turn up
  // between the braces.
  EXPECT_EQ(GetObjectName("a.b"), "{ a b }");
  EXPECT_EQ(GetRegistredOID(""), "");
  // 2^64 - 1 is the largest arc and must work as a node's key and as an ancestor, as the brace
  // form below it shows.
  RegisterOIDSimple("2.18446744073709551615", "big");
  EXPECT_EQ(GetObjectName("2.18446744073709551615"), "big");
  EXPECT_EQ(GetRegistredOIDName("2.18446744073709551615.1"), "{ big 1 }");
}

TEST_F(OIDNames, RegisteredNameWinsOverTheTable) {
  // Taken before the registration, this proves that the table knows the OID and that the later
  // answer really overrides it.
  EXPECT_EQ(GetObjectName("1.2.840.113549.1.1.1"), "rsaEncryption");
  // This also creates nodes for 840, 113549, 1 and 1 on the way. Each takes its parent's text and
  // its number, starting from "iso(1) member-body(2)", so registering one name changes the answers
  // for the arcs above it, among them pkcs-1.
  RegisterOIDSimple("1.2.840.113549.1.1.1", "myRSA");
  EXPECT_EQ(GetObjectName("1.2.840.113549.1.1.1"), "myRSA");
  // The inner arcs of the registration got nodes named by their numbers, and a node's name
  // text comes before the table.
  EXPECT_EQ(GetObjectName("1.2.840.113549.1.1"), "iso(1) member-body(2) 840 113549 1 1");
  // The start-up nodes take part in this lookup as well, and one that matches the whole OID
  // answers without braces.
  EXPECT_EQ(GetObjectName("1.2"), "iso(1) member-body(2)");
  // Below a registered OID the table answers again.
  EXPECT_EQ(GetObjectName("1.2.840.113549.1.1.1.5"), "{ rsaEncryption 5 }");
}

// The brace forms and the character matches, kept for display.
TEST_F(OIDNames, ObjectNameForms) {
  // Without an exact node the table decides. For 1.3.6.1.5.5.7.99.1 the closest row is id-pkix and
  // the arcs 99 and 1 follow it. 1.2.3 has no row above it and comes out as bare numbers: registry
  // ancestors such as 1.2 are not used here, though GetRegistredOIDName would use them.
  const std::pair<const char*, const char*> cases[] = {
      {"1.2.840.113549.1.1.11", "sha256WithRSAEncryption"},
      {"1.2.840.113549.1.1.99", "{ pkcs-1 99 }"},
      {"2.5.29.17.1", "{ id-ce-subjectAltName 1 }"},
      {"1.3.6.1.5.5.7.3.9", "{ id-kp 9 }"},
      {"1.3.6.1.5.5.7.16.5", "{ id-ri 5 }"},
      {"1.3.6.1.5.5.7.99.1", "{ id-pkix 99 1 }"},
      {"1.2.3", "{ 1 2 3 }"},
      {"2.2.840.10040.2.1", "id-holdInstruction-none"},
      {"", ""},
      // Character matches: no arc boundary after the prefix, and no arcs shown after the
      // prefix and the character that stands where its dot would be.
      {"2.5.29.190", "{ id-ce-basicConstraints }"},
      {"2.5.29.190.4", "{ id-ce-basicConstraints 4 }"},  // the dot after "0" starts no empty arc
      {"2.5.29.320", "{ id-ce-certificatePolicies }"},
      {"2.5.29.32.1", "{ id-ce-certificatePolicies 1 }"},
      {"2.5.29.32.01", "{ anyPolicy }"},
      // id-sha256's characters cover id-sha3-512, which comes later in the table.
      {"2.16.840.1.101.3.4.2.10", "{ id-sha256 }"},
      {"1.2.840.10046.10", "{ algorithm }"},
      {"1.2.840.10045.4.3.5", "{ id_ecSigType 3 5 }"},
      // Arc matches need the boundary.
      {"2.5.29.170", "{ id-ce 170 }"},
      {"2.5.40", "{ 2 5 40 }"},
      {"2.16.840.1.101.3.4.1.5", "{ id-aes 5 }"},
      {"2.16.840.1.113730.1.1.5", "{ netscape-cert-type 5 }"},
      {"2.16.840.1.113730.1.12", "{ netscape-cert-extension 12 }"},
      {"2.16.840.1.113730.2", "{ netscape 2 }"},
      {"1.2.840.10045.3.1.9", "{ primeCurve 9 }"},
  };
  for (const auto& [oid, name] : cases) EXPECT_EQ(GetObjectName(oid), name) << oid;
}

// Every row of the built-in table, each OID exactly.
TEST_F(OIDNames, EveryBuiltInRow) {
  const std::pair<const char*, const char*> rows[] = {
      {"1.3.6.1.5.5.7", "id-pkix"},
      {"1.3.6.1.5.5.7.1", "id-pe"},
      {"1.3.6.1.5.5.7.1.1", "id-pe-authorityInfoAccess"},
      {"1.3.6.1.5.5.7.2", "id-qt"},
      {"1.3.6.1.5.5.7.2.1", "id-qt-cps"},
      {"1.3.6.1.5.5.7.2.2", "id-qt-unotice"},
      {"1.3.6.1.5.5.7.3", "id-kp"},
      {"1.3.6.1.5.5.7.3.1", "id-kp-serverAuth"},
      {"1.3.6.1.5.5.7.3.2", "id-kp-clientAuth"},
      {"1.3.6.1.5.5.7.3.3", "id-kp-codeSigning"},
      {"1.3.6.1.5.5.7.3.4", "id-kp-emailProtection"},
      {"1.3.6.1.5.5.7.3.5", "id-kp-ipsecEndSystem"},
      {"1.3.6.1.5.5.7.3.6", "id-kp-ipsecTunnel"},
      {"1.3.6.1.5.5.7.3.7", "id-kp-ipsecUser"},
      {"1.3.6.1.5.5.7.3.8", "id-kp-timeStamping"},
      {"1.3.6.1.5.5.7.16", "id-ri"},
      {"1.3.6.1.5.5.7.16.1", "id-ri-crl"},
      {"1.3.6.1.5.5.7.16.2", "id-ri-ocsp-response"},
      {"1.3.6.1.5.5.7.17", "id-stc"},
      {"1.3.6.1.5.5.7.17.1", "id-stc-build_path"},
      {"1.3.6.1.5.5.7.17.2", "id-stc-build-valid-path"},
      {"1.3.6.1.5.5.7.17.3", "id-stc-build-valid-status-checked-path"},
      {"1.3.6.1.5.5.7.18", "id-swb"},
      {"1.3.6.1.5.5.7.18.1", "id-swb-cert-path"},
      {"1.3.6.1.5.5.7.18.2", "id-swb-revocation-info"},
      {"1.3.6.1.5.5.7.48", "id-ad"},
      {"1.3.6.1.5.5.7.48.1", "id-ad-ocsp"},
      {"1.3.6.1.5.5.7.48.2", "id-ad-caIssuers"},
      {"2.5.4", "id-at"},
      {"2.5.4.3", "id-at-commonName"},
      {"2.5.4.4", "id-at-surname"},
      {"2.5.4.6", "id-at-countryName"},
      {"2.5.4.7", "id-at-localityName"},
      {"2.5.4.8", "id-at-stateOrProvinceName"},
      {"2.5.4.10", "id-at-organizationName"},
      {"2.5.4.11", "id-at-organizationalUnitName"},
      {"2.5.4.12", "id-at-title"},
      {"2.5.4.41", "id-at-name"},
      {"2.5.4.42", "id-at-givenName"},
      {"2.5.4.43", "id-at-initials"},
      {"2.5.4.44", "id-at-generationQualifier"},
      {"2.5.4.46", "id-at-dnQualifier"},
      {"2.2.840.10040.2", "holdInstruction"},
      {"2.2.840.10040.2.1", "id-holdInstruction-none"},
      {"2.2.840.10040.2.2", "id-holdInstruction-callIssuer"},
      {"2.2.840.10040.2.3", "id-holdInstruction-reject"},
      {"2.5.29", "id-ce"},
      {"2.5.29.1", "id_ce_authorityKeyIdentifier (deprecated)"},
      {"2.5.29.4", "id_ce_primary_key_usage_restriction (deprecated)"},
      {"2.5.29.9", "id-ce-subjectDirectoryAttributes"},
      {"2.5.29.14", "id-ce-subjectKeyIdentifier"},
      {"2.5.29.15", "id-ce-keyUsage"},
      {"2.5.29.16", "id-ce-privateKeyUsagePeriod"},
      {"2.5.29.17", "id-ce-subjectAltName"},
      {"2.5.29.18", "id-ce-issuerAltName"},
      {"2.5.29.19", "id-ce-basicConstraints"},
      {"2.5.29.20", "id-ce-cRLNumber"},
      {"2.5.29.21", "id-ce-reasonCode"},
      {"2.5.29.23", "id-ce-instructionCode"},
      {"2.5.29.24", "id-ce-invalidityDate"},
      {"2.5.29.27", "id-ce-deltaCRLIndicator"},
      {"2.5.29.28", "id-ce-issuingDistributionPoint"},
      {"2.5.29.29", "id-ce-certificateIssuer"},
      {"2.5.29.30", "id-ce-nameConstraints"},
      {"2.5.29.31", "id-ce-cRLDistributionPoints"},
      {"2.5.29.32", "id-ce-certificatePolicies"},
      {"2.5.29.32.0", "anyPolicy"},
      {"2.5.29.33", "id-ce-policyMappings"},
      {"2.5.29.35", "id-ce-authorityKeyIdentifier"},
      {"2.5.29.36", "id-ce-policyConstraints"},
      {"2.5.29.37", "id-ce-extKeyUsage"},
      {"1.2.840.113549.1", "pkcs"},
      {"1.2.840.113549.1.1", "pkcs-1"},
      {"1.2.840.113549.1.1.1", "rsaEncryption"},
      {"1.2.840.113549.1.1.2", "md2WithRSAEncryption"},
      {"1.2.840.113549.1.1.4", "md5WithRSAEncryption"},
      {"1.2.840.113549.1.1.5", "sha1WithRSAEncryption"},
      {"1.2.840.113549.1.1.6", "rsaOAEPEncryptionSET"},
      {"1.2.840.113549.1.1.7", "id-RSAES-OAEP"},
      {"1.2.840.113549.1.1.8", "id-mgf1"},
      {"1.2.840.113549.1.1.9", "id-pSpecified"},
      {"1.2.840.113549.1.1.10", "id-RSASSA-PSS"},
      {"1.2.840.113549.1.1.11", "sha256WithRSAEncryption"},
      {"1.2.840.113549.1.1.12", "sha384WithRSAEncryption"},
      {"1.2.840.113549.1.1.13", "sha512WithRSAEncryption"},
      {"1.2.840.113549.1.1.14", "sha224WithRSAEncryption"},
      {"1.2.840.113549.1.7", "pkcs-7"},
      {"1.2.840.113549.1.7.1", "data"},
      {"1.2.840.113549.1.7.2", "signedData"},
      {"1.2.840.113549.1.7.3", "envelopedData"},
      {"1.2.840.113549.1.7.4", "signedAndEnvelopedData"},
      {"1.2.840.113549.1.7.5", "digestedData"},
      {"1.2.840.113549.1.7.6", "encryptedData"},
      {"1.2.840.113549.1.9", "pkcs-9"},
      {"1.2.840.113549.1.9.1", "emailAddress"},
      {"1.2.840.113549.1.9.3", "pkcs-9-at-contentType"},
      {"1.2.840.113549.1.9.4", "pkcs-9-at-messageDigest"},
      {"1.2.840.113549.1.9.5", "pkcs-9-at-signingTime"},
      {"1.2.840.113549.1.9.6", "pkcs-9-at-counterSignature"},
      {"1.2.840.113549.1.9.13", "pkcs-9-at-signingDescription"},
      {"1.2.840.113549.1.9.20", "pkcs-9-at-friendlyName"},
      {"1.2.840.113549.1.9.21", "pkcs-9-at-localKeyId"},
      {"1.2.840.113549.1.9.22", "pkcs-9-at-certTypes"},
      {"1.2.840.113549.1.9.16.1", "id-ct"},
      {"1.2.840.113549.1.9.16.1.10", "id-ct-scvp-psRequest"},
      {"1.2.840.113549.1.9.16.1.11", "id-ct-scvp-psResponse"},
      {"1.2.840.10046", "ansi-X9-42"},
      {"1.2.840.10046.0", "fieldType"},
      {"1.2.840.10046.0.0", "gfPrime"},
      {"1.2.840.10046.1", "algorithm"},
      {"1.2.840.10046.1.2", "tripleDES"},
      {"1.2.840.10046.2", "numberType"},
      {"1.2.840.10046.2.1", "dhPublicNumber"},
      {"1.2.840.10046.3", "scheme"},
      {"1.2.840.10046.3.1", "dhStatic"},
      {"1.2.840.10046.3.2", "dhEphem"},
      {"1.2.840.10046.3.3", "dhOneFlow"},
      {"1.2.840.10046.3.4", "dhHybrid1"},
      {"1.2.840.10046.3.5", "dhHybrid2"},
      {"1.2.840.10046.3.6", "dhHybridOneFlow"},
      {"1.2.840.10046.3.7", "mqv2"},
      {"1.2.840.10046.3.8", "mqv1"},
      {"1.2.840.10046.4", "namedScheme"},
      {"1.2.840.10046.4.1", "dhStatic-sha1"},
      {"1.2.840.10046.4.2", "dhEphem-sha1"},
      {"1.2.840.10046.4.3", "dhOneFlow-sha1"},
      {"1.2.840.10046.4.4", "dhHybrid1-sha1"},
      {"1.2.840.10046.4.5", "dhHybrid2-sha1"},
      {"1.2.840.10046.4.6", "dhHybridOneFlow-sha1"},
      {"1.2.840.10046.4.7", "mqv2-sha1"},
      {"1.2.840.10046.4.8", "mqv1-sha1"},
      {"1.2.840.10046.5", "keyDerivationMethod"},
      {"1.2.840.10046.5.0", "kdasn1der"},
      {"1.2.840.10046.5.1", "kdConcatenation"},
      {"1.2.840.113549.2.2", "id-md2"},
      {"1.2.840.113549.2.5", "id-md5"},
      {"1.3.14.3.2.26", "id-sha1"},
      {"1.3.36.3.2.1", "id-ripemd160"},
      {"2.16.840.1.101.3.4.2.1", "id-sha256"},
      {"2.16.840.1.101.3.4.2.2", "id-sha384"},
      {"2.16.840.1.101.3.4.2.3", "id-sha512"},
      {"2.16.840.1.101.3.4.2.4", "id-sha224"},
      {"2.16.840.1.101.3.4.2.7", "id-sha3-224"},
      {"2.16.840.1.101.3.4.2.8", "id-sha3-256"},
      {"2.16.840.1.101.3.4.2.9", "id-sha3-384"},
      {"1.2.840.10040.4.1", "id-dsa"},
      {"1.2.840.10040.4.3", "id-dsa-with-sha1"},
      {"2.16.840.1.101.3.4.1", "id-aes"},
      {"2.16.840.1.101.3.4.1.1", "id-aes128-ECB"},
      {"2.16.840.1.101.3.4.1.2", "id-aes128-CBC"},
      {"2.16.840.1.101.3.4.1.3", "id-aes128-OFB"},
      {"2.16.840.1.101.3.4.1.4", "id-aes128-CFB"},
      {"2.16.840.1.101.3.4.1.21", "id-aes192-ECB"},
      {"2.16.840.1.101.3.4.1.22", "id-aes192-CBC"},
      {"2.16.840.1.101.3.4.1.23", "id-aes192-OFB"},
      {"2.16.840.1.101.3.4.1.24", "id-aes192-CFB"},
      {"2.16.840.1.101.3.4.1.41", "id-aes256-ECB"},
      {"2.16.840.1.101.3.4.1.42", "id-aes256-CBC"},
      {"2.16.840.1.101.3.4.1.43", "id-aes256-OFB"},
      {"2.16.840.1.101.3.4.1.44", "id-aes256-CFB"},
      {"1.2.840.10045", "ansi-X9-62"},
      {"1.2.840.10045.1", "id-fieldType"},
      {"1.2.840.10045.1.1", "prime_field"},
      {"1.2.840.10045.2", "id-publicKeyType"},
      {"1.2.840.10045.2.1", "id-ecPublicKey"},
      {"1.2.840.10045.3", "ansi-ellipticCurve"},
      {"1.2.840.10045.3.1", "primeCurve"},
      {"1.2.840.10045.3.1.1", "prime192v1"},
      {"1.2.840.10045.3.1.2", "prime192v2"},
      {"1.2.840.10045.3.1.3", "prime192v3"},
      {"1.2.840.10045.3.1.4", "prime239v1"},
      {"1.2.840.10045.3.1.5", "prime239v2"},
      {"1.2.840.10045.3.1.6", "prime239v3"},
      {"1.2.840.10045.3.1.7", "prime256v1"},
      {"1.2.840.10045.4", "id_ecSigType"},
      {"1.2.840.10045.4.1", "ecdsa-with-SHA1"},
      {"1.2.840.10045.4.3.1", "ecdsa-with-SHA224"},
      {"1.2.840.10045.4.3.2", "ecdsa-with-SHA256"},
      {"1.2.840.10045.4.3.3", "ecdsa-with-SHA384"},
      {"1.2.840.10045.4.3.4", "ecdsa-with-SHA512"},
      {"2.16.840.1.113730", "netscape"},
      {"2.16.840.1.113730.1", "netscape-cert-extension"},
      {"2.16.840.1.113730.1.1", "netscape-cert-type"},
  };
  // The fixture's fresh registry matters here, since a node left at one of these OIDs would answer
  // in place of the table.
  for (const auto& [oid, name] : rows) EXPECT_EQ(GetObjectName(oid), name) << oid;
}
