// Operations of the table that the modular-arithmetic, number-theory and primality
// modules provide. Until they are built, each raises EAbstractError ("Abstract Error"),
// the platform's answer for an operation without implementation; each definition here
// is replaced by the real one when its module arrives.
#include "Veldrin.DSI.Arith.Internal.h"

namespace vq {

namespace {
[[noreturn]] void NotBuilt() { throw EAbstractError("Abstract Error"); }
}  // namespace

bool tDSIHeader::TrialDiv(Integer) { NotBuilt(); }
bool tDSIHeader::FastMillerRabinTest(Integer) { NotBuilt(); }
bool tDSIHeader::MillerRabinTest(Integer) { NotBuilt(); }
bool tDSIHeader::LucasTest() { NotBuilt(); }

}  // namespace vq
