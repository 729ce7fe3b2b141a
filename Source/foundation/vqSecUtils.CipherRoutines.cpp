/*
 * Builds keyed ciphers from a class record and runs one-shot string and pointer encryption over
 * them. The public overloads only choose the class, the IV and the direction; CryptString and
 * CryptToPtr then make a temporary cipher, set the IV if there is one, process the data and free
 * the cipher on return. CreateCipher and CreateCipher_v2 instead hand the keyed cipher to the
 * caller, who owns it, and can first derive the key bytes from a password and salt. No state is
 * kept between calls.
 */
#include "vqSecUtils.h"

#include "vqKDF.h"

namespace vq {

namespace {

// Refuses negative lengths only; zero passes.
void CheckLength(int32_t aLen) {
  if (aLen < 0) throw ERangeError();
}

// Owned cipher keyed with aKey; a throw while it is set up frees it.
tOwned<tCipher> NewCipher(tCipherClass aClass, const void* aKey, int32_t aKeyLen, bool aSetIV) {
  // aRefCounted is False, so the tOwned is the one owner. Create itself frees the object if keying
  // throws, before the tOwned exists.
  return tOwned<tCipher>(tCipher::Create(aClass, aKey, aKeyLen, aSetIV, false));
}

bool IsAuthenticatedMode(tCipherMode aMode) { return aMode == cmCCM || aMode == cmEAX || aMode == cmGCM; }

// The core of the string routines; aIV nil: no IV is set.
OctetString CryptString(tCipherClass aClass, const OctetString& aKey, const OctetString* aIV, const OctetString& aData,
                        bool aEncrypt) {
  // A nil class gives an empty result here, while the pointer routines raise through ClassOrError.
  // An empty string can therefore also mean that no class was supplied.
  if (!aClass) return {};
  if (IsAuthenticatedMode(aClass->Mode)) throw eCipherError("The cipher mode is not supported by this implementation");
  tOwned<tCipher> cipher = NewCipher(aClass, aKey.data(), aKey.Length(), false);
  // These three modes get a padding object, so the data need not fill whole blocks; other modes
  // run with none bound here. Encryption and decryption share this test, so both sides agree on
  // the padding.
  if (aClass->Mode == cmECB || aClass->Mode == cmCBC || aClass->Mode == cmABC)
    tBlockPadding::Create(MustFindPaddingClass(bpmPKCS5), cipher.get());  // the cipher owns it
  // The test is on the pointer, not the content: an empty IV string passed by the caller still
  // reaches SetIVector. This must precede the data, since chaining starts from the IV.
  if (aIV) cipher->SetIVector(*aIV);
  return aEncrypt ? cipher->EncryptStr(aData) : cipher->DecryptStr(aData);
}

tCipherClass ClassOrError(tCipherClass aClass) {
  if (!aClass) throw Exception("Cipher class not found");
  return aClass;
}

// The core of the pointer routines: the cipher's own answer.
bool CryptToPtr(tCipherClass aClass, const void* aKey, int32_t aKeyLen, const void* aIV, int32_t aIVLen,
                const void* aSrc, int32_t aSrcLen, void* aDst, bool aEncrypt) {
  // Must come before NewCipher, which needs a class record to construct from.
  ClassOrError(aClass);
  CheckLength(aKeyLen);
  CheckLength(aIVLen);
  CheckLength(aSrcLen);
  tOwned<tCipher> cipher = NewCipher(aClass, aKey, aKeyLen, false);
  // The base class refuses a length other than IVLength, the engine takes what it is given.
  if (aIVLen > 0) (void)cipher->SetVectorBuf(aIV, aIVLen);
  // In/out count: it enters as the room in aDst, so the caller must provide at least aSrcLen
  // bytes. The count that comes back stays local; callers get only the Boolean.
  int32_t n = aSrcLen;
  return aEncrypt ? cipher->EncryptToPtr(aSrc, aSrcLen, aDst, n) : cipher->DecryptToPtr(aSrc, aSrcLen, aDst, n);
}

}  // namespace

// aSetIV decides what aIVOrSalt means. False: aKey is the key and aIVOrSalt, if not empty, the IV.
// True: the IV is split off the key bytes, and a non-empty aIVOrSalt is the salt they are derived
// with. The caller must Free the result.
tCipher* CreateCipher(const void* aKey, int32_t aKeyLen, tCipherClass aCipherClass, bool aSetIV,
                      const OctetString& aIVOrSalt) {
  CheckLength(aKeyLen);
  if (!aSetIV) {
    tOwned<tCipher> cipher = NewCipher(aCipherClass, aKey, aKeyLen, false);
    if (!aIVOrSalt.empty()) cipher->SetIVector(aIVOrSalt);
    // Ownership passes to the caller only here, so a throw from SetIVector still frees the cipher.
    return cipher.release();
  }
  if (aIVOrSalt.empty()) return NewCipher(aCipherClass, aKey, aKeyLen, true).release();
  // aKey is a password and aIVOrSalt its salt: the derived bytes hold key and IV.
  IPtr<iSecretKey> derived;
  WeakPasswordToPrivKey256(aKey, aKeyLen, aIVOrSalt.data(), aIVOrSalt.Length(), 1, aKeyLen, derived);
  return NewCipher(aCipherClass, derived->GetKey(), aKeyLen, true).release();
}

tCipher* CreateCipher_v2(const void* aKey, int32_t aKeyLen, tCipherClass aCipherClass, bool aSetIV,
                         const OctetString& aIVOrSalt, const IPtr<iSecretKey>& aMACKey) {
  CheckLength(aKeyLen);
  // Without aSetIV the argument is an IV, so it must not feed the derivation; it is applied to the
  // finished cipher below.
  const OctetString salt = aSetIV ? aIVOrSalt : OctetString();
  IPtr<iSecretKey> material;
  // A MAC key forces derivation even when the salt is empty, because one input has to yield two
  // keys.
  if (aMACKey) {
    // Guards the doubling below: 1073741823 still fits as 2147483646, one more would overflow
    // int32_t.
    if (aKeyLen > INT32_MAX / 2) throw ERangeError();
    // With aKeyLen 32 this derives 64 bytes; the cipher below is keyed from the first 32.
    WeakPasswordKDFv2(aKey, aKeyLen, salt.data(), salt.Length(), 1, haSHA256, 2 * aKeyLen, material);
    aMACKey->SetKey(material->GetKeyBytes(), aKeyLen, aKeyLen, 0);
  } else if (!salt.empty()) {
    WeakPasswordKDFv2(aKey, aKeyLen, salt.data(), salt.Length(), 1, haSHA256, aKeyLen, material);
  } else {
    // No MAC key and no salt: the caller's bytes are used as they are, wrapped so that the code
    // below reads every case through material.
    IPtr<tSecretKey> k = tSecretKey::Create();
    k->SetKey(aKey, aKeyLen, 0);
    material = IPtr<iSecretKey>(k.get());
  }
  if (!aSetIV) {
    tOwned<tCipher> cipher = NewCipher(aCipherClass, material->GetKey(), aKeyLen, false);
    if (!aIVOrSalt.empty()) cipher->SetIVector(aIVOrSalt);
    return cipher.release();
  }
  // The IV comes out of the same aKeyLen bytes, so aKeyLen has to cover key and IV together.
  return NewCipher(aCipherClass, material->GetKey(), aKeyLen, true).release();
}

OctetString EncryptString(tCipherClass aCipherClass, const OctetString& aKey, const OctetString& aIV,
                          const OctetString& aData) {
  return CryptString(aCipherClass, aKey, &aIV, aData, true);
}
OctetString EncryptString(tCipherClass aCipherClass, const OctetString& aKey, const OctetString& aData) {
  return CryptString(aCipherClass, aKey, nullptr, aData, true);
}
// If the lookup yields nil, the result is an empty string, not an exception.
OctetString EncryptString(const UnicodeString& aAlgorithmName, tCipherMode aMode, const OctetString& aKey,
                          const OctetString& aData) {
  return CryptString(FindCipherClass(aAlgorithmName, aMode), aKey, nullptr, aData, true);
}
OctetString EncryptString(tCipherAlg aAlgorithm, tCipherMode aMode, const OctetString& aKey, const OctetString& aData) {
  return CryptString(FindCipherClass(aAlgorithm, aMode), aKey, nullptr, aData, true);
}
OctetString DecryptString(tCipherClass aCipherClass, const OctetString& aKey, const OctetString& aIV,
                          const OctetString& aData) {
  return CryptString(aCipherClass, aKey, &aIV, aData, false);
}
OctetString DecryptString(tCipherClass aCipherClass, const OctetString& aKey, const OctetString& aData) {
  return CryptString(aCipherClass, aKey, nullptr, aData, false);
}
OctetString DecryptString(const UnicodeString& aAlgorithmName, tCipherMode aMode, const OctetString& aKey,
                          const OctetString& aData) {
  return CryptString(FindCipherClass(aAlgorithmName, aMode), aKey, nullptr, aData, false);
}
OctetString DecryptString(tCipherAlg aAlgorithm, tCipherMode aMode, const OctetString& aKey, const OctetString& aData) {
  return CryptString(FindCipherClass(aAlgorithm, aMode), aKey, nullptr, aData, false);
}

// Returns the cipher's own answer. An aIVLen of 0 leaves the IV unset, which is how the overloads
// without an IV call the same core.
bool EncryptToPtr(tCipherClass aCipherClass, const void* aKey, int32_t aKeyLen, const void* aIV, int32_t aIVLen,
                  const void* aSrc, int32_t aSrcLen, void* aDst) {
  return CryptToPtr(aCipherClass, aKey, aKeyLen, aIV, aIVLen, aSrc, aSrcLen, aDst, true);
}
bool EncryptToPtr(tCipherClass aCipherClass, const void* aKey, int32_t aKeyLen, const void* aSrc, int32_t aSrcLen,
                  void* aDst) {
  return CryptToPtr(aCipherClass, aKey, aKeyLen, nullptr, 0, aSrc, aSrcLen, aDst, true);
}
bool EncryptToPtr(const UnicodeString& aAlgorithmName, tCipherMode aMode, const void* aKey, int32_t aKeyLen,
                  const void* aSrc, int32_t aSrcLen, void* aDst) {
  return CryptToPtr(FindCipherClass(aAlgorithmName, aMode), aKey, aKeyLen, nullptr, 0, aSrc, aSrcLen, aDst, true);
}
bool EncryptToPtr(tCipherAlg aAlgorithm, tCipherMode aMode, const void* aKey, int32_t aKeyLen, const void* aSrc,
                  int32_t aSrcLen, void* aDst) {
  return CryptToPtr(FindCipherClass(aAlgorithm, aMode), aKey, aKeyLen, nullptr, 0, aSrc, aSrcLen, aDst, true);
}
bool DecryptToPtr(tCipherClass aCipherClass, const void* aKey, int32_t aKeyLen, const void* aIV, int32_t aIVLen,
                  const void* aSrc, int32_t aSrcLen, void* aDst) {
  return CryptToPtr(aCipherClass, aKey, aKeyLen, aIV, aIVLen, aSrc, aSrcLen, aDst, false);
}
bool DecryptToPtr(tCipherClass aCipherClass, const void* aKey, int32_t aKeyLen, const void* aSrc, int32_t aSrcLen,
                  void* aDst) {
  return CryptToPtr(aCipherClass, aKey, aKeyLen, nullptr, 0, aSrc, aSrcLen, aDst, false);
}
// A lookup that yields nil raises "Cipher class not found" here, unlike the string overloads.
bool DecryptToPtr(const UnicodeString& aAlgorithmName, tCipherMode aMode, const void* aKey, int32_t aKeyLen,
                  const void* aSrc, int32_t aSrcLen, void* aDst) {
  return CryptToPtr(FindCipherClass(aAlgorithmName, aMode), aKey, aKeyLen, nullptr, 0, aSrc, aSrcLen, aDst, false);
}
bool DecryptToPtr(tCipherAlg aAlgorithm, tCipherMode aMode, const void* aKey, int32_t aKeyLen, const void* aSrc,
                  int32_t aSrcLen, void* aDst) {
  return CryptToPtr(FindCipherClass(aAlgorithm, aMode), aKey, aKeyLen, nullptr, 0, aSrc, aSrcLen, aDst, false);
}

}  // namespace vq
