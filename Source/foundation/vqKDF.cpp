/*
 * Derives keys from passwords or shared secrets with several hash-based constructions, plus a
 * setup routine that stretches a password through SHA-1 and a block cipher. The weak-password
 * functions and classes check their arguments, run WeakCore or KDFv2Core, and pass on the bytes by
 * copying them out, wrapping them in a new key object or handing them to TakeDerived. Both cores
 * and HKDF expansion share tPads and KeyedDigest for keyed hashing. The classes read their hash
 * class from fHashClass, while the free functions look theirs up per call. Counters and byte
 * orders feed the hashes, so changing either changes the derived keys.
 */
#include "vqKDF.h"

#include <algorithm>
#include <initializer_list>

namespace vq {

// These start out null, and CreatePBKDF asserts on a null class, so one of them has to be assigned
// before it is passed there.
tPBKDFClass gPBKDF1 = nullptr;
tPBKDFClass gPBKDF2 = nullptr;
tPBKDFClass gPBKDFOpenSSL = nullptr;

// Looked up on every call rather than cached, so that unregistering a class takes effect.
tHashClass RequireSHA1Class() {
  // The SHA-1 functions reach this before any input is hashed, so an unregistered SHA-1 fails with
  // eKDFError and leaves the caller's output untouched.
  tHashClass c = FindHashClass(haSHA1);
  if (!c) throw eKDFError("The implementation made an attempt to use a feature that requires SHA-1");
  return c;
}

tHashClass RequireSHA256Class() {
  // The exception here is a plain Exception, not eKDFError as for SHA-1, so callers that handle a
  // missing hash must catch both types.
  tHashClass c = FindHashClass(haSHA256);
  if (!c) throw Exception("The implementation made an attempt to use a feature that requires SHA-256");
  return c;
}

namespace {

// An unassigned key counts as empty: this gives null and KeyLen gives 0, a pair that CheckBuffer
// accepts. Use the two together, since the null pointer is valid only with the zero length.
const uint8_t* KeyBytes(const IPtr<iSecretKey>& aKey) { return aKey ? aKey->GetKey() : nullptr; }
int32_t KeyLen(const IPtr<iSecretKey>& aKey) { return aKey ? aKey->GetKeyLen() : 0; }

void CheckLength(int32_t aLen) {
  if (aLen < 0) throw ERangeError();
}

// The length is tested first, so a negative one raises ERangeError even when the buffer is null.
// Null with length 0 passes, which the overloads without a salt rely on.
void CheckBuffer(const void* aBuf, int32_t aLen) {
  CheckLength(aLen);
  VQ_ASSERT(aBuf || aLen == 0, "vqKDF: buffer must be assigned");
}

tOwned<tHash> NewHash(tHashClass aClass) { return tOwned<tHash>(CreateHash(aClass, false)); }

// Work buffer for n whole digests covering aLen bytes: the last block may stick out.
TBytes BlockBuffer(int32_t aLen, int32_t aDigestSize) {
  // With 32 bytes wanted and 20-byte digests this allocates 52, of which the two blocks use 40.
  // Rounding up adds at most d - 1 bytes, so the extra digest is always enough room.
  return TBytes(static_cast<size_t>(aLen) + static_cast<size_t>(aDigestSize));
}

// Rounds up: 32 bytes of 20-byte digests give (32 + 19) / 20 = 2, and length 0 gives 0. The sum is
// done in 64 bits because a length near INT32_MAX would overflow 32.
int32_t BlockCount(int32_t aLen, int32_t aDigestSize) {
  return static_cast<int32_t>((static_cast<int64_t>(aLen) + aDigestSize - 1) / aDigestSize);
}

// The counter is hashed as four octets, high byte first, whatever the host byte order, so 1 goes
// in as 00 00 00 01.
void HashBE32(tHash& aHash, uint32_t aValue) {
  uint8_t b[4];
  StoreBE32(b, aValue);
  aHash.HashData(b, 4);
}

// Drops the overhang of the last block by copying the first aLen bytes into a buffer of exactly
// that size.
TBytes Prefix(const TBytes& aBuf, int32_t aLen) { return TBytes(aBuf.data(), static_cast<size_t>(aLen)); }

IPtr<iSecretKey> NewKey(const TBytes& aBytes) {
  IPtr<tSecretKey> k = tSecretKey::CreateBytes(aBytes);
  return IPtr<iSecretKey>(k.get());
}

// UTF-16 code units as little-endian octet pairs: all of the text, 2 octets per unit.
TBytes Utf16LE(std::u16string_view aText) {
  // The byte count must fit an int32_t, as the cores take signed 32-bit lengths, so more than
  // 1073741823 units are refused before the doubling.
  if (aText.size() > static_cast<size_t>(INT32_MAX / 2)) throw ERangeError();
  TBytes b(2 * aText.size());
  for (size_t i = 0; i < aText.size(); ++i) {
    // Low byte first: the unit 0x20AC is stored as AC 20.
    b[2 * i] = static_cast<uint8_t>(aText[i]);
    b[2 * i + 1] = static_cast<uint8_t>(aText[i] >> 8);
  }
  return b;
}

// A null pointer becomes empty text. Building a string_view straight from null would be undefined
// behaviour, so the test has to come first.
std::u16string_view ZeroTerminated(const char16_t* aText) {
  return aText ? std::u16string_view(aText) : std::u16string_view();
}

// ---------------------------------------------------------------------------------------
// Keyed pads of B bytes, built once per key: M(K, x) = H(opad || H(ipad || x)). With B the
// hash's block this is HMAC; the password family uses B = 64 for every hash.

struct tPads {
  // Both pads have room for a 128-byte hash block, the largest B that HKDF expansion admits; the
  // password cores use the first 64 bytes.
  uint8_t In[128];
  uint8_t Out[128];
  uint8_t Inner[64];  // the inner digest of the last M, kept here so it is wiped once
  int32_t B = 64;
  tPads() = default;
  // Copying is disabled so that the key-dependent pads stay in the one object whose destructor
  // wipes them.
  tPads(const tPads&) = delete;
  tPads& operator=(const tPads&) = delete;
  ~tPads() {
    WipeMemory(In, sizeof In);
    WipeMemory(Out, sizeof Out);
    WipeMemory(Inner, sizeof Inner);
  }
  // aLen <= aB <= 128.
  void SetKey(const uint8_t* aKey, int32_t aLen, int32_t aB = 64) noexcept {
    B = aB;
    // Filling the pads first and XORing the key in afterwards has the effect of padding the key
    // with zeros: positions from aLen on keep 0x36 and 0x5C. The refill also removes an earlier
    // key, which KDFv2Core needs when it sets a second one. A null aKey is fine with aLen 0, as
    // the loop then does not run.
    std::memset(In, 0x36, sizeof In);
    std::memset(Out, 0x5C, sizeof Out);
    for (int32_t i = 0; i < aLen; ++i) {
      In[i] ^= aKey[i];
      Out[i] ^= aKey[i];
    }
  }
};

struct tPart {
  const void* Data;
  int64_t Count;
};

// Writes M(K, parts) to aOut only after every input was absorbed, so aOut may be an input.
void KeyedDigest(tHash& aHash, tPads& aPads, std::initializer_list<tPart> aParts, uint8_t* aOut) {
  // SetUp restarts the hash, so one hash object can serve a whole run of calls, whatever state the
  // last one left. The hash itself must be unkeyed, since the keying comes entirely from aPads.
  aHash.SetUp();
  aHash.HashData(aPads.In, aPads.B);
  for (const tPart& p : aParts) aHash.HashData(p.Data, p.Count);
  aHash.Done(aPads.Inner);
  aHash.SetUp();
  aHash.HashData(aPads.Out, aPads.B);
  // The inner digest has to fit the 64 bytes of Inner; KDFv2Core and HKDF expansion assert this
  // before they start.
  aHash.HashData(aPads.Inner, aHash.DigestSize());
  aHash.Done(aOut);
}

// ---------------------------------------------------------------------------------------
// The cores. Each returns exactly aKeyLen bytes; every buffer it used is wiped when it goes.

// WeakPasswordToPrivKey (SHA-1) and WeakPasswordToPrivKey256 (SHA-256).
TBytes WeakCore(tHashClass aClass, const uint8_t* aP, int32_t aPLen, const uint8_t* aS, int32_t aSLen, int32_t aIter,
                int32_t aKeyLen) {
  const int32_t d = aClass->DigestSize;
  const int32_t n = BlockCount(aKeyLen, d);
  TBytes work = BlockBuffer(aKeyLen, d);
  auto block = [&](int32_t i) { return work.data() + static_cast<size_t>(i) * static_cast<size_t>(d); };
  tOwned<tHash> h = NewHash(aClass);
  // The counter runs on across blocks and passes and is not reset. For SHA-1, 32 bytes and aIter
  // 2, the first pass uses 0 and 1 and the second 2 and 3. The block count therefore affects later
  // passes, and a short key need not be the start of a longer one.
  uint32_t c = 0;
  for (int32_t i = 0; i < n; ++i) {
    // The first pass fills block i with H(salt || password || counter).
    h->SetUp();
    h->HashData(aS, aSLen);
    h->HashData(aP, aPLen);
    HashBE32(*h, c++);
    h->Done(block(i));
  }
  // Later passes replace block i with H(block || salt || password || counter). The first pass
  // counts as one iteration, so aIter of 1, 0 or less gives the same result.
  for (int32_t pass = 1; pass < aIter; ++pass)
    for (int32_t i = 0; i < n; ++i) {
      h->SetUp();
      h->HashData(block(i), d);
      h->HashData(aS, aSLen);
      h->HashData(aP, aPLen);
      HashBE32(*h, c++);
      h->Done(block(i));
    }
  // Refinalization: finished again right after the finish that produced the last block, the
  // hash compresses one block of 80 00 .. 00 over that block's chaining value.
  if (n > 0) h->Done(block(0));
  // Keys longer than one digest get a last keyed pass over their blocks. The pad key is the start
  // of the work buffer, at most 64 bytes: for 32 bytes with SHA-1, block 0 and 12 bytes of block
  // 1. SetKey has mixed those bytes into the pads before the loop overwrites the blocks, so the
  // order of the two steps matters.
  if (aKeyLen > d) {
    tPads pads;
    pads.SetKey(work.data(), std::min(aKeyLen, 64));
    for (int32_t i = 0; i < n; ++i) KeyedDigest(*h, pads, {{block(i), d}, {aS, aSLen}, {aP, aPLen}}, block(i));
  }
  return Prefix(work, aKeyLen);
}

TBytes KDFv2Core(const uint8_t* aP, int32_t aPLen, const uint8_t* aS, int32_t aSLen, int32_t aIter,
                 tHashAlgorithm aHashAlg, int32_t aKeyLen) {
  // The class is looked up by algorithm on each call, so an unregistered hash raises an exception
  // before anything is derived.
  tHashClass hc = FindHashClass(aHashAlg);
  if (!hc) throw Exception("WeakPasswordKDFv2: Algorithm not supported");
  const int32_t d = hc->DigestSize;
  // Digests serve as pad keys and pass through the 64-byte inner buffer, so a larger one would
  // overrun both uses.
  VQ_ASSERT(d > 0 && d <= 64, "WeakPasswordKDFv2: digest does not fit the pad");
  const int32_t n = BlockCount(aKeyLen, d);
  TBytes work = BlockBuffer(aKeyLen, d);
  auto block = [&](int32_t i) { return work.data() + static_cast<size_t>(i) * static_cast<size_t>(d); };
  tOwned<tHash> h = NewHash(hc);
  tPads pads;
  // A password of up to 64 bytes keys the pads directly; one of 65 bytes is first reduced to its
  // digest. The limit stays 64 even for hashes with a larger block.
  if (aPLen <= 64) {
    pads.SetKey(aP, aPLen);
  } else {
    TBytes k0(static_cast<size_t>(d));
    h->SetUp();
    h->HashData(aP, aPLen);
    h->Done(k0.data());
    pads.SetKey(k0.data(), d);
  }
  uint8_t counter[4];  // public
  // As in WeakCore, numbering starts at 0 and continues through the passes: SHA-256 with 48 bytes
  // and aIter 3 has two blocks, numbered 0 and 1, then 2 and 3, then 4 and 5.
  uint32_t a = 0;
  for (int32_t i = 0; i < n; ++i) {
    StoreBE32(counter, a++);
    KeyedDigest(*h, pads, {{aS, aSLen}, {counter, 4}}, block(i));
  }
  // Later passes XOR each new digest into its block, so the old block value is still needed after
  // the digest is made. That is why the digest goes to t and not straight into the block.
  TBytes t(static_cast<size_t>(d));
  for (int32_t pass = 1; pass < aIter; ++pass)
    for (int32_t i = 0; i < n; ++i) {
      StoreBE32(counter, a++);
      // The input is the accumulated block, not the previous digest alone, which sets this chain
      // apart from PBKDF2.
      KeyedDigest(*h, pads, {{block(i), d}, {aS, aSLen}, {counter, 4}}, t.data());
      XORBytes(block(i), t.data(), d);
    }
  TBytes k2(static_cast<size_t>(d));
  h->SetUp();
  // The second key is the digest of exactly aKeyLen bytes, without the overhang: 48 of the 64 in
  // the example above. The requested length thus enters the result, and asking for fewer bytes
  // gives a different key, not a shorter copy.
  h->HashData(work.data(), aKeyLen);
  h->Done(k2.data());
  pads.SetKey(k2.data(), d);
  // The closing pass runs under the second key and hashes in the password again, so these pads no
  // longer depend on the first key's contents.
  for (int32_t i = 0; i < n; ++i) KeyedDigest(*h, pads, {{block(i), d}, {aS, aSLen}, {aP, aPLen}}, block(i));
  return Prefix(work, aKeyLen);
}

// Entry for raw buffers. A negative length must be stopped here, because the core converts lengths
// to size_t when it sizes its buffers.
TBytes WeakBuffers(tHashClass aClass, const void* aPassword, int32_t aPwdLen, const void* aSalt, int32_t aSaltLen,
                   int32_t aIter, int32_t aKeyLen) {
  CheckBuffer(aPassword, aPwdLen);
  CheckBuffer(aSalt, aSaltLen);
  CheckLength(aKeyLen);
  return WeakCore(aClass, static_cast<const uint8_t*>(aPassword), aPwdLen, static_cast<const uint8_t*>(aSalt), aSaltLen,
                  aIter, aKeyLen);
}

// Makes the same argument checks as WeakBuffers, then runs the v2 core; hash support is tested
// inside the core.
TBytes KDFv2Buffers(const void* aPassword, int32_t aPwdLen, const void* aSalt, int32_t aSaltLen, int32_t aIter,
                    tHashAlgorithm aHashAlg, int32_t aKeyLen) {
  CheckBuffer(aPassword, aPwdLen);
  CheckBuffer(aSalt, aSaltLen);
  CheckLength(aKeyLen);
  return KDFv2Core(static_cast<const uint8_t*>(aPassword), aPwdLen, static_cast<const uint8_t*>(aSalt), aSaltLen, aIter,
                   aHashAlg, aKeyLen);
}

// Runs after the derivation has finished in a separate buffer, so aKey may overlap the password or
// salt, and a failed derivation leaves it unchanged.
void CopyOut(const TBytes& aBytes, void* aKey, int32_t aKeyLen) {
  VQ_ASSERT(aKey || aKeyLen == 0, "vqKDF: key buffer must be assigned");
  if (aKeyLen > 0) std::memcpy(aKey, aBytes.data(), static_cast<size_t>(aKeyLen));
}

void KeySplit(tHashClass aClass, const IPtr<iSecretKey>& aPassword, const IPtr<iSecretKey>& aSalt, int32_t aIter,
              const IPtr<iSecretKey>& aSalt1, const IPtr<iSecretKey>& aSalt2, int32_t aLen1, int32_t aLen2,
              IPtr<iSecretKey>& aKey1, IPtr<iSecretKey>& aKey2) {
  CheckLength(aLen1);
  CheckLength(aLen2);
  // The slow iterations run once, for a master value as long as the longer key: lengths 16 and 32
  // give 32 bytes. Each key then takes that master as its password, with its own salt and a single
  // iteration.
  TBytes m = WeakCore(aClass, KeyBytes(aPassword), KeyLen(aPassword), KeyBytes(aSalt), KeyLen(aSalt), aIter,
                      std::max(aLen1, aLen2));
  TBytes k1 = WeakCore(aClass, m.data(), m.Length(), KeyBytes(aSalt1), KeyLen(aSalt1), 1, aLen1);
  TBytes k2 = WeakCore(aClass, m.data(), m.Length(), KeyBytes(aSalt2), KeyLen(aSalt2), 1, aLen2);
  // Both keys are derived before either output is assigned, so aKey1 may be the same variable as
  // one of the salts.
  aKey1 = NewKey(k1);
  aKey2 = NewKey(k2);
}

// Stops a DeriveKey or F call on an object whose hash class is still null, before the class record
// is read for its digest size.
tHashClass AssignedHashClass(tHashClass aClass) {
  VQ_ASSERT(aClass, "vqKDF: hash class must be assigned");
  return aClass;
}

IPtr<iPBKDF> CreatePBKDFBase(const ObjectIdentifier& a) { return IPtr<iPBKDF>(tPBKDF::Create(a).get()); }
IPtr<iPBKDF> CreateWPKDF(const ObjectIdentifier& a) { return IPtr<iPBKDF>(tWPKDF::Create(a).get()); }
IPtr<iPBKDF> CreateWPKDF2(const ObjectIdentifier& a) { return IPtr<iPBKDF>(tWPKDF2::Create(a).get()); }

}  // namespace

// ---------------------------------------------------------------------------------------
// Classes

constinit const tPBKDFClassRec tPBKDF::Class = {"tPBKDF", nullptr, CreatePBKDFBase};
// The second field points to the parent's record, which is null for tPBKDF itself. With constinit
// the records are set up at compile time, so initialisers of other static objects can already use
// them.
constinit const tPBKDFClassRec tWPKDF::Class = {"tWPKDF", &tPBKDF::Class, CreateWPKDF};
constinit const tPBKDFClassRec tWPKDF2::Class = {"tWPKDF2", &tPBKDF::Class, CreateWPKDF2};

// Goes through the creator stored in the class record, so the caller picks the implementation at
// run time. Passing the tPBKDF record yields an object whose own DeriveKey throws EAbstractError.
IPtr<iPBKDF> CreatePBKDF(tPBKDFClass aClass, const ObjectIdentifier& aAlgorithm) {
  VQ_ASSERT(aClass && aClass->Create, "CreatePBKDF: class must be assigned");
  return aClass->Create(aAlgorithm);
}

IPtr<tKDF> tKDF::Create(const ObjectIdentifier& aAlgorithm) { return NewIntf<tKDF>(aAlgorithm); }
IPtr<tPBKDF> tPBKDF::Create(const ObjectIdentifier& aAlgorithm) { return NewIntf<tPBKDF>(aAlgorithm); }
IPtr<tKDF1> tKDF1::Create(const ObjectIdentifier& aAlgorithm) { return NewIntf<tKDF1>(aAlgorithm); }
IPtr<tKDF2> tKDF2::Create(const ObjectIdentifier& aAlgorithm) { return NewIntf<tKDF2>(aAlgorithm); }
IPtr<tHKDFExtract> tHKDFExtract::Create(const ObjectIdentifier& aAlgorithm) {
  return NewIntf<tHKDFExtract>(aAlgorithm);
}
IPtr<tHKDFExpand> tHKDFExpand::Create(const ObjectIdentifier& aAlgorithm) { return NewIntf<tHKDFExpand>(aAlgorithm); }
IPtr<tWPKDF> tWPKDF::Create(const ObjectIdentifier& aAlgorithm) { return NewIntf<tWPKDF>(aAlgorithm); }
IPtr<tWPKDF2> tWPKDF2::Create(const ObjectIdentifier& aAlgorithm) { return NewIntf<tWPKDF2>(aAlgorithm); }

// Depends on SHA-1 being registered at the time of the call, so the answer can change as classes
// come and go.
bool tKDF::CanCreate() noexcept { return FindHashClass(haSHA1) != nullptr; }

void tKDF::DeriveKey(const IPtr<iSecretKey>&, const IPtr<iSecretKey>&, int32_t) {
  throw EAbstractError("Abstract Error");
}

// Supplies the iteration count stored in fIter and leaves the work to the four-argument form.
void tPBKDF::DeriveKey(const IPtr<iSecretKey>& aKeyMaterial, const IPtr<iSecretKey>& aParam, int32_t aDKLen) {
  DeriveKey(aKeyMaterial, aParam, aDKLen, fIter);
}

void tPBKDF::DeriveKey(const IPtr<iSecretKey>&, const IPtr<iSecretKey>&, int32_t, int32_t) {
  throw EAbstractError("Abstract Error");
}

void tKDF1::SetHashClass(tHashClass aValue) {
  VQ_ASSERT(aValue && aValue->DigestSize >= 20, "tKDF1.SetHashClass: a hash of at least 20 bytes is required");
  fHashClass = aValue;
}

// Hashes the parameter after the key material and writes the first aCount bytes of the digest.
// tKDF2 calls it once per output block. The full digest goes to a local buffer first, because
// aDest may have room for fewer bytes.
void tKDF1::F(const IPtr<iSecretKey>& aKeyMaterial, const IPtr<iSecretKey>& aParam, void* aDest, int32_t aCount) {
  tHashClass hc = AssignedHashClass(fHashClass);
  VQ_ASSERT(aKeyMaterial && aParam, "tKDF1.F: key material and parameter must be assigned");
  // The construction yields one digest; reading on would run past it.
  VQ_ASSERT(aCount <= hc->DigestSize, "tKDF1.F: at most one digest can be derived");
  CheckLength(aCount);
  VQ_ASSERT(aDest || aCount == 0, "tKDF1.F: destination must be assigned");
  tOwned<tHash> h(CreateHash(hc, aKeyMaterial->GetKey(), aKeyMaterial->GetKeyLen(), false));
  h->HashData(aParam->GetKey(), aParam->GetKeyLen());
  TBytes digest(static_cast<size_t>(hc->DigestSize));
  h->Done(digest.data());
  if (aCount > 0) std::memcpy(aDest, digest.data(), static_cast<size_t>(aCount));
}

void tKDF1::DeriveKey(const IPtr<iSecretKey>& aKeyMaterial, const IPtr<iSecretKey>& aParam, int32_t aDKLen) {
  tHashClass hc = AssignedHashClass(fHashClass);
  VQ_ASSERT(aKeyMaterial && aParam, "tKDF1.DeriveKey: key material and parameter must be assigned");
  VQ_ASSERT(aDKLen <= hc->DigestSize, "tKDF1.DeriveKey: at most one digest can be derived");
  CheckLength(aDKLen);
  // A length of 0 gives an empty buffer, and F accepts its pointer even if null.
  TBytes out(static_cast<size_t>(aDKLen));
  F(aKeyMaterial, aParam, out.data(), aDKLen);
  // The result is stored last, so an exception on the way leaves the key held by this object as it
  // was, and the object may itself be one of the inputs.
  TakeDerived(std::move(out));
}

void tKDF2::DeriveKey(const IPtr<iSecretKey>& aKeyMaterial, const IPtr<iSecretKey>& aParam, int32_t aDKLen) {
  tHashClass hc = AssignedHashClass(fHashClass);
  VQ_ASSERT(aKeyMaterial && aParam, "tKDF2.DeriveKey: key material and parameter must be assigned");
  CheckLength(aDKLen);
  const int32_t d = hc->DigestSize;
  TBytes out(static_cast<size_t>(aDKLen));
  // Counter, then a copy of the shared information.
  IPtr<tSecretKey> param = tSecretKey::Create();
  // Four bytes are reserved in front for the counter. Working on a copy keeps aParam unchanged
  // while the counter is rewritten.
  param->SetLength(4 + aParam->GetKeyLen());
  param->SetKeyAt(aParam, 4);
  IPtr<iSecretKey> p(param.get());
  // Numbering starts at 1 here, unlike the password cores. With SHA-1 and 50 bytes, counters 1, 2
  // and 3 give 20, 20 and 10 bytes.
  uint32_t counter = 1;
  for (int32_t pos = 0; pos < aDKLen; pos += d) {
    // Written into the key object that p also refers to, so F sees the new counter without another
    // copy.
    StoreBE32(param->GetKey(), counter++);
    F(aKeyMaterial, p, out.data() + pos, std::min(d, aDKLen - pos));
  }
  TakeDerived(std::move(out));
}

void tHKDFExtract::DeriveKey(const IPtr<iSecretKey>& aKeyMaterial, const IPtr<iSecretKey>& aParam, int32_t aDKLen) {
  tHashClass hc = AssignedHashClass(fHashClass);
  VQ_ASSERT(aKeyMaterial, "tHKDFExtract.DeriveKey: input keying material must be assigned");
  const int32_t d = hc->DigestSize;
  // A negative length asks for the natural size. Any other value must equal the digest size, since
  // extraction is not truncated here.
  if (aDKLen < 0) aDKLen = d;
  VQ_ASSERT(aDKLen == d, "tHKDFExtract.DeriveKey: the output length must be the digest size");
  TBytes out(static_cast<size_t>(d));
  // No salt: a key of digest-size zero bytes.
  TBytes zeros(aParam ? 0 : static_cast<size_t>(d));
  const uint8_t* salt = aParam ? aParam->GetKey() : zeros.data();
  const int32_t saltLen = aParam ? aParam->GetKeyLen() : d;
  // The salt is the HMAC key and the keying material is the message, not the other way round.
  HMAC(salt, saltLen, aKeyMaterial->GetKey(), aKeyMaterial->GetKeyLen(), hc->Algorithm, out.data(), d);
  TakeDerived(std::move(out));
}

void tHKDFExpand::DeriveKey(const IPtr<iSecretKey>& aKeyMaterial, const IPtr<iSecretKey>& aParam, int32_t aDKLen) {
  tHashClass hc = AssignedHashClass(fHashClass);
  const int32_t d = hc->DigestSize;
  VQ_ASSERT(aKeyMaterial && aKeyMaterial->GetKeyLen() >= d,
            "tHKDFExpand.DeriveKey: the PRK must be at least one digest");
  // The block number is a single byte, so 255 blocks is the limit: 8160 bytes with a 32-byte
  // digest. A negative length passes this test and is caught by CheckLength.
  VQ_ASSERT(static_cast<int64_t>(aDKLen) <= 255 * static_cast<int64_t>(d),
            "tHKDFExpand.DeriveKey: at most 255 digests can be derived");
  CheckLength(aDKLen);
  TBytes out(static_cast<size_t>(aDKLen));
  {
    tOwned<tHash> h = NewHash(hc);
    h->SetKeyedHashMethod(khmHMAC);
    h->SetKey(aKeyMaterial);  // a PRK longer than the block becomes its digest, in place
    // The keyed restarts as pads built once: the same HMAC without a pad per block.
    VQ_ASSERT(h->Rate() <= 128 && d <= 64, "tHKDFExpand.DeriveKey: unsupported hash geometry");
    tPads pads;
    // Must follow SetKey, which may have shortened the PRK: SetKey on the pads does no bounds
    // check, and a longer key would run past the 128 bytes.
    pads.SetKey(aKeyMaterial->GetKey(), aKeyMaterial->GetKeyLen(), h->Rate());
    // Removes the HMAC key from the hash, because KeyedDigest does the keying itself and needs
    // plain restarts.
    h->SetKey(nullptr);
    TBytes t(static_cast<size_t>(d));
    // The first block has no predecessor, so t is fed with length 0; from then on the whole
    // previous digest goes in.
    int32_t tLen = 0;
    uint8_t i = 1;
    for (int32_t pos = 0; pos < aDKLen; pos += d, ++i) {
      // Block i is HMAC(PRK, previous block || info || i), with t as both input and output, which
      // KeyedDigest allows. For SHA-256 and 80 bytes, blocks 1, 2 and 3 contribute 32, 32 and 16
      // bytes.
      KeyedDigest(*h, pads, {{t.data(), tLen}, {KeyBytes(aParam), KeyLen(aParam)}, {&i, 1}}, t.data());
      tLen = d;
      std::memcpy(out.data() + pos, t.data(), static_cast<size_t>(std::min(d, aDKLen - pos)));
    }
  }  // the hash object lets go of the PRK before this object may change
  TakeDerived(std::move(out));
}

// Compares class pointers with the current registrations, so another class for the same algorithm
// is refused.
void tWPKDF::SetHashClass(tHashClass aValue) {
  VQ_ASSERT(aValue && (aValue == FindHashClass(haSHA1) || aValue == FindHashClass(haSHA256)),
            "tWPKDF.SetHashClass: only the registered SHA-1 or SHA-256 class");
  fHashClass = aValue;
}

// The stored class is compared with the registrations again on each derivation, so one that was
// unregistered after SetHashClass is no longer used. With SHA-1 selected, the second comparison is
// skipped and SHA-256 need not be registered.
void tWPKDF::DeriveKey(const IPtr<iSecretKey>& aPassword, const IPtr<iSecretKey>& aSalt, int32_t aDKLen,
                       int32_t aIter) {
  CheckLength(aDKLen);
  // SHA-1 is looked up first: without it, even the SHA-256 form raises eKDFError.
  if (fHashClass != RequireSHA1Class() && fHashClass != RequireSHA256Class())
    throw Exception("tWPKDF.DeriveKey: Unsupported algorithm");
  TakeDerived(
      WeakCore(fHashClass, KeyBytes(aPassword), KeyLen(aPassword), KeyBytes(aSalt), KeyLen(aSalt), aIter, aDKLen));
}

void tWPKDF2::DeriveKey(const IPtr<iSecretKey>& aPassword, const IPtr<iSecretKey>& aSalt, int32_t aDKLen,
                        int32_t aIter) {
  tHashClass hc = AssignedHashClass(fHashClass);
  CheckLength(aDKLen);
  // The algorithm is passed on, not the class, so KDFv2Core looks it up again and raises an
  // exception if it is no longer registered.
  TakeDerived(
      KDFv2Core(KeyBytes(aPassword), KeyLen(aPassword), KeyBytes(aSalt), KeyLen(aSalt), aIter, hc->Algorithm, aDKLen));
}

// ---------------------------------------------------------------------------------------
// WeakPasswordToPrivKey

void WeakPasswordToPrivKey(const void* aPassword, int32_t aPwdLen, const void* aSalt, int32_t aSaltLen, int32_t aIter,
                           void* aKey, int32_t aKeyLen) {
  CopyOut(WeakBuffers(RequireSHA1Class(), aPassword, aPwdLen, aSalt, aSaltLen, aIter, aKeyLen), aKey, aKeyLen);
}

// A null salt of length 0 adds nothing to the hash input, so this equals the salted form with an
// empty salt.
void WeakPasswordToPrivKey(const void* aPassword, int32_t aPwdLen, int32_t aIter, void* aKey, int32_t aKeyLen) {
  WeakPasswordToPrivKey(aPassword, aPwdLen, nullptr, 0, aIter, aKey, aKeyLen);
}

void WeakPasswordToPrivKey(const UnicodeString& aPassword, const UnicodeString& aSalt, int32_t aIter, void* aKey,
                           int32_t aKeyLen) {
  // The text is hashed as UTF-16LE octets, so "ab" enters as 61 00 62 00. The 256 variants take
  // octets as they are, and the same text there enters as 61 62.
  TBytes p = Utf16LE(aPassword), s = Utf16LE(aSalt);
  WeakPasswordToPrivKey(p.data(), p.Length(), s.data(), s.Length(), aIter, aKey, aKeyLen);
}

void WeakPasswordToPrivKeyStr(const char16_t* aPassword, const char16_t* aSalt, int32_t aIter, void* aKey,
                              int32_t aKeyLen) {
  TBytes p = Utf16LE(ZeroTerminated(aPassword)), s = Utf16LE(ZeroTerminated(aSalt));
  WeakPasswordToPrivKey(p.data(), p.Length(), s.data(), s.Length(), aIter, aKey, aKeyLen);
}

void WeakPasswordToPrivKey(const void* aPassword, int32_t aPwdLen, const void* aSalt, int32_t aSaltLen, int32_t aIter,
                           int32_t aKeyLen, IPtr<iSecretKey>& aKey) {
  // The key object is made from a finished result and only then assigned, so aKey keeps its old
  // value if the derivation throws.
  aKey = NewKey(WeakBuffers(RequireSHA1Class(), aPassword, aPwdLen, aSalt, aSaltLen, aIter, aKeyLen));
}

void WeakPasswordToPrivKey(const IPtr<iSecretKey>& aPassword, const IPtr<iSecretKey>& aSalt, int32_t aIter,
                           int32_t aKeyLen, IPtr<iSecretKey>& aKey) {
  // Passes raw pointers into the password and salt objects. They are last used before aKey is
  // assigned, so aKey may be the same variable as aPassword or aSalt.
  WeakPasswordToPrivKey(KeyBytes(aPassword), KeyLen(aPassword), KeyBytes(aSalt), KeyLen(aSalt), aIter, aKeyLen, aKey);
}

// WeakPasswordToPrivKey256

void WeakPasswordToPrivKey256(const void* aPassword, int32_t aPwdLen, const void* aSalt, int32_t aSaltLen,
                              int32_t aIter, void* aKey, int32_t aKeyLen) {
  CopyOut(WeakBuffers(RequireSHA256Class(), aPassword, aPwdLen, aSalt, aSaltLen, aIter, aKeyLen), aKey, aKeyLen);
}

void WeakPasswordToPrivKey256(const void* aPassword, int32_t aPwdLen, int32_t aIter, void* aKey, int32_t aKeyLen) {
  WeakPasswordToPrivKey256(aPassword, aPwdLen, nullptr, 0, aIter, aKey, aKeyLen);
}

void WeakPasswordToPrivKey256(const OctetString& aPassword, const OctetString& aSalt, int32_t aIter, void* aKey,
                              int32_t aKeyLen) {
  WeakPasswordToPrivKey256(aPassword.data(), aPassword.Length(), aSalt.data(), aSalt.Length(), aIter, aKey, aKeyLen);
}

// Lengths are measured up to the terminating zero, and null counts as empty. They are tested as
// size_t before being narrowed, since a value above INT32_MAX would not survive the cast.
void WeakPasswordToPrivKey256Str(const char* aPassword, const char* aSalt, int32_t aIter, void* aKey, int32_t aKeyLen) {
  const size_t p = aPassword ? std::strlen(aPassword) : 0, s = aSalt ? std::strlen(aSalt) : 0;
  if (p > INT32_MAX || s > INT32_MAX) throw ERangeError();
  WeakPasswordToPrivKey256(aPassword, static_cast<int32_t>(p), aSalt, static_cast<int32_t>(s), aIter, aKey, aKeyLen);
}

void WeakPasswordToPrivKey256(const void* aPassword, int32_t aPwdLen, const void* aSalt, int32_t aSaltLen,
                              int32_t aIter, int32_t aKeyLen, IPtr<iSecretKey>& aKey) {
  aKey = NewKey(WeakBuffers(RequireSHA256Class(), aPassword, aPwdLen, aSalt, aSaltLen, aIter, aKeyLen));
}

void WeakPasswordToPrivKey256(const IPtr<iSecretKey>& aPassword, const IPtr<iSecretKey>& aSalt, int32_t aIter,
                              int32_t aKeyLen, IPtr<iSecretKey>& aKey) {
  WeakPasswordToPrivKey256(KeyBytes(aPassword), KeyLen(aPassword), KeyBytes(aSalt), KeyLen(aSalt), aIter, aKeyLen,
                           aKey);
}

// The SHA-1 form of the split; aIter applies to the shared master value only, while the two keys
// derived from it take one iteration each.
void WeakPasswordKeySplit(const IPtr<iSecretKey>& aPassword, const IPtr<iSecretKey>& aSalt, int32_t aIter,
                          const IPtr<iSecretKey>& aSalt1, const IPtr<iSecretKey>& aSalt2, int32_t aLen1, int32_t aLen2,
                          IPtr<iSecretKey>& aKey1, IPtr<iSecretKey>& aKey2) {
  KeySplit(RequireSHA1Class(), aPassword, aSalt, aIter, aSalt1, aSalt2, aLen1, aLen2, aKey1, aKey2);
}

void WeakPasswordKeySplit256(const IPtr<iSecretKey>& aPassword, const IPtr<iSecretKey>& aSalt, int32_t aIter,
                             const IPtr<iSecretKey>& aSalt1, const IPtr<iSecretKey>& aSalt2, int32_t aLen1,
                             int32_t aLen2, IPtr<iSecretKey>& aKey1, IPtr<iSecretKey>& aKey2) {
  KeySplit(RequireSHA256Class(), aPassword, aSalt, aIter, aSalt1, aSalt2, aLen1, aLen2, aKey1, aKey2);
}

// ---------------------------------------------------------------------------------------
// WeakPasswordKDFv2

void WeakPasswordKDFv2(const void* aPassword, int32_t aPwdLen, const void* aSalt, int32_t aSaltLen, int32_t aIter,
                       tHashAlgorithm aHashAlg, void* aKey, int32_t aKeyLen) {
  // aKeyLen is checked inside KDFv2Buffers, so a negative value raises ERangeError before CopyOut
  // sees it.
  CopyOut(KDFv2Buffers(aPassword, aPwdLen, aSalt, aSaltLen, aIter, aHashAlg, aKeyLen), aKey, aKeyLen);
}

void WeakPasswordKDFv2(const void* aPassword, int32_t aPwdLen, int32_t aIter, tHashAlgorithm aHashAlg, void* aKey,
                       int32_t aKeyLen) {
  WeakPasswordKDFv2(aPassword, aPwdLen, nullptr, 0, aIter, aHashAlg, aKey, aKeyLen);
}

void WeakPasswordKDFv2(const UnicodeString& aPassword, const UnicodeString& aSalt, int32_t aIter,
                       tHashAlgorithm aHashAlg, void* aKey, int32_t aKeyLen) {
  // The byte buffers are locals that outlive the call below, which receives only pointers into
  // them.
  TBytes p = Utf16LE(aPassword), s = Utf16LE(aSalt);
  WeakPasswordKDFv2(p.data(), p.Length(), s.data(), s.Length(), aIter, aHashAlg, aKey, aKeyLen);
}

void WeakPasswordKDFv2(const void* aPassword, int32_t aPwdLen, const void* aSalt, int32_t aSaltLen, int32_t aIter,
                       tHashAlgorithm aHashAlg, int32_t aKeyLen, IPtr<iSecretKey>& aKey) {
  aKey = NewKey(KDFv2Buffers(aPassword, aPwdLen, aSalt, aSaltLen, aIter, aHashAlg, aKeyLen));
}

void WeakPasswordKDFv2(const IPtr<iSecretKey>& aPassword, const IPtr<iSecretKey>& aSalt, int32_t aIter,
                       tHashAlgorithm aHashAlg, int32_t aKeyLen, IPtr<iSecretKey>& aKey) {
  WeakPasswordKDFv2(KeyBytes(aPassword), KeyLen(aPassword), KeyBytes(aSalt), KeyLen(aSalt), aIter, aHashAlg, aKeyLen,
                    aKey);
}

void WeakPasswordKDFv2Str(const char16_t* aPassword, const char16_t* aSalt, int32_t aIter, tHashAlgorithm aHashAlg,
                          void* aKey, int32_t aKeyLen) {
  // Converts to the same UTF-16LE octets as the UnicodeString overload, reading up to the
  // terminating zero.
  TBytes p = Utf16LE(ZeroTerminated(aPassword)), s = Utf16LE(ZeroTerminated(aSalt));
  WeakPasswordKDFv2(p.data(), p.Length(), s.data(), s.Length(), aIter, aHashAlg, aKey, aKeyLen);
}

// ---------------------------------------------------------------------------------------

void VeldIISecureSetup(const void* aPassword, int32_t aPwdLen, const void* aSalt, int32_t aSaltLen,
                       tCipherClass aCipherClass, int32_t aMinLen, IPtr<iSecretKey>& aKey) {
  CheckBuffer(aPassword, aPwdLen);
  CheckBuffer(aSalt, aSaltLen);
  CheckLength(aMinLen);
  // A class without block or key size could not be keyed, and the block loop would not end.
  VQ_ASSERT(aCipherClass && aCipherClass->CreateUnkeyed && aCipherClass->BlockSize > 0 && aCipherClass->MaxKeySize > 0,
            "VeldIISecureSetup: the cipher class needs a block size and a key size");
  tHashClass sha1 = RequireSHA1Class();
  const int32_t maxKey = aCipherClass->MaxKeySize;
  // Rounds the key size up to whole SHA-1 digests: a 32-byte key gives m = 40. The buffer has one
  // more digest of zeros at its end to start the chain.
  const int32_t m = (maxKey + 19) / 20 * 20;
  TBytes z(static_cast<size_t>(m) + 20);
  // Works from the end to the front, each digest covering the one after it, the salt and the
  // password. For m = 40, bytes 20 to 39 come from the zeros at 40 to 59, then bytes 0 to 19 come
  // from 20 to 39. The cipher takes the first maxKey bytes.
  for (int32_t p = m - 20; p >= 0; p -= 20) {
    tOwned<tHash> h = NewHash(sha1);
    h->HashData(z.data() + p + 20, 20);
    h->HashData(aSalt, aSaltLen);
    h->HashData(aPassword, aPwdLen);
    h->Done(z.data() + p);
  }
  tOwned<tCipher> cipher(tCipher::CreateBytes(aCipherClass, z, 0, maxKey, false, false));
  IPtr<iBlockEncryptor> encryptor = Supports<iBlockEncryptor>(cipher.get());
  // The chain buffer is cleared as soon as the cipher has been created, before the output is
  // built.
  ProtectClear(z);
  const int32_t bs = aCipherClass->BlockSize;
  // At least one full block, so that EncryptBlock at offset q never runs past the end; a smaller
  // aMinLen therefore yields a key of one block.
  TBytes y(static_cast<size_t>(std::max(aMinLen, bs)));
  uint8_t b = 1;
  int32_t q = y.Length();
  do {
    // Also runs from back to front, and the last step is clamped to 0 and may overlap the block
    // before it. With 16-byte blocks and aMinLen 40, q is 24, 8 and 0, so bytes 8 to 15 are
    // encrypted twice.
    q = std::max(q - bs, 0);
    // Numbers the blocks from 1 in their first byte. In an overlapping last block this replaces
    // only byte 0; the overlapped bytes keep their earlier ciphertext, which ties the blocks
    // together.
    y[static_cast<size_t>(q)] = b++;
    if (encryptor) {
      encryptor->EncryptBlock(y.data() + q);
    } else {
      // A cipher without the single-block contract encrypts the block through its own
      // in-place encryption.
      int32_t n = bs;
      if (!cipher->Encrypt(y.data() + q, n)) throw eCipherError("VeldIISecureSetup: the cipher refused the block");
    }
  } while (q != 0);
  encryptor = nullptr;  // before the owner frees the cipher
  cipher.reset();
  aKey = NewKey(y);
}

}  // namespace vq
