// KDF1, KDF2 and the two ANSI X9.42 derivations over octets, and the OtherInfo builder.
#include "Veldrin.DSI.DiscreteLog.KDF.h"

#include <cstring>
#include <vector>

#include "Veldrin.DSI.DiscreteLog.h"
#include "bytes.h"
#include "vqDERUtils.Text.h"
#include "vqDLSchemes.h"

namespace vq {

namespace dl {

namespace {

// Four-pass wipe of a local buffer on every way out.
struct tWipeOnExit {
  // Only borrows the buffer. The guard must be declared after the buffer it covers, since locals
  // are destroyed in reverse order and the wipe has to run while the memory still exists.
  uint8_t* fP;
  size_t fN;
  ~tWipeOnExit() { ProtectClear(fP, static_cast<int32_t>(fN)); }
};

tHashClass KDF1HashClass(tHashAlgorithm aHashAlgorithm) {
  tHashClass c = FindHashClass(aHashAlgorithm);
  if (!c) throw Exception("KDF1: Unsupported hash algorithm");
  return c;
}

}  // namespace

// The sum is taken in 64 bits, so an offset of 2147483647 with a count of 1 is refused rather than
// wrapping to a negative number. An empty window at the very end of the buffer is allowed.
void CheckWindow(const TBytes& aBuf, Integer aOffset, Integer aCount) {
  if (aOffset < 0 || aCount < 0 || static_cast<int64_t>(aOffset) + aCount > aBuf.Length()) throw ERangeError();
}

// K is the start of Hash(Z || P), cut to aKLen octets. P may be empty, and a zero aKLen writes
// nothing.
void KDF1(const uint8_t* aZ, Integer aZLen, const uint8_t* aP, Integer aPLen, tHashAlgorithm aHashAlgorithm,
          uint8_t* aK, Integer aKLen) {
  tHashClass c = KDF1HashClass(aHashAlgorithm);
  if (aZLen < 0 || aPLen < 0 || aKLen < 0) throw ERangeError();
  // One digest is all this function has; a longer request would copy what lies after it.
  if (aKLen > c->DigestSize) throw Exception("KDF1: Key length exceeds the digest size");
  // The hash writes its whole digest even when fewer octets are wanted, so it goes into a local
  // buffer first; writing straight to aK could overrun it.
  uint8_t digest[128];
  tWipeOnExit wipe{digest, sizeof digest};
  tOwned<tHash> h(CreateHash(c, false));
  if (aZLen) h->HashData(aZ, aZLen);
  if (aPLen) h->HashData(aP, aPLen);
  h->Done(digest);
  if (aKLen) std::memcpy(aK, digest, static_cast<size_t>(aKLen));
}

void KDF2(const uint8_t* aZ, Integer aZLen, const uint8_t* aP, Integer aPLen, tHashAlgorithm aHashAlgorithm,
          uint8_t* aK, Integer aKLen) {
  // Relies on haMD2 being the last supported value of the enumeration. A value behind it must stop
  // here, or it would fall into the default length of 20 below.
  if (aHashAlgorithm > haMD2) throw Exception("KDF2: Unsupported hash algorithm");
  if (aZLen < 0 || aPLen < 0 || aKLen < 0) throw ERangeError();
  // Must equal the digest size of the chosen hash. If it were larger, KDF1 would refuse a full
  // block; if smaller, part of each digest would be lost and the key would change.
  Integer hLen = 20;
  switch (aHashAlgorithm) {
    case haMD5: case haMD2: hLen = 16; break;
    case haSHA256: hLen = 32; break;
    case haSHA384: hLen = 48; break;
    case haSHA512: hLen = 64; break;
    default: break;
  }
  // Holds the 4-octet counter followed by P. P is copied once, and each round rewrites only the
  // counter.
  std::vector<uint8_t, tWipingAllocator<uint8_t>> buf(static_cast<size_t>(aPLen) + 4);
  tWipeOnExit wipe{buf.data(), buf.size()};
  if (aPLen) std::memcpy(buf.data() + 4, aP, static_cast<size_t>(aPLen));
  uint32_t counter = 1;
  // Example: 50 octets with SHA-256 take 32 under counter 1 and 18 under counter 2. aKLen then
  // stands at -14, which ends the loop. A length of zero runs no round at all.
  while (aKLen > 0) {
    StoreBE32(buf.data(), counter++);
    const Integer take = aKLen < hLen ? aKLen : hLen;
    KDF1(aZ, aZLen, buf.data(), static_cast<Integer>(buf.size()), aHashAlgorithm, aK, take);
    aK += hLen;
    aKLen -= hLen;
  }
}

namespace {

// Z' = Z || aHead, then KDF2 over Z' and aTail.
void JoinedKDF2(const uint8_t* aZ, Integer aZLen, const uint8_t* aHead, Integer aHeadLen, const uint8_t* aTail,
                Integer aTailLen, tHashAlgorithm aHashAlgorithm, uint8_t* aK, Integer aKLen) {
  // KDF2 puts its counter between Z' and aTail, so the hash sees Z, aHead, counter, aTail. That is
  // how the running counter takes the place of the counter field the callers cut out of OtherInfo.
  if (aZLen < 0) throw ERangeError();
  std::vector<uint8_t, tWipingAllocator<uint8_t>> z(static_cast<size_t>(aZLen) + static_cast<size_t>(aHeadLen));
  tWipeOnExit wipe{z.data(), z.size()};
  if (aZLen) std::memcpy(z.data(), aZ, static_cast<size_t>(aZLen));
  if (aHeadLen) std::memcpy(z.data() + aZLen, aHead, static_cast<size_t>(aHeadLen));
  KDF2(z.data(), static_cast<Integer>(z.size()), aTail, aTailLen, aHashAlgorithm, aK, aKLen);
}

}  // namespace

// Splits OtherInfo around its 4-octet counter and drops the octets found there, so their value has
// no effect on the key.
void KDFX9_42ASN1BER(const uint8_t* aZ, Integer aZLen, const uint8_t* aP, Integer aPLen,
                     tHashAlgorithm aHashAlgorithm, uint8_t* aK, Integer aKLen) {
  VQ_ASSERT(aPLen >= 4 && aP, "KDFX9_42ASN1BER: OtherInfo too short");
  // 30 L1 30 L2 06 L3 OID T 04 counter: each octet is read only once the checks before it
  // have shown that it lies inside P.
  bool ok = aP[0] == 0x30 && aP[1] <= aPLen - 2 && aP[2] == 0x30 && aP[3] <= aPLen - 10;
  // Length of the OID content. It is read only after the first test, which also implies at least
  // 10 octets in P.
  Integer l3 = 0;
  if (ok) {
    ok = aP[4] == 0x06;
    l3 = aP[5];
    // Twelve octets besides the OID content: six before it, two of tag and length after it, and
    // the four of the counter.
    ok = ok && l3 + 12 <= aPLen;
  }
  ok = ok && (aP[l3 + 6] == 0x02 || aP[l3 + 6] == 0x04) && aP[l3 + 7] == 0x04;
  VQ_ASSERT(ok, "KDFX9_42ASN1BER: malformed OtherInfo");
  // Example: an OID content of 11 octets gives a head of 19, a counter at 19 to 22 and a tail from
  // 23 on.
  JoinedKDF2(aZ, aZLen, aP, l3 + 8, aP + l3 + 12, aPLen - (l3 + 12), aHashAlgorithm, aK, aKLen);
}

// Here the counter stands bare behind the OID, with no tag or length, so the split comes from the
// outer length alone. A complete OID of 13 octets gives a head of 15, a counter at 15 to 18 and a
// tail from 19.
void KDFX9_42Concatenation(const uint8_t* aZ, Integer aZLen, const uint8_t* aP, Integer aPLen,
                           tHashAlgorithm aHashAlgorithm, uint8_t* aK, Integer aKLen) {
  VQ_ASSERT(aPLen >= 8 && aP, "KDFX9_42Concatenation: parameter too short");
  const Integer l = aP[1];
  // The outer length must cover exactly the OID with its two header octets, and the counter must
  // lie inside P. The tail may be empty.
  VQ_ASSERT(aP[0] == 0x30 && aP[2] == 0x06 && l == aP[3] + 2 && l + 6 <= aPLen,
            "KDFX9_42Concatenation: malformed parameter");
  JoinedKDF2(aZ, aZLen, aP, l + 2, aP + l + 6, aPLen - (l + 6), aHashAlgorithm, aK, aKLen);
}

// Checks all three windows before any pointer is formed or output written. The derivation writes
// through aK into the caller's buffer, although the parameter is const.
void KDFBuf(tKDFProc aProc, const TBytes& aZ, Integer aZOffset, Integer aZLen, const TBytes& aP, Integer aPOffset,
            Integer aPLen, tHashAlgorithm aHashAlgorithm, const TBytes& aK, Integer aKOffset, Integer aKLen) {
  CheckWindow(aZ, aZOffset, aZLen);
  CheckWindow(aP, aPOffset, aPLen);
  CheckWindow(aK, aKOffset, aKLen);
  aProc(aZ.data() + aZOffset, aZLen, aP.data() + aPOffset, aPLen, aHashAlgorithm, aK.data() + aKOffset, aKLen);
}

IPtr<iSecretKey> KDFKey(tKDFProc aProc, const uint8_t* aZ, Integer aZLen, const uint8_t* aP, Integer aPLen,
                        tHashAlgorithm aHashAlgorithm, Integer aKLen) {
  if (aKLen < 0) throw ERangeError();
  IPtr<tSecretKey> k = tSecretKey::Create();
  // The key gets its full length first, because the derivation writes straight into its storage
  // and no second copy of the output is made.
  k->SetLength(aKLen);
  aProc(aZ, aZLen, aP, aPLen, aHashAlgorithm, k->GetKey(), aKLen);
  return IPtr<iSecretKey>(k.get());
}

// A missing aP counts as empty, which suits KDF1 and KDF2. The two X9.42 derivations demand at
// least 4 or 8 octets and so need it assigned.
IPtr<iSecretKey> KDFKey(tKDFProc aProc, const IPtr<iSecretKey>& aZ, const IPtr<iSecretKey>& aP,
                        tHashAlgorithm aHashAlgorithm, Integer aKLen) {
  VQ_ASSERT(aZ, "KDF: shared secret must be assigned");
  return KDFKey(aProc, aZ->GetKey(), aZ->GetKeyLen(), aP ? aP->GetKey() : nullptr, aP ? aP->GetKeyLen() : 0,
                aHashAlgorithm, aKLen);
}

}  // namespace dl

// ---------------------------------------------------------------------------------------
// The engine's derivation methods.

void tDSIDLArith::KDF1(const TBytes& aZ, Integer aZOffset, Integer aZLen, const TBytes& aP, Integer aPOffset,
                       Integer aPLen, tHashAlgorithm aHashAlgorithm, const TBytes& aK, Integer aKOffset, Integer aKLen) {
  // The dl qualifier is needed: inside this method the plain name finds the member, not the octet
  // function.
  dl::KDFBuf(dl::KDF1, aZ, aZOffset, aZLen, aP, aPOffset, aPLen, aHashAlgorithm, aK, aKOffset, aKLen);
}

iDSIDLArith::Key tDSIDLArith::KDF1(const Key& aZ, const Key& aP, tHashAlgorithm aHashAlgorithm, Integer aKLen) {
  return dl::KDFKey(dl::KDF1, aZ, aP, aHashAlgorithm, aKLen);
}

void tDSIDLArith::KDF2(const TBytes& aZ, Integer aZOffset, Integer aZLen, const TBytes& aP, Integer aPOffset,
                       Integer aPLen, tHashAlgorithm aHashAlgorithm, const TBytes& aK, Integer aKOffset, Integer aKLen) {
  dl::KDFBuf(dl::KDF2, aZ, aZOffset, aZLen, aP, aPOffset, aPLen, aHashAlgorithm, aK, aKOffset, aKLen);
}

iDSIDLArith::Key tDSIDLArith::KDF2(const TBytes& aZ, Integer aZOffset, Integer aZLen, const TBytes& aP,
                                   Integer aPOffset, Integer aPLen, tHashAlgorithm aHashAlgorithm, Integer aKLen) {
  // KDFKey takes raw pointers and can't see the buffers' sizes, so the windows are checked here.
  dl::CheckWindow(aZ, aZOffset, aZLen);
  dl::CheckWindow(aP, aPOffset, aPLen);
  return dl::KDFKey(dl::KDF2, aZ.data() + aZOffset, aZLen, aP.data() + aPOffset, aPLen, aHashAlgorithm, aKLen);
}

iDSIDLArith::Key tDSIDLArith::KDF2(const Key& aZ, const Key& aP, tHashAlgorithm aHashAlgorithm, Integer aKLen) {
  return dl::KDFKey(dl::KDF2, aZ, aP, aHashAlgorithm, aKLen);
}

void tDSIDLArith::KDFX9_42ASN1BER(const TBytes& aZ, Integer aZOffset, Integer aZLen, const TBytes& aP,
                                  Integer aPOffset, Integer aPLen, tHashAlgorithm aHashAlgorithm, const TBytes& aK,
                                  Integer aKOffset, Integer aKLen) {
  // aP must have the layout that Encode(true) writes; the output of Encode(false) belongs to the
  // concatenation form.
  dl::KDFBuf(dl::KDFX9_42ASN1BER, aZ, aZOffset, aZLen, aP, aPOffset, aPLen, aHashAlgorithm, aK, aKOffset, aKLen);
}

iDSIDLArith::Key tDSIDLArith::KDFX9_42ASN1BER(const Key& aZ, const Key& aP, tHashAlgorithm aHashAlgorithm,
                                              Integer aKLen) {
  return dl::KDFKey(dl::KDFX9_42ASN1BER, aZ, aP, aHashAlgorithm, aKLen);
}

void tDSIDLArith::KDFX9_42Concatenation(const TBytes& aZ, Integer aZOffset, Integer aZLen, const TBytes& aP,
                                        Integer aPOffset, Integer aPLen, tHashAlgorithm aHashAlgorithm,
                                        const TBytes& aK, Integer aKOffset, Integer aKLen) {
  dl::KDFBuf(dl::KDFX9_42Concatenation, aZ, aZOffset, aZLen, aP, aPOffset, aPLen, aHashAlgorithm, aK, aKOffset, aKLen);
}

iDSIDLArith::Key tDSIDLArith::KDFX9_42Concatenation(const Key& aZ, const Key& aP, tHashAlgorithm aHashAlgorithm,
                                                    Integer aKLen) {
  return dl::KDFKey(dl::KDFX9_42Concatenation, aZ, aP, aHashAlgorithm, aKLen);
}

// ---------------------------------------------------------------------------------------
// OtherInfo

IPtr<tX9_42KDFParameterEncoder> tX9_42KDFParameterEncoder::Create() {
  return NewIntf<tX9_42KDFParameterEncoder>();
}

// A value of 126 octets or more is ignored and the field keeps its old content. The limit lets
// size + 2, at most 127, fit the one-octet length written by Encode.
void tX9_42KDFParameterEncoder::SetInfo(OctetString& aField, const OctetString& aValue) {
  if (aValue.size() < 126) aField = aValue;
}

// Writes the two layouts that KDFX9_42ASN1BER and KDFX9_42Concatenation take apart. Any change to
// the octets up to the counter must be made there too.
TBytes tX9_42KDFParameterEncoder::Encode(bool aASN1BER) {
  TBytes oid = OIDToBytes(fAlgorithmID, opOIDTag);
  const OctetString* infos[4] = {&fPartyAInfo, &fPartyBInfo, &fSuppPubInfo, &fSuppPrivInfo};
  size_t infoLen = 0;
  for (const OctetString* s : infos) infoLen += s->size();
  std::vector<uint8_t> out;
  if (aASN1BER) {
    // Content length of the outer sequence: 2 for the inner header, 6 for the counter field and 4
    // times 4 for the info headers. A 13-octet OID without infos gives 37. From 128 on, DER needs
    // a longer length form, which isn't written here.
    const size_t c = oid.size() + infoLen + 24;
    if (c >= 128) throw eX9_42KDFParameterEncoder("A field in the KDF Parameter is too long");
    out.reserve(c + 2);
    out.insert(out.end(), {0x30, static_cast<uint8_t>(c), 0x30, static_cast<uint8_t>(oid.size() + 6)});
    out.insert(out.end(), oid.begin(), oid.end());
    // An octet string of four zeros holds the counter's place; the derivation puts its own counter
    // there.
    out.insert(out.end(), {0x04, 0x04, 0, 0, 0, 0});
    for (int i = 0; i < 4; ++i) {
      const OctetString& s = *infos[i];
      // Each info is an octet string inside context tag A0 to A3, so the outer length counts two
      // octets more than the inner. Empty infos are written too, as A0 02 04 00 for the first,
      // which keeps the total of 24 right.
      out.insert(out.end(), {static_cast<uint8_t>(0xA0 + i), static_cast<uint8_t>(s.size() + 2), 0x04,
                             static_cast<uint8_t>(s.size())});
      out.insert(out.end(), s.span().begin(), s.span().end());
    }
  } else {
    out.reserve(oid.size() + infoLen + 6);
    out.insert(out.end(), {0x30, static_cast<uint8_t>(oid.size())});
    out.insert(out.end(), oid.begin(), oid.end());
    // The counter's place, here without tag or length. The infos follow directly, and the
    // derivation hashes them as one tail.
    out.insert(out.end(), {0, 0, 0, 0});
    for (const OctetString* s : infos) out.insert(out.end(), s->span().begin(), s->span().end());
  }
  return TBytes(out.data(), out.size());
}

}  // namespace vq
