// Groups for the scheme tests before the engine's element classes: a NIST curve through
// the generic fixed-length arithmetic and a prime-order subgroup of Z_p* through the
// integer engine, each seen as the schemes see a group.
#pragma once

#include <deque>
#include <random>
#include <string>
#include <vector>

#include "Veldrin.DSI.Arith.h"
#include "vqDLSchemes.h"
#include "vqNISTCurves.h"

namespace dltest {

using namespace vq;
using vq::limbs::tUnit;

// An empty string is read as "0", so a blank vector field yields zero instead of reaching the
// parser as empty text.
inline DSI Hex(const std::string& aHex) {
  DSI r;
  GetDSIPool()->FromBase16(aHex.empty() ? "0" : aHex, r, false);
  return r;
}
// Gives one canonical spelling, lower case without leading zeros, so results can be compared as
// text: "00FF" becomes "ff", and a value of all zero digits becomes "0" rather than an empty
// string.
inline std::string ToHex(const DSI& a) {
  IPtr<iDSIntegerConv> c;
  a->AsIntegerConv(c);
  std::string s = c->ToBase16();
  for (auto& ch : s) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  const size_t nz = s.find_first_not_of('0');
  return nz == std::string::npos ? "0" : s.substr(nz);
}
inline DSI FromBytes(const uint8_t* p, size_t n) {
  DSI r;
  GetDSIPool()->UFromBase256(p, static_cast<Integer>(n), 0, r, false);
  return r;
}
// The result has exactly n bytes, most significant first, so n must be large enough for the value.
inline std::vector<uint8_t> ToBytes(const DSI& a, size_t n) {
  std::vector<uint8_t> b(n);
  IPtr<iDSIntegerConv> c;
  a->AsIntegerConv(c);
  c->UToBase256(b.data(), static_cast<Integer>(n));
  return b;
}

// One-time keys: replayed from a queue when it holds any, else drawn at random.
struct tKSource {
  std::deque<DSI> fQueue;
  // The fixed seed makes the drawn keys repeat from run to run.
  std::mt19937_64 fRng{12345};
  DSI Next(const DSI& aN) {
    if (!fQueue.empty()) {
      // A queued key is handed out as it stands, with no reduction or range check against aN, and
      // serves only once.
      DSI k = fQueue.front();
      fQueue.pop_front();
      return k;
    }
    // Eight bytes more than aN needs keep the bias of the reduction negligible; a 256-bit aN draws
    // 32 + 8 = 40 bytes.
    std::vector<uint8_t> b((aN->MSB() + 7) / 8 + 8);
    for (auto& x : b) x = static_cast<uint8_t>(fRng());
    // Reducing modulo aN - 1 gives 0 to aN - 2, and the 1 added next moves that to 1 to aN - 1, so
    // a drawn key is never zero.
    DSI k = FromBytes(b.data(), b.size())->ModTo(aN->AddInt32To(-1, true), false);
    k->AddInt32Into(1);
    return k;
  }
};

// The callbacks made by Sign() capture this object, so it must outlive them and stay where it is.
// W is the public point used for verification and must be set before fCombine runs.
struct tECGroup {
  ec::tLoadedCurve fC;
  size_t fUnits = 0;
  DSI fN;
  tUnit fWx[ec::kMaxUnits] = {}, fWy[ec::kMaxUnits] = {};
  tKSource fK;

