// Provider objects for the registry tests: every operation raises; only the interfaces
// they answer matter.
#pragma once

#include "Veldrin.DSI.PKTypes.h"

namespace vqtest {

using namespace vq;

// The operations of the discrete-log engine.
#define VQTEST_DL_STUBS \
  iDSIDLArith::Priv NewPrivateKey(const iDSIDLArith::Params&) override { throw EAbstractError("Abstract Error"); } \
  iDSIDLArith::Publ NewPublicKey(const iDSIDLArith::Params&) override { throw EAbstractError("Abstract Error"); } \
  TBytes FieldElementToBytes(const GE&, const iDSIDLArith::Params&) override { throw EAbstractError("Abstract Error"); } \
  bool FieldElementToBytes(const GE&, const iDSIDLArith::Params&, const TBytes&, Integer, Integer&) override { throw EAbstractError("Abstract Error"); } \
  GE BytesToFieldElement(const TBytes&, const iDSIDLArith::Params&) override { throw EAbstractError("Abstract Error"); } \
  GE BytesToFieldElement(const TBytes&, Integer, Integer, const iDSIDLArith::Params&) override { throw EAbstractError("Abstract Error"); } \
  bool KeyAgreementScheme_DH1(const iDSIDLArith::Priv&, const GE&, const iDSIDLArith::Key&, bool, tHashAlgorithm, tKeyDerivation, Integer, iDSIDLArith::Key&, const iDSIDLArith::Tag&, const iDSIDLArith::Tag&) override { throw EAbstractError("Abstract Error"); } \
  bool KeyAgreementScheme_DH2(const iDSIDLArith::Priv&, const iDSIDLArith::Priv&, const GE&, const GE&, const iDSIDLArith::Key&, bool, bool, tHashAlgorithm, tKeyDerivation, Integer, iDSIDLArith::Key&, const iDSIDLArith::Tag&, const iDSIDLArith::Tag&) override { throw EAbstractError("Abstract Error"); } \
  bool KeyAgreementScheme_MQV(const iDSIDLArith::Priv&, const DSI&, const GE&, const GE&, const GE&, const iDSIDLArith::Key&, bool, tHashAlgorithm, tKeyDerivation, Integer, iDSIDLArith::Key&, const iDSIDLArith::Tag&, const iDSIDLArith::Tag&) override { throw EAbstractError("Abstract Error"); } \
  DSI EncodingMethodForSignatureWithAppendix1(const TBytes&, Integer, Integer, tHashAlgorithm, Cardinal) override { throw EAbstractError("Abstract Error"); } \
  bool DecodingMethodForSignatureWithAppendix1(const DSI&, const TBytes&, Integer, Integer, tHashAlgorithm, Cardinal) override { throw EAbstractError("Abstract Error"); } \
  Integer SignatureLength(const IPtr<iDLKey>&) override { throw EAbstractError("Abstract Error"); } \
  Integer SSASignatureGeneration(const iDSIDLArith::Priv&, const TBytes&, Integer, Integer, tHashAlgorithm, bool, bool, const TBytes&, Integer, Integer) override { throw EAbstractError("Abstract Error"); } \
  Integer SSASignatureGeneration(const iDSIDLArith::Priv&, const uint8_t*, Integer, tHashAlgorithm, bool, bool, uint8_t*, Integer) override { throw EAbstractError("Abstract Error"); } \
  Integer SSASignatureGeneration(const iDSIDLArith::Priv&, const TBytes&, tHashAlgorithm, bool, bool, TBytes&) override { throw EAbstractError("Abstract Error"); } \
  Integer SSASignatureGeneration(const iDSIDLArith::Priv&, const iDSIDLArith::Key&, tHashAlgorithm, bool, bool, iDSIDLArith::Key&) override { throw EAbstractError("Abstract Error"); } \
  Integer SSASignatureGeneration(const iDSIDLArith::Priv&, const TBytes&, Integer, Integer, tHashAlgorithm, bool, const TBytes&, Integer, Integer) override { throw EAbstractError("Abstract Error"); } \
  Integer SSASignatureGeneration(const iDSIDLArith::Priv&, const uint8_t*, Integer, tHashAlgorithm, bool, uint8_t*, Integer) override { throw EAbstractError("Abstract Error"); } \
  Integer SSASignatureGeneration(const iDSIDLArith::Priv&, const TBytes&, tHashAlgorithm, bool, TBytes&) override { throw EAbstractError("Abstract Error"); } \
  bool SSASignatureVerification(const iDSIDLArith::Publ&, const TBytes&, Integer, Integer, const TBytes&, Integer, Integer, bool, tHashAlgorithm, bool) override { throw EAbstractError("Abstract Error"); } \
  bool SSASignatureVerification(const iDSIDLArith::Publ&, const TBytes&, const TBytes&, bool, tHashAlgorithm, bool) override { throw EAbstractError("Abstract Error"); } \
  bool SSASignatureVerification(const iDSIDLArith::Publ&, const iDSIDLArith::Key&, const iDSIDLArith::Key&, bool, tHashAlgorithm, bool) override { throw EAbstractError("Abstract Error"); } \
  bool SSASignatureVerification(const iDSIDLArith::Publ&, const TBytes&, Integer, Integer, const TBytes&, Integer, Integer, bool, tHashAlgorithm) override { throw EAbstractError("Abstract Error"); } \
  bool SSASignatureVerification(const iDSIDLArith::Publ&, const TBytes&, const TBytes&, bool, tHashAlgorithm) override { throw EAbstractError("Abstract Error"); } \
  void IntegratedEncryption(const iDSIDLArith::Publ&, const TBytes&, Integer, Integer, const TBytes&, Integer, Integer, const TBytes&, Integer, Integer, tHashAlgorithm, GE&, TBytes&, TBytes&) override { throw EAbstractError("Abstract Error"); } \
  void IntegratedEncryption(const iDSIDLArith::Publ&, const TBytes&, Integer, Integer, const TBytes&, Integer, Integer, const TBytes&, Integer, Integer, tHashAlgorithm, tCipherClass, Integer, GE&, TBytes&, TBytes&) override { throw EAbstractError("Abstract Error"); } \
  bool IntegratedDecryption(const iDSIDLArith::Priv&, const GE&, const TBytes&, Integer, Integer, const TBytes&, Integer, Integer, const TBytes&, Integer, Integer, const TBytes&, Integer, Integer, tHashAlgorithm, const TBytes&, Integer, Integer&) override { throw EAbstractError("Abstract Error"); } \
  bool IntegratedDecryption(const iDSIDLArith::Priv&, const GE&, const TBytes&, Integer, Integer, const TBytes&, Integer, Integer, const TBytes&, Integer, Integer, const TBytes&, Integer, Integer, tHashAlgorithm, tCipherClass, Integer, const TBytes&, Integer, Integer&) override { throw EAbstractError("Abstract Error"); } \
  void NewKeys(const iDSIDLArith::Params&, DSI&, GE&) override { throw EAbstractError("Abstract Error"); } \
  void NewKeys(const iDSIDLArith::Params&, iDSIDLArith::Priv&, GE&) override { throw EAbstractError("Abstract Error"); } \
  void KDF1(const TBytes&, Integer, Integer, const TBytes&, Integer, Integer, tHashAlgorithm, const TBytes&, Integer, Integer) override { throw EAbstractError("Abstract Error"); } \
  iDSIDLArith::Key KDF1(const iDSIDLArith::Key&, const iDSIDLArith::Key&, tHashAlgorithm, Integer) override { throw EAbstractError("Abstract Error"); } \
  void KDF2(const TBytes&, Integer, Integer, const TBytes&, Integer, Integer, tHashAlgorithm, const TBytes&, Integer, Integer) override { throw EAbstractError("Abstract Error"); } \
  iDSIDLArith::Key KDF2(const TBytes&, Integer, Integer, const TBytes&, Integer, Integer, tHashAlgorithm, Integer) override { throw EAbstractError("Abstract Error"); } \
  iDSIDLArith::Key KDF2(const iDSIDLArith::Key&, const iDSIDLArith::Key&, tHashAlgorithm, Integer) override { throw EAbstractError("Abstract Error"); } \
  void KDFX9_42ASN1BER(const TBytes&, Integer, Integer, const TBytes&, Integer, Integer, tHashAlgorithm, const TBytes&, Integer, Integer) override { throw EAbstractError("Abstract Error"); } \
  iDSIDLArith::Key KDFX9_42ASN1BER(const iDSIDLArith::Key&, const iDSIDLArith::Key&, tHashAlgorithm, Integer) override { throw EAbstractError("Abstract Error"); } \
  void KDFX9_42Concatenation(const TBytes&, Integer, Integer, const TBytes&, Integer, Integer, tHashAlgorithm, const TBytes&, Integer, Integer) override { throw EAbstractError("Abstract Error"); } \
  iDSIDLArith::Key KDFX9_42Concatenation(const iDSIDLArith::Key&, const iDSIDLArith::Key&, tHashAlgorithm, Integer) override { throw EAbstractError("Abstract Error"); } \

// Inherits the curve-engine interface but not iDSIFF, so a lookup by interface can tell this
// object from tStubFF even though both take their discrete-log operations from the same macro. As
// a struct it inherits publicly, which lets test code convert it to iDSIEC without a cast.
struct tStubEC : tInterfacedObject, iDSIEC {
  // Put only operations that both discrete-log interfaces declare into this macro. Each body is
  // marked override, so the compiler refuses a stub whose signature matches no virtual function of
  // a base; an operation known to one interface alone is therefore written out in the struct that
  // needs it. The backslashes join the whole list into one logical line, so a signature mismatch
  // in any entry is reported at this expansion.
  VQTEST_DL_STUBS
  bool OIDToCurve(const ObjectIdentifier&, IPtr<iECurve>&) override { throw EAbstractError("Abstract Error"); }
};

// The finite-field counterpart of tStubEC: it inherits iDSIFF and not iDSIEC, and has no
// OIDToCurve. What it adds to the shared list is one more NewKeys overload.
struct tStubFF : tInterfacedObject, iDSIFF {
  // The expansion already brings two NewKeys overloads with three parameters each. The one written
  // out below takes five, so the argument count keeps them apart, and all three sit in the same
  // class scope, where none hides another.
  VQTEST_DL_STUBS
  void NewKeys(Cardinal, Cardinal, iDSIDLArith::Priv&, iDSIDLArith::Publ&, const tGetTerminate&) override { throw EAbstractError("Abstract Error"); }
};

// Answers both iDSIFF and iDSIEC.
struct tStubFFEC : tInterfacedObject, iDSIFF, iDSIEC {
  // One expansion serves both bases: a member function overrides every inherited virtual with the
  // same signature, whichever interface it came from. Expanding the macro a second time for the
  // second interface would redeclare the same members and fail to compile. The parameter types are
  // spelled through iDSIDLArith, so the names do not depend on lookup through two bases.
  VQTEST_DL_STUBS
  void NewKeys(Cardinal, Cardinal, iDSIDLArith::Priv&, iDSIDLArith::Publ&, const tGetTerminate&) override { throw EAbstractError("Abstract Error"); }
  // This struct needs the extras of both single-interface stubs: the five-parameter NewKeys for
  // iDSIFF and this function for iDSIEC. When either interface gains an operation, add its stub
  // here as well as in tStubFF or tStubEC.
  bool OIDToCurve(const ObjectIdentifier&, IPtr<iECurve>&) override { throw EAbstractError("Abstract Error"); }
};

// Shares no operation list with the discrete-log stubs and inherits neither iDSIFF nor iDSIEC, so
// it can stand for a provider that answers iDSIIF alone. The stubs are written out instead of
// going through a macro, since no other struct here repeats them.
struct tStubIF : tInterfacedObject, iDSIIF {
  // The throw ends the body, so no return statement is needed and a caller gets an exception, not
  // an empty IPtr that might be mistaken for a key.
  IPtr<iIFPrivateKey> NewPrivateKey() override { throw EAbstractError("Abstract Error"); }
  IPtr<iIFPrivateKey> NewPrivateKeyFrom(const IPtr<iIFPrivateKey>&) override { throw EAbstractError("Abstract Error"); }
  IPtr<iIFPublicKey> NewPublicKey() override { throw EAbstractError("Abstract Error"); }
  IPtr<iIFPublicKey> NewPublicKeyFrom(const IPtr<iIFPublicKey>&) override { throw EAbstractError("Abstract Error"); }
  // The result parameter is unnamed and the body only throws, so the caller's Integer keeps the
  // value it had before the call. The same holds for the other reference results in this struct.
  bool GetEncodingRangeEME1(Cardinal, tHashAlgorithm, Integer&) override { throw EAbstractError("Abstract Error"); }
  bool GetEncodingRangeEME_PKCS1_v1_5(Cardinal, Integer&) override { throw EAbstractError("Abstract Error"); }
  // Both key references are left as the caller passed them, and the tGetTerminate callback is not
  // invoked, so a test cannot rely on it being polled.
  void RSAKeys(Cardinal, uint8_t, tIFKeyGenerationKind, IPtr<iIFPrivateKey>&, IPtr<iIFPublicKey>&, const tGetTerminate&) override { throw EAbstractError("Abstract Error"); }
  void RSAPublicKey(const IPtr<iIFPrivateKey>&, IPtr<iIFPublicKey>&, bool) override { throw EAbstractError("Abstract Error"); }
  void RWKeys(Cardinal, uint8_t, bool, IPtr<iIFPrivateKey>&, IPtr<iIFPublicKey>&) override { throw EAbstractError("Abstract Error"); }
  // Raising matters for the bool operations: returning false would look like a real answer, here a
  // key pair that failed validation, and a test could pass or fail for the wrong reason.
  bool ValidatePrivateKey(const IPtr<iIFPrivateKey>&, const IPtr<iIFPublicKey>&) override { throw EAbstractError("Abstract Error"); }
  // The four overloads differ in two independent choices: two Integers after the byte array or
  // none, and a bool before the output array or none. That gives 10, 8, 9 and 7 parameters in the
  // order written, so the argument count alone selects one. Keep all four in step with iDSIIF.
  Integer SSASignatureGeneration(const IPtr<iIFPrivateKey>&, const TBytes&, Integer, Integer, tHashAlgorithm, tHashAlgorithm, Cardinal, tSignEncoding, bool, TBytes&) override { throw EAbstractError("Abstract Error"); }
  Integer SSASignatureGeneration(const IPtr<iIFPrivateKey>&, const TBytes&, tHashAlgorithm, tHashAlgorithm, Cardinal, tSignEncoding, bool, TBytes&) override { throw EAbstractError("Abstract Error"); }
  Integer SSASignatureGeneration(const IPtr<iIFPrivateKey>&, const TBytes&, Integer, Integer, tHashAlgorithm, tHashAlgorithm, Cardinal, tSignEncoding, TBytes&) override { throw EAbstractError("Abstract Error"); }
  Integer SSASignatureGeneration(const IPtr<iIFPrivateKey>&, const TBytes&, tHashAlgorithm, tHashAlgorithm, Cardinal, tSignEncoding, TBytes&) override { throw EAbstractError("Abstract Error"); }
  // Verification repeats the pattern of the signing overloads, but here both byte arrays carry a
  // pair of Integers in the long forms. The counts are 12, 8, 11 and 7 parameters, so again no two
  // overloads compete for the same call.
  bool SSASignatureVerification(const IPtr<iIFPublicKey>&, const TBytes&, Integer, Integer, const TBytes&, Integer, Integer, tHashAlgorithm, tHashAlgorithm, Cardinal, tSignEncoding, bool) override { throw EAbstractError("Abstract Error"); }
  bool SSASignatureVerification(const IPtr<iIFPublicKey>&, const TBytes&, const TBytes&, tHashAlgorithm, tHashAlgorithm, Cardinal, tSignEncoding, bool) override { throw EAbstractError("Abstract Error"); }
  bool SSASignatureVerification(const IPtr<iIFPublicKey>&, const TBytes&, Integer, Integer, const TBytes&, Integer, Integer, tHashAlgorithm, tHashAlgorithm, Cardinal, tSignEncoding) override { throw EAbstractError("Abstract Error"); }
  bool SSASignatureVerification(const IPtr<iIFPublicKey>&, const TBytes&, const TBytes&, tHashAlgorithm, tHashAlgorithm, Cardinal, tSignEncoding) override { throw EAbstractError("Abstract Error"); }
  // The long form has a second byte array with its own two Integers and a second tHashAlgorithm,
  // 11 parameters against 7 in the short form below.
  void Encryption(const IPtr<iIFPublicKey>&, const TBytes&, Integer, Integer, const TBytes&, Integer, Integer, tHashAlgorithm, tHashAlgorithm, tEncryptEncoding, TBytes&) override { throw EAbstractError("Abstract Error"); }
  void Encryption(const IPtr<iIFPublicKey>&, const TBytes&, Integer, Integer, tHashAlgorithm, tEncryptEncoding, TBytes&) override { throw EAbstractError("Abstract Error"); }
  bool Decryption(const IPtr<iIFPrivateKey>&, const TBytes&, Integer, Integer, const TBytes&, Integer, Integer, tHashAlgorithm, tHashAlgorithm, tEncryptEncoding, TBytes&) override { throw EAbstractError("Abstract Error"); }
  bool Decryption(const IPtr<iIFPrivateKey>&, const TBytes&, Integer, Integer, tHashAlgorithm, tEncryptEncoding, TBytes&) override { throw EAbstractError("Abstract Error"); }
  // Has the same seven-parameter shape as the overload above and differs only in the last one. A
  // non-const reference does not bind to a converted temporary, so the declared type of the
  // caller's result variable, TBytes or IPtr<iSecretKey>, decides which overload is called.
  bool Decryption(const IPtr<iIFPrivateKey>&, const TBytes&, Integer, Integer, tHashAlgorithm, tEncryptEncoding, IPtr<iSecretKey>&) override { throw EAbstractError("Abstract Error"); }
  ObjectIdentifier SignatureAlgEMSA3(tHashAlgorithm) override { throw EAbstractError("Abstract Error"); }
  // Takes the identifier as input and would hand the hash algorithm back by reference, the reverse
  // direction of SignatureAlgEMSA3. Because it throws, the caller's tHashAlgorithm is not set and
  // must not be read as a result.
  bool ExtractHashAlgEMSA3(const ObjectIdentifier&, tHashAlgorithm&) override { throw EAbstractError("Abstract Error"); }
};

}  // namespace vqtest
