// Op "aead": AES-GCM, AES-CCM and AES-EAX through the cipher registry and the
// compound-mode parameter interfaces.
#include <cstring>

#include "vqAES.h"
#include "vqwrap.h"

namespace vqwrap {
namespace {

int32_t Length(const Bytes& b) {
  if (b.size() > static_cast<size_t>(INT32_MAX / 2)) throw tBadRequest("input too long");
  return static_cast<int32_t>(b.size());
}

Json Aead(const Json& aReq) {
  const std::string name = String(aReq, "mode");
  vq::tCipherMode mode;
  if (name == "GCM") mode = vq::cmGCM;
  else if (name == "CCM") mode = vq::cmCCM;
  else if (name == "EAX") mode = vq::cmEAX;
  else throw tUnsupported();
  const Bytes key = Hex(aReq, "key"), nonce = Hex(aReq, "nonce"), aad = Hex(aReq, "aad"), in = Hex(aReq, "in");
  const int32_t tagLen = static_cast<int32_t>(Int(aReq, "tagLen", 1, 16));
  const std::string dir = String(aReq, "dir");
  if (dir != "enc" && dir != "dec") throw tBadRequest("dir must be \"enc\" or \"dec\"");
  const bool enc = dir == "enc";
  const Bytes tag = enc ? Bytes{} : Hex(aReq, "tag");
  if (!enc && tag.size() != static_cast<size_t>(tagLen)) throw tBadRequest("tag must have tagLen octets");
  // What the modes take: GCM 96-bit nonces and tags of 4 to 16 octets (the mode makes 16,
  // shorter ones are its prefix), CCM nonces of 7 to 13 octets, EAX one-block nonces.
  const size_t n = nonce.size();
  if ((mode == vq::cmGCM && (n != 12 || tagLen < 4)) || (mode == vq::cmCCM && (n < 7 || n > 13)) ||
      (mode == vq::cmEAX && n != 16))
    throw tUnsupported();

  vq::tCipherClass cls = vq::FindCipherClass(vq::caRijndael, mode);
  if (!cls) throw tUnsupported();
  vq::tOwned<vq::tCipher> c(vq::tCipher::Create(cls, key.data(), Length(key), false, false));
  auto* mac = dynamic_cast<vq::iCipherMAC*>(c.get());
  auto cm = vq::Supports<vq::iCompoundMode>(c.get());
  if (!mac || !cm) throw tUnsupported();
  if (mode == vq::cmCCM) {
    auto ccm = vq::Supports<vq::iCCMParameters>(c.get());
    if (!ccm) throw tUnsupported();
    ccm->SetLengthLength(15 - static_cast<int32_t>(n));
    ccm->SetAdditionalDataLength(Length(aad));
    ccm->SetMessageLength(Length(in));
  }
  cm->SetN(vq::OctetString(nonce.data(), n));
  if (mode != vq::cmGCM) cm->SetMACLength(tagLen);
  const int32_t fullTag = mode == vq::cmGCM ? 16 : tagLen;
  if (cm->GetMACLength() != fullTag) throw tUnsupported();  // a tag length the mode ignored
  cm->Initialize();
  if (!aad.empty() && !mac->EncryptToNil(aad.data(), Length(aad))) return {{"ok", false}};

  Bytes out(in.size() + 1);  // never empty, so that a zero-length call has a buffer
  const uint8_t none = 0;
  const uint8_t* src = in.empty() ? &none : in.data();
  int32_t dn = Length(in);
  if (enc) {
    if (!mac->EncryptToBuf(src, Length(in), out.data(), dn)) return {{"ok", false}};
    Bytes t(static_cast<size_t>(fullTag));
    mac->GetFinalBuf(t.data(), fullTag);
    cm->Finalize();
    out.resize(in.size());
    t.resize(static_cast<size_t>(tagLen));
    return {{"out", ToHex(out)}, {"tag", ToHex(t)}};
  }
  bool ok;
  if (tagLen != fullTag) {
    // A truncated GCM tag: decrypt, make the full tag and compare its prefix.
    ok = mac->DecryptToBuf(src, Length(in), out.data(), dn);
    uint8_t t[16];
    mac->GetFinalBuf(t, 16);
    ok = ok && std::memcmp(t, tag.data(), static_cast<size_t>(tagLen)) == 0;
    vq::WipeMemory(t, sizeof t);
  } else {
    if (mode == vq::cmCCM && in.empty()) {  // an empty message still closes its additional data
      int32_t zero = 0;
      mac->DecryptToBuf(src, 0, out.data(), zero);
    }
    Bytes all = in;
    all.insert(all.end(), tag.begin(), tag.end());
    dn = Length(in);
    ok = mac->VerifyFinalBuf(all.data(), Length(all), out.data(), dn) && dn == Length(in);
  }
  cm->Finalize();
  if (!ok) {
    vq::WipeMemory(out.data(), out.size());
    return {{"ok", false}};
  }
  out.resize(in.size());
  return {{"ok", true}, {"out", ToHex(out)}};
}

const tOpRegistrar kAead("aead", Aead);

}  // namespace
}  // namespace vqwrap
