// The processor paths a test runs on: the native one (processor extensions where the
// machine has them) and the portable one (ForcePortable). One fixture and one set of
// labels for every test that covers both.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "cpu.h"

namespace vqtest {

// Value-parameterized on "portable": derive a fixture from it and instantiate with
// VQ_INSTANTIATE_PROCESSOR_PATHS(Fixture).
class tProcessorPath : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override { vq::ForcePortable(GetParam()); }
  void TearDown() override { vq::ForcePortable(false); }
  bool Portable() const { return GetParam(); }
};

inline std::string ProcessorPathName(const ::testing::TestParamInfo<bool>& aInfo) {
  return aInfo.param ? "Portable" : "Native";
}

}  // namespace vqtest

#define VQ_INSTANTIATE_PROCESSOR_PATHS(Fixture) \
  INSTANTIATE_TEST_SUITE_P(Paths, Fixture, ::testing::Values(false, true), ::vqtest::ProcessorPathName)
