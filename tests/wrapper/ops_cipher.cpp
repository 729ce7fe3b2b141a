// Ops "cipher", "mac" and "keywrap": AES through the cipher registry, the CBC-MAC routines
// and the RFC 3394 key wrap.
#include <string_view>

#include "vqAES.h"
#include "vqBlockCipher.h"
#include "vqwrap.h"

namespace vqwrap {
namespace {

// Answers three kinds of JSON request with AES: running a cipher, making a MAC, and wrapping or
// unwrapping a key. Each handler turns names into library constants, decodes the hex fields, asks
// the registry whether the needed class exists, and then processes the whole input. Unknown names
// throw tUnsupported, a bad direction or oversized input throws tBadRequest, and a failed cipher
// or key-wrap step is answered with ok false. The handlers keep no state between requests.
template <class T>
struct tNamed {
  std::string_view Name;
  T Value;
};

// N is deduced from the array, so a table can grow without a separate count. The first match wins,
// and a name not found throws instead of yielding a default.
template <class T, size_t N>
T Lookup(const tNamed<T> (&aTable)[N], const std::string& aName) {
  for (const auto& e : aTable)
    if (e.Name == aName) return e.Value;
  throw tUnsupported();
}

struct tModeChoice {
  vq::tCipherMode Mode;
  int32_t Segment;  // CFB segment in octets; 0 keeps the class's own
};

// CFB8 and CFB128 share one cipher mode and differ in the segment, 1 or 16 octets, which Cipher
// hands to SetModeRatio.
constexpr tNamed<tModeChoice> kModes[] = {
    {"ECB", {vq::cmECB, 0}}, {"CBC", {vq::cmCBC, 0}}, {"CFB8", {vq::cmCFB, 1}}, {"CFB128", {vq::cmCFB, 16}},
    {"OFB", {vq::cmOFB, 0}}, {"CTR", {vq::cmCTR, 0}}, {"ABC", {vq::cmABC, 0}},
};
constexpr tNamed<vq::tBlockPaddingMode> kPaddings[] = {
    {"None", vq::bpmNone}, {"PKCS5", vq::bpmPKCS5}, {"Zeroes", vq::bpmZeroes}, {"10s", vq::bpm10s},
    {"SSL3", vq::bpmSSL3}, {"VeldII", vq::bpmVeldII}, {"CTS", vq::bpmCTS},
};
constexpr tNamed<vq::tCBCMACPadding> kMacs[] = {
    {"CMAC", vq::cmpOMAC}, {"XCBC", vq::cmpXCBCMAC}, {"CBCMAC", vq::cmpZeroes},
};

vq::tCipherAlg CipherAlgorithm(const Json& aReq) {
  if (String(aReq, "alg") != "AES") throw tUnsupported();
  return vq::caRijndael;
}

int32_t Length(const Bytes& b) {
  // Half of INT32_MAX leaves headroom for later int32_t sums, such as a length plus padding.
  if (b.size() > static_cast<size_t>(INT32_MAX / 2)) throw tBadRequest("input too long");
  return static_cast<int32_t>(b.size());
}

Json Cipher(const Json& aReq) {
  vq::tCipherAlg alg = CipherAlgorithm(aReq);
  tModeChoice mode = Lookup(kModes, String(aReq, "mode"));
  vq::tBlockPaddingMode padding = Lookup(kPaddings, String(aReq, "padding"));
  Bytes key = Hex(aReq, "key"), iv = Hex(aReq, "iv"), in = Hex(aReq, "in");
  std::string dir = String(aReq, "dir");
  if (dir != "enc" && dir != "dec") throw tBadRequest("dir must be \"enc\" or \"dec\"");

  vq::tCipherClass cls = vq::FindCipherClass(alg, mode.Mode);
  if (!cls || !vq::FindPaddingClass(padding)) throw tUnsupported();
  vq::tOwned<vq::tCipher> cipher(vq::tCipher::Create(cls, key.data(), Length(key), false, false));
  if (mode.Segment) {
    auto* block = dynamic_cast<vq::tBlockCipher*>(cipher.get());
    if (!block) throw tUnsupported();
    block->SetModeRatio(mode.Segment);
  }
  // The engine takes a short vector and zero-fills the rest; the protocol wants it whole.
  if (cls->IVLength > 0) {
    if (Length(iv) != cls->IVLength) throw tBadRequest("iv must be " + std::to_string(cls->IVLength) + " octets");
    cipher->SetVectorBuf(iv.data(), Length(iv));
  }
  vq::IPtr<vq::iSetPadding> setPadding = vq::Supports<vq::iSetPadding>(cipher.get());
  if (!setPadding) throw tUnsupported();
  setPadding->SetPaddingMode(padding);
  // Reading the mode back catches a cipher that did not take the requested padding.
  if (setPadding->GetPaddingMode() != padding) throw tUnsupported();
  auto* mac = dynamic_cast<vq::tCipherMAC*>(cipher.get());
  if (!mac) throw tUnsupported();

  // Room for the padding the library may add or hold back.
  Bytes out(in.size() + 2 * static_cast<size_t>(std::max(cls->BlockSize, 16)) + 32);
  // n goes in as the capacity and comes back as the octets written. For 20 octets of AES input the
  // capacity is 20 + 32 + 32 = 84.
  int32_t n = Length(out);
  if (dir == "enc") {
    if (!mac->EncryptToBuf(in.data(), Length(in), out.data(), n)) return {{"ok", false}};
    int32_t finalLen = mac->GetFinalLen();
    if (finalLen > 0) {
      // The resize must come before out.data() + n is formed, since it may move the buffer.
      if (static_cast<size_t>(n + finalLen) > out.size()) out.resize(static_cast<size_t>(n + finalLen));
      mac->GetFinalBuf(out.data() + n, finalLen);
      n += finalLen;
    } else {
      mac->GetFinalBuf(nullptr, 0);  // finishes the message; raises on pending input
    }
  } else if (!mac->VerifyFinalBuf(in.data(), Length(in), out.data(), n)) {
    return {{"ok", false}};
  }
  out.resize(static_cast<size_t>(std::max(n, 0)));
  return {{"out", ToHex(out)}};
}

Json Mac(const Json& aReq) {
  vq::tCBCMACPadding padding = Lookup(kMacs, String(aReq, "mode"));
  Bytes key = Hex(aReq, "key"), msg = Hex(aReq, "msg");
  int64_t tagLen = Int(aReq, "tagLen", 0, 16);
  // The ECB class only shows that AES is registered; CBCMAC is given the algorithm, not this
  // class.
  if (!vq::FindCipherClass(vq::caRijndael, vq::cmECB)) throw tUnsupported();
  Bytes tag(static_cast<size_t>(tagLen));
  vq::CBCMAC(key.data(), Length(key), msg.data(), Length(msg), vq::caRijndael, tag.data(), static_cast<int32_t>(tagLen),
             padding);
  return {{"out", ToHex(tag)}};
}

Json KeyWrap(const Json& aReq) {
  std::string dir = String(aReq, "dir");
  if (dir != "wrap" && dir != "unwrap") throw tBadRequest("dir must be \"wrap\" or \"unwrap\"");
  Bytes kek = Hex(aReq, "kek"), in = Hex(aReq, "in");
  if (!vq::FindCipherClass(vq::caRijndael, vq::cmKeyWrap)) throw tUnsupported();
  // Wrapping adds 8 octets and unwrapping removes 8, so this size fits both: a 16-octet key wraps
  // to 24.
  Bytes out(in.size() + 8);
  int32_t n = dir == "wrap"
                  ? vq::KeyWrapEncrypt(in.data(), Length(in), kek.data(), Length(kek), out.data(), Length(out))
                  : vq::KeyWrapDecrypt(in.data(), Length(in), kek.data(), Length(kek), out.data(), Length(out));
  // A count of zero or less is answered as a failure, before it could reach the cast to size_t.
  if (n <= 0) return {{"ok", false}};
  out.resize(static_cast<size_t>(n));
  return {{"out", ToHex(out)}};
}

const tOpRegistrar kCipher("cipher", Cipher);
const tOpRegistrar kMac("mac", Mac);
const tOpRegistrar kKeyWrap("keywrap", KeyWrap);

}  // namespace
}  // namespace vqwrap
