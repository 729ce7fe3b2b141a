// Operations of the table that the modular-arithmetic, number-theory and primality
// modules provide. Until they are built, each raises EAbstractError ("Abstract Error"),
// the platform's answer for an operation without implementation; each definition here
// is replaced by the real one when its module arrives.
#include "Veldrin.DSI.Arith.Internal.h"

namespace vq {

namespace {
[[noreturn]] void NotBuilt() { throw EAbstractError("Abstract Error"); }
}  // namespace

Integer tDSIHeader::LegendreSymbol(const DSI&) { NotBuilt(); }
Integer tDSIHeader::JacobiSymbol(const DSI&) { NotBuilt(); }
bool tDSIHeader::IsPerfectSquare() { NotBuilt(); }
bool tDSIHeader::TrialDiv(Integer) { NotBuilt(); }
bool tDSIHeader::FastMillerRabinTest(Integer) { NotBuilt(); }
bool tDSIHeader::MillerRabinTest(Integer) { NotBuilt(); }
bool tDSIHeader::LucasTest() { NotBuilt(); }
iDSInteger* tDSIHeader::AddModInto(const DSI&, const DSI&) { NotBuilt(); }
DSI tDSIHeader::AddModTo(const DSI&, const DSI&, bool) { NotBuilt(); }
iDSInteger* tDSIHeader::AddModSubInto(const DSI&, const DSI&) { NotBuilt(); }
DSI tDSIHeader::AddModSubTo(const DSI&, const DSI&, bool) { NotBuilt(); }
iDSInteger* tDSIHeader::SubModInto(const DSI&, const DSI&) { NotBuilt(); }
DSI tDSIHeader::SubModTo(const DSI&, const DSI&, bool) { NotBuilt(); }
iDSInteger* tDSIHeader::SubModAddInto(const DSI&, const DSI&) { NotBuilt(); }
DSI tDSIHeader::SubModAddTo(const DSI&, const DSI&, bool) { NotBuilt(); }
iDSInteger* tDSIHeader::MulModInto(const DSI&, const DSI&) { NotBuilt(); }
DSI tDSIHeader::MulModTo(const DSI&, const DSI&, bool) { NotBuilt(); }
iDSInteger* tDSIHeader::SqrModInto(const DSI&) { NotBuilt(); }
DSI tDSIHeader::SqrModTo(const DSI&, bool) { NotBuilt(); }
iDSInteger* tDSIHeader::ShlModInto(Cardinal, const DSI&) { NotBuilt(); }
DSI tDSIHeader::ShlModTo(Cardinal, const DSI&, bool) { NotBuilt(); }
iDSInteger* tDSIHeader::LargeShlModInto(const DSI&, const DSI&) { NotBuilt(); }
DSI tDSIHeader::LargeShlModTo(const DSI&, const DSI&, bool) { NotBuilt(); }
iDSInteger* tDSIHeader::ExpModInto(const DSI&, const DSI&) { NotBuilt(); }
DSI tDSIHeader::ExpModTo(const DSI&, const DSI&, bool) { NotBuilt(); }
iDSInteger* tDSIHeader::InvModInto(const DSI&) { NotBuilt(); }
DSI tDSIHeader::InvModTo(const DSI&, bool) { NotBuilt(); }
iDSInteger* tDSIHeader::DivModInto(const DSI&, const DSI&) { NotBuilt(); }
DSI tDSIHeader::DivModTo(const DSI&, const DSI&, bool) { NotBuilt(); }
iDSInteger* tDSIHeader::GCDInto(const DSI&) { NotBuilt(); }
DSI tDSIHeader::GCDTo(const DSI&, bool) { NotBuilt(); }
iDSInteger* tDSIHeader::LCMInto(const DSI&) { NotBuilt(); }
DSI tDSIHeader::LCMTo(const DSI&, bool) { NotBuilt(); }
iDSInteger* tDSIHeader::SqrtModPrimeInto(const DSI&) { NotBuilt(); }
DSI tDSIHeader::SqrtModPrimeTo(const DSI&, bool) { NotBuilt(); }
iDSInteger* tDSIHeader::Pow2ModInto(const DSI&) { NotBuilt(); }
DSI tDSIHeader::Pow2ModTo(const DSI&, bool) { NotBuilt(); }
iDSInteger* tDSIHeader::PowBModInto(Cardinal, const DSI&) { NotBuilt(); }
DSI tDSIHeader::PowBModTo(Cardinal, const DSI&, bool) { NotBuilt(); }
iDSInteger* tDSIHeader::FixedModInto(Cardinal, const DSI&) { NotBuilt(); }
DSI tDSIHeader::FixedModTo(Cardinal, const DSI&, bool) { NotBuilt(); }
DSI tDSIHeader::FixedSubModAddTo(const DSI&, const DSI&, bool) { NotBuilt(); }
DSI tDSIHeader::FixedMulTo(Cardinal, const DSI&, bool) { NotBuilt(); }

}  // namespace vq
