// A path in the tests' temporary folder that belongs to this test process:
// runs of several builds (AddressSanitizer and ThreadSanitizer) and
// worktrees on one machine share that folder, and a fixed name lets one run
// read or remove another's file.
//
//   const std::string path_ = ProcessTempPath("fuelcorrection.csv");
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

inline std::string ProcessTempPath(const std::string& name) {
  return ::testing::TempDir() + "veltro-" + std::to_string(::getpid()) + "-" + name;
}
