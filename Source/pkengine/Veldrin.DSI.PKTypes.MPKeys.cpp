// The protocol key adapters and the key-exchange parameters.
#include "Veldrin.DSI.PKTypes.MPKeys.h"

#include <cstring>
#include <vector>

#include "ct.h"

namespace vq {

// Lets protocol code sign, decrypt and clone with an RSA or a discrete-log private key through one
// interface. At construction each adapter takes its signature settings from the public key, if
// that offers them, and later passes them with the wrapped key to the RSA provider or to the key's
// own pool. RSA signatures arrive in a temporary array and are copied out after a bounds check,
// while the pool gets the caller's array directly. The base refuses both decryptions; the RSA
// adapter overrides key transport and the discrete-log adapter key agreement.
const tMappedObjectClassRec tDSIKeyExchange::ClassRec = {
    .ClassName = "tDSIKeyExchange", .Parent = &tObjectMapping::ClassRec,
    .Create = []() -> tMappedObject* { return New<tDSIKeyExchange>(); }};

IPtr<tDSIKeyExchange> tDSIKeyExchange::Create() { return NewIntf<tDSIKeyExchange>(); }

// ---------------------------------------------------------------------------------------
// Base

tAbstractMPPrivateKey::tAbstractMPPrivateKey(const IPtr<iMPPublicKey>& aPublicKey) : fPublicKey(aPublicKey) {
  if (aPublicKey) fAlgorithm = aPublicKey->GetAlgorithm();
}

void tAbstractMPPrivateKey::SetData(const IPtr<IInterface>& aValue) {
  if (!aValue) {
    fPublicKey = nullptr;
    return;
  }
  IPtr<iMPPublicKey> p = Supports<iMPPublicKey>(aValue);
  if (!p) throw EIntfCastError("Interface not supported");
  // Only the reference changes; the algorithm and the settings read at construction stay as they
  // were.
  fPublicKey = p;
}

bool tAbstractMPPrivateKey::DecryptKeyAgreement(const IPtr<iDLPublicKey>&, TBytes&, Integer, Integer) { return false; }

bool tAbstractMPPrivateKey::DecryptKeyTransport(const TBytes&, Integer, Integer, const TBytes&, Integer, Integer) {
  return false;
}

namespace {

bool InWindow(const TBytes& aBuf, Integer aOffset, Integer aCount) {
  // The sum is formed in 64 bits because offset 2147483647 plus count 1 would overflow a 32-bit
  // integer. An empty window at the very end passes: offset 10, count 0, length 10.
  return aOffset >= 0 && aCount >= 0 && static_cast<int64_t>(aOffset) + aCount <= aBuf.Length();
}

}  // namespace

// ---------------------------------------------------------------------------------------
// RSA

tMPPrivateKeyIF::tMPPrivateKeyIF(const IPtr<iIFPrivateKey>& aKey, const IPtr<iMPPublicKey>& aPublicKey)
    : tAbstractMPPrivateKey(aPublicKey), fKey(aKey) {
  // A public key without this interface leaves the defaults from the class declaration in force.
  if (IPtr<iSignPublicKeyIF> s = Supports<iSignPublicKeyIF>(aPublicKey)) {
    fSignEncoding = s->GetSignEncoding();
    fHashAlgorithm = s->GetSignatureDigestAlg();
    fMGFHashAlgorithm = s->GetMGFHashAlg();
    fSaltLen = s->GetSaltLen();
    fEncryptEncoding = s->GetEncryptEncoding();
  }
  // The base knows only this plain interface and uses it for GetPKI and GetPKI2.
  fKeyUnk = IPtr<IInterface>(aKey.get());
}

IPtr<tMPPrivateKeyIF> tMPPrivateKeyIF::Create(const IPtr<iIFPrivateKey>& aKey, const IPtr<iMPPublicKey>& aPublicKey) {
  return NewIntf<tMPPrivateKeyIF>(aKey, aPublicKey);
}

IPtr<iMPPrivateKey> tMPPrivateKeyIF::Clone() {
  IPtr<iIFPrivateKey> k = MustGetDSIIF()->NewPrivateKey();
  if (fKey) {
    // The source is read through its getters, so components it had not derived yet are worked out
    // here and stored in the copy.
    k->SetReprType(fKey->GetReprType());
    k->SetD(fKey->GetD());
    k->SetP(fKey->GetP());
    k->SetQ(fKey->GetQ());
    k->SetD1(fKey->GetD1());
    k->SetD2(fKey->GetD2());
    k->SetC(fKey->GetC());
    k->SetScheme(fKey->GetScheme());
    // Only an external key is handed on: giving an ordinary key "no external key" must
    // not turn it into one.
    if (tExternalIFPrivateKey* ext = fKey->GetExtKey()) k->SetExtKey(ext);
    k->SetN(fKey->GetN());
    k->SetE(fKey->GetE());
  }
  IPtr<tMPPrivateKeyIF> c = Create(k, fPublicKey);
  // The constructor has just read the encoding from the public key again, so a TLS choice made on
  // this adapter must be handed over separately.
  c->SetTLS(GetTLS());
  return IPtr<iMPPrivateKey>(c.get());
}

// Returns -1 both for a failed generation (aN of 0 or less) and for lack of room. A signature is
// never truncated: 256 bytes with aSignLen 128 give -1.
Integer tMPPrivateKeyIF::CopySignature(const TBytes& aSig, Integer aN, TBytes& aSign, Integer aSignOffset,
                                       Integer aSignLen) {
  // Nothing is written unless it fits both the room given and the array itself.
  if (aN <= 0 || aN > aSignLen || !InWindow(aSign, aSignOffset, aN) || aN > aSig.Length()) return -1;
  std::memcpy(aSign.data() + aSignOffset, aSig.data(), static_cast<size_t>(aN));
  return aN;
}

Integer tMPPrivateKeyIF::SignBuf(const TBytes& aBuf, Integer aOffset, Integer aCount, TBytes& aSign,
                                 Integer aSignOffset, Integer aSignLen) {
  TBytes sig;
  const Integer n = MustGetDSIIF()->SSASignatureGeneration(fKey, aBuf, aOffset, aCount, fHashAlgorithm,
                                                           fMGFHashAlgorithm, fSaltLen, fSignEncoding, sig);
  return CopySignature(sig, n, aSign, aSignOffset, aSignLen);
}

Integer tMPPrivateKeyIF::SignDig(const TBytes& aBuf, Integer aOffset, Integer aCount, TBytes& aSign,
                                 Integer aSignOffset, Integer aSignLen, tHashAlgorithm aHashAlgorithm) {
  // haDefault stands for the adapter's own algorithm and must be resolved before the provider sees
  // it.
  if (aHashAlgorithm == haDefault) aHashAlgorithm = fHashAlgorithm;
  TBytes sig;
  const Integer n = MustGetDSIIF()->SSASignatureGeneration(fKey, aBuf, aOffset, aCount, aHashAlgorithm,
                                                           fMGFHashAlgorithm, fSaltLen, fSignEncoding, false, sig);
  return CopySignature(sig, n, aSign, aSignOffset, aSignLen);
}

bool tMPPrivateKeyIF::DecryptKeyTransport(const TBytes& aEMsg, Integer aOffset, Integer aCount, const TBytes& aKey,
                                          Integer aKeyOffset, Integer aKeyLen) {
  // Must come first, because the loop below writes aKeyLen bytes without another check.
  if (!InWindow(aKey, aKeyOffset, aKeyLen)) return false;
  TBytes msg;
  const bool decrypted = MustGetDSIIF()->Decryption(fKey, aEMsg, aOffset, aCount, TBytes(), 0, 0, fHashAlgorithm,
                                                    fMGFHashAlgorithm, fEncryptEncoding, msg);
  // The length test and the copy take the same steps whatever the plaintext's length, so
  // a wrong length cannot be told from a right one by timing.
  const uint32_t ok = CTBitMask(decrypted ? 1u : 0u) &
                      CTEqualMask(static_cast<uint32_t>(msg.Length()), static_cast<uint32_t>(aKeyLen));
  const size_t have = msg.size();
  uint8_t* dst = aKey.data() + aKeyOffset;
  for (Integer i = 0; i < aKeyLen; ++i) {
    // Positions past the plaintext read index 0, which keeps the access inside the array. With 46
    // bytes decrypted and aKeyLen 48, steps 46 and 47 do this, and the byte is dropped because ok
    // is 0 when the lengths differ.
    const uint32_t inside = CTLessMask(static_cast<uint32_t>(i), static_cast<uint32_t>(have));
    const size_t at = CTSelect(inside, static_cast<uint32_t>(i), 0u);
    const uint8_t src = have ? msg[at] : 0;
    // On failure each byte is rewritten with its old value, so whatever the caller put there
    // beforehand survives, such as a random substitute key.
    dst[i] = static_cast<uint8_t>(CTSelect(ok, src, dst[i]));
  }
  if (!msg.empty()) ProtectClear(msg);
  // The verdict becomes an ordinary value only here, after the copy and the wipe.
  return CTDeclassify(ok) != 0;
}

Integer tMPPrivateKeyIF::GetSignatureLength() {
  DSI n = fKey ? fKey->GetN() : nullptr;
  // Rounds up to whole bytes: a 1025-bit modulus gives (1025 + 7) / 8 = 129. Without a key or
  // modulus the answer is 0.
  return n ? static_cast<Integer>((n->MSB() + 7) / 8) : 0;
}

// ---------------------------------------------------------------------------------------
// Discrete log

tMPPrivateKeyDL::tMPPrivateKeyDL(const IPtr<iDLPrivateKey>& aKey, const IPtr<iMPPublicKey>& aPublicKey)
    : tAbstractMPPrivateKey(aPublicKey), fKey(aKey) {
  if (IPtr<iSignPublicKeyDL> s = Supports<iSignPublicKeyDL>(aPublicKey)) {
    fDEREncode = s->GetDEREncode();
    fHashAlgorithm = s->GetSignatureDigestAlg();
  }
  fKeyUnk = IPtr<IInterface>(aKey.get());
}

IPtr<tMPPrivateKeyDL> tMPPrivateKeyDL::Create(const IPtr<iDLPrivateKey>& aKey, const IPtr<iMPPublicKey>& aPublicKey) {
  return NewIntf<tMPPrivateKeyDL>(aKey, aPublicKey);
}

IPtr<iMPPrivateKey> tMPPrivateKeyDL::Clone() {
  IPtr<iDLPrivateKey> k;
  if (fKey) {
    // The new key comes from the source's own pool and parameters, so the copy works with the same
    // engine. Without a key the copy wraps none either.
    k = fKey->GetPool()->NewPrivateKey(fKey->GetParams());
    k->SetS(fKey->GetS());
    k->SetSignScheme(fKey->GetSignScheme());
  }
  IPtr<tMPPrivateKeyDL> c = Create(k, fPublicKey);
  c->fTLS = fTLS;
  // Every setting of the adapter goes to the copy.
  c->fKDF = fKDF;
  c->fCoFactor = fCoFactor;
  c->fDEREncode = fDEREncode;
  c->fHashAlgorithm = fHashAlgorithm;
  c->fKAHashAlgorithm = fKAHashAlgorithm;
  c->fP = fP;
  c->fAlgorithm = fAlgorithm;
  return IPtr<iMPPrivateKey>(c.get());
}

Integer tMPPrivateKeyDL::SignBuf(const TBytes& aBuf, Integer aOffset, Integer aCount, TBytes& aSign,
                                 Integer aSignOffset, Integer aSignLen) {
  if (!fKey) throw Exception("tMPPrivateKeyDL: no key");
  return fKey->GetPool()->SSASignatureGeneration(fKey, aBuf, aOffset, aCount, fHashAlgorithm, fDEREncode, aSign,
                                                 aSignOffset, aSignLen);
}

Integer tMPPrivateKeyDL::SignDig(const TBytes& aBuf, Integer aOffset, Integer aCount, TBytes& aSign,
                                 Integer aSignOffset, Integer aSignLen, tHashAlgorithm aHashAlgorithm) {
  if (!fKey) throw Exception("tMPPrivateKeyDL: no key");
  if (aHashAlgorithm == haDefault) aHashAlgorithm = fHashAlgorithm;
  return fKey->GetPool()->SSASignatureGeneration(fKey, aBuf, aOffset, aCount, aHashAlgorithm, false, fDEREncode, aSign,
                                                 aSignOffset, aSignLen);
}

bool tMPPrivateKeyDL::DecryptKeyAgreement(const IPtr<iDLPublicKey>& aPubl, TBytes& aSecret, Integer aOffset,
                                          Integer aLen) {
  if (!fKey || !aPubl || !InWindow(aSecret, aOffset, aLen)) return false;
  IPtr<iSecretKey> k;
  // The getters are used instead of the fields because TLS mode overrides both: it forces the
  // cofactor form and kdNone whatever was set.
  const bool ok = fKey->GetPool()->KeyAgreementScheme_DH1(fKey, aPubl->GetW(), fP, GetCoFactor(), fKAHashAlgorithm,
                                                          GetKDF(), aLen, k, nullptr, nullptr);
  if (ok && k && k->GetKeyLen() >= aLen && aLen > 0) std::memcpy(aSecret.data() + aOffset, k->GetKey(), static_cast<size_t>(aLen));
  return ok;
}

Integer tMPPrivateKeyDL::GetSignatureLength() {
  IPtr<iDiscreteLogField> p = GetSystemParams();
  DSI q = p ? p->GetQ() : nullptr;
  if (!q) return 0;
  if (fDEREncode) return static_cast<Integer>(MSBToDSASignSize(q));
  // Without DER the signature is two numbers of the byte length of q: 160 bits give 2 * 20 = 40
  // bytes, 521 bits give 2 * 66 = 132.
  return 2 * static_cast<Integer>((q->MSB() + 7) / 8);
}

bool tMPPrivateKeyDL::DLPublicKey(IPtr<iDLPublicKey>& aPubl) {
  if (!fKey) return false;
  fKey->PublicKey(aPubl);
  return true;
}

}  // namespace vq
