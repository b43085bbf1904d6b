// A simulated module bus in a temporary folder, selected as the HID layer's
// bus for the test's life.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "common/bytes.h"
#include "device/link/hidbackend.h"
#include "simbus.h"

class SimBusTest : public ::testing::Test {
 protected:
  SimBusTest() : bus_(vsim::SimBus::CreateTemporary()) { SetHIDBusFolder(bus_->Folder()); }
  ~SimBusTest() override { SetHIDBusFolder(""); }

  static std::uint32_t U32(std::span<const std::uint8_t> record, std::size_t offset) {
    std::uint32_t value = 0;
    EXPECT_TRUE(bytes::Get(record, offset, value));
    return value;
  }

  static std::vector<std::uint8_t> U32Bytes(std::uint32_t value) {
    bytes::Writer writer;
    writer.Write(value);
    return writer.Take();
  }

  std::unique_ptr<vsim::SimBus> bus_;
};
