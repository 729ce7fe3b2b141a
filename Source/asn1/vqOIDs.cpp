/*
 * Keeps a registry of object identifiers that is searched both by name and by arcs, with a fixed
 * table of common names behind it for display. A registration turns a dotted OID or a declaration
 * text into a list of arcs, files the name in one tree and walks or creates one node per arc in
 * the other; lookups by OID follow that second tree. One lock guards both trees: the public
 * functions take it, while the helpers that receive a tRegistry expect it to be held already and
 * never take it themselves. GetObjectName asks the registry first and falls back to the built-in
 * table, which is read without a lock because it does not change once built.
 */
#include "vqOIDs.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string_view>
#include <vector>

#include "vqSecStr.h"

namespace vq {

namespace {

// ---------------------------------------------------------------------------------------
// State: built on first use and never destroyed, so that registrations made before start-up
// or after shut-down find trees (shut-down empties them).

struct tRegistry {
  // Guards both trees together. It is not recursive, so code that holds it must use the Lookup
  // helpers and not the public functions.
  std::shared_mutex Lock;
  // The platform's reader/writer lock lets new readers in while a writer waits, so steady
  // lookups on several threads could hold a registration off for good. A waiting writer
  // holds the gate, and readers that see it waiting pass the gate before they read.
  std::mutex Gate;
  // Counts a writer from before it asks for the gate until after it has released everything, so it
  // is also above zero while a writer is at work.
  std::atomic<int> WritersWaiting{0};
  tAnsiStringTree Names;  // name -> dotted OID
  tAnsiStringTree Arcs;   // arc text -> node name text, children: the next arcs
};

// Shared access for one scope. The gate only affects who goes first; exclusion comes from Lock
// alone, so a reader that sees the count at zero just before a writer arrives is still correct.
class tReadLock {
 public:
  explicit tReadLock(tRegistry& aReg) : fReg(aReg) {
    // The guard lives only for this statement: the reader waits until the writer lets go of the
    // gate, then releases it at once. Readers therefore never hold the gate while they wait for
    // Lock, and do not queue behind each other's reads.
    if (aReg.WritersWaiting.load(std::memory_order_acquire) > 0) std::lock_guard pass(aReg.Gate);
    aReg.Lock.lock_shared();
  }
  ~tReadLock() { fReg.Lock.unlock_shared(); }
  tReadLock(const tReadLock&) = delete;
  tReadLock& operator=(const tReadLock&) = delete;

 private:
  tRegistry& fReg;
};

// Exclusive access for one scope; writers are serialised by the gate before they compete with
// readers for Lock.
class tWriteLock {
 public:
  explicit tWriteLock(tRegistry& aReg) : fReg(aReg) {
    // The count goes up first, so readers arriving from now on stop at the gate while Lock.lock()
    // waits for the current ones to finish. Raised later, it would let a steady stream of readers
    // keep this writer out.
    aReg.WritersWaiting.fetch_add(1, std::memory_order_acq_rel);
    aReg.Gate.lock();
    aReg.Lock.lock();
  }
  ~tWriteLock() {
    // Lock is released before the gate, so a reader held at the gate finds Lock free when it gets
    // through, unless another writer took the gate before it.
    fReg.Lock.unlock();
    fReg.Gate.unlock();
    fReg.WritersWaiting.fetch_sub(1, std::memory_order_acq_rel);
  }
  tWriteLock(const tWriteLock&) = delete;
  tWriteLock& operator=(const tWriteLock&) = delete;

