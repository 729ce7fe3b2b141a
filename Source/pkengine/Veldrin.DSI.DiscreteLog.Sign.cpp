// Signature representatives, encodings and the DSA and Nyberg-Rueppel arithmetic of the
// discrete-log schemes.
#include <cstring>

#include "Veldrin.DSI.Arith.h"
#include "ct.h"
#include "vqDLScalar.h"
#include "vqDLSchemes.h"

namespace vq::dl {

namespace {

// A degenerate group (tiny order) could give r or s = 0 for every one-time key.
constexpr int kMaxOneTimeKeys = 64;

// Size of a DER length field: 127 takes one octet, 128 takes two (0x81 and the value), 256 takes
// three (0x82 and two octets). It must agree with WriteLength, because buffers are sized here and
// filled there.
Integer LengthOctets(Integer aLen) { return aLen < 128 ? 1 : aLen < 256 ? 2 : 3; }

DSI FromOctets(const uint8_t* aData, Integer aCount) {
  DSI r;
  GetDSIPool()->UFromBase256(aData, aCount, 0, r, false);
  return r;
}

void ToOctets(const DSI& aV, uint8_t* aOut, Integer aLen) {
  IPtr<iDSIntegerConv> c;
  aV->AsIntegerConv(c);
  c->UToBase256(aOut, aLen);
}

// Writes the shortest DER form and returns the octets used. Three octets hold lengths up to 65535;
// 264 becomes 82 01 08.
Integer WriteLength(uint8_t* p, Integer aLen) {
  if (aLen < 128) {
    p[0] = static_cast<uint8_t>(aLen);
    return 1;
  }
  if (aLen < 256) {
    p[0] = 0x81;
    p[1] = static_cast<uint8_t>(aLen);
    return 2;
  }
  p[0] = 0x82;
  p[1] = static_cast<uint8_t>(aLen >> 8);
  p[2] = static_cast<uint8_t>(aLen);
  return 3;
}

// One DER header at p with aLeft octets left: tag, content length and header size.
bool ReadHeader(const uint8_t* p, Integer aLeft, uint8_t& aTag, Integer& aLen, Integer& aHdr) {
  // Each form first checks that its own octets are there, but the content length is not compared
  // with aLeft. The caller has to do that before it reads the content.
  if (aLeft < 2) return false;
  aTag = p[0];
  const uint8_t b = p[1];
  if (b < 0x80) {
    aLen = b;
    aHdr = 2;
  } else if (b == 0x81) {
    if (aLeft < 3) return false;
    aLen = p[2];
    aHdr = 3;
  } else if (b == 0x82) {
    if (aLeft < 4) return false;
    aLen = (Integer{p[2]} << 8) | p[3];
    aHdr = 4;
  } else {
    // Rejects 0x80, the indefinite form that DER does not allow, and lengths of three or more
    // octets.
    return false;
  }
  return true;
}

// The group element of a one-time key is published (as r): from here on it is public.
void Published(const DSI& a) {
  if (a) CTUnpoison(GetDSIntData(a), 8 * static_cast<size_t>(CmnGetDSInteger(a)->Size()));
}

bool IsBelow(const DSI& a, const DSI& b) { return a->CmpOffset(b, 0) < 0; }

}  // namespace

// Upper bound for a DER signature with an order of aNBits bits. For 256 bits: l = 33 leaves room
// for a sign octet, body = 2 * 33 + 2 * 2 = 70, and the result is 72. It also covers the plain
// form, which takes 64.
Integer SignatureLengthForBits(Cardinal aNBits) {
  const Integer l = static_cast<Integer>((aNBits + 8) / 8);
  const Integer h = l >= 256 ? 4 : l >= 128 ? 3 : 2;
  const Integer body = 2 * l + 2 * h;
  return body + 1 + LengthOctets(body);
}

// Takes the leftmost aFBitSize bits of the digest as an integer. The shift is counted from the
// digest size of the hash class and not from aCount, so aDigest should be the whole digest.
// SHA-256 with 224 bits shifts right by 32.
DSI EMSA1(const uint8_t* aDigest, Integer aCount, tHashAlgorithm aHashAlgorithm, Cardinal aFBitSize) {
  tHashClass c = FindHashClass(aHashAlgorithm);
  if (!c) throw Exception("EMSA1: Unsupported hash algorithm");
  DSI h = FromOctets(aDigest, aCount);
  const Cardinal bits = 8 * static_cast<Cardinal>(c->DigestSize);
  if (aFBitSize < bits) h->ShrInto(bits - aFBitSize);
  return h;
}

// Turns a digest into the integer that is signed. Signing and verification must both get it with
// the same scheme and order length, or valid signatures fail. aWho only names the caller in the
// exception.
DSI Representative(tDLSignatureScheme aScheme, const uint8_t* aDigest, Integer aCount, tHashAlgorithm aHashAlgorithm,
                   Cardinal aNBits, const char* aWho) {
  switch (aScheme) {
    case dlssaDSA:
      // Whole octets only: for an order whose length is no multiple of 8 this differs from
      // the bit truncation of dlSSADSA_P1363.
      if (8 * static_cast<int64_t>(aCount) > aNBits) return FromOctets(aDigest, static_cast<Integer>(aNBits / 8));
      return FromOctets(aDigest, aCount);
    // One bit less than the order, so that f is below n and can be recovered exactly by the
    // verification: SHA-256 with a 256-bit order drops one bit.
    case dlssaNR: return EMSA1(aDigest, aCount, aHashAlgorithm, aNBits - 1);
    case dlSSADSA_P1363: return EMSA1(aDigest, aCount, aHashAlgorithm, aNBits);
  }
  throw Exception(Format("%s: Unsupported scheme", aWho));
}

// Computes s = (f + r * x) / k modulo n with a fresh k for each attempt. For n = 11, x = 3, k = 2,
// r = 5, f = 4: t = 15 + 4 = 8 modulo 11, the inverse of 2 is 6, and s = 48 mod 11 = 4.
void SignaturePrimitiveDSA(const tSignGroup& aGroup, const DSI& aX, const DSI& aF, DSI& aR, DSI& aS) {
  tModN m(aGroup.fN);
  auto x = m.New(), f = m.New(), r = m.New(), k = m.New(), s = m.New(), t = m.New();
  m.Load(x.data(), aX);
  m.Load(f.data(), aF);
  for (int attempt = 0; attempt < kMaxOneTimeKeys; ++attempt) {
    DSI kk, fe;
    // A failed key pair uses up an attempt, so the loop ends even if the generator never delivers.
    if (!aGroup.fNewKeyPair(kk, fe)) continue;
    Published(fe);
    m.Load(r.data(), fe);
    CTUnpoison(r.data(), r.size() * sizeof(uint64_t));  // r is published
    if (m.IsZeroMask(r.data())) continue;
    m.Load(k.data(), kk);
    m.Mul(t.data(), r.data(), x.data());
    m.Add(t.data(), t.data(), f.data());
    // k is secret, so its inverse is taken by the blinded routine; the variable-time one is kept
    // for verification, where the inputs are public.
    m.InvBlinded(s.data(), k.data());
    m.Mul(s.data(), s.data(), t.data());
    // s is published: from here on it is public, and testing it for 0 reveals nothing.
    CTUnpoison(s.data(), s.size() * sizeof(uint64_t));
    if (m.IsZeroMask(s.data())) continue;
    aR = m.Store(r.data());
    aS = m.Store(s.data());
    WipeMemory(x.data(), x.size() * 8);
    WipeMemory(k.data(), k.size() * 8);
    WipeMemory(t.data(), t.size() * 8);
    return;
  }
  // The scalars are wiped before the assertion, so they are gone however it leaves the function. k
  // and t may hold values here, because an attempt with s = 0 fails after loading them.
  WipeMemory(x.data(), x.size() * 8);
  WipeMemory(k.data(), k.size() * 8);
  WipeMemory(t.data(), t.size() * 8);
  VQ_ASSERT(false, "SignaturePrimitive_DSA: r or s is 0");
}

// Adds f to the element's integer to get r, then s = u - x * r modulo n. For n = 11, x = 3, u = 7,
// element 9, f = 6: r = 15 mod 11 = 4 and s = 7 - 12 = 6 modulo 11. No inverse is needed, and s =
// 0 is accepted.
void SignaturePrimitiveNR(const tSignGroup& aGroup, const DSI& aX, const DSI& aF, DSI& aR, DSI& aS) {
  tModN m(aGroup.fN);
  auto x = m.New(), f = m.New(), r = m.New(), u = m.New(), s = m.New(), t = m.New();
  m.Load(x.data(), aX);
  m.Load(f.data(), aF);
  for (int attempt = 0; attempt < kMaxOneTimeKeys; ++attempt) {
    DSI uu, fe;
    if (!aGroup.fNewKeyPair(uu, fe)) continue;
    Published(fe);
    m.Load(r.data(), fe);
    m.Add(r.data(), r.data(), f.data());
    CTUnpoison(r.data(), r.size() * sizeof(uint64_t));  // r is published
    if (m.IsZeroMask(r.data())) continue;
    m.Load(u.data(), uu);
    m.Mul(t.data(), x.data(), r.data());
    m.Sub(s.data(), u.data(), t.data());
    CTUnpoison(s.data(), s.size() * sizeof(uint64_t));  // published
    aR = m.Store(r.data());
    aS = m.Store(s.data());
    WipeMemory(x.data(), x.size() * 8);
    WipeMemory(u.data(), u.size() * 8);
    WipeMemory(t.data(), t.size() * 8);
    return;
  }
  // Only x holds a secret at this point: each failed attempt leaves the loop body before u is
  // loaded.
  WipeMemory(x.data(), x.size() * 8);
  VQ_ASSERT(false, "SignaturePrimitive_NR: r is 0");
}

// Recomputes the one-time element from u1 = f / s and u2 = r / s and compares it with r. With the
// numbers of the signing example, w = 3, u1 = 12 mod 11 = 1, u2 = 15 mod 11 = 4, and 1 + 4 * 3 = 2
// modulo 11, which is k.
bool VerificationPrimitiveDSA(const tSignGroup& aGroup, const DSI& aR, const DSI& aS, const DSI& aF) {
  const DSI& n = aGroup.fN;
  // Both values must lie in 1 to n - 1. A zero or an unreduced value is refused before arithmetic
  // starts, so one signature has no second form with n added.
  if (aR->GetSign() <= 0 || aR->IsZero() || aS->GetSign() <= 0 || aS->IsZero() || !IsBelow(aR, n) || !IsBelow(aS, n))
    return false;
  // Public values: w = s^-1 by the variable-time Euclid on units.
  DSI u1, u2;
  if (n->IsOdd() && n->MSB() >= 2) {
    tModN m(n);
    auto s = m.New(), w = m.New(), t = m.New();
    m.Load(s.data(), aS);
    // s has no inverse when it shares a factor with n, which can happen only if n is not prime.
    if (!m.InvVartime(w.data(), s.data())) return false;
    m.Load(t.data(), aF);
    m.Mul(t.data(), t.data(), w.data());
    u1 = m.Store(t.data());
    m.Load(t.data(), aR);
    m.Mul(t.data(), t.data(), w.data());
    u2 = m.Store(t.data());
  } else {
    DSI w = aS->InvModTo(n, true);
    u1 = aF->MulModTo(w, n, true);
    u2 = aR->MulModTo(w, n, true);
  }
  // The matcher answers 1 for equal and 0 for different. A negative answer means it could not
  // decide, and the general path below does the work.
  if (aGroup.fMatchR) {
    const int m = aGroup.fMatchR(u1, u2, aR);
    if (m >= 0) return m == 1;
  }
  DSI v;
  if (!aGroup.fCombine(u1, u2, v) || !v) return false;
  if (v->CmpOffset(aR, 0) == 0) return true;
  // r was reduced modulo n when it was made, while v is an integer from the field and may be
  // larger than n.
  return v->ModTo(n, true)->CmpOffset(aR, 0) == 0;
}

// Recovers f instead of testing it; the caller still has to compare it with the digest. The
// combination takes s for the generator and r for the public element, which gives back u. In the
// signing example 6 + 4 * 3 = 7 modulo 11, the element is 9, and f = 4 - 9 + 11 = 6.
bool VerificationPrimitiveNR(const tSignGroup& aGroup, const DSI& aR, const DSI& aS, DSI& aF) {
  const DSI& n = aGroup.fN;
  if (aR->GetSign() <= 0 || aR->IsZero() || aS->GetSign() < 0 || !IsBelow(aR, n) || !IsBelow(aS, n)) return false;
  DSI i;
  if (!aGroup.fCombine(aS, aR, i) || !i) return false;
  i = i->ModTo(n, true);
  DSI f = aR->SubTo(i, true);
  // r and i are both below n, so the difference is above -n and one addition is enough.
  if (f->GetSign() < 0) f->AddInto(n);
  aF = f;
  return true;
}

// Writes either r and s at the fixed width of the order, or a DER SEQUENCE of two INTEGERs, and
// returns the octets written. The room is checked before the first write in both forms.
Integer EncodeSignature(const DSI& aR, const DSI& aS, Cardinal aNBits, bool aDEREncode, uint8_t* aSign,
                        Integer aSignCount) {
  if (!aDEREncode) {
    const Integer b = static_cast<Integer>((aNBits + 7) / 8);
    if (aSignCount < 2 * b) throw Exception(Format("Insufficient buffer: %d - %d", 2 * b, aSignCount));
    ToOctets(aR, aSign, b);
    ToOctets(aS, aSign + b, b);
    return 2 * b;
  }
  // DER integers are signed, so a value whose top bit would be set gets a leading zero octet: 255
  // bits take 32 octets, 256 bits take 33.
  const Integer lr = static_cast<Integer>((aR->MSB() + 8) / 8), ls = static_cast<Integer>((aS->MSB() + 8) / 8);
  const Integer body = 1 + LengthOctets(lr) + lr + 1 + LengthOctets(ls) + ls;
  const Integer c = 1 + LengthOctets(body) + body;
  if (aSignCount < c) throw Exception(Format("Insufficient buffer: %d - %d", c, aSignCount));
  uint8_t* p = aSign;
  *p++ = 0x30;
  p += WriteLength(p, body);
  *p++ = 0x02;
  p += WriteLength(p, lr);
  ToOctets(aR, p, lr);
  p += lr;
  *p++ = 0x02;
  p += WriteLength(p, ls);
  ToOctets(aS, p, ls);
  return c;
}

// Splits a signature into r and s without checking their range, which the verification primitives
// do. Malformed input gives false and no exception.
bool DecodeSignature(const uint8_t* aSign, Integer aSCount, Cardinal aNBits, bool aDEREncode, DSI& aR, DSI& aS) {
  if (!aDEREncode) {
    const Integer b = static_cast<Integer>((aNBits + 7) / 8);
    const uint8_t* p = aSign;
    // A plain signature may carry one leading zero octet: for a 256-bit order, 64 octets are
    // accepted, or 65 when the first is 0.
    if (aSCount == 2 * b + 1 && p[0] == 0) ++p;
    else if (aSCount != 2 * b) return false;
    aR = FromOctets(p, b);
    aS = FromOctets(p + b, b);
    return true;
  }
  const Integer a = static_cast<Integer>((aNBits + 8) / 8);
  // The shortest DER form has 8 octets: a 2-octet outer header and two integers of 3 octets each.
  // For a 256-bit order a is 33 and the upper limit is 74.
  if (aSCount < 8 || aSCount > 2 * a + 8) return false;
  uint8_t tag;
  Integer len, hdr, pos = 0, left = aSCount;
  // The outer length must cover the rest exactly, so octets after the SEQUENCE are refused.
  if (!ReadHeader(aSign, left, tag, len, hdr) || tag != 0x30 || len != left - hdr) return false;
  pos += hdr;
  left -= hdr;
  if (!ReadHeader(aSign + pos, left, tag, len, hdr) || tag != 0x02) return false;
  pos += hdr;
  left -= hdr;
  if (len < 1 || len > a + 1 || len > left) return false;
  DSI r = FromOctets(aSign + pos, len);
  pos += len;
  left -= len;
  if (!ReadHeader(aSign + pos, left, tag, len, hdr) || tag != 0x02) return false;
  pos += hdr;
  left -= hdr;
  // The second integer must use up what is left, so nothing can follow s inside the SEQUENCE.
  if (len < 1 || len > a + 1 || len != left) return false;
  // r is handed out only once s has been parsed too, so a failure leaves both outputs as they
  // were.
  aR = r;
  aS = FromOctets(aSign + pos, len);
  return true;
}

// Runs representative, primitive and encoding in turn. A hash algorithm outside aAllowed gives 0
// with nothing written, while a short buffer or an unknown scheme throws, so callers must tell 0
// from a real length.
Integer SignDigest(const tSignGroup& aGroup, tDLSignatureScheme aScheme, const DSI& aX, const uint8_t* aDigest,
                   Integer aCount, tHashAlgorithm aHashAlgorithm, tHashAlgorithms aAllowed, bool aDEREncode,
                   uint8_t* aSign, Integer aSignCount) {
  if (aHashAlgorithm > 15 || !aAllowed.Contains(aHashAlgorithm)) return 0;
  const Cardinal a = aGroup.fN->MSB();
  DSI f = Representative(aScheme, aDigest, aCount, aHashAlgorithm, a, "SSASignatureGeneration");
  DSI r, s;
  if (aScheme == dlssaNR) SignaturePrimitiveNR(aGroup, aX, f, r, s);
  else SignaturePrimitiveDSA(aGroup, aX, f, r, s);
  return EncodeSignature(r, s, a, aDEREncode, aSign, aSignCount);
}

// A disallowed algorithm or a malformed signature gives false, but an unknown scheme or hash class
// throws.
bool VerifyDigest(const tSignGroup& aGroup, tDLSignatureScheme aScheme, const uint8_t* aDigest, Integer aCount,
                  const uint8_t* aSign, Integer aSCount, bool aDEREncode, tHashAlgorithm aHashAlgorithm,
                  tHashAlgorithms aAllowed) {
  if (aHashAlgorithm > 15 || !aAllowed.Contains(aHashAlgorithm)) return false;
  const Cardinal a = aGroup.fN->MSB();
  DSI r, s;
  if (!DecodeSignature(aSign, aSCount, a, aDEREncode, r, s)) return false;
  switch (aScheme) {
    case dlssaDSA:
    case dlSSADSA_P1363:
      return VerificationPrimitiveDSA(aGroup, r, s,
                                      Representative(aScheme, aDigest, aCount, aHashAlgorithm, a, "SSASignatureVerification"));
    case dlssaNR: {
      DSI f;
      if (!VerificationPrimitiveNR(aGroup, r, s, f)) return false;
      // NR verification yields f, so the digest is encoded again with the same a - 1 bits as in
      // Representative and the two are compared.
      return EMSA1(aDigest, aCount, aHashAlgorithm, a - 1)->CmpOffset(f, 0) == 0;
    }
  }
  throw Exception("SSASignatureVerification: Unsupported scheme");
}

// Hashes a message and reports the algorithm of the class found. Callers pass that value on to the
// digest overloads, so it is the one tested against the allowed set. An empty or negative count
// gives the digest of the empty message.
TBytes HashMessage(tHashAlgorithm aHashAlgorithm, const uint8_t* aMsg, Integer aCount, const char* aMessage,
                   tHashAlgorithm& aClassAlgorithm) {
  tHashClass c = FindHashClass(aHashAlgorithm);
  if (!c) throw Exception(aMessage);
  tOwned<tHash> h(CreateHash(c, false));
  if (aCount > 0) h->HashData(aMsg, aCount);
  TBytes d(static_cast<size_t>(c->DigestSize));
  h->Done(d.data());
  aClassAlgorithm = c->Algorithm;
  return d;
}

}  // namespace vq::dl
