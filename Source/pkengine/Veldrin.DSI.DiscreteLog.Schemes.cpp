// The scheme operations of the engine (key agreement, signatures, integrated encryption,
// key derivation) are built in their own sources; until then each raises.
#include "Veldrin.DSI.DiscreteLog.h"

namespace vq {

namespace {
// The noreturn attribute lets the value-returning methods below end without a return statement.
// The text is built from the method name alone, for example "Abstract Error: KDF1", so overloads
// of one name give the same message and only the call stack tells them apart.
[[noreturn]] void Pending(const char* aName) { throw EAbstractError(std::string("Abstract Error: ") + aName); }
}  // namespace

// The throw comes before an argument is looked at, so null handles make no difference here, and
// the output key and both tag objects stay as the caller passed them.
bool tDSIDLArith::KeyAgreementScheme_DH1(const Priv&, const GE&, const Key&, bool, tHashAlgorithm, tKeyDerivation, Integer, Key&, const Tag&, const Tag&) { Pending("KeyAgreementScheme_DH1"); }
// Differs from DH1 in taking two private keys and two group elements, and one more bool ahead of
// the hash algorithm.
bool tDSIDLArith::KeyAgreementScheme_DH2(const Priv&, const Priv&, const GE&, const GE&, const Key&, bool, bool, tHashAlgorithm, tKeyDerivation, Integer, Key&, const Tag&, const Tag&) { Pending("KeyAgreementScheme_DH2"); }
bool tDSIDLArith::KeyAgreementScheme_MQV(const Priv&, const DSI&, const GE&, const GE&, const GE&, const Key&, bool, tHashAlgorithm, tKeyDerivation, Integer, Key&, const Tag&, const Tag&) { Pending("KeyAgreementScheme_MQV"); }
// The secret value is returned through the last reference, not as a result, and that reference
// keeps its earlier value when the call throws.
void tDSIDLArith::SecretValueDerivationPrimitive_DH(const Priv&, const GE&, DSI&) { Pending("SecretValueDerivationPrimitive_DH"); }
void tDSIDLArith::SecretValueDerivationPrimitive_DHC(const Priv&, const GE&, DSI&) { Pending("SecretValueDerivationPrimitive_DHC"); }
// The MQV primitives take the parameters and bare integers, where the DH ones take a private key
// object.
void tDSIDLArith::SecretValueDerivationPrimitive_MQV(const Params&, const DSI&, const DSI&, const GE&, const GE&, const GE&, DSI&) { Pending("SecretValueDerivationPrimitive_MQV"); }
void tDSIDLArith::SecretValueDerivationPrimitive_MQVC(const Params&, const DSI&, const DSI&, const GE&, const GE&, const GE&, DSI&) { Pending("SecretValueDerivationPrimitive_MQVC"); }
DSI tDSIDLArith::EncodingMethodForSignatureWithAppendix1(const TBytes&, Integer, Integer, tHashAlgorithm, Cardinal) { Pending("EncodingMethodForSignatureWithAppendix1"); }
bool tDSIDLArith::DecodingMethodForSignatureWithAppendix1(const DSI&, const TBytes&, Integer, Integer, tHashAlgorithm, Cardinal) { Pending("DecodingMethodForSignatureWithAppendix1"); }
Integer tDSIDLArith::SignatureLength(const IPtr<iDLKey>&) { Pending("SignatureLength"); }
// Seven overloads share this name. The four with two bools take a finished digest, the three with
// one bool take a message. Leaving out one bool in a call therefore selects another overload and
// changes what the octets mean, without a compile error.
Integer tDSIDLArith::SSASignatureGeneration(const Priv&, const TBytes&, Integer, Integer, tHashAlgorithm, bool, bool, const TBytes&, Integer, Integer) { Pending("SSASignatureGeneration"); }
Integer tDSIDLArith::SSASignatureGeneration(const Priv&, const uint8_t*, Integer, tHashAlgorithm, bool, bool, uint8_t*, Integer) { Pending("SSASignatureGeneration"); }
Integer tDSIDLArith::SSASignatureGeneration(const Priv&, const TBytes&, tHashAlgorithm, bool, bool, TBytes&) { Pending("SSASignatureGeneration"); }
Integer tDSIDLArith::SSASignatureGeneration(const Priv&, const Key&, tHashAlgorithm, bool, bool, Key&) { Pending("SSASignatureGeneration"); }
// The first of the message forms: the same parameter list as the array digest form above, less one
// bool.
Integer tDSIDLArith::SSASignatureGeneration(const Priv&, const TBytes&, Integer, Integer, tHashAlgorithm, bool, const TBytes&, Integer, Integer) { Pending("SSASignatureGeneration"); }
Integer tDSIDLArith::SSASignatureGeneration(const Priv&, const uint8_t*, Integer, tHashAlgorithm, bool, uint8_t*, Integer) { Pending("SSASignatureGeneration"); }
Integer tDSIDLArith::SSASignatureGeneration(const Priv&, const TBytes&, tHashAlgorithm, bool, TBytes&) { Pending("SSASignatureGeneration"); }
// In the verification family the digest forms end with an extra bool after the hash algorithm, and
// the two message forms end with the algorithm itself. Dropping that last argument again turns a
// digest into a message.
bool tDSIDLArith::SSASignatureVerification(const Publ&, const TBytes&, Integer, Integer, const TBytes&, Integer, Integer, bool, tHashAlgorithm, bool) { Pending("SSASignatureVerification"); }
bool tDSIDLArith::SSASignatureVerification(const Publ&, const TBytes&, const TBytes&, bool, tHashAlgorithm, bool) { Pending("SSASignatureVerification"); }
bool tDSIDLArith::SSASignatureVerification(const Publ&, const Key&, const Key&, bool, tHashAlgorithm, bool) { Pending("SSASignatureVerification"); }
bool tDSIDLArith::SSASignatureVerification(const Publ&, const TBytes&, Integer, Integer, const TBytes&, Integer, Integer, bool, tHashAlgorithm) { Pending("SSASignatureVerification"); }
bool tDSIDLArith::SSASignatureVerification(const Publ&, const TBytes&, const TBytes&, bool, tHashAlgorithm) { Pending("SSASignatureVerification"); }
// Both signature primitives hand back r and s through the two trailing references.
void tDSIDLArith::SignaturePrimitive_NR(const Priv&, const DSI&, DSI&, DSI&) { Pending("SignaturePrimitive_NR"); }
void tDSIDLArith::SignaturePrimitive_DSA(const Priv&, const DSI&, DSI&, DSI&) { Pending("SignaturePrimitive_DSA"); }
// The last parameter is an output here, the representative recovered from the signature, while the
// DSA form below takes it as a const input to compare against. The two are not interchangeable at
// a call.
bool tDSIDLArith::VerificationPrimitive_NR(const Publ&, const DSI&, const DSI&, DSI&) { Pending("VerificationPrimitive_NR"); }
bool tDSIDLArith::VerificationPrimitive_DSA(const Publ&, const DSI&, const DSI&, const DSI&) { Pending("VerificationPrimitive_DSA"); }
// The two encryption overloads differ by the cipher class and the integer that follow the hash
// algorithm; the two decryption overloads differ in the same way.
void tDSIDLArith::IntegratedEncryption(const Publ&, const TBytes&, Integer, Integer, const TBytes&, Integer, Integer, const TBytes&, Integer, Integer, tHashAlgorithm, GE&, TBytes&, TBytes&) { Pending("IntegratedEncryption"); }
void tDSIDLArith::IntegratedEncryption(const Publ&, const TBytes&, Integer, Integer, const TBytes&, Integer, Integer, const TBytes&, Integer, Integer, tHashAlgorithm, tCipherClass, Integer, GE&, TBytes&, TBytes&) { Pending("IntegratedEncryption"); }
// Decryption has two results, the bool and the trailing Integer reference, and the reference is
// left unset when the call throws.
bool tDSIDLArith::IntegratedDecryption(const Priv&, const GE&, const TBytes&, Integer, Integer, const TBytes&, Integer, Integer, const TBytes&, Integer, Integer, const TBytes&, Integer, Integer, tHashAlgorithm, const TBytes&, Integer, Integer&) { Pending("IntegratedDecryption"); }
bool tDSIDLArith::IntegratedDecryption(const Priv&, const GE&, const TBytes&, Integer, Integer, const TBytes&, Integer, Integer, const TBytes&, Integer, Integer, const TBytes&, Integer, Integer, tHashAlgorithm, tCipherClass, Integer, const TBytes&, Integer, Integer&) { Pending("IntegratedDecryption"); }
void tDSIDLArith::KDF1(const TBytes&, Integer, Integer, const TBytes&, Integer, Integer, tHashAlgorithm, const TBytes&, Integer, Integer) { Pending("KDF1"); }
// The return type is written with its class because it stands before the method name, where the
// names of the class are not yet in scope. The parameters after the name can use plain Key.
iDSIDLArith::Key tDSIDLArith::KDF1(const Key&, const Key&, tHashAlgorithm, Integer) { Pending("KDF1"); }
void tDSIDLArith::KDF2(const TBytes&, Integer, Integer, const TBytes&, Integer, Integer, tHashAlgorithm, const TBytes&, Integer, Integer) { Pending("KDF2"); }
// KDF2 has a form that KDF1 lacks: array windows as input and a new key as result.
iDSIDLArith::Key tDSIDLArith::KDF2(const TBytes&, Integer, Integer, const TBytes&, Integer, Integer, tHashAlgorithm, Integer) { Pending("KDF2"); }
iDSIDLArith::Key tDSIDLArith::KDF2(const Key&, const Key&, tHashAlgorithm, Integer) { Pending("KDF2"); }
void tDSIDLArith::KDFX9_42ASN1BER(const TBytes&, Integer, Integer, const TBytes&, Integer, Integer, tHashAlgorithm, const TBytes&, Integer, Integer) { Pending("KDFX9_42ASN1BER"); }
iDSIDLArith::Key tDSIDLArith::KDFX9_42ASN1BER(const Key&, const Key&, tHashAlgorithm, Integer) { Pending("KDFX9_42ASN1BER"); }
// X9_42MacTag calls a free function of the same name on raw pointers, not this member, so a
// confirmation tag does not pass through here.
void tDSIDLArith::KDFX9_42Concatenation(const TBytes&, Integer, Integer, const TBytes&, Integer, Integer, tHashAlgorithm, const TBytes&, Integer, Integer) { Pending("KDFX9_42Concatenation"); }
iDSIDLArith::Key tDSIDLArith::KDFX9_42Concatenation(const Key&, const Key&, tHashAlgorithm, Integer) { Pending("KDFX9_42Concatenation"); }

}  // namespace vq
