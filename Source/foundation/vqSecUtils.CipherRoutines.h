// Cipher convenience routines (part of vqSecUtils.h): ciphers made from a key or a
// password, and one-shot encryption and decryption of strings and buffers.
//
// Ciphers these routines make are owned: CreateCipher and CreateCipher_v2 hand theirs to
// the caller (free it with Free() or hold it in tOwned<tCipher>); the one-shot routines
// free theirs before they return, also when they raise. Negative lengths raise ERangeError.
#pragma once

#include "rtl.h"
#include "vqSecUtils.Cipher.h"
#include "vqSecUtils.SecretKey.h"

namespace VQ_API vq {

// aSetIV False: aKey keys the cipher, aIVOrSalt (when not empty) is its IV. aSetIV True and
// a salt: aKey is a password; WeakPasswordToPrivKey256 (one iteration) derives aKeyLen bytes
// that hold key and IV. aSetIV True without salt: aKey holds key and IV.
tCipher* CreateCipher(const void* aKey, int32_t aKeyLen, tCipherClass aCipherClass, bool aSetIV,
                      const OctetString& aIVOrSalt);
// As CreateCipher, the material derived with WeakPasswordKDFv2 over SHA-256; with aMACKey,
// 2 x aKeyLen bytes are derived and the second half becomes aMACKey's bytes.
tCipher* CreateCipher_v2(const void* aKey, int32_t aKeyLen, tCipherClass aCipherClass, bool aSetIV,
                         const OctetString& aIVOrSalt, const IPtr<iSecretKey>& aMACKey);

// PKCS #5 padding for ECB, CBC and ABC; the authenticated modes (CCM, EAX, GCM) raise
// eCipherError. No class, or a refusal by the cipher: the empty string.
OctetString EncryptString(tCipherClass aCipherClass, const OctetString& aKey, const OctetString& aIV,
                          const OctetString& aData);
OctetString EncryptString(tCipherClass aCipherClass, const OctetString& aKey, const OctetString& aData);
OctetString EncryptString(const UnicodeString& aAlgorithmName, tCipherMode aMode, const OctetString& aKey,
                          const OctetString& aData);
OctetString EncryptString(tCipherAlg aAlgorithm, tCipherMode aMode, const OctetString& aKey, const OctetString& aData);
OctetString DecryptString(tCipherClass aCipherClass, const OctetString& aKey, const OctetString& aIV,
                          const OctetString& aData);
OctetString DecryptString(tCipherClass aCipherClass, const OctetString& aKey, const OctetString& aData);
OctetString DecryptString(const UnicodeString& aAlgorithmName, tCipherMode aMode, const OctetString& aKey,
                          const OctetString& aData);
OctetString DecryptString(tCipherAlg aAlgorithm, tCipherMode aMode, const OctetString& aKey, const OctetString& aData);

// aSrcLen bytes from aSrc to aDst (room for aSrcLen bytes), no padding: for modes that keep
// the length. The cipher's answer: False when it refused (nothing usable in aDst). No
// class: Exception "Cipher class not found".
bool EncryptToPtr(tCipherClass aCipherClass, const void* aKey, int32_t aKeyLen, const void* aIV, int32_t aIVLen,
                  const void* aSrc, int32_t aSrcLen, void* aDst);
bool EncryptToPtr(tCipherClass aCipherClass, const void* aKey, int32_t aKeyLen, const void* aSrc, int32_t aSrcLen,
                  void* aDst);
bool EncryptToPtr(const UnicodeString& aAlgorithmName, tCipherMode aMode, const void* aKey, int32_t aKeyLen,
                  const void* aSrc, int32_t aSrcLen, void* aDst);
bool EncryptToPtr(tCipherAlg aAlgorithm, tCipherMode aMode, const void* aKey, int32_t aKeyLen, const void* aSrc,
                  int32_t aSrcLen, void* aDst);
bool DecryptToPtr(tCipherClass aCipherClass, const void* aKey, int32_t aKeyLen, const void* aIV, int32_t aIVLen,
                  const void* aSrc, int32_t aSrcLen, void* aDst);
bool DecryptToPtr(tCipherClass aCipherClass, const void* aKey, int32_t aKeyLen, const void* aSrc, int32_t aSrcLen,
                  void* aDst);
bool DecryptToPtr(const UnicodeString& aAlgorithmName, tCipherMode aMode, const void* aKey, int32_t aKeyLen,
                  const void* aSrc, int32_t aSrcLen, void* aDst);
bool DecryptToPtr(tCipherAlg aAlgorithm, tCipherMode aMode, const void* aKey, int32_t aKeyLen, const void* aSrc,
                  int32_t aSrcLen, void* aDst);

}  // namespace vq
