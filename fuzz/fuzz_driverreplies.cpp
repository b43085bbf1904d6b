// What a module answers goes through the driver's decoders: the error log,
// the identity records (hardware, firmware, serial number, model, GUID,
// each a memory or flash read) and the live channel replies. The first
// input byte chooses the request, the rest are the module's replies (see
// ReplyScript). Every decoder must give a status or a value within its
// record, never read outside a buffer or allocate without bound.
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include "device/drivers/identityrecords.h"
#include "device/drivers/lfcusb.h"
#include "device/errors/do5errorcode.h"
#include "device/link/usb.h"
#include "fakemodule.h"

namespace {

constexpr std::uint16_t kLfcProduct = 0x0506;

struct Session {
  ReplyScript replies;
  FakeModule module{kLfcProduct, [this](const vsim::Packet& request) {
                      return std::vector<FakeReply>{{request.code, replies.Next()}};
                    }};
  TUSB usb{kLfcProduct};
  TLFCUSB driver{&usb};

  Session() {
    FakeModule::WaitUntil([this] { return usb.Connect(); });
  }
};

void ReadErrorLog(TZR5& driver) {
  std::array<std::uint8_t, kErrorRecordSize> record{};
  if (driver.ReadErrorCodes(record.data()) != 0) return;
  TZR5ErrorCodeList codes;
  codes.AddFromRecord(record);
  if (codes.Count() > static_cast<int>(kErrorRecordEntries)) std::abort();
  for (const auto& code : codes.Hold()) {
    if (code->Description().Empty() || code->SeverityText().Empty()) std::abort();
  }
}

void ReadIdentity(TZR5& driver, int which) {
  switch (which) {
    case 0: {
      identity::HardwareInfo info;
      identity::ReadHardwareInfo(driver, info);
      break;
    }
    case 1: {
      identity::FirmwareInfo info;
      identity::ReadFirmwareInfo(driver, info);
      break;
    }
    case 2: {
      std::string serial;
      if (identity::ReadSerialNumber(driver, serial) == 0 && serial.size() > TZR5::SerialNumberSize) std::abort();
      break;
    }
    case 3: {
      identity::ModelInfo info;
      if (identity::ReadModelInfo(driver, info) == 0 && info.ModelNumber.size() > 16) std::abort();
      break;
    }
    default: {
      std::array<std::uint32_t, 4> guid{};
      identity::ReadGuid(driver, guid);
      break;
    }
  }
}

// A poll of the most channels one request carries, as the polling thread
// asks them: one byte, then two, then four bytes wide, in turn.
void ReadChannels(TZR5& driver) {
  std::array<std::uint8_t, TZR5::MaxChannels> ids{};
  int replyLength = 0;
  for (std::size_t i = 0; i < ids.size(); ++i) {
    ids[i] = static_cast<std::uint8_t>(i);
    replyLength += 1 << (i % 3);
  }
  // Guard bytes behind the reply catch a decoder that writes past it.
  std::vector<std::uint8_t> reply(static_cast<std::size_t>(replyLength) + 16, 0xA5);
  driver.ReadChannels(static_cast<int>(ids.size()), ids.data(), replyLength, reply.data());
  for (std::size_t i = static_cast<std::size_t>(replyLength); i < reply.size(); ++i) {
    if (reply[i] != 0xA5) std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static Session& session = *new Session;  // its threads run until the process ends
  if (size == 0) return 0;
  session.replies.Set(data + 1, size - 1);
  const int request = data[0] % 7;
  if (request == 0) {
    ReadErrorLog(session.driver);
  } else if (request == 6) {
    ReadChannels(session.driver);
  } else {
    ReadIdentity(session.driver, request - 1);
  }
  return 0;
}
