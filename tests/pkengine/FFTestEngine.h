// A finite-field engine for the scheme tests until the library's own provider is there:
// elements are the residues themselves, membership is y^q = 1, and the one-time keys can
// be replayed (CAVP k values) through the engine's key generation.
#pragma once

#include <deque>

#include "Veldrin.DSI.Arith.h"
#include "Veldrin.DSI.DiscreteLog.h"

namespace fftest {

using namespace vq;

inline DSI Hex(const std::string& aHex) {
  DSI r;
  GetDSIPool()->FromBase16(aHex.empty() ? "0" : aHex, r, false);
  return r;
}

// A plain holder of p, q, j and g. The generator is stored as an integer and handed out as a group
// element, since here both are the same object.
class tFFParams : public tInterfacedObject, public virtual iDiscreteLogField {
 public:
  DSI GetP() override { return fP; }
  void SetP(const DSI& v) override { fP = v; }
  DSI GetQ() override { return fQ; }
  DSI GetJ() override { return fJ; }
  GE GetGenerator() override { return GE(fG.get()); }
  void SetQ(const DSI& v) override { fQ = v; }
  void SetJ(const DSI& v) override { fJ = v; }
  void SetGenerator(const GE& v) override { fG = Supports<iDSInteger>(v); }
  void Assign(const IPtr<iDiscreteLogField>& s) override {
    fP = s->GetP();
    fQ = s->GetQ();
    fJ = s->GetJ();
    fG = Supports<iDSInteger>(s->GetGenerator());
  }
  // Only p and q decide; parameters that differ in generator or cofactor still compare equal. A
  // missing p or q on the other side gives false, while this side must have both set.
  bool Compare(const IPtr<iDiscreteLogField>& o) override {
    return o && o->GetP() && fP->CmpOffset(o->GetP(), 0) == 0 && o->GetQ() && fQ->CmpOffset(o->GetQ(), 0) == 0;
  }
  // Accepts whatever was set, so a test has to supply parameters that form a real group.
  bool Validate() override { return true; }
  DSI fP, fQ, fJ, fG;

 protected:
  friend struct vq::tConstruct;
  tFFParams() = default;
};

// Builds parameters from hexadecimal text and derives the cofactor by exact division: p = 23 and q
// = 11 give j = 22 / 11 = 2.
inline IPtr<iDiscreteLogField> Params(const std::string& p, const std::string& q, const std::string& g) {
  IPtr<tFFParams> r = NewIntf<tFFParams>();
  r->fP = Hex(p);
  r->fQ = Hex(q);
  r->fG = Hex(g);
  // The cofactor (p - 1) / q.
  r->fJ = r->fP->AddInt32To(-1, true)->DivTo(r->fQ, false);
  return r.get();
}

class tFFPriv : public tDLPrivateKey {
 protected:
  friend struct vq::tConstruct;
  using tDLPrivateKey::tDLPrivateKey;
  // Starts the key with an empty tFFParams, the same parameter class that Params() builds.
  IPtr<iDiscreteLogField> CreateParam() override { return IPtr<iDiscreteLogField>(NewIntf<tFFParams>().get()); }
};
class tFFPubl : public tDLPublicKey {
 protected:
  friend struct vq::tConstruct;
  using tDLPublicKey::tDLPublicKey;
  IPtr<iDiscreteLogField> CreateParam() override { return IPtr<iDiscreteLogField>(NewIntf<tFFParams>().get()); }
};

// Supplies the finite-field parts that the scheme code in tDSIDLArith calls. The using
// declarations keep the base overloads visible, which the overrides below would otherwise hide.
class tFFEngine : public tDSIDLArith {
 public:
  using tDSIDLArith::BytesToFieldElement;
  using tDSIDLArith::FieldElementToBytes;
  using tDSIDLArith::NewKeys;
  // No conversion is needed: the element already is the integer.
  DSI FieldElementToInteger(const GE& e, const Params&) override { return Supports<iDSInteger>(e); }
  Priv CreatePrivateKey(const IPtr<iDSIDLArith>& aPool, const Params& aParams) override {
    return Priv(New<tFFPriv>(aPool, aParams));
  }
  Publ CreatePublicKey(const IPtr<iDSIDLArith>& aPool, const Params& aParams) override {
    return Publ(New<tFFPubl>(aPool, aParams));
  }
  // Not 0, 1 or p - 1, below p, not the generator.
  bool IsNonTrivialFieldElement(const GE& e, const Params& p) override {
    DSI y = Supports<iDSInteger>(e);
    // MSB() is a bit length, so a value under 2 means 0 or 1. For p = 23 the bounds leave 2 to 21,
    // and the last test then removes the generator.
    if (!y || y->GetSign() < 0 || y->MSB() < 2 || y->CmpOffset(p->GetP()->AddInt32To(-1, true), 0) >= 0) return false;
    return y->CmpOffset(Supports<iDSInteger>(p->GetGenerator()), 0) != 0;
  }
  bool IsGroupElement(const GE& e, const Params& p) override {
    DSI y = Supports<iDSInteger>(e);
    // The cheap checks come first, so a null or out-of-range element never reaches the
    // exponentiation. With p = 23 and q = 11, y = 2 passes because 2^11 mod 23 = 1, while y = 5
    // gives 22 and fails.
    return y && y->GetSign() > 0 && y->CmpOffset(p->GetP(), 0) < 0 && y->ExpModTo(p->GetQ(), p->GetP(), true)->IsOne();
  }
  bool FieldElementToBytes(const GE& e, const Params&, const TBytes& aDst, Integer aOff, Integer& aCount) override {
    DSI y = Supports<iDSInteger>(e);
    if (!y) return false;
    // On entry aCount is the room available; afterwards it is the length needed, even when the
    // call fails. An empty aDst therefore serves as a size query. A 9-bit element needs (9 + 7) /
    // 8 = 2 bytes. A null element returns earlier and leaves aCount unchanged.
    const Integer len = static_cast<Integer>((y->MSB() + 7) / 8), room = aCount;
    aCount = len;
    if (aDst.empty() || room < len) return false;
    IPtr<iDSIntegerConv> c;
    y->AsIntegerConv(c);
    c->UToBase256(aDst.data() + aOff, len);
    return true;
  }
  // Any byte string is accepted, even one whose value is p or more; range and membership are left
  // to the element checks above.
  GE BytesToFieldElement(const TBytes& aSrc, Integer aOff, Integer aCount, const Params&) override {
    DSI r;
    GetDSIPool()->UFromBase256(aSrc.data() + aOff, aCount, 0, r, false);
    return GE(r.get());
  }
  // One-time keys: replayed when queued, else the engine's own.
  void NewKeys(const Params& aParams, DSI& aPriv, GE& aPubl) override {
    if (fReplay.empty()) return tDSIDLArith::NewKeys(aParams, aPriv, aPubl);
    // The queued key is taken as given, without reduction modulo q, and removed so that the next
    // call gets the next one.
    aPriv = fReplay.front();
    fReplay.pop_front();
    aPriv->GetInstance();
    GE g = aParams->GetGenerator();
    // The public element comes from the generator's own group operation, with the parameters
    // acting as the group, so it matches the replayed key.
    g->GroupOpIteration(aPriv, IPtr<iGroup>(aParams.get()), aPubl);
  }
  // Fill in the order in which the signatures will be made; the front is used first.
  std::deque<DSI> fReplay;

 protected:
  friend struct vq::tConstruct;
  tFFEngine() = default;
};

}  // namespace fftest
