// Registrations beside lookups: eight threads ask names, declarations and OIDs while another
// registers names from declarations, as edits of OBJECT IDENTIFIER values from text do.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "vqOIDs.h"

using namespace vq;

namespace {

constexpr int kNames = 4000;
constexpr int kReaders = 8;

std::string NameOf(int i) { return "id-conc-" + std::to_string(i); }
std::string OIDOf(int i) { return "1.3.9999." + std::to_string(i % 50) + "." + std::to_string(i); }

}  // namespace

TEST(OIDNamesThreads, LookupsBesideRegistrations) {
  vqOIDs_Finalize();
  vqOIDs_Initialize();
  std::atomic<int> registered{0};  // names [0, registered) are in
  std::atomic<bool> done{false};
  std::atomic<long> faults{0}, seen{0};
  std::atomic<int> started{0};

  std::vector<std::thread> readers;
  for (int t = 0; t < kReaders; ++t)
    readers.emplace_back([&, t] {
      unsigned x = 12345u + static_cast<unsigned>(t);
      ++started;
      for (;;) {
        // One more round after the writer is done, so every reader checks the full registry.
        const bool last = done.load(std::memory_order_acquire);
        const int upto = registered.load(std::memory_order_acquire);
        x = x * 1103515245u + 12345u;
        const int i = upto ? static_cast<int>(x % static_cast<unsigned>(upto)) : 0;
        // Fixed names never change; a name registered before we looked stays registered.
        if (GetObjectName("2.5.29.17") != "id-ce-subjectAltName") ++faults;
        if (GetRegistredOIDName("1.3") != "iso(1) identified-organization(3)") ++faults;
        if (upto == 0) {
          std::this_thread::yield();
          continue;
        }
        if (GetRegistredOID(NameOf(i)) != OIDOf(i)) ++faults;
        if (GetObjectName(OIDOf(i)) != NameOf(i)) ++faults;
        const std::string decl = GetOIDDeclaration(OIDOf(i));
        if (decl.rfind(NameOf(i) + " OBJECT IDENTIFIER ::= {", 0) != 0) ++faults;
        // Names not yet registered answer the brace form or a name; never raise.
        (void)GetObjectName(OIDOf(upto + 1));
        ++seen;
        if (last) break;
      }
    });

  std::thread writer([&] {
    while (started.load() < kReaders) std::this_thread::yield();
    for (int i = 0; i < kNames; ++i) {
      const std::string oid = OIDOf(i);
      const std::string decl = NameOf(i) + " OBJECT IDENTIFIER ::= { iso(1) identified-organization(3) 9999 " +
                               std::to_string(i % 50) + " " + std::to_string(i) + " }";
      ObjectIdentifier o;
      AnsiString n;
      RegisterOID(o, n, decl);
      if (o != oid || n != NameOf(i)) ++faults;
      registered.store(i + 1, std::memory_order_release);
      // Registrations come one by one between lookups, as edits do.
      std::this_thread::yield();
    }
    done.store(true, std::memory_order_release);
  });
  writer.join();
  for (auto& r : readers) r.join();
  EXPECT_EQ(faults.load(), 0);
  EXPECT_GE(seen.load(), kReaders);
  TStringList all;
  GetOIDDeclarations(all);
  EXPECT_EQ(all.Count(), kNames + 5);
  vqOIDs_Finalize();
  vqOIDs_Initialize();
}
