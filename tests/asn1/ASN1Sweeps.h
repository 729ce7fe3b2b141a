// A fixture for the ASN.1 value tests: two sweeps after each test bring the collector's
// object count back to where it was before the test.
#pragma once

#include <gtest/gtest.h>

#include "vqGC.h"

namespace vqtest {

class tASN1SweepTest : public ::testing::Test {
 protected:
  static void TwoSweeps() {
    vq::tGCManager::Sweep(vq::tGCManager::GetDefault());
    vq::tGCManager::Sweep(vq::tGCManager::GetDefault());
  }
  void SetUp() override {
    TwoSweeps();
    fCount = vq::tGCManager::GetDefault()->ObjectCount();
  }
  void TearDown() override {
    TwoSweeps();
    EXPECT_EQ(vq::tGCManager::GetDefault()->ObjectCount(), fCount);
  }
  int32_t fCount = 0;
};

}  // namespace vqtest