  explicit tECGroup(const char* aName) {
    ec::LoadNamedCurve(*ec::FindNISTCurve(aName), fC);
    fUnits = fC.fCurve.Units();
    fN = Hex(ec::FindNISTCurve(aName)->fN);
  }
  size_t CoordBytes() const { return fC.fCurve.CoordBytes(); }
  // Bytes run from the most significant end while units run from the least. With fUnits = 4, unit
  // 0 takes bytes 24 to 31 and unit 3 takes bytes 0 to 7. Units from fUnits upwards are left
  // alone.
  void ToUnits(const DSI& a, tUnit* u) const {
    std::vector<uint8_t> b = ToBytes(a, 8 * fUnits);
    for (size_t i = 0; i < fUnits; ++i) {
      u[i] = 0;
      for (size_t j = 0; j < 8; ++j) u[i] = (u[i] << 8) | b[8 * (fUnits - 1 - i) + j];
    }
  }
  DSI FromUnits(const tUnit* u) const {
    std::vector<uint8_t> b(8 * fUnits);
    for (size_t i = 0; i < fUnits; ++i)
      for (size_t j = 0; j < 8; ++j) b[8 * (fUnits - 1 - i) + j] = static_cast<uint8_t>(u[i] >> (8 * (7 - j)));
    return FromBytes(b.data(), b.size());
  }
  // k P for a point (x, y); false at infinity.
  bool Mul(const DSI& k, const tUnit* x, const tUnit* y, tUnit* rx, tUnit* ry) const {
    tUnit ku[ec::kMaxUnits] = {};
    // The reduction keeps the scalar below the group order, so it fits the fNBits bits passed to
    // MulFixed.
    ToUnits(k->ModTo(fN, true), ku);
    return !fC.fCurve.MulFixed(rx, ry, x, y, ku, fUnits, fC.fNBits);
  }
  void SetW(const DSI& x, const DSI& y) {
    ToUnits(x, fWx);
    ToUnits(y, fWy);
  }
  void SetWFromPrivate(const DSI& d) { Mul(d, fC.fGx, fC.fGy, fWx, fWy); }
  dl::tSignGroup Sign() {
    dl::tSignGroup g;
    g.fN = fN;
    g.fNewKeyPair = [this](DSI& k, DSI& fe) {
      k = fK.Next(fN);
      tUnit rx[ec::kMaxUnits], ry[ec::kMaxUnits];
      if (!Mul(k, fC.fGx, fC.fGy, rx, ry)) return false;
      // The field element is the x coordinate as a plain integer, not yet reduced modulo the group
      // order.
      fe = FromUnits(rx);
      return true;
    };
    g.fCombine = [this](const DSI& u1, const DSI& u2, DSI& v) {
      tUnit ax[ec::kMaxUnits], ay[ec::kMaxUnits], bx[ec::kMaxUnits], by[ec::kMaxUnits], rx[ec::kMaxUnits],
          ry[ec::kMaxUnits];
      // Infinity is passed to Add as an all-ones mask. For u1 = 0 the first product has no
      // coordinates, so ia is all ones and the sum is just u2 W.
      const uint64_t ia = Mul(u1, fC.fGx, fC.fGy, ax, ay) ? 0 : ~uint64_t{0};
      const uint64_t ib = Mul(u2, fWx, fWy, bx, by) ? 0 : ~uint64_t{0};
      if (fC.fCurve.Add(rx, ry, ax, ay, ia, bx, by, ib)) return false;
      v = FromUnits(rx);
      return true;
    };
    return g;
  }
};

// The constructor leaves fY null; it must hold the public key before fCombine is called.
struct tFFGroup {
  DSI fP, fQ, fG, fY;
  tKSource fK;
  tFFGroup(const std::string& p, const std::string& q, const std::string& g) : fP(Hex(p)), fQ(Hex(q)), fG(Hex(g)) {}
  dl::tSignGroup Sign() {
    dl::tSignGroup g;
    g.fN = fQ;
    g.fNewKeyPair = [this](DSI& k, DSI& fe) {
      k = fK.Next(fQ);
      fe = fG->ExpModTo(k, fP, false);
      return true;
    };
    g.fCombine = [this](const DSI& u1, const DSI& u2, DSI& v) {
      // Computes g^u1 y^u2 mod p. With p = 23, g = 2 and y = 8 = 2^3, u1 = 4 and u2 = 2 give 16 *
      // 18 mod 23 = 12, which is 2^10 mod 23.
      v = fG->ExpModTo(u1, fP, true)->MulModTo(fY->ExpModTo(u2, fP, true), fP, false);
      return true;
    };
    return g;
  }
};

}  // namespace dltest
