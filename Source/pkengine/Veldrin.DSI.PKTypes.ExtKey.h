// Part of Veldrin.DSI.PKTypes: the base class of RSA private keys held outside the engine
// (a token, a key store). Every operation answers neutrally, so the RSA code takes its own
// path for whatever an heir leaves out. A key holds such an object by reference and never
// frees it.
#pragma once

#include "Veldrin.DSI.PKTypes.h"

namespace VQ_API vq {

class tExternalIFPrivateKey : public TObject {
 public:
  const char* ClassName() const noexcept override { return "tExternalIFPrivateKey"; }
  virtual UnicodeString GetIdentifier();
  // The modulus length in bits; -1 when unknown.
  virtual Integer GetKeySize();
  virtual bool IFPrivateKeyOperation(const DSI& aI, DSI& aJ);
  virtual bool SignMsg(const TBytes& aMsg, Integer aOffset, Integer aCount, tHashAlgorithm aHashAlgorithm,
                       tHashAlgorithm aMGFHashAlgorithm, Cardinal aSaltLen, tSignEncoding aEncoding, TBytes& aSign,
                       Integer& aSignCount);
  virtual bool SignDigest(const TBytes& aDigest, Integer aOffset, Integer aCount, tHashAlgorithm aHashAlgorithm,
                          tHashAlgorithm aMGFHashAlgorithm, Cardinal aSaltLen, tSignEncoding aEncoding,
                          bool aNullMsg, TBytes& aSign, Integer& aSignCount);
  virtual bool IFESDecryption(const TBytes& aEMsg, Integer aEOffset, Integer aECount, const TBytes& aP,
                              Integer aPOffset, Integer aPCount, tHashAlgorithm aHashAlgorithm,
                              tHashAlgorithm aMGFHashAlgorithm, tEncryptEncoding aEncryptEncoding, TBytes& aMsg,
                              bool& aSuccess);
  virtual bool Validate(const IPtr<iIFPublicKey>& aPubl);
  virtual bool ImportKey(const void* aPKIdentifier, Integer aPKILen);

  // The virtual constructor of the base; an heir's class reference names its own.
  static tExternalIFPrivateKey* Create() { return New<tExternalIFPrivateKey>(); }
  UnicodeString Identifier() { return GetIdentifier(); }

 protected:
  tExternalIFPrivateKey() = default;
  friend struct vq::tConstruct;
};

// "class of tExternalIFPrivateKey": its virtual constructor.
using tExternalIFPrivateKeyClass = tExternalIFPrivateKey* (*)();

}  // namespace VQ_API vq
