// veltroctl device info: the identity of one module.
#include <QJsonDocument>
#include <QJsonObject>
#include <array>
#include <cstdio>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "command.h"
#include "commandline.h"
#include "commandsession.h"
#include "common/bytes.h"
#include "device/drivers/do5.h"
#include "device/drivers/driverstatus.h"
#include "deviceoption.h"

namespace {

// Decoded identity fields. The numbers stay 0 and the strings empty until ReadInfo fills them.
struct ModuleInfo {
  std::uint32_t hardwareType = 0, hardwareVersion = 0, bootloaderVersion = 0, bootBlock = 0;
  std::uint32_t firmwareVersion = 0, compatibility = 0;
  std::uint32_t headerDescriptor = 0, framTable = 0, rwTable = 0, roTable = 0;
  std::string serial, guid, model;
  std::int16_t mapType = 0;
};

std::uint32_t U32(std::span<const std::uint8_t> record, std::size_t offset) {
  // The result of bytes::Get is dropped, so the value is read from its starting 0.
  std::uint32_t value = 0;
  (void)bytes::Get(record, offset, value);
  return value;
}

// Text fields come from the module: stop at the first zero and show
// anything unprintable as '?'.
std::string Text(std::span<const std::uint8_t> field) {
  // Stops at the first zero byte and turns bytes outside printable ASCII into '?':
  // 'A','B',0x01,0,'C' gives "AB?".
  std::string text;
  for (const std::uint8_t c : field) {
    if (c == 0) break;
    text += (c >= 0x20 && c < 0x7F) ? static_cast<char>(c) : '?';
  }
  return text;
}

std::string Hex32(std::uint32_t value) {
  char text[16];
  // Always "0x" plus eight upper-case digits: ten characters and the terminating zero fit in the
  // buffer.
  std::snprintf(text, sizeof text, "0x%08X", value);
  return text;
}

// Reads every record; on failure names what failed in `error`.
int ReadInfo(TZR5& driver, ModuleInfo& info, std::string& error) {
  std::array<std::uint8_t, TZR5::HardwareInfoSize> hardware{};
  std::array<std::uint8_t, TZR5::FirmwareInfoSize> firmware{};
  blocks::BlockBytes<blocks::BlockId::BootBlock> boot{};
  std::array<std::uint8_t, TZR5::SerialNumberSize> serial{};
  std::array<std::uint8_t, TZR5::GuidSize> guid{};
  std::array<std::uint8_t, TZR5::ModelInfoSize> model{};
  // Stops at the first failure, so a module that does not answer costs one
  // time-out, not six.
  const std::pair<const char*, std::function<int()>> steps[] = {
      {"hardware information", [&] { return driver.ReadHardwareInfo(hardware.data()); }},
      {"firmware information", [&] { return driver.ReadFirmwareInfo(firmware.data()); }},
      {"boot block", [&] { return driver.ReadBlock(blocks::BlockId::BootBlock, boot); }},
      {"serial number", [&] { return driver.ReadSerialNumber(serial.data()); }},
      {"GUID", [&] { return driver.ReadGuid(guid.data()); }},
      {"model record", [&] { return driver.ReadModelInfo(model.data()); }},
  };
  // The first step that fails writes its name and the driver's status text into error, returns
  // that status and skips the rest.
  for (const auto& [what, read] : steps) {
    if (const int status = read(); status != 0) {
      error = std::string("reading the ") + what + " failed: " + WithStatus(DriverStatusText(status).English(), status);
      return status;
    }
  }
  // Decoding starts only after all six reads succeed, so no field is filled from a partly read
  // module.
  info.hardwareType = U32(hardware, 0);
  info.hardwareVersion = U32(hardware, 4);
  info.bootloaderVersion = U32(hardware, 8);
  info.bootBlock = U32(hardware, 20);
  info.firmwareVersion = U32(firmware, 0);
  info.compatibility = U32(firmware, 4);
  info.headerDescriptor = U32(boot, 4);
  info.framTable = U32(boot, 12);
  info.rwTable = U32(boot, 16);
  info.roTable = U32(boot, 20);
  info.serial = Text(serial);
  // Four 32-bit words, each shown as eight hex digits without "0x" and joined by '-': a first word
  // of 0xABCD gives "0000ABCD-".
  for (std::size_t i = 0; i < 4; ++i) info.guid += (i ? "-" : "") + Hex32(U32(guid, i * 4)).substr(2);
  // The model text is the 16 bytes from offset 4, and the map type is the signed 16-bit value at
  // offset 20.
  info.model = Text(std::span<const std::uint8_t>(model).subspan(4, 16));
  (void)bytes::Get(std::span<const std::uint8_t>(model), 20, info.mapType);
  return 0;
}

QJsonObject ToJson(const ModuleInfo& info) {
  QJsonObject object;
  // qint64 holds every 32-bit unsigned value exactly, so words above 0x7FFFFFFF do not turn
  // negative in the JSON.
  object["hardware_type"] = static_cast<qint64>(info.hardwareType);
  object["hardware_version"] = static_cast<qint64>(info.hardwareVersion);
  object["bootloader_version"] = static_cast<qint64>(info.bootloaderVersion);
  object["firmware_version"] = static_cast<qint64>(info.firmwareVersion);
  object["compatibility"] = static_cast<qint64>(info.compatibility);
  object["serial"] = QString::fromStdString(info.serial);
  object["guid"] = QString::fromStdString(info.guid);
  object["model"] = QString::fromStdString(info.model);
  // The signed 16-bit map type fits an int JSON value without a cast.
  object["map_type"] = info.mapType;
  object["boot_block"] = static_cast<qint64>(info.bootBlock);
  object["header_descriptor"] = static_cast<qint64>(info.headerDescriptor);
  object["fram_table"] = static_cast<qint64>(info.framTable);
  object["rw_table"] = static_cast<qint64>(info.rwTable);
  object["ro_table"] = static_cast<qint64>(info.roTable);
  return object;
}

void PrintText(const ModuleInfo& info) {
  // The hardware type is shown in decimal, and the versions, compatibility word and addresses in
  // hex.
  std::printf("Hardware type:       %u\n", info.hardwareType);
  std::printf("Hardware version:    %s\n", Hex32(info.hardwareVersion).c_str());
  std::printf("Boot loader version: %s\n", Hex32(info.bootloaderVersion).c_str());
  std::printf("Firmware version:    %s\n", Hex32(info.firmwareVersion).c_str());
  std::printf("Compatibility:       %s\n", Hex32(info.compatibility).c_str());
  std::printf("Serial number:       %s\n", info.serial.c_str());
  std::printf("GUID:                %s\n", info.guid.c_str());
  std::printf("Model number:        %s\n", info.model.c_str());
  std::printf("Map type:            %d\n", info.mapType);
  std::printf("Boot block:          %s\n", Hex32(info.bootBlock).c_str());
  std::printf("Header descriptor:   %s\n", Hex32(info.headerDescriptor).c_str());
  std::printf("FRAM table:          %s\n", Hex32(info.framTable).c_str());
  std::printf("RW flash table:      %s\n", Hex32(info.rwTable).c_str());
  std::printf("RO flash table:      %s\n", Hex32(info.roTable).c_str());
}

// Same pattern as the other commands: message to stderr with this command's prefix, exit status 1.
int Fail(const std::string& message) {
  std::fprintf(stderr, "veltroctl device info: %s\n", message.c_str());
  return 1;
}

int RunDeviceInfo(const std::vector<std::string>& args) {
  const CommandLine line(args, {"--json", "--help"}, DeviceOptions::ValueOptions({}));
  if (line.Has("--help")) {
    std::printf(
        "usage: veltroctl device info [--device KIND:TRANSPORT:ADDRESS] [--json]\n\n"
        "Shows a module's identity: hardware type and version, boot loader and firmware\n"
        "versions, compatibility word, serial number, GUID, model number, map type, and\n"
        "the addresses of its boot block and directories.\n\n"
        "  --json                           one JSON object\n%s",
        DeviceOptions::Help);
    return 0;
  }
  std::string error = line.Error();
  // Stray positionals are reported only when the parser found no error itself.
  if (error.empty() && !line.Positionals().empty()) error = "unexpected argument '" + line.Positionals().front() + "'";
  if (!error.empty()) return Fail(error);
  CommandSession session;
  session.TakeModuleUnchecked();
  if (!session.Connect(line, error)) return Fail(error);
  ModuleInfo info;
  // Starts true, so a failure before the job runs is judged by status alone.
  bool configured = true;
  const int status = session.Run("Device Info", [&](TJobContext& job) {
    configured = job.Driver() != nullptr;
    // Without a driver the job reports success, and the configured flag turns the result into the
    // "no configuration" message.
    return configured ? ReadInfo(*job.Driver(), info, error) : 0;
  });
  if (!configured) return Fail("the " + session.Selector().Describe() + " has no configuration to show");
  // ReadInfo's message names the record that failed; when error is empty, the failure came from
  // the session itself and only the status text is shown.
  if (status != 0) return Fail(error.empty() ? WithStatus(DriverStatusText(status).English(), status) : error);
  if (line.Has("--json")) {
    std::printf("%s", QJsonDocument(ToJson(info)).toJson(QJsonDocument::Indented).constData());
  } else {
    PrintText(info);
  }
  return 0;
}

// Registers the command under the name "device info" while static objects are initialised.
const CommandRegistration registration("device info", "show a module's identity and memory layout", RunDeviceInfo);

}  // namespace