 private:
  tRegistry& fReg;
};

// The initialisation of a local static runs once even when several threads make the first call
// together, so this needs no lock of its own and also works from static initialisers elsewhere.
tRegistry& Registry() {
  static tRegistry* r = new tRegistry;
  return *r;
}

// ---------------------------------------------------------------------------------------
// Arcs

bool IsBlank(char c) noexcept { return c == ' ' || (c >= '\t' && c <= '\r'); }
bool IsDigit(char c) noexcept { return c >= '0' && c <= '9'; }

// Decimal digits only, at most 2^64 - 1.
bool ParseArc(std::string_view aText, uint64_t& aArc) noexcept {
  // Refusing empty text is what makes the splitters below reject "1..2", ".1" and "1.", where a
  // piece between dots has no characters.
  if (aText.empty()) return false;
  uint64_t v = 0;
  for (char c : aText) {
    if (!IsDigit(c)) return false;
    const uint64_t d = static_cast<uint64_t>(c - '0');
    // Tests before multiplying, so v never wraps. With v = 1844674407370955161 the digit 5 passes,
    // as (2^64 - 1 - 5) / 10 equals v and the result is exactly 2^64 - 1; the digit 6 gives a
    // limit one lower and is refused.
    if (v > (UINT64_MAX - d) / 10) return false;
    v = v * 10 + d;
  }
  // Written only on success; on failure the caller's variable keeps whatever it had.
  aArc = v;
  return true;
}

[[noreturn]] void NotAnArc(std::string_view aText) {
  throw EConvertError(Format("'%s' is not a valid integer value", aText));
}

// The variable is left uninitialised on purpose of flow: ParseArc either sets it or NotAnArc
// throws and does not return.
uint64_t ArcOrRaise(std::string_view aText) {
  uint64_t v;
  if (!ParseArc(aText, v)) NotAnArc(aText);
  return v;
}

// The arcs of a dotted OID; nothing for an empty or malformed text.
std::optional<std::vector<uint64_t>> SplitArcs(std::string_view aOID) {
  std::vector<uint64_t> r;
  // Empty text yields a present but empty list, while malformed text yields nullopt. Callers that
  // need at least one arc have to test for both, as the lookups do.
  if (aOID.empty()) return r;
  size_t b = 0;
  for (;;) {
    size_t e = aOID.find('.', b);
    // The last piece has no dot after it and runs to the end of the text, which is also the exit
    // test. For "2.5.4" the pieces start at 0, 2 and 4.
    if (e == std::string_view::npos) e = aOID.size();
    uint64_t v;
    if (!ParseArc(aOID.substr(b, e - b), v)) return std::nullopt;
    r.push_back(v);
    if (e == aOID.size()) return r;
    b = e + 1;
  }
}

// Raising counterpart of SplitArcs, used for registration. Empty text raises here too, because its
// single empty piece is not a number; both callers pass non-empty text.
std::vector<uint64_t> SplitArcsOrRaise(std::string_view aOID) {
  std::vector<uint64_t> r;
  size_t b = 0;
  for (;;) {
    size_t e = aOID.find('.', b);
    if (e == std::string_view::npos) e = aOID.size();
    r.push_back(ArcOrRaise(aOID.substr(b, e - b)));
    if (e == aOID.size()) return r;
    b = e + 1;
  }
}

// Control characters and blanks off both ends.
std::string_view Trimmed(std::string_view a) noexcept {
  while (!a.empty() && static_cast<unsigned char>(a.front()) <= ' ') a.remove_prefix(1);
  while (!a.empty() && static_cast<unsigned char>(a.back()) <= ' ') a.remove_suffix(1);
  // The result is a view into the caller's characters, so it has to be copied before that text
  // changes or goes away.
  return a;
}

// Arc ids in the trees are produced here from the parsed number, so an arc written as 02 leads to
// the same node as 2.
std::string ArcText(uint64_t aArc) { return std::to_string(aArc); }

// The node of aArc in aTree, or -1. Readers never create child trees.
int32_t FindArc(const tAnsiStringTree& aTree, uint64_t aArc) { return aTree.IndexOfID(ArcText(aArc)); }

// The child tree of an item, or null when it has none (without creating one).
tAnsiStringTree* ChildrenOf(tAnsiStringTree& aTree, int32_t aIndex) {
  return aTree.HasChildren(aIndex) ? aTree.GetChildren(aIndex) : nullptr;
}

// ---------------------------------------------------------------------------------------
// Lookups; the caller holds the lock (shared or exclusive).

ObjectIdentifier LookupOID(tRegistry& aReg, const AnsiString& aName) { return aReg.Names.GetData(aName); }

AnsiString LookupName(tRegistry& aReg, const ObjectIdentifier& aOID) {
  const auto arcs = SplitArcs(aOID);
  if (!arcs || arcs->empty()) return AnsiString();
  tAnsiStringTree* tree = &aReg.Arcs;
  AnsiString name;
  size_t i = 0;
  for (; i < arcs->size() && tree; ++i) {
    const int32_t k = FindArc(*tree, (*arcs)[i]);
    // Leaves i on the arc that was not found, so the loop that appends the remaining numbers
    // starts with it.
    if (k < 0) break;
    name = tree->GetDataByIndex(k);
    tree = ChildrenOf(*tree, k);
  }
  if (i == arcs->size()) return name;
  for (; i < arcs->size(); ++i) name += " " + ArcText((*arcs)[i]);
  return "{ " + name + " }";
}

// Writes each arc above the last as its node's text with the number in parentheses, and the last
// arc as a number alone, since its name stands in front of OBJECT IDENTIFIER.
AnsiString LookupDeclaration(tRegistry& aReg, const ObjectIdentifier& aOID) {
  const auto arcs = SplitArcs(aOID);
  if (!arcs || arcs->empty()) return AnsiString();
  tAnsiStringTree* tree = &aReg.Arcs;
  AnsiString text, last;
  bool whole = true;
  for (size_t i = 0; i < arcs->size(); ++i) {
    const uint64_t arc = (*arcs)[i];
    const int32_t k = tree ? FindArc(*tree, arc) : -1;
    if (k < 0) {
      whole = false;
      tree = nullptr;  // no tree is followed after a missing node
      text += " " + ArcText(arc);
      continue;
    }
    last = tree->GetDataByIndex(k);
    if (i + 1 == arcs->size()) {
      text += " " + ArcText(arc);
    } else {
      text += " " + last + "(" + ArcText(arc) + ")";
      tree = ChildrenOf(*tree, k);
    }
  }
  // One arc without a node is enough to give an empty result; there is no partial declaration as
  // there is a partial name.
  if (!whole || last.empty()) return AnsiString();
  return last + " OBJECT IDENTIFIER ::= { " + text + " }";
}

// ---------------------------------------------------------------------------------------
// Registration; the caller holds the lock exclusively.

struct tComponent {
  uint64_t Arc;
  AnsiString Name;  // empty: a bare number
};

// Reads the components of a declaration from after its first "{".
void ParseDeclaration(tRegistry& aReg, const AnsiString& aDecl, ObjectIdentifier& aOID,
                      std::vector<tComponent>& aComps) {
  const size_t n = aDecl.size();
  // Without a brace the whole text is read as components, so "1 2 3" works like "{ 1 2 3 }".
  size_t p = aDecl.find('{');
  p = p == std::string::npos ? 0 : p + 1;
  auto skipBlanks = [&] {
    while (p < n && IsBlank(aDecl[p])) ++p;
  };
  // Each round takes one component, a word, a number or a word with its number, until a closing
  // brace or the end of the text. Whatever follows the brace is not read.
  for (;;) {
    skipBlanks();
    AnsiString ident;
    // Set when the word was a registered name: its arcs are then in aComps already, and the number
    // step below must not add another.
    bool registered = false;
    // A minus sign before digits starts a number, which the conversion then refuses.
    const bool number = p < n && (IsDigit(aDecl[p]) || (aDecl[p] == '-' && p + 1 < n && IsDigit(aDecl[p + 1])));
    if (p < n && !number && aDecl[p] != '}') {
      size_t e = p;
      while (e < n && aDecl[e] != '(' && aDecl[e] != '}' && !IsBlank(aDecl[e])) ++e;
      ident = aDecl.substr(p, e - p);
      p = e;
      // Uses the helper and not GetRegistredOID, which would ask for the lock this thread already
      // holds.
      const ObjectIdentifier known = LookupOID(aReg, ident);
      if (!known.empty()) {
        // A registered name stands for all the arcs so far.
        registered = true;
        // Components read before the name are dropped, and aOID is replaced below to match. If x
        // is registered as 1.2.3, "{ x 4 }" gives the arcs 1, 2, 3 and 4 and the OID 1.2.3.4.
        aComps.clear();
        const std::vector<uint64_t> arcs = SplitArcsOrRaise(known);
        std::string prefix;
        for (uint64_t a : arcs) {
          // Grows one arc at a time, for 1.2.3 through "1", "1.2" and "1.2.3", so that each
          // component gets the text of its own node.
          prefix += (prefix.empty() ? "" : ".") + ArcText(a);
          aComps.push_back({a, LookupName(aReg, prefix)});
        }
        aOID = known;
        // A number in parentheses after a registered name is skipped unread, as the registered
        // arcs decide. When the parenthesis is never closed, the rest of the text is skipped with
        // it.
        if (p < n && aDecl[p] == '(') {
          const size_t close = aDecl.find(')', p);
          p = close == std::string::npos ? n : close + 1;
        }
      } else if (p >= n || aDecl[p] != '(') {
        // Without a number in parentheses an unknown identifier cannot stand for an arc.
        throw Exception("RegisterOID: Unknown identifier " + ident);
      }
    }
    if (!registered && p < n && (aDecl[p] == '(' || number)) {
      if (aDecl[p] == '(') ++p;
      // The number must follow the parenthesis directly: in "( 3)" the scan stops at once on the
      // blank, and the empty piece raises.
      size_t e = p;
      while (e < n && aDecl[e] != ')' && aDecl[e] != '}' && !IsBlank(aDecl[e])) ++e;
      // A number is taken however it ends, also right before the closing brace.
      const uint64_t arc = ArcOrRaise(std::string_view(aDecl).substr(p, e - p));
      aComps.push_back({arc, ident});
      aOID += (aOID.empty() ? "" : ".") + ArcText(arc);
      // Steps over a closing parenthesis but leaves a closing brace in place, because the end test
      // below has to see it.
      p = e < n && aDecl[e] == ')' ? e + 1 : e;
    }
    skipBlanks();
    if (p >= n || aDecl[p] == '}') {
      // Reached for "{ }" and for empty text, so a registration with neither an OID nor a
      // declaration raises here.
      if (aOID.empty()) throw Exception("RegisterOID: Illegal declaration");
      return;
    }
  }
}

// A given OID takes precedence and the declaration then serves only to find a name; without one,
// the OID is read from the declaration. All parsing is done before the caller's variables or the
// trees are touched, so a malformed input changes neither.
void Register(tRegistry& aReg, ObjectIdentifier& aOID, AnsiString& aName, const AnsiString& aDecl) {
  ObjectIdentifier oid = aOID;
  std::vector<tComponent> comps;
  if (!oid.empty()) {
    for (uint64_t a : SplitArcsOrRaise(oid)) comps.push_back({a, AnsiString()});
  } else {
    ParseDeclaration(aReg, aDecl, oid, comps);
  }
  AnsiString name = aName;
  if (name.empty() && aDecl.find(" ::= ") != std::string::npos) {
    const size_t obj = aDecl.find(" OBJECT ");
    if (obj == std::string::npos) throw Exception("RegisterOID: Illegal declaration");
    // The name ends at whichever marker comes first. In "id-x OBJECT IDENTIFIER ::= { 1 2 3 }"
    // that is " OBJECT " at position 4, which leaves "id-x".
    const size_t end = std::min(obj, aDecl.find(" ::= "));
    name = AnsiString(Trimmed(std::string_view(aDecl).substr(0, end)));
  }
  // Set before the name test, so a caller can use a registration without a name just to turn a
  // declaration into its OID.
  aOID = oid;
  aName = name;
  if (name.empty()) return;
  // The name first: a clash raises before any arc node is added.
  aReg.Names.Add(name, oid);
  tAnsiStringTree* tree = &aReg.Arcs;
  AnsiString above;
  for (size_t i = 0; i < comps.size(); ++i) {
    const std::string id = ArcText(comps[i].Arc);
    // An existing node above the last arc keeps its text, whatever the declaration calls it.
    int32_t k = tree->IndexOfID(id);
    if (k < 0) {
      // A new node takes the name from the declaration, else its number for a first arc, else the
      // text above it plus its number. Registering 1.2.3 as x in empty trees creates "1", then "1
      // 2", then "1 2 3", which is replaced by x just below.
      const AnsiString text =
          !comps[i].Name.empty() ? comps[i].Name : i == 0 ? id : above + " " + id;
      k = tree->Add(id, text);
    }
    if (i + 1 == comps.size()) {
      // Also overwrites an existing node. Several names may lead to the same OID, but the node,
      // and so every lookup by OID, shows the latest one.
      tree->PutDataByIndex(k, name);
    } else {
      above = tree->GetDataByIndex(k);
      // Creates the child tree when there is none, which is one reason why this needs the
      // exclusive lock.
      tree = tree->GetChildren(k);
    }
  }
}

// ---------------------------------------------------------------------------------------
// The built-in table of well-known identifiers. An arc match of P takes P and the OIDs
// below it; a character match takes every OID that begins with the characters of P, also
// where an arc of the OID merely begins with P's last digits.

struct tKnownOID {
  // After Resolve this holds the full dotted text at every level, which Matches and GetObjectName
  // depend on.
  std::string OID;  // a leading "." continues the OID of the node above
  const char* Name;
  bool Chars;
  std::vector<tKnownOID> Below;
};

tKnownOID Arc(std::string aOID, const char* aName, std::vector<tKnownOID> aBelow = {}) {
  return {std::move(aOID), aName, false, std::move(aBelow)};
}
tKnownOID Chr(std::string aOID, const char* aName, std::vector<tKnownOID> aBelow = {}) {
  return {std::move(aOID), aName, true, std::move(aBelow)};
}

// Completes a node before its children, because they are built on its text: ".1" below ".3" below
// "1.3.6.1.5.5.7" becomes "1.3.6.1.5.5.7.3.1". The empty aAbove of the first call is harmless to
// nodes that start with a digit.
void Resolve(std::vector<tKnownOID>& aNodes, const std::string& aAbove) {
  for (tKnownOID& k : aNodes) {
    if (!k.OID.empty() && k.OID[0] == '.') k.OID = aAbove + k.OID;
    Resolve(k.Below, k.OID);
  }
}

std::vector<tKnownOID> BuildKnownOIDs() {
  std::vector<tKnownOID> t = {
      Arc("1.3.6.1.5.5.7", "id-pkix",
          {
              Arc(".1", "id-pe", {Arc(".1", "id-pe-authorityInfoAccess")}),
              Arc(".2", "id-qt", {Arc(".1", "id-qt-cps"), Arc(".2", "id-qt-unotice")}),
              Arc(".3", "id-kp",
                  {Arc(".1", "id-kp-serverAuth"), Arc(".2", "id-kp-clientAuth"), Arc(".3", "id-kp-codeSigning"),
                   Arc(".4", "id-kp-emailProtection"), Arc(".5", "id-kp-ipsecEndSystem"),
                   Arc(".6", "id-kp-ipsecTunnel"), Arc(".7", "id-kp-ipsecUser"), Arc(".8", "id-kp-timeStamping")}),
              Arc(".16", "id-ri", {Arc(".1", "id-ri-crl"), Arc(".2", "id-ri-ocsp-response")}),
              Arc(".17", "id-stc",
                  {Arc(".1", "id-stc-build_path"), Arc(".2", "id-stc-build-valid-path"),
                   Arc(".3", "id-stc-build-valid-status-checked-path")}),
              Arc(".18", "id-swb", {Arc(".1", "id-swb-cert-path"), Arc(".2", "id-swb-revocation-info")}),
              Arc(".48", "id-ad", {Arc(".2", "id-ad-caIssuers"), Arc(".1", "id-ad-ocsp")}),
          }),
      Arc("2.5.4", "id-at",
          {Arc(".3", "id-at-commonName"), Arc(".4", "id-at-surname"), Arc(".6", "id-at-countryName"),
           Arc(".7", "id-at-localityName"), Arc(".8", "id-at-stateOrProvinceName"),
           Arc(".10", "id-at-organizationName"), Arc(".11", "id-at-organizationalUnitName"),
           Arc(".12", "id-at-title"), Arc(".41", "id-at-name"), Arc(".42", "id-at-givenName"),
           Arc(".43", "id-at-initials"), Arc(".44", "id-at-generationQualifier"), Arc(".46", "id-at-dnQualifier")}),
      Arc("2.2.840.10040.2", "holdInstruction",
          {Arc(".1", "id-holdInstruction-none"), Arc(".2", "id-holdInstruction-callIssuer"),
           Arc(".3", "id-holdInstruction-reject")}),
      Arc("2.5.29", "id-ce",
          {
              Arc(".1", "id_ce_authorityKeyIdentifier (deprecated)"),
              Arc(".4", "id_ce_primary_key_usage_restriction (deprecated)"),
              Arc(".9", "id-ce-subjectDirectoryAttributes"),
              Arc(".14", "id-ce-subjectKeyIdentifier"),
              Arc(".15", "id-ce-keyUsage"),
              Arc(".16", "id-ce-privateKeyUsagePeriod"),
              Arc(".17", "id-ce-subjectAltName"),
              Arc(".18", "id-ce-issuerAltName"),
              Chr(".19", "id-ce-basicConstraints"),
              Chr(".20", "id-ce-cRLNumber"),
              Chr(".21", "id-ce-reasonCode"),
              Chr(".23", "id-ce-instructionCode"),
              Chr(".24", "id-ce-invalidityDate"),
              Chr(".27", "id-ce-deltaCRLIndicator"),
              Chr(".28", "id-ce-issuingDistributionPoint"),
              Chr(".29", "id-ce-certificateIssuer"),
              Chr(".30", "id-ce-nameConstraints"),
              Chr(".31", "id-ce-cRLDistributionPoints"),
              Chr(".32", "id-ce-certificatePolicies", {Chr(".0", "anyPolicy")}),
              Chr(".33", "id-ce-policyMappings"),
              Chr(".36", "id-ce-policyConstraints"),
              Chr(".35", "id-ce-authorityKeyIdentifier"),
              Chr(".37", "id-ce-extKeyUsage"),
          }),
      Arc("1.2.840.113549.1", "pkcs",
          {
              Arc(".1", "pkcs-1",
                  {Arc(".1", "rsaEncryption"), Arc(".2", "md2WithRSAEncryption"), Arc(".4", "md5WithRSAEncryption"),
                   Arc(".5", "sha1WithRSAEncryption"), Arc(".6", "rsaOAEPEncryptionSET"), Arc(".7", "id-RSAES-OAEP"),
                   Arc(".8", "id-mgf1"), Arc(".9", "id-pSpecified"), Arc(".10", "id-RSASSA-PSS"),
                   Arc(".11", "sha256WithRSAEncryption"), Arc(".12", "sha384WithRSAEncryption"),
                   Arc(".13", "sha512WithRSAEncryption"), Arc(".14", "sha224WithRSAEncryption")}),
              Arc(".7", "pkcs-7",
                  {Arc(".1", "data"), Arc(".2", "signedData"), Arc(".3", "envelopedData"),
                   Arc(".4", "signedAndEnvelopedData"), Arc(".5", "digestedData"), Arc(".6", "encryptedData")}),
              Arc(".9", "pkcs-9",
                  {Arc(".1", "emailAddress"), Arc(".3", "pkcs-9-at-contentType"), Arc(".4", "pkcs-9-at-messageDigest"),
                   Arc(".5", "pkcs-9-at-signingTime"), Arc(".6", "pkcs-9-at-counterSignature"),
                   Arc(".13", "pkcs-9-at-signingDescription"), Arc(".20", "pkcs-9-at-friendlyName"),
                   Arc(".21", "pkcs-9-at-localKeyId"), Arc(".22", "pkcs-9-at-certTypes"),
                   Arc(".16.1", "id-ct", {Arc(".10", "id-ct-scvp-psRequest"), Arc(".11", "id-ct-scvp-psResponse")})}),
          }),
      Arc("1.2.840.10046", "ansi-X9-42",
          {
              Chr(".0", "fieldType", {Chr(".0", "gfPrime")}),
              Chr(".1", "algorithm", {Chr(".2", "tripleDES")}),
              Chr(".2", "numberType", {Chr(".1", "dhPublicNumber")}),
              Chr(".3", "scheme",
                  {Chr(".1", "dhStatic"), Chr(".2", "dhEphem"), Chr(".3", "dhOneFlow"), Chr(".4", "dhHybrid1"),
                   Chr(".5", "dhHybrid2"), Chr(".6", "dhHybridOneFlow"), Chr(".7", "mqv2"), Chr(".8", "mqv1")}),
              Chr(".4", "namedScheme",
                  {Chr(".1", "dhStatic-sha1"), Chr(".2", "dhEphem-sha1"), Chr(".3", "dhOneFlow-sha1"),
                   Chr(".4", "dhHybrid1-sha1"), Chr(".5", "dhHybrid2-sha1"), Chr(".6", "dhHybridOneFlow-sha1"),
                   Chr(".7", "mqv2-sha1"), Chr(".8", "mqv1-sha1")}),
              Chr(".5", "keyDerivationMethod", {Chr(".0", "kdasn1der"), Chr(".1", "kdConcatenation")}),
          }),
      Chr("1.2.840.113549.2.2", "id-md2"),
      Chr("1.2.840.113549.2.5", "id-md5"),
      Chr("1.3.14.3.2.26", "id-sha1"),
      Chr("1.3.36.3.2.1", "id-ripemd160"),
      Chr("2.16.840.1.101.3.4.2.1", "id-sha256"),
      Chr("2.16.840.1.101.3.4.2.2", "id-sha384"),
      Chr("2.16.840.1.101.3.4.2.3", "id-sha512"),
      Chr("2.16.840.1.101.3.4.2.4", "id-sha224"),
      Chr("2.16.840.1.101.3.4.2.7", "id-sha3-224"),
      Chr("2.16.840.1.101.3.4.2.8", "id-sha3-256"),
      Chr("2.16.840.1.101.3.4.2.9", "id-sha3-384"),
      Chr("2.16.840.1.101.3.4.2.10", "id-sha3-512"),
      Chr("1.2.840.10040.4.1", "id-dsa"),
      Chr("1.2.840.10040.4.3", "id-dsa-with-sha1"),
      Chr("2.16.840.1.101.3.4.1", "id-aes",
          {Arc(".1", "id-aes128-ECB"), Arc(".2", "id-aes128-CBC"), Arc(".3", "id-aes128-OFB"),
           Arc(".4", "id-aes128-CFB"), Arc(".21", "id-aes192-ECB"), Arc(".22", "id-aes192-CBC"),
           Arc(".23", "id-aes192-OFB"), Arc(".24", "id-aes192-CFB"), Arc(".41", "id-aes256-ECB"),
           Arc(".42", "id-aes256-CBC"), Arc(".43", "id-aes256-OFB"), Arc(".44", "id-aes256-CFB")}),
      Chr("1.2.840.10045", "ansi-X9-62",
          {
              Arc(".1", "id-fieldType", {Arc(".1", "prime_field")}),
              Arc(".2", "id-publicKeyType", {Arc(".1", "id-ecPublicKey")}),
              Arc(".3", "ansi-ellipticCurve",
                  {Arc(".1", "primeCurve",
                       {Arc(".1", "prime192v1"), Arc(".2", "prime192v2"), Arc(".3", "prime192v3"),
                        Arc(".4", "prime239v1"), Arc(".5", "prime239v2"), Arc(".6", "prime239v3"),
                        Arc(".7", "prime256v1")})}),
              Arc(".4", "id_ecSigType",
                  {Chr(".1", "ecdsa-with-SHA1"), Chr(".3.1", "ecdsa-with-SHA224"), Chr(".3.2", "ecdsa-with-SHA256"),
                   Chr(".3.3", "ecdsa-with-SHA384"), Chr(".3.4", "ecdsa-with-SHA512")}),
          }),
      Chr("2.16.840.1.113730", "netscape",
          {Chr(".1", "netscape-cert-extension", {Arc(".1", "netscape-cert-type")})}),
  };
  // Must run before the table is searched; until then the children hold only their relative tails.
  Resolve(t, std::string());
  return t;
}

// Built once on the first call and never freed, so pointers to its nodes, such as those FindKnown
// returns, stay valid for the life of the process.
const std::vector<tKnownOID>& KnownOIDs() {
  static const std::vector<tKnownOID>* t = new std::vector<tKnownOID>(BuildKnownOIDs());
  return *t;
}

bool Matches(const tKnownOID& aNode, std::string_view aOID) noexcept {
  if (aOID.substr(0, aNode.OID.size()) != aNode.OID) return false;
  return aNode.Chars || aOID.size() == aNode.OID.size() || aOID[aNode.OID.size()] == '.';
}

// The first node of the list that matches decides; then its own list is tried below it.
const tKnownOID* FindKnown(const std::vector<tKnownOID>& aNodes, std::string_view aOID) {
  // There is no way back to later siblings once a node has matched, so the order of the table is
  // part of its meaning.
  for (const tKnownOID& k : aNodes)
    if (Matches(k, aOID)) {
      const tKnownOID* below = FindKnown(k.Below, aOID);
      return below ? below : &k;
    }
  return nullptr;
}

}  // namespace

// ---------------------------------------------------------------------------------------

void RegisterOID(ObjectIdentifier& aOID, AnsiString& aName, const AnsiString& aDeclaration) {
  tRegistry& r = Registry();
  // Held across parsing as well as storing, because a declaration is read against the names
  // registered so far and those must not change in between. An exception releases it.
  tWriteLock lock(r);
  Register(r, aOID, aName, aDeclaration);
}

// Works on copies because RegisterOID writes back to its arguments. An empty name stores nothing.
void RegisterOIDSimple(const ObjectIdentifier& aOID, const AnsiString& aName) {
  ObjectIdentifier oid = aOID;
  AnsiString name = aName;
  RegisterOID(oid, name, AnsiString());
}

ObjectIdentifier GetRegistredOID(const AnsiString& aName) {
  tRegistry& r = Registry();
  tReadLock lock(r);
  return LookupOID(r, aName);
}

AnsiString GetRegistredOIDName(const ObjectIdentifier& aOID) {
  tRegistry& r = Registry();
  tReadLock lock(r);
  return LookupName(r, aOID);
}

AnsiString GetOIDDeclaration(const ObjectIdentifier& aOID) {
  tRegistry& r = Registry();
  tReadLock lock(r);
  return LookupDeclaration(r, aOID);
}

void GetOIDDeclarations(TStrings& aList) {
  // The lines are gathered under the lock and handed over after it is released, so code run by the
  // list's updates cannot meet a lock held by its own thread.
  std::vector<AnsiString> lines;
  {
    tRegistry& r = Registry();
    tReadLock lock(r);
    // One line for each registered name. Two names for one OID give the same line twice, as the
    // text comes from the arc node.
    for (int32_t i = 0; i < r.Names.GetCount(); ++i) lines.push_back(LookupDeclaration(r, r.Names.GetDataByIndex(i)));
  }
  aList.BeginUpdate();
  try {
    aList.Clear();
    for (const AnsiString& l : lines) aList.Add(W(l));
  } catch (...) {
    // Balances BeginUpdate when Clear or Add throws.
    aList.EndUpdate();
    throw;
  }
  aList.EndUpdate();
}

AnsiString GetObjectName(const ObjectIdentifier& aOID) {
  const AnsiString registered = GetRegistredOIDName(aOID);
  if (!registered.empty() && registered[0] != '{') return registered;
  const tKnownOID* k = FindKnown(KnownOIDs(), aOID);
  const std::string_view prefix = k ? std::string_view(k->OID) : std::string_view();
  const AnsiString name = k ? AnsiString(k->Name) : AnsiString();
  // Covers an exact match, which gives the bare name, and also empty input without a match, where
  // both sizes are zero and the result is empty.
  if (prefix.size() == aOID.size()) return name;
  AnsiString r = "{ ";
  if (k) r += name + " ";
  // The arcs after the prefix and its dot, as the text has them.
  size_t b = k ? prefix.size() + 1 : 0;
  // Without a table node all the pieces are listed, so 9.9 gives "{ 9 9 }". The text is only cut
  // at dots, not checked for digits, and empty pieces are left out.
  while (b < aOID.size()) {
    size_t e = aOID.find('.', b);
    if (e == std::string::npos) e = aOID.size();
    if (e > b) r += aOID.substr(b, e - b) + " ";
    b = e + 1;
  }
  return r + "}";
}

// Starts from empty trees, so whatever was registered before this call is dropped. The inner block
// ends the write lock before RegisterOIDSimple takes it again; without it the thread would block
// on itself.
void vqOIDs_Initialize() {
  {
    tRegistry& r = Registry();
    tWriteLock lock(r);
    r.Names.Clear();
    r.Arcs.Clear();
  }
  // Builds the table now rather than during the first name lookup.
  KnownOIDs();
  RegisterOIDSimple("1", "iso(1)");
  RegisterOIDSimple("1.1", "iso(1) registration-authority(1)");
  RegisterOIDSimple("1.2", "iso(1) member-body(2)");
  RegisterOIDSimple("1.3", "iso(1) identified-organization(3)");
  RegisterOIDSimple("2", "joint-iso-itu-t(2)");
}

// Empties the trees but keeps the registry and its locks, so later calls still work; GetObjectName
// goes on answering from the built-in table.
void vqOIDs_Finalize() {
  tRegistry& r = Registry();
  tWriteLock lock(r);
  r.Names.Clear();
  r.Arcs.Clear();
}

}  // namespace vq
