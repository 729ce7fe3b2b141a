// The elliptic-curve provider.
#include "Veldrin.DSI.ECC.h"

#include <atomic>

#include "Veldrin.DSI.Arith.h"

namespace vq {

namespace {

// Converts elliptic-curve points to and from octet strings, tests whether a point belongs to a
// given curve, and builds curves and EC keys for the discrete-log engine. Elements and parameters
// arrive as general interfaces; the membership and coding methods first ask for the point or curve
// behind them and answer false or nil when it is missing. The default point format is one
// process-wide atomic, read when a point has no format of its own. Initialize stores one provider
// in Singleton and registers it, and Finalize undoes both.
std::atomic<tECP2OSFormat> gFE2OSFormat{cUncompressed};

// The holder is allocated on first use and never deleted, so no static destructor releases the
// provider at exit; Finalize empties it.
IPtr<iDSIEC>& Singleton() {
  static IPtr<iDSIEC>* s = new IPtr<iDSIEC>;
  return *s;
}

// Every instantiation has the same signature, which lets its address stand in the fMake column of
// the curve table.
template <class C>
IPtr<iECurve> Make() {
  return IPtr<iECurve>(static_cast<tECurveFace*>(New<C>(true)));
}

struct tNamedCurveRow {
  const char* fOID;
  IPtr<iECurve> (*fMake)();
};

constexpr tNamedCurveRow kNamedCurves[] = {
    {"1.2.840.10045.3.1.1", Make<tECurveP192>},   {"1.2.840.10045.3.1.2", Make<tECurveP192v2>},
    {"1.2.840.10045.3.1.3", Make<tECurveP192v3>}, {"1.3.132.0.33", Make<tECurveP224>},
    {"1.2.840.10045.3.1.4", Make<tECurveP239v1>}, {"1.2.840.10045.3.1.5", Make<tECurveP239v2>},
    {"1.2.840.10045.3.1.6", Make<tECurveP239v3>}, {"1.2.840.10045.3.1.7", Make<tECurveP256>},
    {"1.3.132.0.34", Make<tECurveP384>},          {"1.3.132.0.35", Make<tECurveP521>},
};

// Repeats the identifiers of kNamedCurves in the same order. A curve added to one table must be
// added to the other, or NamedCurveOIDs and NamedCurveByOID disagree.
constexpr const char* kNamedCurveOIDs[] = {
    "1.2.840.10045.3.1.1", "1.2.840.10045.3.1.2", "1.2.840.10045.3.1.3", "1.3.132.0.33",
    "1.2.840.10045.3.1.4", "1.2.840.10045.3.1.5", "1.2.840.10045.3.1.6", "1.2.840.10045.3.1.7",
    "1.3.132.0.34",        "1.3.132.0.35",
};

// Rounds up to whole octets: a 521-bit p gives (521 + 7) / 8 = 66.
size_t CoordBytes(const DSI& p) { return (p->MSB() + 7) / 8; }

void PutCoord(const DSI& v, uint8_t* aOut, size_t aLen) {
  IPtr<iDSIntegerConv> conv;
  v->AsIntegerConv(conv);
  conv->UToBase256(aOut, static_cast<Integer>(aLen));
}

// aLen octets can hold a value of p or more; no comparison with p is made here.
DSI GetCoord(const uint8_t* aIn, size_t aLen) {
  DSI r;
  GetDSIPool()->UFromBase256(aIn, static_cast<Integer>(aLen), 0, r, false);
  return r;
}

// The point's curve equals the parameters.
bool SameCurve(const IPtr<iECPointInternal>& aPoint, const IPtr<iECurve>& aCurve) {
  IPtr<iECurve> pc = aPoint->GetCurve();
  return pc && aCurve->Compare(pc);
}

}  // namespace

tECP2OSFormat tDSIEC::GetFE2OSFormat() noexcept { return gFE2OSFormat.load(); }
void tDSIEC::SetFE2OSFormat(tECP2OSFormat aFormat) noexcept { gFE2OSFormat.store(aFormat); }

DSI tDSIEC::FieldElementToInteger(const GE& aElement, const Params& aParams) {
  IPtr<iECPoint> p = Supports<iECPoint>(aElement);
  if (!p) return nullptr;
  DSI r;
  if (!p->GroupElementToInteger(IPtr<iGroup>(aParams.get()), r)) return nullptr;
  return r;
}

iDSIDLArith::Priv tDSIEC::CreatePrivateKey(const IPtr<iDSIDLArith>& aPool, const Params& aParams) {
  return Priv(New<tECPrivateKey>(aPool, aParams));
}

iDSIDLArith::Publ tDSIEC::CreatePublicKey(const IPtr<iDSIDLArith>& aPool, const Params& aParams) {
  return Publ(New<tECPublicKey>(aPool, aParams));
}

bool tDSIEC::IsNonTrivialFieldElement(const GE& aElement, const Params& aParams) {
  IPtr<iECPointInternal> p = Supports<iECPointInternal>(aElement);
  IPtr<iECurve> c = Supports<iECurve>(aParams);
  return p && c && !p->IsInf() && SameCurve(p, c);
}

// The curve tests come first; the costly multiplication by n runs only with gSubGroupValidation on
// and a cofactor not known to be 1.
bool tDSIEC::IsGroupElement(const GE& aElement, const Params& aParams) {
  IPtr<iECPointInternal> p = Supports<iECPointInternal>(aElement);
  IPtr<iECurve> c = Supports<iECurve>(aParams);
  if (!p || !c || !p->IsOnCurve() || !SameCurve(p, c)) return false;
  if (!gSubGroupValidation.load()) return true;
  // A point on a curve with cofactor h > 1 may lie in a small subgroup: its order must be n.
  const DSI h = c->GetK();
  // With h = 1 the whole curve is the group of order n, so lying on it is enough. A nil h does not
  // count as 1.
  if (h && h->IsOne()) return true;
  const DSI n = c->GetR();
  if (!n || n->GetSign() <= 0) return false;
  IPtr<iGroupElement> nw;
  if (!p->GroupOpIteration(n, IPtr<iGroup>(aParams.get()), nw)) return false;
  IPtr<iECPointInternal> r = Supports<iECPointInternal>(nw);
  return r && r->IsInf();
}

// aDstCount brings the room in and takes the needed length out. A refusal before the length is
// known, such as a missing curve or coordinate, leaves it unchanged.
bool tDSIEC::FieldElementToBytes(const GE& aElement, const Params& aParams, const TBytes& aDst, Integer aDstOffset,
                                 Integer& aDstCount) {
  IPtr<iECPointInternal> p = Supports<iECPointInternal>(aElement);
  if (!p) return false;
  IPtr<iECurve> c = aParams ? Supports<iECurve>(aParams) : p->GetCurve();
  if (!c || !c->GetQ()) return false;
  const Integer room = aDstCount;
  const bool query = aDst.empty();
  // The window must lie inside the destination.
  auto fits = [&](Integer aNeed) {
    // The sign of aDstOffset is tested before the cast, which would turn a negative value into a
    // huge one.
    return aDstOffset >= 0 && room >= aNeed && static_cast<size_t>(aDstOffset) + static_cast<size_t>(aNeed) <= aDst.size();
  };
  if (p->IsInf()) {
    aDstCount = 1;
    if (query) return true;
    if (!fits(1)) return false;
    aDst[static_cast<size_t>(aDstOffset)] = 0;
    return true;
  }
  tECP2OSFormat fmt = p->GetFE2OSFormat();
  // The point's own format wins. If the global setting is cDefault too, the next line refuses.
  if (fmt == cDefault) fmt = gFE2OSFormat.load();
  if (fmt != cCompressed && fmt != cUncompressed && fmt != cHybrid) return false;
  const DSI x = p->GetX(), y = p->GetY();
  if (!x || !y) return false;
  const size_t cb = CoordBytes(c->GetQ());
  // Coordinates that do not fit their octets (not field elements) cannot be coded.
  if (x->GetSign() < 0 || y->GetSign() < 0 || x->MSB() > 8 * cb || y->MSB() > 8 * cb) return false;
  // For a 256-bit p, cb is 32: 33 octets compressed, 65 otherwise.
  const Integer need = static_cast<Integer>(fmt == cCompressed ? cb + 1 : 2 * cb + 1);
  aDstCount = need;
  if (query || !fits(need)) return false;
  uint8_t* out = aDst.data() + aDstOffset;
  const bool odd = y->IsOdd();
  // In the compressed and hybrid forms the tag's low bit is the parity of y. As p is odd, y and p
  // - y differ in parity, so the bit picks one root.
  out[0] = fmt == cCompressed ? (odd ? 3 : 2) : fmt == cUncompressed ? 4 : (odd ? 7 : 6);
  PutCoord(x, out + 1, cb);
  if (fmt != cCompressed) PutCoord(y, out + 1 + cb, cb);
  return true;
}

GE tDSIEC::BytesToFieldElement(const TBytes& aSrc, Integer aSrcOffset, Integer aSrcCount, const Params& aParams) {
  IPtr<iECurve> c = Supports<iECurve>(aParams);
  if (!c || !c->GetQ() || aSrcCount <= 0 || aSrcOffset < 0 ||
      static_cast<size_t>(aSrcOffset) + static_cast<size_t>(aSrcCount) > aSrc.size())
    return nullptr;
  const uint8_t* in = aSrc.data() + aSrcOffset;
  const size_t count = static_cast<size_t>(aSrcCount);
  const size_t cb = CoordBytes(c->GetQ());
  const uint8_t tag = in[0];
  if (tag == 0) return GE(tECPointRefCounted::CreateInf(c).get());
  IPtr<iECPointInternal> p = tECPointRefCounted::Create(c);
  if (tag == 2 || tag == 3) {
    if (count < cb + 1) return nullptr;
    p->SetX(GetCoord(in + 1, cb));
    // Decompress refuses x >= p and an x whose right-hand side has no square root.
    if (!p->Decompress(tag == 3)) return nullptr;
    return GE(p.get());
  }
  if (tag == 4 || tag == 6 || tag == 7) {
    if (count < 2 * cb + 1) return nullptr;
    p->SetX(GetCoord(in + 1, cb));
    p->SetY(GetCoord(in + 1 + cb, cb));
    // Here y comes from the input instead of from the curve equation, so the equation must be
    // tested.
    if (!p->IsOnCurve()) return nullptr;
    // A hybrid form states y twice, in full and as a parity bit; tag 7 needs the bit set and tag 6
    // needs it clear.
    if (tag != 4 && p->CompressedBit() != (tag == 7)) return nullptr;
    return GE(p.get());
  }
  return nullptr;
}

IPtr<iECurve> NamedCurveByOID(const ObjectIdentifier& aOID) {
  for (const auto& row : kNamedCurves)
    if (aOID == row.fOID) return row.fMake();
  return nullptr;
}

std::span<const char* const> NamedCurveOIDs() noexcept { return kNamedCurveOIDs; }

// aCurve is overwritten in either case: an unknown identifier leaves it nil.
bool tDSIEC::OIDToCurve(const ObjectIdentifier& aOID, IPtr<iECurve>& aCurve) {
  aCurve = NamedCurveByOID(aOID);
  return bool(aCurve);
}

IPtr<iDiscreteLogField> tECPrivateKey::CreateParam() {
  return IPtr<iDiscreteLogField>(static_cast<tDLFieldFace*>(New<tECurve>(true)));
}

IPtr<iDiscreteLogField> tECPublicKey::CreateParam() {
  return IPtr<iDiscreteLogField>(static_cast<tDLFieldFace*>(New<tECurve>(true)));
}

void Veldrin_DSI_ECC_Initialize() {
  IPtr<iDSIEC>& s = Singleton();
  s = IPtr<iDSIEC>(NewIntf<tDSIEC>().get());
  RegisterDSIArith(IPtr<IInterface>(s.get()));
}

void Veldrin_DSI_ECC_Finalize() {
  IPtr<iDSIEC>& s = Singleton();
  if (!s) return;
  // The local reference keeps the provider alive until it is unregistered, while the reset makes a
  // second call return at once.
  IPtr<iDSIEC> p = s;
  s.reset();
  UnregisterDSIArith(IPtr<IInterface>(p.get()));
}

}  // namespace vq
