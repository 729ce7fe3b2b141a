// The shared-secret tail of DH1, DH2 and MQV, the X9.42 key-confirmation tag and the
// scalar arithmetic of the cofactor and MQV primitives.
#include "Veldrin.DSI.DiscreteLog.KeyAgreement.h"

#include <cstring>
#include <vector>

#include "Veldrin.DSI.Arith.h"
#include "bytes.h"
#include "ct.h"
#include "vqDLScalar.h"
#include "vqDLSchemes.h"

namespace vq {

// The constructor is protected and reached through NewIntf and the friend tConstruct, so instances
// come from here. A new object has counter 0, tag length 0 and null handles. The caller must set
// the tag length before an agreement runs, since X9_42MacTag passes it to HMAC as it stands.
IPtr<tX9_42MacTagParams> tX9_42MacTagParams::Create() { return NewIntf<tX9_42MacTagParams>(); }

namespace dl {

// The explicit length leaves out a terminating zero, so sizeof gives the 95 octets that enter the
// MAC. One octet, 0x92, is not ASCII: retyping the text as an ordinary string literal could change
// its bytes and with them each tag.
const uint8_t kX9_42MacText[95] = {
    'T', 'h', 'i', 's', ' ', 'i', 's', ' ', 'a', 'n', ' ', 'i', 'm', 'p', 'l', 'e', 'm', 'e', 'n', 't', 'a', 't',
    'i', 'o', 'n', ' ', 'v', 'a', 'l', 'i', 'd', 'a', 't', 'i', 'o', 'n', ' ', 'm', 'e', 's', 's', 'a', 'g', 'e',
    ' ', 'f', 'r', 'o', 'm', ' ', 'D', 'U', 'T', ' ', 't', 'o', ' ', 'K', 'M', 'V', 'S', ' ', 't', 'o', ' ', 'v',
    'a', 'l', 'i', 'd', 'a', 't', 'e', ' ', 'D', 'U', 'T', 0x92, 's', ' ', 'i', 'm', 'p', 'l', 'e', 'm', 'e', 'n',
    't', 'a', 't', 'i', 'o', 'n', '.'};

namespace {

using tSecretBytes = std::vector<uint8_t, tWipingAllocator<uint8_t>>;

// A null handle counts as length 0, so an absent AlgorithmID or identity adds nothing to the
// layout.
Integer KeyLen(const IPtr<iSecretKey>& k) { return k ? k->GetKeyLen() : 0; }

// A public integer as units, least significant first.
std::vector<uint64_t> PublicUnits(const DSI& a) {
  // One unit more than the bits need, so the vector is never empty and its top unit is zero: 65
  // bits give 128 / 64 + 1 = 3 units.
  const size_t units = (a->MSB() + 63) / 64 + 1;
  std::vector<uint8_t> be(8 * units);
  IPtr<iDSIntegerConv> c;
  a->AsIntegerConv(c);
  c->UToBase256(be.data(), static_cast<Integer>(be.size()));
  std::vector<uint64_t> u(units);
  // Octet i of the big-endian buffer has weight size - 1 - i. With 16 octets, octet 0 goes to unit
  // 1 at shift 56 and octet 15 to unit 0 at shift 0.
  for (size_t i = 0; i < be.size(); ++i) u[(be.size() - 1 - i) / 8] |= uint64_t{be[i]} << (8 * ((be.size() - 1 - i) % 8));
  return u;
}

// The inverse of PublicUnits, for values that may be secret: the octet buffer is wiped before
// returning, which PublicUnits has no need to do.
DSI UnitsToDSI(const uint64_t* u, size_t n) {
  std::vector<uint8_t> be(8 * n);
  for (size_t i = 0; i < be.size(); ++i) be[be.size() - 1 - i] = static_cast<uint8_t>(u[i / 8] >> (8 * (i % 8)));
  DSI r;
  GetDSIPool()->UFromBase256(be.data(), static_cast<Integer>(be.size()), 0, r, false);
  WipeMemory(be.data(), be.size());
  return r;
}

// (t mod n) times the cofactor k, the product taken plainly on units.
DSI TimesCofactor(const tModN& m, const uint64_t* t, const DSI& aK) {
  // The product gets the full width of both factors, so no carry is lost. It must not be reduced
  // modulo n, because that would undo the divisibility by k which CofactorScalar and MQVScalar
  // want.
  std::vector<uint64_t> k = PublicUnits(aK), r(m.Units() + k.size());
  limbs::Mul(r.data(), t, m.Units(), k.data(), k.size());
  DSI out = UnitsToDSI(r.data(), r.size());
  WipeMemory(r.data(), r.size() * 8);
  return out;
}

}  // namespace

// Lays out the whole tag input in one buffer and uses it twice: the first head octets are the
// parameter that derives the MAC key, and the rest is the message under that key. aMacTag must not
// be null. The tag is stored last, so an exception on the way leaves the earlier one in place.
void X9_42MacTag(const uint8_t* aZ, Integer aZLen, const IPtr<iX9_42MacTagParams>& aMacTag,
                 const tEncodeElement& aEncode) {
  IPtr<iSecretKey> algId = aMacTag->GetAlgorithmID(), idA = aMacTag->GetIdA(), idB = aMacTag->GetIdB();
  const GE elems[4] = {aMacTag->GetYA(), aMacTag->GetYB(), aMacTag->GetTA(), aMacTag->GetTB()};
  TBytes enc[4];
  for (int i = 0; i < 4; ++i)
    if (elems[i]) enc[i] = aEncode(elems[i]);
  // The four added octets are the counter. A 10-octet AlgorithmID gives head = 14, and those 14
  // octets are not part of the MACed message.
  const size_t head = static_cast<size_t>(KeyLen(algId)) + 4;
  size_t total = head + static_cast<size_t>(KeyLen(idA) + KeyLen(idB)) + sizeof kX9_42MacText;
  // With head 14, no identities, two elements of 128 octets and two absent ones, total is 14 + 95
  // + 256 + 2 = 367, of which 353 are MACed. The sums must match the put calls below exactly, as
  // put does not check the room.
  for (int i = 0; i < 4; ++i) total += elems[i] ? enc[i].size() : 1;
  // AlgorithmID || Counter || IdA || IdB || YA || YB || TA || TB || text; an absent
  // element leaves its one octet 00.
  tSecretBytes m(total, 0);
  size_t at = 0;
  auto put = [&](const uint8_t* p, size_t n) {
    if (n) std::memcpy(m.data() + at, p, n);
    at += n;
  };
  if (algId) put(algId->GetKey(), static_cast<size_t>(algId->GetKeyLen()));
  // The counter is big-endian whatever the host's byte order, so both parties build the same
  // octets.
  StoreBE32(m.data() + at, aMacTag->GetCounter());
  at += 4;
  if (idA) put(idA->GetKey(), static_cast<size_t>(idA->GetKeyLen()));
  if (idB) put(idB->GetKey(), static_cast<size_t>(idB->GetKeyLen()));
  for (int i = 0; i < 4; ++i) {
    if (elems[i]) put(enc[i].data(), enc[i].size());
    else at += 1;
  }
  put(kX9_42MacText, sizeof kX9_42MacText);
  // The MAC key: 44 zero octets, then 20 octets of the concatenation derivation over Z
  // with AlgorithmID || Counter as its parameter.
  IPtr<tSecretKey> key = tSecretKey::Create();
  // 44 + 20 = 64 octets is the block size of SHA-1, so HMAC takes this key as it is and does not
  // hash it first.
  key->SetLength(64);
  KDFX9_42Concatenation(aZ, aZLen, m.data(), static_cast<Integer>(head), haSHA1, key->GetKey() + 44, 20);
  IPtr<iSecretKey> tag;
  HMAC(IPtr<iSecretKey>(key.get()), m.data() + head, static_cast<int32_t>(m.size() - head), haSHA1,
       aMacTag->GetMacTagLen(), tag);
  aMacTag->SetMacTag(tag);
}

// Appends az big-endian at the fixed octet length of p, so leading zeros are kept and both parties
// get the same Z: a 521-bit p gives 66 octets even for a small az. Calling it twice on one aZ
// concatenates two shared values in call order.
void AppendSharedValue(const IPtr<iSecretKey>& aZ, const DSI& az, const DSI& ap) {
  const Integer len = static_cast<Integer>((ap->MSB() + 7) / 8);
  const size_t old = static_cast<size_t>(aZ->GetKeyLen());
  tSecretBytes z(old + static_cast<size_t>(len));
  if (old) std::memcpy(z.data(), aZ->GetKey(), old);
  IPtr<iDSIntegerConv> c;
  az->AsIntegerConv(c);
  c->UToBase256(z.data() + old, len);
  // The old octets were copied out above because this call replaces the whole content of aZ.
  aZ->SetKey(z.data(), static_cast<int32_t>(z.size()), 0);
}

// Turns Z into the agreed key, then computes the confirmation tags that were asked for. The tags
// are taken from Z and not from the derived key, so they are written even when the result is
// false. An unsupported derivation throws before either tag is touched.
bool AgreementTail(const IPtr<iSecretKey>& aZ, const IPtr<iSecretKey>& aP, tHashAlgorithm aHashAlgorithm,
                   tKeyDerivation aKeyDerivation, Integer akLen, bool aLenGiven, IPtr<iSecretKey>& aK,
                   const IPtr<iX9_42MacTagParams>& aMacTag1, const IPtr<iX9_42MacTagParams>& aMacTag2,
                   const tEncodeElement& aEncode) {
  bool result = true;
  switch (aKeyDerivation) {
    // The derivations replace the handle aK, whereas kdNone fills an object the caller already
    // holds.
    case kdKDF1: aK = KDFKey(KDF1, aZ, aP, aHashAlgorithm, akLen); break;
    case kdKDF2: aK = KDFKey(KDF2, aZ, aP, aHashAlgorithm, akLen); break;
    case kdX9_42ASN1BER: aK = KDFKey(KDFX9_42ASN1BER, aZ, aP, aHashAlgorithm, akLen); break;
    case kdX9_42Concatenation: aK = KDFKey(KDFX9_42Concatenation, aZ, aP, aHashAlgorithm, akLen); break;
    case kdNone:
      // Z itself; a length that differs answers False (and still hands Z out when aK
      // was nil), as callers of the bare secret value expect.
      if (aK) {
        // With an existing aK the length must match whatever aLenGiven says; on a mismatch aK
        // keeps its old content.
        if (aZ->GetKeyLen() == akLen) aK->SetKeyAt(aZ, 0);
        else result = false;
      } else {
        aK = tSecretKey::CreateBytes(TBytes(aZ->GetKey(), static_cast<size_t>(aZ->GetKeyLen())));
        if (aLenGiven && akLen != aZ->GetKeyLen()) result = false;
      }
      break;
    default: throw Exception("KeyAgreement: Unsupported key derivation");
  }
  if (aMacTag1) X9_42MacTag(aZ->GetKey(), aZ->GetKeyLen(), aMacTag1, aEncode);
  if (aMacTag2) X9_42MacTag(aZ->GetKey(), aZ->GetKeyLen(), aMacTag2, aEncode);
  return result;
}

// Returns a scalar congruent to x modulo n and divisible by k. For n = 11, k = 4, x = 5: the
// inverse of 4 is 3, t = 15 mod 11 = 4, and the result is 16, which is 5 modulo 11. It can exceed
// n. k must be invertible modulo n.
DSI CofactorScalar(const DSI& aN, const DSI& aK, const DSI& aX) {
  if (aK->IsOne()) return aX;
  tModN m(aN);
  auto x = m.New(), kinv = m.New(), t = m.New();
  m.Load(x.data(), aX);
  m.Load(kinv.data(), aK);
  m.Inv(kinv.data(), kinv.data());
  m.Mul(t.data(), x.data(), kinv.data());
  DSI r = TimesCofactor(m, t.data(), aK);
  WipeMemory(x.data(), x.size() * 8);
  WipeMemory(t.data(), t.size() * 8);
  return r;
}

// Keeps the low h bits of a and sets bit h, where h is half the bit length of n rounded up. For a
// 5-bit n, h = 3, and a = 29 gives 5 + 8 = 13. The set bit keeps the result from being zero.
DSI MQVAssociate(const DSI& aN, const DSI& a) {
  const Cardinal h = (aN->MSB() + 1) / 2;
  DSI t = a->MaskTo(h, false);
  DSI one;
  GetDSIPool()->NewInt32(1, one, true);
  return t->AddTo(one->ShlTo(static_cast<Integer>(h), true), false);
}

// Computes e = x * t + u modulo n, with x the static scalar, u the ephemeral one and t the
// associate value of the own ephemeral element. With a cofactor other than 1 it then applies the
// same step as CofactorScalar, so that result is a multiple of k and may exceed n.
DSI MQVScalar(const DSI& aN, const DSI& aK, bool aCoFactor, const DSI& aX, const DSI& aU, const DSI& aFE2IV) {
  tModN m(aN);
  auto x = m.New(), u = m.New(), t = m.New(), e = m.New();
  m.Load(x.data(), aX);
  m.Load(u.data(), aU);
  m.Load(t.data(), MQVAssociate(aN, aFE2IV));  // public: from the own ephemeral element
  m.Mul(e.data(), x.data(), t.data());
  m.Add(e.data(), e.data(), u.data());
  DSI r;
  if (aCoFactor && !aK->IsOne()) {
    auto kinv = m.New();
    m.Load(kinv.data(), aK);
    m.Inv(kinv.data(), kinv.data());
    m.Mul(e.data(), e.data(), kinv.data());
    r = TimesCofactor(m, e.data(), aK);
  } else {
    r = m.Store(e.data());
  }
  WipeMemory(x.data(), x.size() * 8);
  WipeMemory(u.data(), u.size() * 8);
  WipeMemory(e.data(), e.size() * 8);
  return r;
}

}  // namespace dl

}  // namespace vq
