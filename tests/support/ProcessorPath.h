// One fixture and one set of labels for every test that runs on each processor path
// (vqtest::CpuPaths: native, without AVX-512, without the 256-bit paths, without AES-NI,
// portable).
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "CpuPaths.h"

namespace vqtest {

// Value-parameterized on the path: derive a fixture from it and instantiate with
// VQ_INSTANTIATE_PROCESSOR_PATHS(Fixture).
class tProcessorPath : public ::testing::TestWithParam<tCpuPath> {
 protected:
  void SetUp() override { SelectCpuPath(GetParam()); }
  void TearDown() override { SelectCpuPath(tCpuPath::Native); }
  bool Portable() const { return GetParam() == tCpuPath::Portable; }
};

inline std::string ProcessorPathName(const ::testing::TestParamInfo<tCpuPath>& aInfo) {
  return CpuPathName(aInfo.param);
}

}  // namespace vqtest

#define VQ_INSTANTIATE_PROCESSOR_PATHS(Fixture) \
  INSTANTIATE_TEST_SUITE_P(Paths, Fixture, ::testing::ValuesIn(::vqtest::CpuPaths()), ::vqtest::ProcessorPathName)
