// The op registry of vqwrap and the request helpers every op file uses.
//
// An op file defines handlers and registers them at load time:
//
//   namespace {
//   vqwrap::Json Foo(const vqwrap::Json& aReq) { ... return {{"out", vqwrap::ToHex(out)}}; }
//   const vqwrap::tOpRegistrar kFoo("foo", Foo);
//   }
//
// A handler gets the request object (already known to be a JSON object with a string "op")
// and returns the response fields; the main loop adds "id". It reports failures by throwing:
// tBadRequest (use the field helpers below, which throw it), tUnsupported, or whatever the
// library raises (vq::Exception and heirs become "<ClassName>: <Message>").
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "vqSecUtils.h"

namespace vqwrap {

using Json = nlohmann::json;
using Bytes = std::vector<uint8_t>;
using tOpHandler = Json (*)(const Json& aReq);

// Limits that keep a hostile line from exhausting the process.
inline constexpr size_t kMaxLineLength = size_t{64} << 20;  // octets of one request line
inline constexpr size_t kMaxHexChars = size_t{16} << 20;    // one hex field: 8 MiB of data
inline constexpr int kMaxNesting = 64;                      // arrays/objects inside each other
inline constexpr int64_t kMaxLength = int64_t{1} << 20;     // a requested output length, octets

// "bad request: <what>"
struct tBadRequest : std::runtime_error {
  using std::runtime_error::runtime_error;
};
// "unsupported": an op, algorithm or parameter value this build does not have.
struct tUnsupported {};

// Registers aHandler under aName; a name registered twice aborts at start-up.
void RegisterOp(const char* aName, tOpHandler aHandler);
// Every registered op, sorted by name.
const std::map<std::string, tOpHandler>& Ops();

struct tOpRegistrar {
  tOpRegistrar(const char* aName, tOpHandler aHandler) { RegisterOp(aName, aHandler); }
};

// Field helpers: a missing required field or a field of the wrong type is a bad request.
bool Has(const Json& aReq, const char* aField);
std::string String(const Json& aReq, const char* aField);
bool Bool(const Json& aReq, const char* aField);
bool Bool(const Json& aReq, const char* aField, bool aDefault);
// An integer in [aMin, aMax]; a non-integral number is the wrong type.
int64_t Int(const Json& aReq, const char* aField, int64_t aMin, int64_t aMax);
int64_t Int(const Json& aReq, const char* aField, int64_t aMin, int64_t aMax, int64_t aDefault);
// A hex string (either case, "" is empty) of at most kMaxHexChars digits.
Bytes Hex(const Json& aReq, const char* aField);
Bytes Hex(const Json& aReq, const char* aField, const Bytes& aDefault);

std::string ToHex(const void* aData, size_t aCount);
inline std::string ToHex(const Bytes& aData) { return ToHex(aData.data(), aData.size()); }

// Hash algorithm names of the protocol ("SHA-256"); unknown names and algorithms whose
// class is not registered throw tUnsupported.
vq::tHashAlgorithm HashAlgorithm(const Json& aReq, const char* aField);

}  // namespace vqwrap
