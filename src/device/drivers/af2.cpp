/*
 * Drives the wideband module over the gateway's CAN link with identifiers built from CanClass, the
 * node and a command. Each read either sends one request frame or only listens, then waits for a
 * single reply through CanExchange. Has answers true only for WidebandFrames, and the three
 * wideband reads are the only operations overridden here.
 */
#include "device/drivers/af2.h"

#include <cstring>
#include <span>

#include "common/bytes.h"
#include "device/link/can.h"
#include "device/drivers/do5can.h"

TAF2::TAF2(TCAN* can, int node) : can_(can), node_(node) {}

bool TAF2::Has(TCapability capability) const { return capability == TCapability::WidebandFrames; }

void TAF2::InitCanFrame(TCANFrame& frame, std::uint32_t command, std::uint8_t lengthCode) {
  frame.Id = MakeCanId(command) | TCANFrame::ExtendedFlag;
  frame.Length = lengthCode;
}

std::uint32_t TAF2::MakeCanId(std::uint32_t command) { return MakeCanIdentifier(CanClass, node_, command); }

// A null request makes CanExchange only subscribe and wait, because the module sends live frames
// by itself; the listener filters on the live-frame identifier.
int TAF2::ReadLiveFrame(std::uint8_t* buffer, int timeoutMs) {
  TCANFrame frame;
  if (const int status = CanExchange(can_, MakeCanId(CommandLiveFrame), nullptr, frame, timeoutMs); status != 0)
    return status;
  if (frame.Length != TCANFrame::MaxLength) return DriverWrongLength;
  std::memcpy(buffer, frame.Data, TCANFrame::MaxLength);
  return 0;
}

// Sends a zero-length frame carrying the command and waits up to TimeoutMs for a reply on the same
// identifier.
int TAF2::Request(std::uint32_t command, TCANFrame& reply) {
  TCANFrame request;
  InitCanFrame(request, command, 0);
  return CanExchange(can_, MakeCanId(command), &request, reply, TimeoutMs);
}

int TAF2::ReadEngineRecord(std::uint8_t* buffer) {
  TCANFrame reply;
  if (const int status = Request(CommandEngineRecord, reply); status != 0) return status;
  if (reply.Length == TCANFrame::MaxLength) std::memcpy(buffer, reply.Data, TCANFrame::MaxLength);
  return 0;
}

int TAF2::ReadTpsCalibration(std::uint32_t& first, std::uint32_t& second) {
  TCANFrame reply;
  if (const int status = Request(CommandTpsCalibration1, reply); status != 0) return status;
  // The reply is reused, so the second request overwrites it. If the first request fails, the
  // second is never sent and `second` keeps its old value.
  if (reply.Length == 4) (void)bytes::Get(std::span<const std::uint8_t>(reply.Data), 0, first);
  if (const int status = Request(CommandTpsCalibration2, reply); status != 0) return status;
  if (reply.Length == 4) (void)bytes::Get(std::span<const std::uint8_t>(reply.Data), 0, second);
  return 0;
}
