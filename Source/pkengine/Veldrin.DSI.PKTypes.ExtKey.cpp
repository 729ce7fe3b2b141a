// The neutral base of externally held RSA private keys.
#include "Veldrin.DSI.PKTypes.ExtKey.h"

namespace vq {

// Gives the default answers of an externally held key: an empty identifier, size -1 and false from
// each operation, with output arguments left untouched. Callers must therefore test the result
// before reading an output.
UnicodeString tExternalIFPrivateKey::GetIdentifier() { return {}; }
Integer tExternalIFPrivateKey::GetKeySize() { return -1; }
bool tExternalIFPrivateKey::IFPrivateKeyOperation(const DSI&, DSI&) { return false; }
bool tExternalIFPrivateKey::SignMsg(const TBytes&, Integer, Integer, tHashAlgorithm, tHashAlgorithm, Cardinal,
                                    tSignEncoding, TBytes&, Integer&) {
  return false;
}
bool tExternalIFPrivateKey::SignDigest(const TBytes&, Integer, Integer, tHashAlgorithm, tHashAlgorithm, Cardinal,
                                       tSignEncoding, bool, TBytes&, Integer&) {
  return false;
}
// The returned false means "not handled"; aSuccess, the outcome of a handled decryption, is not
// set here.
bool tExternalIFPrivateKey::IFESDecryption(const TBytes&, Integer, Integer, const TBytes&, Integer, Integer,
                                           tHashAlgorithm, tHashAlgorithm, tEncryptEncoding, TBytes&, bool&) {
  return false;
}
bool tExternalIFPrivateKey::Validate(const IPtr<iIFPublicKey>&) { return false; }
bool tExternalIFPrivateKey::ImportKey(const void*, Integer) { return false; }

}  // namespace vq
