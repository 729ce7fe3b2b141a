// libcrypto groups of the curve benchmarks: the named curve (EC_GROUP_new_by_curve_name,
// which takes OpenSSL's dedicated code where it has some: P-256 and, in OpenSSL 3.0 built
// with 128-bit integers, P-521) and the same curve from its explicit parameters
// (EC_GROUP_new_curve_GFp + EC_GROUP_set_generator), which runs OpenSSL's generic
// Montgomery code: the "openssl_generic" baseline.
#pragma once

#include <openssl/bn.h>
#include <openssl/ec.h>

namespace vqbench {

inline EC_GROUP* OsslGroup(int aNid, bool aGeneric) {
  EC_GROUP* named = EC_GROUP_new_by_curve_name(aNid);
  if (!aGeneric || !named) return named;
  BIGNUM *p = BN_new(), *a = BN_new(), *b = BN_new(), *x = BN_new(), *y = BN_new();
  EC_GROUP_get_curve(named, p, a, b, nullptr);
  EC_GROUP* g = EC_GROUP_new_curve_GFp(p, a, b, nullptr);
  EC_POINT* gen = EC_POINT_new(g);
  EC_POINT_get_affine_coordinates(named, EC_GROUP_get0_generator(named), x, y, nullptr);
  EC_POINT_set_affine_coordinates(g, gen, x, y, nullptr);
  EC_GROUP_set_generator(g, gen, EC_GROUP_get0_order(named), EC_GROUP_get0_cofactor(named));
  EC_POINT_free(gen);
  BN_free(p), BN_free(a), BN_free(b), BN_free(x), BN_free(y);
  EC_GROUP_free(named);
  return g;
}

}  // namespace vqbench
