// Test helpers for the authenticated modes: one message through the public interfaces
// (registry class, iCompoundMode / iCCMParameters, iCipherMAC), optionally in pieces.
#pragma once

#include <functional>
#include <vector>

#include "vqAES.h"

namespace aeadtest {

using Bytes = std::vector<uint8_t>;
// Piece sizes for splitting input; nullptr feeds everything at once.
using tSplit = std::function<size_t(size_t aLeft)>;

inline vq::tOwned<vq::tCipher> MakeAead(vq::tCipherMode aMode, const Bytes& aKey, vq::tCipherClass aClass = nullptr) {
  vq::tCipherClass cls = aClass ? aClass : vq::MustFindCipherClass(vq::caRijndael, aMode);
  return vq::tOwned<vq::tCipher>(vq::tCipher::Create(cls, aKey.data(), int32_t(aKey.size()), false, false));
}

// Nonce and lengths as each mode takes them: GCM N = the 12-byte IV (counter length 0),
// CCM L = 15 - nonce length with counter length 0, EAX N = the 16-byte nonce.
inline void SetParameters(vq::tCipher& c, vq::tCipherMode aMode, const Bytes& aNonce, size_t aAadLen, size_t aMsgLen,
                          int32_t aTagLen) {
  auto cm = vq::Supports<vq::iCompoundMode>(&c);
  if (aMode == vq::cmCCM) {
    auto ccm = vq::Supports<vq::iCCMParameters>(&c);
    ccm->SetLengthLength(15 - int32_t(aNonce.size()));
    ccm->SetAdditionalDataLength(int64_t(aAadLen));
    ccm->SetMessageLength(int64_t(aMsgLen));
  }
  cm->SetN(vq::OctetString(aNonce.data(), aNonce.size()));
  if (aMode != vq::cmGCM) cm->SetMACLength(aTagLen);
}

inline void Feed(const Bytes& aIn, const tSplit& aSplit, const std::function<void(const uint8_t*, size_t)>& aSink) {
  size_t at = 0;
  do {
    const size_t n = aSplit ? std::min(aIn.size() - at, aSplit(aIn.size() - at)) : aIn.size() - at;
    aSink(aIn.data() + at, n);
    at += n;
  } while (at < aIn.size());
}

// ct || tag (tag truncated to aTagLen for GCM).
inline bool Seal(vq::tCipher& c, vq::tCipherMode aMode, const Bytes& aNonce, const Bytes& aAad, const Bytes& aPt,
                 int32_t aTagLen, Bytes& aOut, const tSplit& aSplit = nullptr) {
  auto& mac = dynamic_cast<vq::tCipherMAC&>(c);
  auto cm = vq::Supports<vq::iCompoundMode>(&c);
  SetParameters(c, aMode, aNonce, aAad.size(), aPt.size(), aTagLen);
  cm->Initialize();
  bool ok = true;
  if (!aAad.empty())
    Feed(aAad, aSplit, [&](const uint8_t* p, size_t n) { ok = mac.EncryptToNil(p, int32_t(n)) && ok; });
  aOut.assign(aPt.size(), 0);
  size_t written = 0;
  Feed(aPt, aSplit, [&](const uint8_t* p, size_t n) {
    int32_t dn = int32_t(aOut.size() - written);
    ok = mac.EncryptToBuf(p, int32_t(n), aOut.data() + written, dn) && ok;
    written += size_t(std::max(dn, 0));
  });
  ok = ok && written == aPt.size();
  Bytes tag(aMode == vq::cmGCM ? 16 : size_t(aTagLen));
  mac.GetFinalBuf(tag.data(), int32_t(tag.size()));
  tag.resize(size_t(aTagLen));
  aOut.insert(aOut.end(), tag.begin(), tag.end());
  cm->Finalize();
  return ok;
}

// Verifies ct || tag; on success aPt holds the plaintext.
inline bool Open(vq::tCipher& c, vq::tCipherMode aMode, const Bytes& aNonce, const Bytes& aAad, const Bytes& aCtTag,
                 int32_t aTagLen, Bytes& aPt, const tSplit& aSplit = nullptr) {
  auto& mac = dynamic_cast<vq::tCipherMAC&>(c);
  auto cm = vq::Supports<vq::iCompoundMode>(&c);
  const size_t ctLen = aCtTag.size() - size_t(aTagLen);
  SetParameters(c, aMode, aNonce, aAad.size(), ctLen, aTagLen);
  cm->Initialize();
  bool ok = true;
  if (!aAad.empty())
    Feed(aAad, aSplit, [&](const uint8_t* p, size_t n) { ok = mac.EncryptToNil(p, int32_t(n)) && ok; });
  aPt.assign(ctLen, 0);
  bool verified;
  if (aMode == vq::cmGCM && aTagLen != 16) {
    // The mode's own check takes 16-byte tags; a truncated one is compared by the caller.
    size_t written = 0;
    const Bytes ct(aCtTag.begin(), aCtTag.begin() + ptrdiff_t(ctLen));
    Feed(ct, aSplit, [&](const uint8_t* p, size_t n) {
      int32_t dn = int32_t(aPt.size() - written);
      ok = mac.DecryptToBuf(p, int32_t(n), aPt.data() + written, dn) && ok;
      written += size_t(std::max(dn, 0));
    });
    uint8_t tag[16];
    mac.GetFinalBuf(tag, 16);
    verified = ok && std::equal(tag, tag + aTagLen, aCtTag.begin() + ptrdiff_t(ctLen));
  } else {
    // Data in pieces through DecryptToBuf, the last piece and the tag through VerifyFinalBuf.
    size_t written = 0;
    size_t lastAt = 0;
    if (aSplit && ctLen > 0) {
      const Bytes ct(aCtTag.begin(), aCtTag.begin() + ptrdiff_t(ctLen));
      lastAt = ctLen - std::min(ctLen, aSplit(ctLen));
      if (lastAt > 0) {
        const Bytes head(ct.begin(), ct.begin() + ptrdiff_t(lastAt));
        Feed(head, aSplit, [&](const uint8_t* p, size_t n) {
          int32_t dn = int32_t(aPt.size() - written);
          ok = mac.DecryptToBuf(p, int32_t(n), aPt.data() + written, dn) && ok;
          written += size_t(std::max(dn, 0));
        });
      }
    }
    if (aMode == vq::cmCCM && ctLen == 0) {  // closes the additional data of an empty message
      int32_t dn = 0;
      ok = mac.DecryptToBuf(aCtTag.data(), 0, aPt.data(), dn) && ok;
    }
    int32_t dn = int32_t(aPt.size() - written);
    verified = mac.VerifyFinalBuf(aCtTag.data() + lastAt, int32_t(aCtTag.size() - lastAt), aPt.data() + written, dn);
    verified = verified && ok && written + size_t(dn) == ctLen;
  }
  cm->Finalize();
  return verified;
}

}  // namespace aeadtest
