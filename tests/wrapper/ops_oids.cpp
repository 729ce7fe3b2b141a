// Op "oid_name": the names the object-identifier registry gives a dotted OID.
#include "vqOIDs.h"
#include "vqwrap.h"

namespace vqwrap {

namespace {

Json OIDName(const Json& aReq) {
  const vq::ObjectIdentifier oid = String(aReq, "oid");
  // Only the request's own octets and ASCII come back, so the texts stay valid UTF-8.
  return {{"name", vq::GetObjectName(oid)},
          {"registered", vq::GetRegistredOIDName(oid)},
          {"declaration", vq::GetOIDDeclaration(oid)}};
}

const tOpRegistrar kOIDName("oid_name", OIDName);

}  // namespace

}  // namespace vqwrap
