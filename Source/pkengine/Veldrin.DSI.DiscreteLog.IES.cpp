// Integrated encryption (DLIES / ECIES in the IEEE 1363a form): a one-time key pair, the
// shared value with the recipient's element, KDF2 for the key material and an HMAC over
// the ciphertext and P2; an exclusive-or form and a block-cipher form.
#include <cstring>
#include <vector>

#include "Veldrin.DSI.Arith.h"
#include "Veldrin.DSI.DiscreteLog.h"
#include "ct.h"
#include "vqDLEngine.h"

namespace vq {

namespace {

// Our own encryption always writes full tags; shorter ones are refused when decrypting,
// since a tag of a few octets (or none) could be guessed.
constexpr Integer kMinTagOctets = 8;

// These are the HMAC block sizes: 128 octets for SHA-384 and SHA-512, 64 for SHA-1 and SHA-256.
// Both directions use this length to split the key material, so changing it makes existing
// messages unreadable.
Integer MacKeyLen(tHashAlgorithm aHashAlgorithm) {
  return aHashAlgorithm == haSHA384 || aHashAlgorithm == haSHA512 ? 128 : 64;
}

// Sets the tag length when encrypting, for example 32 octets for SHA-256. Decryption takes the
// length from its caller instead.
Integer DigestLen(tHashAlgorithm aHashAlgorithm) {
  tHashClass c = FindHashClass(aHashAlgorithm);
  if (!c) throw Exception("KDF1: Unsupported hash algorithm");
  return c->DigestSize;
}

// Takes the common key interface, so it serves the recipient's public key when encrypting and the
// private key when decrypting.
IPtr<iDiscreteLogField> ParamsOfKey(const IPtr<iDLKey>& aKey) {
  if (!aKey) throw Exception("Discrete-log key not assigned");
  IPtr<iDiscreteLogField> p = aKey->GetParams();
  if (!p || !p->GetQ() || !p->GetP()) throw Exception("Discrete-log key without parameters");
  return p;
}

// K = KDF2(Z, P1) of aLen octets for the shared value z.
IPtr<iSecretKey> KeyMaterial(const DSI& z, const DSI& p, const TBytes& aP1, Integer aP1Offset, Integer aP1Len,
                             tHashAlgorithm aHashAlgorithm, Integer aLen) {
  IPtr<iSecretKey> zk = tSecretKey::Create();
  dl::AppendSharedValue(zk, z, p);
  // The window must be checked before the next line forms a pointer into aP1 from the offset.
  dl::CheckWindow(aP1, aP1Offset, aP1Len);
  // Example: 10 message octets with SHA-256 in the exclusive-or form ask for 10 + 64 = 74 octets,
  // which KDF2 makes in three rounds of 32, 32 and 10.
  return dl::KDFKey(dl::KDF2, zk->GetKey(), zk->GetKeyLen(), aP1.data() + aP1Offset, aP1Len, aHashAlgorithm, aLen);
}

// HMAC under K[aAt .. aAt + macLen) over C || P2, aTagLen octets (zeros past the digest).
std::vector<uint8_t> MacOver(const IPtr<iSecretKey>& aK, Integer aAt, Integer aMacLen, const uint8_t* aC, Integer aCLen,
                         const TBytes& aP2, Integer aP2Offset, Integer aP2Len, tHashAlgorithm aHashAlgorithm,
                         Integer aTagLen) {
  dl::CheckWindow(aP2, aP2Offset, aP2Len);
  // HMAC takes one contiguous input, so C and P2 are copied one after the other. Empty parts skip
  // the copy, as their pointers may be null.
  std::vector<uint8_t> data(static_cast<size_t>(aCLen + aP2Len));
  if (aCLen) std::memcpy(data.data(), aC, static_cast<size_t>(aCLen));
  if (aP2Len) std::memcpy(data.data() + aCLen, aP2.data() + aP2Offset, static_cast<size_t>(aP2Len));
  std::vector<uint8_t> tag(static_cast<size_t>(aTagLen));
  HMAC(aK->GetKey() + aAt, aMacLen, data.data(), static_cast<int32_t>(data.size()), aHashAlgorithm, tag.data(),
       aTagLen);
  return tag;
}

// The cipher key is the first aKeyLen octets of K; the MAC key starts right behind it. Encryption
// and decryption both build their cipher here, which keeps its settings the same on both sides.
// The temporary copy of the key is wiped once the cipher exists.
tOwned<tCipher> CipherFrom(tCipherClass aClass, const IPtr<iSecretKey>& aK, Integer aKeyLen) {
  if (!aClass) throw Exception("IntegratedEncryption: cipher class not assigned");
  TBytes key(aK->GetKey(), static_cast<size_t>(aKeyLen));
  tOwned<tCipher> c(tCipher::CreateBytes(aClass, key, 0, aKeyLen, false, false));
  ProtectClear(key);
  return c;
}

// The one-time pair and the shared value for encryption to aKey.
void Ephemeral(tDSIDLArith& aEngine, const IPtr<iDLPublicKey>& aKey, GE& aV, DSI& z) {
  IPtr<iDiscreteLogField> p = ParamsOfKey(aKey);
  // Each attempt draws a new pair, so aV ends up belonging to the accepted z. A value below 2 must
  // be retried because ReceivedShared refuses it, and the message could not be decrypted.
  for (int attempt = 0; attempt < 64; ++attempt) {
    DSI u;
    aEngine.NewKeys(p, u, aV);
    z = dl::SharedValue(aEngine, aKey->GetW(), u, p);
    if (dl::AtLeastTwo(z)) return;
  }
  throw Exception("IntegratedEncryption: no shared value");
}

// The decryption side's checks and shared value: the ephemeral element must be a member
// of the key's group (on its curve), and the shared value neither the identity nor below 2.
DSI ReceivedShared(tDSIDLArith& aEngine, const IPtr<iDLPrivateKey>& aKey, const GE& aV) {
  IPtr<iDiscreteLogField> p = ParamsOfKey(aKey);
  // The order matters: null is ruled out first, and membership is settled before the private
  // scalar is applied to the received element in the next step.
  if (!aV || !aEngine.IsNonTrivialFieldElement(aV, p) || !aEngine.IsGroupElement(aV, p)) return nullptr;
  DSI z = dl::SharedValue(aEngine, aV, aKey->GetS(), p);
  if (!dl::AtLeastTwo(z)) return nullptr;
  return z;
}

// The length compared is that of aWant, so the caller must compute it with exactly aMACCount
// octets, the size whose window was checked. Otherwise the comparison could run past the received
// tag.
bool TagMatches(const std::vector<uint8_t>& aWant, const TBytes& aMAC, Integer aMACOffset) {
  return CTDeclassify(CTEqual(aWant.data(), aMAC.data() + aMACOffset, aWant.size()));
}

}  // namespace

// In the exclusive-or form K holds a mask as long as the message, followed by the MAC key. With
// SHA-256 and 100 message octets K has 164: octets 0 to 99 are the mask and 100 to 163 the MAC
// key. An empty message gives an empty ciphertext that still has a tag.
void tDSIDLArith::IntegratedEncryption(const Publ& aKey, const TBytes& aMsg, Integer aMsgOffset, Integer aMsgCount,
                                       const TBytes& aP1, Integer aP1Offset, Integer aP1Len, const TBytes& aP2,
                                       Integer aP2Offset, Integer aP2Len, tHashAlgorithm aHashAlgorithm,
                                       GE& aEphemeralKey, TBytes& aCipherText, TBytes& aMAC) {
  dl::CheckWindow(aMsg, aMsgOffset, aMsgCount);
  const Integer macLen = MacKeyLen(aHashAlgorithm);
  DSI z;
  Ephemeral(*this, aKey, aEphemeralKey, z);
  IPtr<iSecretKey> k =
      KeyMaterial(z, ParamsOfKey(aKey)->GetP(), aP1, aP1Offset, aP1Len, aHashAlgorithm, aMsgCount + macLen);
  TBytes c(static_cast<size_t>(aMsgCount));
  for (Integer i = 0; i < aMsgCount; ++i) c[static_cast<size_t>(i)] = aMsg[static_cast<size_t>(aMsgOffset + i)] ^ k->GetKey()[i];
  // The tag covers the ciphertext, not the message, so the receiver can check it before unmasking
  // anything.
  std::vector<uint8_t> tag =
      MacOver(k, aMsgCount, macLen, c.data(), aMsgCount, aP2, aP2Offset, aP2Len, aHashAlgorithm, DigestLen(aHashAlgorithm));
  // Ciphertext and tag are handed out only after the MAC is done, so an exception in the key
  // derivation or the MAC leaves both as they were. aEphemeralKey has been replaced by then.
  aCipherText = std::move(c);
  aMAC = TBytes(tag.data(), tag.size());
}

// In the block-cipher form K starts with the cipher key and the MAC key follows at aKeyLen, so its
// size doesn't depend on the message.
void tDSIDLArith::IntegratedEncryption(const Publ& aKey, const TBytes& aMsg, Integer aMsgOffset, Integer aMsgCount,
                                       const TBytes& aP1, Integer aP1Offset, Integer aP1Len, const TBytes& aP2,
                                       Integer aP2Offset, Integer aP2Len, tHashAlgorithm aHashAlgorithm,
                                       tCipherClass aCipherClass, Integer aKeyLen, GE& aEphemeralKey,
                                       TBytes& aCipherText, TBytes& aMAC) {
  dl::CheckWindow(aMsg, aMsgOffset, aMsgCount);
  if (!aCipherClass) throw Exception("IntegratedEncryption: cipher class not assigned");
  if (aKeyLen < 0) throw ERangeError();
  const Integer bs = aCipherClass->BlockSize, macLen = MacKeyLen(aHashAlgorithm);
  // Runs from 1 to bs. With 16-octet blocks, 20 octets get 12 more to make 32, and 16 octets get a
  // whole block of 16. Thus there is at least one padding octet for the receiver to read the count
  // from.
  const Integer pad = bs - aMsgCount % bs;
  DSI z;
  Ephemeral(*this, aKey, aEphemeralKey, z);
  IPtr<iSecretKey> k = KeyMaterial(z, ParamsOfKey(aKey)->GetP(), aP1, aP1Offset, aP1Len, aHashAlgorithm, aKeyLen + macLen);
  TBytes c(static_cast<size_t>(aMsgCount + pad));
  if (aMsgCount) std::memcpy(c.data(), aMsg.data() + aMsgOffset, static_cast<size_t>(aMsgCount));
  std::memset(c.data() + aMsgCount, pad, static_cast<size_t>(pad));
  {
    tOwned<tCipher> cipher = CipherFrom(aCipherClass, k, aKeyLen);
    int32_t n = c.Length();
    // Encrypts in place. The data is already padded to whole blocks, so a changed length counts as
    // a failure.
    if (!cipher->Encrypt(c.data(), n) || n != c.Length()) throw Exception("IntegratedEncryption: cipher failed");
  }
  std::vector<uint8_t> tag = MacOver(k, aKeyLen, macLen, c.data(), c.Length(), aP2, aP2Offset, aP2Len, aHashAlgorithm,
                                 DigestLen(aHashAlgorithm));
  aCipherText = std::move(c);
  aMAC = TBytes(tag.data(), tag.size());
}

// aMsgCount is the room in aMsg on entry and the message length on success. Bad windows throw,
// while a refused element or tag returns false with aMsg and aMsgCount untouched.
bool tDSIDLArith::IntegratedDecryption(const Priv& aKey, const GE& aEphemeralKey, const TBytes& aCipherText,
                                       Integer aCTOffset, Integer aCTCount, const TBytes& aMAC, Integer aMACOffset,
                                       Integer aMACCount, const TBytes& aP1, Integer aP1Offset, Integer aP1Len,
                                       const TBytes& aP2, Integer aP2Offset, Integer aP2Len,
                                       tHashAlgorithm aHashAlgorithm, const TBytes& aMsg, Integer aMsgOffset,
                                       Integer& aMsgCount) {
  VQ_ASSERT(aMsgCount >= aCTCount, "IntegratedDecryption: message room below the ciphertext length");
  dl::CheckWindow(aCipherText, aCTOffset, aCTCount);
  dl::CheckWindow(aMAC, aMACOffset, aMACCount);
  dl::CheckWindow(aMsg, aMsgOffset, aCTCount);
  DSI z = ReceivedShared(*this, aKey, aEphemeralKey);
  if (!z) return false;
  const Integer macLen = MacKeyLen(aHashAlgorithm);
  IPtr<iSecretKey> k =
      KeyMaterial(z, ParamsOfKey(aKey)->GetP(), aP1, aP1Offset, aP1Len, aHashAlgorithm, aCTCount + macLen);
  // The expected tag is computed at the length received, so without this floor a very short tag
  // would be compared over just those few octets.
  if (aMACCount < kMinTagOctets) return false;
  std::vector<uint8_t> want = MacOver(k, aCTCount, macLen, aCipherText.data() + aCTOffset, aCTCount, aP2, aP2Offset,
                                  aP2Len, aHashAlgorithm, aMACCount);
  // This must stay ahead of the loop below, which writes the first plaintext octet.
  if (!TagMatches(want, aMAC, aMACOffset)) return false;
  aMsgCount = aCTCount;
  for (Integer i = 0; i < aCTCount; ++i)
    aMsg[static_cast<size_t>(aMsgOffset + i)] = aCipherText[static_cast<size_t>(aCTOffset + i)] ^ k->GetKey()[i];
  return true;
}

// Unlike the exclusive-or form, a false result can come after aMsg has been written, because the
// cipher works inside it and the padding is judged afterwards. aMsgCount changes only on success,
// so callers must not use the buffer after false.
bool tDSIDLArith::IntegratedDecryption(const Priv& aKey, const GE& aEphemeralKey, const TBytes& aCipherText,
                                       Integer aCTOffset, Integer aCTCount, const TBytes& aMAC, Integer aMACOffset,
                                       Integer aMACCount, const TBytes& aP1, Integer aP1Offset, Integer aP1Len,
                                       const TBytes& aP2, Integer aP2Offset, Integer aP2Len,
                                       tHashAlgorithm aHashAlgorithm, tCipherClass aCipherClass, Integer aKeyLen,
                                       const TBytes& aMsg, Integer aMsgOffset, Integer& aMsgCount) {
  VQ_ASSERT(aMsgCount >= aCTCount, "IntegratedDecryption: message room below the ciphertext length");
  dl::CheckWindow(aCipherText, aCTOffset, aCTCount);
  dl::CheckWindow(aMAC, aMACOffset, aMACCount);
  dl::CheckWindow(aMsg, aMsgOffset, aCTCount);
  if (!aCipherClass) throw Exception("IntegratedDecryption: cipher class not assigned");
  if (aKeyLen < 0) throw ERangeError();
  DSI z = ReceivedShared(*this, aKey, aEphemeralKey);
  if (!z) return false;
  const Integer macLen = MacKeyLen(aHashAlgorithm), bs = aCipherClass->BlockSize;
  IPtr<iSecretKey> k = KeyMaterial(z, ParamsOfKey(aKey)->GetP(), aP1, aP1Offset, aP1Len, aHashAlgorithm, aKeyLen + macLen);
  if (aMACCount < kMinTagOctets) return false;
  std::vector<uint8_t> want = MacOver(k, aKeyLen, macLen, aCipherText.data() + aCTOffset, aCTCount, aP2, aP2Offset, aP2Len,
                                  aHashAlgorithm, aMACCount);
  if (!TagMatches(want, aMAC, aMACOffset)) return false;
  // A valid tag over no ciphertext is still refused: encryption writes at least one block, and the
  // padding check below needs a last octet.
  if (aCTCount == 0) return false;
  // The ciphertext is moved into the output buffer and decrypted there. memmove allows the two
  // windows to overlap.
  if (aCTCount) std::memmove(aMsg.data() + aMsgOffset, aCipherText.data() + aCTOffset, static_cast<size_t>(aCTCount));
  {
    tOwned<tCipher> cipher = CipherFrom(aCipherClass, k, aKeyLen);
    int32_t n = aCTCount;
    if (!cipher->Decrypt(aMsg.data() + aMsgOffset, n) || n != aCTCount) return false;
  }
  const uint8_t* m = aMsg.data() + aMsgOffset;
  const Integer pad = m[aCTCount - 1];
  // The last octet is data until proven otherwise. The test against aCTCount keeps the loop from
  // starting before the buffer. Example: 32 octets ending in twelve octets of value 12 give a
  // message of 20.
  if (pad < 1 || pad > bs || pad > aCTCount) return false;
  for (Integer i = aCTCount - pad; i < aCTCount; ++i)
    if (m[i] != pad) return false;
  aMsgCount = aCTCount - pad;
  return true;
}

}  // namespace vq
