// The older integer, provider, curve and point base classes.
#include "vqMPArithTypes.h"

namespace vq {

namespace {

// Supplies the ownership, word access and object links of the older integers, curves and points,
// and leaves number work to derived classes: the operations routed through Abstract throw until
// overridden. Integers, curves and points keep a plain provider pointer beside a counted interface
// reference that keeps the provider alive. A curve makes its generator and parameters in
// AfterConstruction, not in its constructor. That generator points back to the curve uncounted, so
// the link must be cut before either side goes away.
[[noreturn]] void Abstract() { throw EAbstractError("Abstract Error"); }

// The class record holds only a span over this array, so the array needs static lifetime.
constexpr TGUID kAbstractMPArithIIDs[] = {iBasicMPArith::IID};

// Lets a point treat an absent Z and a zero Z alike.
bool IsZeroOrNil(const MPI& a) { return !a || a->MSB() == 0; }

}  // namespace

// The walk starts at the class itself and ends at the nil Parent of a root record; a nil class
// therefore answers false.
bool ClassDeclares(tVdMPArithClass aClass, const TGUID& aIID) noexcept {
  for (; aClass; aClass = aClass->Parent)
    for (const TGUID& g : aClass->Interfaces)
      if (g == aIID) return true;
  return false;
}

// ---------------------------------------------------------------------------------------
// tVdAbstractMPArith

const tVdMPArithClassRec tVdAbstractMPArith::ClassRec = {
    .ClassName = "tVdAbstractMPArith",
    .Parent = nullptr,
    .Interfaces = kAbstractMPArithIIDs,
    .CreateDefault = nullptr,
};

void tVdAbstractMPArith::NewIntegerFrom(MPI&, const MPI&) { Abstract(); }
void tVdAbstractMPArith::NewInteger(MPI&, Cardinal, bool) { Abstract(); }
void tVdAbstractMPArith::FreeIntegerData(pMPIntData, Cardinal, bool) { Abstract(); }
bool tVdAbstractMPArith::IsUsed() { Abstract(); }

// Nil drops the current generator and makes no SetProvider call.
void tVdAbstractMPArith::SetPRNG(const IPtr<iMPRawRandom>& aPRNG) {
  fPRNG = aPRNG;
  if (fPRNG) fPRNG->SetProvider(this);
}

// ---------------------------------------------------------------------------------------
// tMPInteger

tMPInteger::tMPInteger(tVdAbstractMPArith* aPool) : fPool(aPool) {
  if (aPool) {
    fPoolIntf = static_cast<iBasicMPArith*>(aPool);
    // Paired with the decrement in the destructor or in SetPool; an integer without a provider is
    // not counted.
    aPool->IncIntegerCount();
  }
}

// The storage goes back to the provider; the integer itself is destroyed once, here.
tMPInteger::~tMPInteger() {
  if (!fPool) return;
  if (fSize != 0) {
    try {
      fPoolIntf->FreeIntegerData(fData, fSize, fOwnerData);
    } catch (...) {
      // A provider's failure cannot travel out of a destructor; the block stays with it.
    }
  }
  // The provider is still alive here, because fPoolIntf is released only after this body ends.
  fPool->DecIntegerCount();
}

// These casts query the object itself, so a derived class gains one by implementing the interface,
// without overriding the method.
IPtr<iMPFiniteFieldElement> tMPInteger::AsFiniteFieldElement() { return Supports<iMPFiniteFieldElement>(this); }
IPtr<iMPIntegerConv> tMPInteger::AsIntegerConv() { return Supports<iMPIntegerConv>(this); }
IPtr<iMPIntegerEx> tMPInteger::AsIntegerEx() { return Supports<iMPIntegerEx>(this); }
IPtr<iMPFiniteFieldElement2> tMPInteger::AsFiniteFieldElement2() { return Supports<iMPFiniteFieldElement2>(this); }
IPtr<iMPIntegerConv2> tMPInteger::AsIntegerConv2() { return Supports<iMPIntegerConv2>(this); }
IPtr<iMPIntegerEx2> tMPInteger::AsIntegerEx2() { return Supports<iMPIntegerEx2>(this); }

void tMPInteger::Assign(const MPI&) { Abstract(); }
void tMPInteger::AssignTo(MPI&) { Abstract(); }
MPI tMPInteger::Clone() { Abstract(); }
void tMPInteger::Realloc(Cardinal) { Abstract(); }
void tMPInteger::Clear() { Abstract(); }
// Compare needs CmpOffset, and MSBIsEqualTo falls back on MSB, so a derived class must supply both
// for those to work.
Integer tMPInteger::MSB() { Abstract(); }
Integer tMPInteger::CmpOffset(const MPI&, Cardinal) { Abstract(); }

// Nil and elements that are not integers compare unequal.
bool tMPInteger::Compare(const IPtr<iFieldElement>& aElement) {
  IPtr<iMPInteger> b = Supports<iMPInteger>(aElement);
  return b && CmpOffset(b, 0) == 0;
}

Cardinal tMPInteger::GetData(Cardinal aIndex) {
  if (aIndex >= fSize) throw Exception("Index of bounds");
  // Index 0 is the least significant word although the block starts with the most significant:
  // with fSize 3, index 0 reads fData[2].
  return fData[fSize - aIndex - 1];
}

void tMPInteger::SetData(Cardinal aIndex, Cardinal aValue) {
  if (aIndex >= fSize) throw Exception("Index of bounds");
  fData[fSize - aIndex - 1] = aValue;
}

// Avoids a full MSB call when the word count or the top word already settles the answer.
bool tMPInteger::MSBIsEqualTo(Integer aValue) {
  if (aValue < 0) return false;
  // Words needed for aValue bits, rounded up: 32 gives 1, 33 gives 2. The 64-bit sum keeps values
  // near the Integer maximum from overflowing.
  const int64_t words = (int64_t(aValue) + 31) / 32;
  if (words > int64_t(fSize)) return false;
  // The top word must have its highest set bit exactly at this position. For 33 bits in two words
  // the shift is 0, so fData[0] must be 1; for 32 bits in one word it is 31.
  if (aValue > 0 && words == int64_t(fSize)) return (fData[0] >> ((aValue - 1) % 32)) == 1;
  // Reached for zero, or when the block has spare leading words that may or may not be zero.
  return MSB() == aValue;
}

// A block the integer owned goes back to its provider before the new one is taken.
void tMPInteger::SetDataPtr(pMPIntData aData, Cardinal aSize, bool aOwnerData) {
  // Setting the same block again, perhaps with another size, must not free it. The call comes
  // before the fields change because it needs the old size.
  if (fPool && fOwnerData && fData && fData != aData) fPoolIntf->FreeIntegerData(fData, fSize, true);
  fData = aData;
  fSize = aSize;
  fOwnerData = aOwnerData;
}

void tMPInteger::SetPool(tVdAbstractMPArith* aPool) {
  if (aPool == fPool) return;
  if (aPool) aPool->IncIntegerCount();
  // The old provider is counted down before fPoolIntf is replaced, since that reference may be the
  // last one holding it.
  if (fPool) fPool->DecIntegerCount();
  fPool = aPool;
  fPoolIntf = aPool ? static_cast<iBasicMPArith*>(aPool) : nullptr;
}

namespace mparith {

// ---------------------------------------------------------------------------------------
// tCustomECurve

const tECurveClassRec tCustomECurve::ClassRec = {
    .ClassName = "TCustomECurve",
    .Parent = nullptr,
    .Create = nullptr,
};

tCustomECurve::tCustomECurve(tVdAbstractMPArith* aPool) : fPool(aPool) {
  if (aPool) fPoolIntf = static_cast<iBasicMPArith*>(aPool);
}

// The generator and the parameters are made while the construction guard still holds a
// count, so that a reference taken and dropped on the way cannot free the curve.
void tCustomECurve::AfterConstruction() {
  // This base does not implement iECurve itself; a derived class brings it in, and without it the
  // pointer is nil.
  iECurve* self = dynamic_cast<iECurve*>(this);
  // Made with no counted curve, as curve and generator would otherwise keep each other alive.
  tECPoint* g = New<tECPoint>(fPool, IPtr<iECurve>());
  g->fOwnerCurve = self;
  fG = IPtr<iECPoint>(g);
  fOwnG = g;
  InternalInit();
  tInterfacedObject::AfterConstruction();
}

tCustomECurve::~tCustomECurve() {
  if (fOwnG) fOwnG->fOwnerCurve = nullptr;  // it may outlive the curve
  fA.reset();
  fB.reset();
  fG.reset();
  fK.reset();
  fQ.reset();
  fR.reset();
}

void tCustomECurve::InternalInit() {
  // Without a provider the parameters stay nil until they are set or Assign clones them.
  if (!fPool) return;
  fPoolIntf->NewInteger(fQ, 1, true);
  fPoolIntf->NewInteger(fR, 1, true);
  fPoolIntf->NewInteger(fK, 1, true);
  fPoolIntf->NewInteger(fA, 1, true);
  fPoolIntf->NewInteger(fB, 1, true);
}

IPtr<iFieldElement> tCustomECurve::GetGenerator() { return IPtr<iFieldElement>(fG.get()); }

void tCustomECurve::SetGenerator(const IPtr<iFieldElement>& aValue) {
  IPtr<iECPoint> g = Supports<iECPoint>(aValue);
  // A replaced generator may be freed once fG lets go, so fOwnG must be forgotten or the
  // destructor would write through a dead pointer. Setting the same generator again keeps the
  // link.
  if (fOwnG && static_cast<iECPoint*>(fOwnG) != g.get()) {
    fOwnG->fOwnerCurve = nullptr;
    fOwnG = nullptr;
  }
  fG = g;
}

// The base describes no curve, so Compare and Validate answer false until a derived class
// overrides this.
bool tCustomECurve::IsCurve(const IPtr<iECurve>&) const { return false; }

bool tCustomECurve::Compare(const IPtr<IInterface>& aParams) {
  IPtr<iECurve> c = Supports<iECurve>(aParams);
  return c && IsCurve(c);
}

bool tCustomECurve::Validate() {
  IPtr<iECurve> self = Supports<iECurve>(static_cast<iDiscreteLogField*>(this));
  return self && IsCurve(self);
}

void tCustomECurve::Assign(const IPtr<IInterface>& aSource) {
  if (!aSource) return;
  IPtr<iECurve> src = Supports<iECurve>(aSource);
  if (!src) throw EIntfCastError("Interface not supported");
  IPtr<iECPoint> g = src->GetG();
  // Copies into the existing generator, which keeps its identity and its link to this curve.
  if (fG && g) fG->Assign(g);
  // Copies values rather than sharing the source's integers; a parameter the source lacks leaves
  // the own one unchanged.
  auto copy = [this](MPI& aOwn, const MPI& aFrom) {
    if (!aFrom) return;
    if (!aOwn) {
      if (fPool) fPoolIntf->NewInteger(aOwn, aFrom->GetSize(), true);
      else aOwn = aFrom->Clone();
    }
    aOwn->Assign(aFrom);
  };
  copy(fQ, src->GetPrime());
  copy(fR, src->GetOrder());
  copy(fK, src->GetCoFactor());
  copy(fA, src->GetA());
  copy(fB, src->GetB());
  fCurveOID = src->GetCurveOID();
}

// ---------------------------------------------------------------------------------------
// tECPoint

tECPoint::tECPoint(tVdAbstractMPArith* aPool, const IPtr<iECurve>& aCurve) : fCurve(aCurve), fPool(aPool) {
  if (aPool) fPoolIntf = static_cast<iBasicMPArith*>(aPool);
}

void tECPoint::AfterConstruction() {
  if (fPool) {
    fPoolIntf->NewInteger(fX, 1, true);
    fPoolIntf->NewInteger(fY, 1, true);
    fPoolIntf->NewInteger(fZ, 1, true);
  }
  tInterfacedObject::AfterConstruction();
}

// The counted curve wins; otherwise the uncounted owner is wrapped in a counted reference for the
// caller, or nil is answered once that link is cut.
IPtr<iECurve> tECPoint::GetCurve() { return fCurve ? fCurve : IPtr<iECurve>(fOwnerCurve); }

void tECPoint::SetCurve(const IPtr<iECurve>& aCurve) {
  IPtr<iECurve> current = GetCurve();
  VQ_ASSERT(!current || current->GetG().get() != static_cast<iECPoint*>(this),
            "TECPoint.SetCurve: Cannot change the curve of a base point");
  fCurve = aCurve;
  // Cleared so that GetCurve cannot fall back to the former owner after a nil curve is set.
  fOwnerCurve = nullptr;
}

void tECPoint::SetCoordinate(MPI& aField, const MPI& aValue) {
  // The point keeps the caller's integer itself, so the prime set below is seen by the caller too.
  aField = aValue;
  if (!aValue) return;
  IPtr<iECurve> curve = GetCurve();
  if (!curve) return;
  if (IPtr<iMPFiniteFieldElement> fe = Supports<iMPFiniteFieldElement>(aValue))
    fe->SetPrime(Supports<iMPIntegerEx2>(curve->GetPrime()));
}

void tECPoint::SetX(const MPI& aValue) { SetCoordinate(fX, aValue); }
void tECPoint::SetY(const MPI& aValue) { SetCoordinate(fY, aValue); }
void tECPoint::SetZ(const MPI& aValue) { SetCoordinate(fZ, aValue); }

// Copies coordinates only; the curve and the octet format of this point stay.
void tECPoint::Assign(const IPtr<iECPoint>& aSource) {
  if (!aSource) return;
  auto copy = [this](MPI& aOwn, const MPI& aFrom) {
    if (!aOwn) {
      // A new integer still needs the Assign below, whereas a clone already carries the value.
      if (fPool) fPoolIntf->NewInteger(aOwn, aFrom->GetSize(), true);
      else { aOwn = aFrom->Clone(); return; }
    }
    aOwn->Assign(aFrom);
  };
  if (MPI x = aSource->GetX()) copy(fX, x);
  if (MPI y = aSource->GetY()) copy(fY, y);
  if (MPI z = aSource->GetZ()) copy(fZ, z);
  else fZ.reset();
}

// Coordinates missing on both sides are equal; nil and non-points are not.
bool tECPoint::Compare(const IPtr<iFieldElement>& aElement) {
  IPtr<iECPoint> o = Supports<iECPoint>(aElement);
  if (!o) return false;
  // Stored coordinates are compared as they are, with no normalising by Z.
  auto same = [](const MPI& a, const MPI& b) { return a && b ? a->CmpOffset(b, 0) == 0 : !a && !b; };
  if (!same(fX, o->GetX()) || !same(fY, o->GetY())) return false;
  MPI z = o->GetZ();
  if (IsZeroOrNil(fZ) && IsZeroOrNil(z)) return true;
  // One Z is non-zero here, so a nil Z against Z = 1 is unequal even when X and Y match.
  return fZ && z && fZ->CmpOffset(z, 0) == 0;
}

}  // namespace mparith

}  // namespace vq
