// The DER coder over the certificate schema: load, read every field (and the whole tree as
// value notation), save, reload. An accepted input re-saves byte-identical and reloads to an
// equal tree, and a rebuilt save reloads Compare-equal.
#include <cstring>

#include "ASN1FuzzSupport.h"
#include "X509Schema.h"

namespace {

using namespace vq;
using namespace vqx509;

// Gives null when Load returns a negative count, so CheckAccepted, which gets this function as its
// reloader, can tell a refused encoding from a tree.
IPtr<iASN1Base> LoadCert(const TBytes& aData) {
  IPtr<iASN1Base> v = tCertificate::CreateValue();
  if (asn1fuzz::Load(v, aData) < 0) return nullptr;
  return v;
}

// The result is a bare pointer: the reference in i ends with the call, so use it only while the
// tree that holds the item is alive. aStruct must be a tASN1AbstractStruct.
tASN1Base* At(tASN1Base* aStruct, int32_t aIndex) {
  IPtr<iASN1Base> i = dynamic_cast<tASN1AbstractStruct*>(aStruct)->GetItems(aIndex);
  return i ? i->GetStruct() : nullptr;
}
int32_t Count(tASN1Base* aStruct) { return dynamic_cast<tASN1AbstractStruct*>(aStruct)->GetItemCount(); }

void ReadAlg(tASN1Base* aAlg) {
  (void)At(aAlg, algAlgorithm)->ContentAsOID();
  // Parameters are optional, so the choice is opened only when present; value notation reads them
  // whatever type they have.
  if (tASN1Base* p = At(aAlg, algParameters); p->GetPresent())
    (void)dynamic_cast<tASN1CustomChoice*>(p)->Data()->GetStruct()->ContentAsASN1Value();
}
void ReadName(tASN1Base* aName) {
  // Two levels: each item of the name is itself a list, and its items are the type and value
  // pairs.
  for (int32_t i = 0; i < Count(aName); ++i)
    for (int32_t j = 0; j < Count(At(aName, i)); ++j) {
      tASN1Base* atv = At(At(aName, i), j);
      (void)At(atv, atvType)->ContentAsString();
      (void)dynamic_cast<tASN1CustomChoice*>(At(atv, atvValue))->Data()->GetStruct()->ContentAsBytes();
    }
}

// Every field as an application reads it; raises what the contents raise.
void ReadFields(tASN1Base* aCert) {
  tASN1Base* tbs = At(aCert, certTBS);
  (void)At(tbs, tbsVersion)->ContentAsInt64();
  (void)At(tbs, tbsSerial)->ContentAsString();
  ReadAlg(At(tbs, tbsSignature));
  ReadName(At(tbs, tbsIssuer));
  (void)At(At(tbs, tbsValidity), valNotBefore)->ContentAsDateTime();
  (void)At(At(tbs, tbsValidity), valNotAfter)->ContentAsDateTime();
  ReadName(At(tbs, tbsSubject));
  ReadAlg(At(At(tbs, tbsSPKI), spkiAlgorithm));
  (void)At(At(tbs, tbsSPKI), spkiKey)->ContentAsBytes();
  // Both identifiers are optional and are read only when present.
  for (int32_t k : {tbsIssuerUID, tbsSubjectUID})
    if (At(tbs, k)->GetPresent()) (void)At(tbs, k)->ContentAsString();
  if (tASN1Base* exts = At(tbs, tbsExtensions); exts->GetPresent())
    for (int32_t i = 0; i < Count(exts); ++i) {
      (void)At(At(exts, i), extID)->ContentAsOID();
      (void)At(At(exts, i), extCritical)->ContentAsBoolean();
      (void)At(At(exts, i), extValue)->ContentAsBytes();
    }
  ReadAlg(At(aCert, certSignatureAlgorithm));
  (void)At(aCert, certSignature)->ContentAsBytes();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* aData, size_t aSize) {
  // The shift binds before the comparison: 65536 octets still run, 65537 do not.
  if (aSize > 1 << 16) return 0;
  const TBytes buf(aData, aSize);
  {
    IPtr<iASN1Base> v = tCertificate::CreateValue();
    const int64_t consumed = asn1fuzz::Load(v, buf);
    FUZZ_CHECK(consumed <= static_cast<int64_t>(aSize));
    if (consumed >= 0) {
      bool read = true;
      try {
        ReadFields(v->GetStruct());
      } catch (const Exception&) {
        // Load can accept an input whose field contents are refused later; the round trip is then
        // skipped, as it is checked only for a tree that reads in full.
        read = false;  // refused contents
      }
      if (read) asn1fuzz::CheckAccepted(v, consumed, buf, &LoadCert);
    }
  }
  // Runs after the block has released v, so the tree is no longer held from here.
  asn1fuzz::Sweep();
  return 0;
}
