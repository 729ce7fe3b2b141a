// The RSA provider: key factories, signing and verification, encryption and decryption
// over the encodings and primitives, and the module's registered instance.
#include <cstring>
#include <mutex>

#include "Veldrin.DSI.Arith.h"
#include "Veldrin.DSI.IFC.Internal.h"

namespace vq {

namespace {

// Callers run this before touching a buffer. Negative values are rejected first because the cast
// to size_t would turn them into huge numbers. With 10 bytes, offset 4 and count 6 pass, offset 5
// and count 6 throw, and offset 10 with count 0 is accepted as an empty window.
void CheckWindow(const TBytes& aBuf, Integer aOffset, Integer aCount) {
  if (aOffset < 0 || aCount < 0 || static_cast<size_t>(aOffset) + static_cast<size_t>(aCount) > aBuf.size())
    throw ERangeError();
}

// Signatures and ciphertexts are exactly as long as the modulus, zeros in front: peers
// refuse shorter ones.
TBytes ToModulusLength(const DSI& aValue, Cardinal aModBits) {
  const size_t k = OctetsOf(aModBits);
  TBytes out(k);
  IPtr<iDSIntegerConv> conv;
  aValue->AsIntegerConv(conv);
  conv->UToBase256(out.data(), Integer(k));
  return out;
}

// Hashes one window of a message with a fresh hash object. The window is not checked here, so the
// public methods call CheckWindow first. A count of zero skips HashData and yields the digest of
// the empty message.
TBytes DigestOf(tHashClass aClass, const TBytes& aMsg, Integer aOffset, Integer aCount) {
  TBytes d(size_t(aClass->DigestSize));
  tOwned<tHash> h(CreateHash(aClass, false));
  if (aCount) h->HashData(aMsg.data() + aOffset, aCount);
  h->Done(d.data());
  return d;
}

// MD5 || SHA-1 of the message window, the digest of the TLS block.
TBytes TLSDigest(const TBytes& aMsg, Integer aOffset, Integer aCount, const char* aMessage) {
  tHashClass md5 = FindHashClass(haMD5), sha1 = FindHashClass(haSHA1);
  // The sizes are checked as well as the classes because the copies below use fixed lengths: 16
  // bytes from the first digest and 20 from the second fill the 36-byte result exactly.
  if (!md5 || !sha1 || md5->DigestSize != 16 || sha1->DigestSize != 20) throw Exception(aMessage);
  TBytes a = DigestOf(md5, aMsg, aOffset, aCount), b = DigestOf(sha1, aMsg, aOffset, aCount);
  TBytes d(36);
  std::memcpy(d.data(), a.data(), 16);
  std::memcpy(d.data() + 16, b.data(), 20);
  return d;
}

// Two rules on the parameters: seEMSA2 needs a hash that has a trailer ID, and every encoding
// except seEMSA2 and seEMSA4 works only with an ifRSA1 key. Signing and verification share this
// check, so both sides accept the same combinations.
void CheckSignPreconditions(tSignEncoding aEncoding, tHashAlgorithm aHashAlgorithm, tIFScheme aScheme) {
  VQ_ASSERT(aEncoding != seEMSA2 || HashHasTrailerID(aHashAlgorithm), "Assertion failure");
  VQ_ASSERT(aEncoding == seEMSA2 || aEncoding == seEMSA4 || aScheme == ifRSA1, "Assertion failure");
}

// Gives the modulus length in bits. An external key is asked for its own size first, since it need
// not expose N; a size of zero or less falls through to the modulus, and a key with neither
// throws.
Cardinal ModulusBits(const IPtr<iIFPrivateKey>& aKey) {
  if (aKey->GetReprType() == kIFReprExternal && aKey->GetExtKey()) {
    const Integer size = aKey->GetExtKey()->GetKeySize();
    if (size > 0) return Cardinal(size);
  }
  const DSI n = aKey->GetN();
  if (!n) throw Exception("RSA key has no modulus");
  return n->MSB();
}

// Both pointers refer to one object, once as the interface and once as the concrete class. They
// are set and cleared together under the lock, so either both are present or neither is.
struct tModuleState {
  std::mutex lock;
  IPtr<iDSIIF> provider;
  IPtr<tDSIIF> object;
};
tModuleState& State() {
  // Allocated once and never deleted, so the mutex stays usable for code that runs while other
  // static objects are being destroyed.
  static tModuleState* s = new tModuleState;
  return *s;
}

}  // namespace

// Both sets start out empty, and the getters then swap in their default, so the default value is
// written in one place per field.
tDSIIF::tDSIIF() {
  fAllowTrailerFields.store(tTrailerFields{});
  fUseTrailerFields.store(tTrailerFields{});
  GetAllowTrailerField();
  GetUseTrailerField();
}

// An empty set counts as "not set yet" and is replaced atomically by the set holding tfBC. A
// non-empty value makes the exchange fail and is returned unchanged, so a concurrent first read
// cannot overwrite a choice that was already stored.
tTrailerFields tDSIIF::GetAllowTrailerField() {
  tTrailerFields expected{};
  fAllowTrailerFields.compare_exchange_strong(expected, tTrailerFields{tfBC});
  return fAllowTrailerFields.load();
}

tTrailerFields tDSIIF::GetUseTrailerField() {
  tTrailerFields expected{};
  fUseTrailerFields.compare_exchange_strong(expected, tTrailerFields{tfBC});
  return fUseTrailerFields.load();
}

IPtr<iIFPrivateKey> tDSIIF::NewPrivateKey() { return NewIntf<tIFPrivateKey>(); }
IPtr<iIFPrivateKey> tDSIIF::NewPrivateKeyFrom(const IPtr<iIFPrivateKey>& aSource) {
  return NewIntf<tIFPrivateKey>(aSource);
}
IPtr<iIFPublicKey> tDSIIF::NewPublicKey() { return NewIntf<tIFPublicKey>(); }
IPtr<iIFPublicKey> tDSIIF::NewPublicKeyFrom(const IPtr<iIFPublicKey>& aSource) {
  return NewIntf<tIFPublicKey>(aSource);
}

// Finds the longest message that fits an EME1 block: the block's whole octets less two digests and
// one octet. A 2048-bit key with a 32-byte digest gives 255 - 64 - 1 = 190. When the block has no
// room, as with 1024 bits and a 64-byte digest (127 against 128), it returns false and leaves
// aMaxBytes untouched.
bool tDSIIF::GetEncodingRangeEME1(Cardinal aKeyBits, tHashAlgorithm aHashAlgorithm, Integer& aMaxBytes) {
  tHashClass c = FindHashClass(aHashAlgorithm);
  const Integer hLen = c ? c->DigestSize : 0;
  // An unknown hash has length 0 here, so it is refused by the same test as a digest under 20
  // bytes.
  if (hLen < 20) throw Exception("EME1Encoding: Unsupported hash algorithm");
  const Integer emLen = aKeyBits == 0 ? 0 : Integer((aKeyBits - 1) / 8);
  if (emLen <= 2 * hLen) return false;
  aMaxBytes = emLen - 2 * hLen - 1;
  return true;
}

// aMaxBytes is written whatever the result, so read it only after true: 64 bits gives 7 - 11 = -4
// with false, while 96 bits gives 11 - 11 = 0 with true.
bool tDSIIF::GetEncodingRangeEME_PKCS1_v1_5(Cardinal aKeyBits, Integer& aMaxBytes) {
  aMaxBytes = (aKeyBits == 0 ? 0 : Integer((aKeyBits - 1) / 8)) - 11;
  return aKeyBits >= 96;
}

// A key object passed in by the caller is filled in place; one is created only when the pointer is
// null. RWKeys follows the same rule.
void tDSIIF::RSAKeys(Cardinal aBitSize, uint8_t aReprType, tIFKeyGenerationKind aKind, IPtr<iIFPrivateKey>& aPriv,
                     IPtr<iIFPublicKey>& aPubl, const tGetTerminate& aTerminate) {
  if (!aPriv) aPriv = NewPrivateKey();
  aPriv->IFRSAKeys(aBitSize, aReprType, aKind, aPubl, aTerminate);
}

void tDSIIF::RSAPublicKey(const IPtr<iIFPrivateKey>& aPriv, IPtr<iIFPublicKey>& aPubl, bool aCompatibility) {
  aPriv->IFRSAPublicKey(aPubl, aCompatibility);
}

void tDSIIF::RWKeys(Cardinal aBitSize, uint8_t aReprType, bool aStrongPrimes, IPtr<iIFPrivateKey>& aPriv,
                    IPtr<iIFPublicKey>& aPubl) {
  if (!aPriv) aPriv = NewPrivateKey();
  aPriv->IFRWKeys(aBitSize, aReprType, aStrongPrimes, aPubl);
}

// A missing private key is simply invalid. The public key is handed on unchecked, so the private
// key's Validate decides what a null one means.
bool tDSIIF::ValidatePrivateKey(const IPtr<iIFPrivateKey>& aPriv, const IPtr<iIFPublicKey>& aPubl) {
  return aPriv && aPriv->Validate(aPubl);
}

// ---------------------------------------------------------------------------------------
// Signatures

Integer tDSIIF::SSASignatureGeneration(const IPtr<iIFPrivateKey>& aKey, const TBytes& aDigest, Integer aOffset,
                                       Integer aCount, tHashAlgorithm aHashAlgorithm,
                                       tHashAlgorithm aMGFHashAlgorithm, Cardinal aSaltLen, tSignEncoding aEncoding,
                                       bool aNullMsg, TBytes& aSign) {
  // The digest-level core that the other signing overloads end in. The steps are: check the
  // arguments, offer the work to an external key, encode the digest as an integer, apply the
  // private operation of the key's scheme, and pad the result to the modulus length.
  CheckWindow(aDigest, aOffset, aCount);
  CheckSignPreconditions(aEncoding, aHashAlgorithm, aKey->GetScheme());
  // An external key gets the first try. When SignDigest returns false it has declined, and the
  // signature is made below with the key's own numbers. The count starts as the current length of
  // aSign and is returned as the external key leaves it.
  if (aKey->GetReprType() == kIFReprExternal && aKey->GetExtKey()) {
    Integer count = aSign.Length();
    if (aKey->GetExtKey()->SignDigest(aDigest, aOffset, aCount, aHashAlgorithm, aMGFHashAlgorithm, aSaltLen,
                                      aEncoding, aNullMsg, aSign, count))
      return count;
  }
  const Cardinal modBits = ModulusBits(aKey);
  // The encoded block is one bit shorter than the modulus, which keeps its integer value below the
  // modulus. A 2048-bit key encodes into 2047 bits. Verification has to derive the same number, or
  // the encodings will not match.
  const Cardinal emBits = modBits - 1;
  DSI f;
  switch (aEncoding) {
    case seEMSA2: f = EMSA2(aDigest, aOffset, aCount, aHashAlgorithm, aNullMsg, emBits, false); break;
    case seEMSA3: f = EMSA3(aDigest, aOffset, aCount, aHashAlgorithm, aNullMsg, emBits, false); break;
    case seEMSA4:
      f = EMSA4(aDigest, aOffset, aCount, aHashAlgorithm, aMGFHashAlgorithm, aSaltLen, aNullMsg, emBits, false);
      break;
    case seEMSA_TLS: f = EMSA_TLS(aDigest, aOffset, aCount, emBits, false); break;
    default: throw Exception("IFSSASignatureGeneration: Unsupported signature encoding");
  }
  DSI s;
  switch (aKey->GetScheme()) {
    case ifRSA1: s = IFSP_RSA1(aKey, f, true); break;
    case ifRSA2: s = IFSP_RSA2(aKey, f, true); break;
    // Any scheme other than the two RSA ones takes the RW primitive; verification makes the same
    // choice, so a new scheme needs a case in both switches.
    default: s = IFSP_RW(aKey, f, true); break;
  }
  aSign = ToModulusLength(s, modBits);
  return aSign.Length();
}

Integer tDSIIF::SSASignatureGeneration(const IPtr<iIFPrivateKey>& aKey, const TBytes& aDigest,
                                       tHashAlgorithm aHashAlgorithm, tHashAlgorithm aMGFHashAlgorithm,
                                       Cardinal aSaltLen, tSignEncoding aEncoding, bool aNullMsg, TBytes& aSign) {
  return SSASignatureGeneration(aKey, aDigest, 0, aDigest.Length(), aHashAlgorithm, aMGFHashAlgorithm, aSaltLen,
                                aEncoding, aNullMsg, aSign);
}

Integer tDSIIF::SSASignatureGeneration(const IPtr<iIFPrivateKey>& aKey, const void* aDigest, Integer aCount,
                                       tHashAlgorithm aHashAlgorithm, tHashAlgorithm aMGFHashAlgorithm,
                                       Cardinal aSaltLen, tSignEncoding aEncoding, bool aNullMsg, TBytes& aSign) {
  // A null pointer is allowed only with a count of zero, which then becomes an empty digest.
  if (aCount < 0 || (aCount > 0 && !aDigest)) throw ERangeError();
  TBytes d = aCount ? TBytes(aDigest, size_t(aCount)) : TBytes();
  const Integer r = SSASignatureGeneration(aKey, d, 0, aCount, aHashAlgorithm, aMGFHashAlgorithm, aSaltLen,
                                           aEncoding, aNullMsg, aSign);
  // The local copy of the digest is wiped once the signature has been built.
  ProtectClear(d);
  return r;
}

// Signs a message rather than a digest: it hashes the window and calls the digest overload. The
// two families differ in the aNullMsg parameter, which is computed here from the count because an
// empty message cannot be recognised from its digest.
Integer tDSIIF::SSASignatureGeneration(const IPtr<iIFPrivateKey>& aKey, const TBytes& aMsg, Integer aOffset,
                                       Integer aCount, tHashAlgorithm aHashAlgorithm,
                                       tHashAlgorithm aMGFHashAlgorithm, Cardinal aSaltLen, tSignEncoding aEncoding,
                                       TBytes& aSign) {
  CheckWindow(aMsg, aOffset, aCount);
  // The TLS encoding is handled before the external key is asked, so such a key receives the
  // 36-byte double digest through SignDigest and never the message through SignMsg.
  if (aEncoding == seEMSA_TLS) {
    TBytes d = TLSDigest(aMsg, aOffset, aCount, "IFSSASignatureGeneration: Unsupported hash algorithm");
    const Integer r = SSASignatureGeneration(aKey, d, 0, 36, aHashAlgorithm, aMGFHashAlgorithm, aSaltLen, aEncoding,
                                             aCount == 0, aSign);
    ProtectClear(d);
    return r;
  }
  // An external key may want to hash the message itself. If it declines here, the message is
  // hashed below and the same key is asked again, this time through SignDigest in the digest
  // overload.
  if (aKey->GetReprType() == kIFReprExternal && aKey->GetExtKey()) {
    Integer count = aSign.Length();
    if (aKey->GetExtKey()->SignMsg(aMsg, aOffset, aCount, aHashAlgorithm, aMGFHashAlgorithm, aSaltLen, aEncoding,
                                   aSign, count))
      return count;
  }
  tHashClass hc = FindHashClass(aHashAlgorithm);
  if (!hc) throw Exception("IFSSASignatureGeneration: Unsupported hash algorithm");
  TBytes d = DigestOf(hc, aMsg, aOffset, aCount);
  // The algorithm is taken from the hash class that was found, so the encoding names the hash that
  // actually produced the digest.
  const Integer r = SSASignatureGeneration(aKey, d, 0, d.Length(), hc->Algorithm, aMGFHashAlgorithm, aSaltLen,
                                           aEncoding, aCount == 0, aSign);
  ProtectClear(d);
  return r;
}

Integer tDSIIF::SSASignatureGeneration(const IPtr<iIFPrivateKey>& aKey, const TBytes& aMsg,
                                       tHashAlgorithm aHashAlgorithm, tHashAlgorithm aMGFHashAlgorithm,
                                       Cardinal aSaltLen, tSignEncoding aEncoding, TBytes& aSign) {
  return SSASignatureGeneration(aKey, aMsg, 0, aMsg.Length(), aHashAlgorithm, aMGFHashAlgorithm, aSaltLen, aEncoding,
                                aSign);
}

// Reverses signing: the signature becomes an integer, the public operation recovers the encoded
// block, and the encoding's verifier compares it with the digest. Malformed signatures and keys
// without N or E give false, whereas a window outside its buffer throws, so callers must expect
// both outcomes.
bool tDSIIF::SSASignatureVerification(const IPtr<iIFPublicKey>& aKey, const TBytes& aDigest, Integer aDOffset,
                                      Integer aDCount, const TBytes& aSign, Integer aSOffset, Integer aSCount,
                                      tHashAlgorithm aHashAlgorithm, tHashAlgorithm aMGFHashAlgorithm,
                                      Cardinal aSaltLen, tSignEncoding aEncoding, bool aNullMsg) {
  CheckWindow(aDigest, aDOffset, aDCount);
  CheckWindow(aSign, aSOffset, aSCount);
  CheckSignPreconditions(aEncoding, aHashAlgorithm, aKey->GetScheme());
  const DSI n = aKey->GetN();
  if (!n || !aKey->GetE()) return false;
  const Cardinal emBits = n->MSB() - 1;
  DSI s;
  // The conversion must succeed and the number may not have more bits than the modulus; otherwise
  // the public operation is not attempted.
  if (!GetDSIPool()->UFromBase256_2(aSign, aSOffset, aSCount, 0, s, true) || s->MSB() > n->MSB()) return false;
  DSI f;
  bool ok;
  switch (aKey->GetScheme()) {
    case ifRSA1: ok = IFVP_RSA1(aKey, s, f); break;
    case ifRSA2: ok = IFVP_RSA2(aKey, s, f); break;
    default: ok = IFVP_RW(aKey, s, f); break;
  }
  // A block made by signing fits in emBits, so a longer recovered value cannot match and is
  // dropped before the encoding is examined.
  if (!ok || f->MSB() > emBits) return false;
  switch (aEncoding) {
    case seEMSA2: return EMSA2Verification(f, aDigest, aDOffset, aDCount, aHashAlgorithm, aNullMsg, emBits);
    case seEMSA3: return EMSA3Verification(f, aDigest, aDOffset, aDCount, aHashAlgorithm, aNullMsg, emBits);
    case seEMSA4:
      return EMSA4Verification(f, aDigest, aDOffset, aDCount, aHashAlgorithm, aMGFHashAlgorithm, aSaltLen, aNullMsg,
                               emBits);
    case seEMSA_TLS: return EMSA_TLSVerification(f, aDigest, aDOffset, aDCount, emBits);
    default: return false;
  }
}

bool tDSIIF::SSASignatureVerification(const IPtr<iIFPublicKey>& aKey, const TBytes& aDigest, const TBytes& aSign,
                                      tHashAlgorithm aHashAlgorithm, tHashAlgorithm aMGFHashAlgorithm,
                                      Cardinal aSaltLen, tSignEncoding aEncoding, bool aNullMsg) {
  return SSASignatureVerification(aKey, aDigest, 0, aDigest.Length(), aSign, 0, aSign.Length(), aHashAlgorithm,
                                  aMGFHashAlgorithm, aSaltLen, aEncoding, aNullMsg);
}

// Hashes the message just as the signing overload does, including the double digest for TLS, then
// verifies against that digest. An unknown hash throws instead of returning false, which keeps an
// unsupported algorithm distinct from a bad signature.
bool tDSIIF::SSASignatureVerification(const IPtr<iIFPublicKey>& aKey, const TBytes& aMsg, Integer aMOffset,
                                      Integer aMCount, const TBytes& aSign, Integer aSOffset, Integer aSCount,
                                      tHashAlgorithm aHashAlgorithm, tHashAlgorithm aMGFHashAlgorithm,
                                      Cardinal aSaltLen, tSignEncoding aEncoding) {
  CheckWindow(aMsg, aMOffset, aMCount);
  if (aEncoding == seEMSA_TLS) {
    TBytes d = TLSDigest(aMsg, aMOffset, aMCount, "IFSSASignatureVerification: Unsupported hash algorithm");
    return SSASignatureVerification(aKey, d, 0, 36, aSign, aSOffset, aSCount, aHashAlgorithm, aMGFHashAlgorithm,
                                    aSaltLen, aEncoding, aMCount == 0);
  }
  tHashClass hc = FindHashClass(aHashAlgorithm);
  if (!hc) throw Exception("IFSSASignatureVerification: Unsupported hash algorithm");
  TBytes d = DigestOf(hc, aMsg, aMOffset, aMCount);
  return SSASignatureVerification(aKey, d, 0, d.Length(), aSign, aSOffset, aSCount, hc->Algorithm, aMGFHashAlgorithm,
                                  aSaltLen, aEncoding, aMCount == 0);
}

bool tDSIIF::SSASignatureVerification(const IPtr<iIFPublicKey>& aKey, const TBytes& aMsg, const TBytes& aSign,
                                      tHashAlgorithm aHashAlgorithm, tHashAlgorithm aMGFHashAlgorithm,
                                      Cardinal aSaltLen, tSignEncoding aEncoding) {
  return SSASignatureVerification(aKey, aMsg, 0, aMsg.Length(), aSign, 0, aSign.Length(), aHashAlgorithm,
                                  aMGFHashAlgorithm, aSaltLen, aEncoding);
}

// ---------------------------------------------------------------------------------------
// Encryption

void tDSIIF::Encryption(const IPtr<iIFPublicKey>& aKey, const TBytes& aMsg, Integer aMOffset, Integer aMCount,
                        const TBytes& aP, Integer aPOffset, Integer aPCount, tHashAlgorithm aHashAlgorithm,
                        tHashAlgorithm aMGFHashAlgorithm, tEncryptEncoding aEncryptEncoding, TBytes& aEMsg) {
  const tIFScheme scheme = aKey->GetScheme();
  VQ_ASSERT(scheme == ifRSA1 || scheme == ifRSA2, "Not a RSA key");
  const DSI n = aKey->GetN();
  if (!n || !aKey->GetE()) throw Exception("RSA key has no modulus");
  const Cardinal emBits = n->MSB() - 1;
  DSI em;
  switch (aEncryptEncoding) {
    case eeEME1:
      em = EME1Encoding(aMsg, aMOffset, aMCount, aP, aPOffset, aPCount, aHashAlgorithm, aMGFHashAlgorithm, emBits,
                        false);
      break;
    case eeEME_PKCS1_v1_5: em = EME_PKCS1_v1_5_Encoding(aMsg, aMOffset, aMCount, emBits, false); break;
    default: throw Exception("Encryption: Unsupported encryption encoding");
  }
  const DSI c = IFEP_RSA(aKey, em, false);
  aEMsg = ToModulusLength(c, n->MSB());
}

// Short form with an empty aP and SHA-1 fixed as the mask hash, whatever aHashAlgorithm is. The
// matching Decryption overload fixes the same values, so change them together or EME1 messages
// will no longer decrypt.
void tDSIIF::Encryption(const IPtr<iIFPublicKey>& aKey, const TBytes& aMsg, Integer aOffset, Integer aCount,
                        tHashAlgorithm aHashAlgorithm, tEncryptEncoding aEncryptEncoding, TBytes& aEMsg) {
  Encryption(aKey, aMsg, aOffset, aCount, TBytes(), 0, 0, aHashAlgorithm, haSHA1, aEncryptEncoding, aEMsg);
}

// Returns false when the ciphertext or its padding does not fit the key, and fills aMsg through
// the decoder of the chosen encoding. Window errors and a failed integer conversion throw instead.
bool tDSIIF::Decryption(const IPtr<iIFPrivateKey>& aKey, const TBytes& aEMsg, Integer aEOffset, Integer aECount,
                        const TBytes& aP, Integer aPOffset, Integer aPCount, tHashAlgorithm aHashAlgorithm,
                        tHashAlgorithm aMGFHashAlgorithm, tEncryptEncoding aEncryptEncoding, TBytes& aMsg) {
  const tIFScheme scheme = aKey->GetScheme();
  VQ_ASSERT(scheme == ifRSA1 || scheme == ifRSA2, "Not a RSA key");
  CheckWindow(aEMsg, aEOffset, aECount);
  CheckWindow(aP, aPOffset, aPCount);
  // The external key's verdict counts only when the call itself returns true. A false return means
  // it declined, and decryption goes on below with the key's own numbers.
  if (aKey->GetReprType() == kIFReprExternal && aKey->GetExtKey()) {
    bool success = false;
    if (aKey->GetExtKey()->IFESDecryption(aEMsg, aEOffset, aECount, aP, aPOffset, aPCount, aHashAlgorithm,
                                          aMGFHashAlgorithm, aEncryptEncoding, aMsg, success))
      return success;
  }
  // Tested ahead of the private operation, so an unknown encoding costs no work. It comes after
  // the external branch, which leaves such a key free to support further encodings.
  if (aEncryptEncoding != eeEME1 && aEncryptEncoding != eeEME_PKCS1_v1_5) return false;
  const Cardinal modBits = ModulusBits(aKey);
  const Cardinal emBits = modBits - 1;
  // The ciphertext is public: one longer than the modulus, or not below it, is refused
  // before the private operation.
  DSI c;
  if (!GetDSIPool()->UFromBase256_2(aEMsg, aEOffset, aECount, 0, c, true))
    throw eDSIException("Error Message");
  if (c->MSB() > modBits) return false;
  // The bit-length test above lets through values of equal length that are still not below the
  // modulus; this comparison catches them. A key that knows its size but exposes no N has only the
  // bit-length test.
  if (const DSI n = aKey->GetN(); n && c->CmpOffset(n, 0) >= 0) return false;
  DSI m;
  try {
    m = IFDP_RSA(aKey, c, true);
  } catch (const eIFPrivateKeyOperation&) {
    return false;  // a faulty private operation: no result, as for any other failure
  }
  if (!m) return false;
  // emBits is the block length the encoder used, modulus bits less one, so the decoder splits the
  // block at the same places.
  if (aEncryptEncoding == eeEME1)
    return EME1Decoding(m, aMsg, aP, aPOffset, aPCount, aHashAlgorithm, aMGFHashAlgorithm, emBits);
  return EME_PKCS1_v1_5_Decoding(m, aMsg, emBits);
}

bool tDSIIF::Decryption(const IPtr<iIFPrivateKey>& aKey, const TBytes& aEMsg, Integer aOffset, Integer aCount,
                        tHashAlgorithm aHashAlgorithm, tEncryptEncoding aEncryptEncoding, TBytes& aMsg) {
  return Decryption(aKey, aEMsg, aOffset, aCount, TBytes(), 0, 0, aHashAlgorithm, haSHA1, aEncryptEncoding, aMsg);
}

// Decrypts into a secret key object instead of plain bytes. The plaintext passes through a
// temporary buffer that is wiped on every way out, including exceptions.
bool tDSIIF::Decryption(const IPtr<iIFPrivateKey>& aKey, const TBytes& aEMsg, Integer aOffset, Integer aCount,
                        tHashAlgorithm aHashAlgorithm, tEncryptEncoding aEncryptEncoding, IPtr<iSecretKey>& aMsg) {
  TBytes tmp(aEMsg.size());
  bool ok = false;
  try {
    ok = Decryption(aKey, aEMsg, aOffset, aCount, aHashAlgorithm, aEncryptEncoding, tmp);
  } catch (...) {
    ProtectClear(tmp);
    throw;
  }
  if (ok) {
    // An existing key object is reused and gets new contents, so other holders of it see the
    // change. On a failed decryption the caller's pointer is cleared, so no earlier key can be
    // mistaken for the result; on an exception it is left as it was.
    if (!aMsg) aMsg = tSecretKey::Create();
    aMsg->SetKey(tmp, 0, tmp.Length(), 0);
  } else {
    aMsg = nullptr;
  }
  ProtectClear(tmp);
  return ok;
}

// ---------------------------------------------------------------------------------------
// PKCS #1 signature algorithm identifiers

ObjectIdentifier tDSIIF::SignatureAlgEMSA3(tHashAlgorithm aHA) {
  switch (aHA) {
    case haSHA1: return "1.2.840.113549.1.1.5";
    case haMD5: return "1.2.840.113549.1.1.4";
    case haSHA256: return "1.2.840.113549.1.1.11";
    case haSHA384: return "1.2.840.113549.1.1.12";
    case haSHA512: return "1.2.840.113549.1.1.13";
    case haMD2: return "1.2.840.113549.1.1.2";
    default: throw Exception("Algorithm not supported");
  }
}

// The reverse lookup accepts more than SignatureAlgEMSA3 produces, since MD2, MD5 and SHA-1 each
// have a second identifier under 1.3.14.3.2. A match writes aHA and returns the value stored in
// that row, so the hash and the result are separate answers. With no match aHA keeps its old
// value.
bool tDSIIF::ExtractHashAlgEMSA3(const ObjectIdentifier& aOID, tHashAlgorithm& aHA) {
  struct tRow {
    const char* oid;
    tHashAlgorithm ha;
    bool result;
  };
  static constexpr tRow kRows[] = {
      {"1.2.840.113549.1.1.2", haMD2, true},   {"1.3.14.3.2.24", haMD2, true},
      {"1.2.840.113549.1.1.4", haMD5, false},  {"1.3.14.3.2.25", haMD5, false},
      {"1.2.840.113549.1.1.5", haSHA1, true},  {"1.3.14.3.2.29", haSHA1, true},
      {"1.2.840.113549.1.1.11", haSHA256, true}, {"1.2.840.113549.1.1.12", haSHA384, true},
      {"1.2.840.113549.1.1.13", haSHA512, true},
  };
  for (const tRow& r : kRows)
    if (aOID == r.oid) {
      aHA = r.ha;
      return r.result;
    }
  return false;
}

// ---------------------------------------------------------------------------------------
// The module's instance

IPtr<iDSIIF> ModuleDSIIF() {
  std::lock_guard g(State().lock);
  if (!State().provider) throw Exception("Error Message");
  return State().provider;
}

IPtr<tDSIIF> ModuleDSIIFObject() {
  std::lock_guard g(State().lock);
  if (!State().object) throw Exception("Error Message");
  return State().object;
}

// Repeated calls are harmless: if a provider exists, the function returns without registering
// again.
void Veldrin_DSI_IFC_Initialize() {
  IPtr<iDSIIF> p;
  {
    std::lock_guard g(State().lock);
    if (State().provider) return;
    IPtr<tDSIIF> obj = NewIntf<tDSIIF>();
    State().object = obj;
    State().provider = IPtr<iDSIIF>(obj.get());
    p = State().provider;
  }
  // Registration runs after the lock is released. The mutex is not recursive, so a registry that
  // called back into ModuleDSIIF while it was held would deadlock.
  RegisterDSIArith(IPtr<IInterface>(p.get()));
}

// Works in the reverse order of initialisation: the provider leaves the registry first and only
// then disappears from the module state. Without a provider it does nothing, so it may be called
// before initialisation or twice in a row.
void Veldrin_DSI_IFC_Finalize() {
  IPtr<iDSIIF> p;
  {
    std::lock_guard g(State().lock);
    p = State().provider;
  }
  if (!p) return;
  UnregisterDSIArith(IPtr<IInterface>(p.get()));
  // p still holds a reference while the two pointers are cleared, and it was declared before this
  // guard, so it is released after the mutex is unlocked. If it is the last reference, the
  // provider's destructor therefore runs outside the lock.
  std::lock_guard g(State().lock);
  State().provider = nullptr;
  State().object = nullptr;
}

}  // namespace vq
