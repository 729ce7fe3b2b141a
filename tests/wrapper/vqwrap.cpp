// vqwrap: drives the library over a line protocol, one JSON request per input line and one
// JSON response per output line (the protocol is described in WRAPPER.md beside the
// shared vectors).
//
// Every input line gets exactly one answer, an empty line included ("bad request: empty
// line"), so that responses stay paired with requests by line number.
#include <cxxabi.h>

#include <csignal>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <string_view>
#include <typeinfo>

#include "cryptort.h"
#include "vqwrap.h"

namespace vqwrap {

// ---------------------------------------------------------------------------------------
// Registry

namespace {

// Built on first use: op files register from their static initializers, in any order.
std::map<std::string, tOpHandler>& Registry() {
  static std::map<std::string, tOpHandler> ops;
  return ops;
}

}  // namespace

void RegisterOp(const char* aName, tOpHandler aHandler) {
  if (!Registry().emplace(aName, aHandler).second) {
    std::fprintf(stderr, "vqwrap: op \"%s\" registered twice\n", aName);
    std::abort();
  }
}

const std::map<std::string, tOpHandler>& Ops() { return Registry(); }

// ---------------------------------------------------------------------------------------
// Field helpers

namespace {

const Json& Field(const Json& aReq, const char* aField) {
  auto it = aReq.find(aField);
  if (it == aReq.end()) throw tBadRequest(std::string("missing field \"") + aField + "\"");
  return *it;
}

[[noreturn]] void WrongType(const char* aField, const char* aWant) {
  throw tBadRequest(std::string("field \"") + aField + "\" must be " + aWant);
}

int HexDigit(char c) noexcept {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

bool Has(const Json& aReq, const char* aField) { return aReq.contains(aField); }

std::string String(const Json& aReq, const char* aField) {
  const Json& v = Field(aReq, aField);
  if (!v.is_string()) WrongType(aField, "a string");
  return v.get<std::string>();
}

bool Bool(const Json& aReq, const char* aField) {
  const Json& v = Field(aReq, aField);
  if (!v.is_boolean()) WrongType(aField, "a boolean");
  return v.get<bool>();
}

bool Bool(const Json& aReq, const char* aField, bool aDefault) {
  return Has(aReq, aField) ? Bool(aReq, aField) : aDefault;
}

int64_t Int(const Json& aReq, const char* aField, int64_t aMin, int64_t aMax) {
  const Json& v = Field(aReq, aField);
  if (!v.is_number_integer()) WrongType(aField, "an integer");
  bool inRange;
  int64_t x = 0;
  if (v.is_number_unsigned()) {
    uint64_t u = v.get<uint64_t>();
    inRange = aMax >= 0 && u <= static_cast<uint64_t>(aMax) && static_cast<int64_t>(u) >= aMin;
    x = static_cast<int64_t>(u);
  } else {
    x = v.get<int64_t>();
    inRange = x >= aMin && x <= aMax;
  }
  if (!inRange)
    throw tBadRequest(std::string("field \"") + aField + "\" out of range [" + std::to_string(aMin) + ", " +
                      std::to_string(aMax) + "]");
  return x;
}

int64_t Int(const Json& aReq, const char* aField, int64_t aMin, int64_t aMax, int64_t aDefault) {
  return Has(aReq, aField) ? Int(aReq, aField, aMin, aMax) : aDefault;
}

Bytes Hex(const Json& aReq, const char* aField) {
  const Json& v = Field(aReq, aField);
  if (!v.is_string()) WrongType(aField, "a hex string");
  const std::string& s = v.get_ref<const std::string&>();
  if (s.size() > kMaxHexChars)
    throw tBadRequest(std::string("field \"") + aField + "\" longer than " + std::to_string(kMaxHexChars) + " hex digits");
  if (s.size() % 2) throw tBadRequest(std::string("field \"") + aField + "\" has an odd number of hex digits");
  Bytes out(s.size() / 2);
  for (size_t i = 0; i < out.size(); ++i) {
    int hi = HexDigit(s[2 * i]), lo = HexDigit(s[2 * i + 1]);
    if (hi < 0 || lo < 0) throw tBadRequest(std::string("field \"") + aField + "\" is not hex");
    out[i] = static_cast<uint8_t>(hi << 4 | lo);
  }
  return out;
}

Bytes Hex(const Json& aReq, const char* aField, const Bytes& aDefault) {
  return Has(aReq, aField) ? Hex(aReq, aField) : aDefault;
}

std::string ToHex(const void* aData, size_t aCount) {
  static constexpr char kDigits[] = "0123456789abcdef";
  const auto* p = static_cast<const uint8_t*>(aData);
  std::string s(2 * aCount, '0');
  for (size_t i = 0; i < aCount; ++i) {
    s[2 * i] = kDigits[p[i] >> 4];
    s[2 * i + 1] = kDigits[p[i] & 15];
  }
  return s;
}

// ---------------------------------------------------------------------------------------
// The main loop

namespace {

Json ListOps(const Json&) {
  Json names = Json::array();
  for (const auto& [name, handler] : Ops()) names.push_back(name);
  return {{"ops", std::move(names)}};
}

const tOpRegistrar kOps("ops", ListOps);

Json Error(std::string aText) { return {{"error", std::move(aText)}}; }

// "std::out_of_range" rather than "St12out_of_range".
std::string TypeName(const std::type_info& aType) {
  int status = 0;
  char* name = abi::__cxa_demangle(aType.name(), nullptr, nullptr, &status);
  std::string s = status == 0 && name ? name : aType.name();
  std::free(name);
  return s;
}

// The parser is iterative but serializing is not; bounding the depth before parsing keeps
// an echoed "id" (or any value a handler reads) from exhausting the stack.
bool NestingWithin(std::string_view aLine, int aMax) noexcept {
  int depth = 0;
  bool inString = false, escaped = false;
  for (char c : aLine) {
    if (inString) {
      if (escaped) escaped = false;
      else if (c == '\\') escaped = true;
      else if (c == '"') inString = false;
    } else if (c == '"') {
      inString = true;
    } else if (c == '[' || c == '{') {
      if (++depth > aMax) return false;
    } else if (c == ']' || c == '}') {
      --depth;
    }
  }
  return true;
}

// One request line to one response object. Never throws.
Json Answer(std::string_view aLine, bool aTooLong) noexcept {
  Json id;
  bool hasId = false;
  Json resp;
  try {
    try {
      if (aTooLong) throw tBadRequest("line longer than " + std::to_string(kMaxLineLength) + " octets");
      if (aLine.find_first_not_of(" \t\r") == std::string_view::npos) throw tBadRequest("empty line");
      if (!NestingWithin(aLine, kMaxNesting))
        throw tBadRequest("nesting deeper than " + std::to_string(kMaxNesting));
      Json req = Json::parse(aLine.begin(), aLine.end());
      if (!req.is_object()) throw tBadRequest("request is not a JSON object");
      if (auto it = req.find("id"); it != req.end()) {
        id = *it;
        hasId = true;
      }
      std::string op = String(req, "op");
      auto h = Ops().find(op);
      if (h == Ops().end()) throw tUnsupported();
      resp = h->second(req);
    } catch (const tBadRequest& e) {
      resp = Error(std::string("bad request: ") + e.what());
    } catch (const tUnsupported&) {
      resp = Error("unsupported");
    } catch (const vq::Exception& e) {
      resp = Error(std::string(e.ClassName()) + ": " + e.Message());
    } catch (const Json::parse_error& e) {
      resp = Error(std::string("bad request: malformed JSON: ") + e.what());
    } catch (const Json::exception& e) {
      // A handler that read a field without the helpers.
      resp = Error(std::string("bad request: ") + e.what());
    } catch (const std::bad_alloc&) {
      resp = Error("std::bad_alloc: out of memory");
    } catch (const std::exception& e) {
      resp = Error(TypeName(typeid(e)) + ": " + e.what());
    } catch (...) {
      resp = Error("unknown exception");
    }
    if (!resp.is_object()) resp = Error("internal: handler returned a non-object");
    if (hasId) resp["id"] = std::move(id);
  } catch (...) {
    // Only allocation can fail here; answer with a literal the caller can still read.
    resp = nullptr;
  }
  return resp;
}

bool Emit(const Json& aResp) noexcept {
  try {
    std::string s;
    if (aResp.is_null()) {
      s = "{\"error\": \"std::bad_alloc: out of memory\"}";
    } else {
      // Replacement keeps the output valid UTF-8 whatever a message quotes from the input.
      s = aResp.dump(-1, ' ', false, Json::error_handler_t::replace);
    }
    s += '\n';
    return std::fwrite(s.data(), 1, s.size(), stdout) == s.size() && std::fflush(stdout) == 0;
  } catch (...) {
    static const char kLast[] = "{\"error\": \"std::bad_alloc: out of memory\"}\n";
    return std::fwrite(kLast, 1, sizeof kLast - 1, stdout) == sizeof kLast - 1 && std::fflush(stdout) == 0;
  }
}

// Reads standard input line by line; a line over the limit is consumed to its end and
// reported as too long rather than held in memory.
class tLineReader {
 public:
  // False at end of input.
  bool Next(std::string& aLine, bool& aTooLong) {
    aLine.clear();
    aTooLong = false;
    bool any = false;
    for (;;) {
      if (fPos == fEnd) {
        fEnd = std::fread(fBuf, 1, sizeof fBuf, stdin);
        fPos = 0;
        if (fEnd == 0) return any;
      }
      any = true;
      const char* start = fBuf + fPos;
      const void* nl = std::memchr(start, '\n', fEnd - fPos);
      size_t n = nl ? static_cast<size_t>(static_cast<const char*>(nl) - start) : fEnd - fPos;
      if (!aTooLong) {
        if (aLine.size() + n > kMaxLineLength) {
          aTooLong = true;
          std::string().swap(aLine);
        } else {
          try {
            aLine.append(start, n);
          } catch (const std::bad_alloc&) {
            aTooLong = true;  // no room for it: drop the line and answer it as too long
            std::string().swap(aLine);
          }
        }
      }
      fPos += n;
      if (nl) {
        ++fPos;
        return true;
      }
    }
  }

 private:
  char fBuf[1 << 16];
  size_t fPos = 0, fEnd = 0;
};

int Run() {
  std::signal(SIGPIPE, SIG_IGN);  // a reader that goes away ends the run with an error, not a signal
  tLineReader in;
  std::string line;
  bool tooLong;
  for (;;) {
    if (!in.Next(line, tooLong)) break;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!Emit(Answer(line, tooLong))) return 1;
  }
  return std::ferror(stdin) ? 1 : 0;
}

}  // namespace
}  // namespace vqwrap

int main() {
  int rc = vqwrap::Run();
  vq::Finalize();
  return rc;
}
