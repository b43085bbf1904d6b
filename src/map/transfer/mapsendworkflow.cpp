#include "map/transfer/mapsendworkflow.h"

#include <set>

#include "device/discovery/deviceid.h"
#include "map/build/zrmapbuilder.h"
#include "map/transfer/mapbackup.h"
#include "map/transfer/zrmapmanager.h"
#include "map/transfer/zrmaptransferdevice.h"

namespace {

TMapSendResult Stopped(TMapSendStop stop, int status = 0, std::string detail = "") {
  return {stop, status, std::move(detail)};
}

// Header byte 0 holds the position in bits 0 to 5; the rest of the record
// after byte 3 holds module addresses, which a send assigns anew.
constexpr std::uint8_t kHeaderFlagBits = 0xC0;
constexpr std::size_t kHeaderContentBytes = 4;

void AppendBytes(std::string& text, std::span<const std::uint8_t> bytes) {
  text.append(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  text.push_back('|');
}

// What position `number` of a device map amounts to in the module, apart
// from its notes: each of its headers, in order, with its flags, kind, gear
// mask and channel code, the breakpoints of its axes and its table's values.
std::string PositionContent(const TZRDeviceMap& deviceMap, std::int32_t number) {
  std::string content;
  for (int i = 0; i < deviceMap.Headers.Count(); ++i) {
    const TZRHeader& header = *deviceMap.Headers.Items(i);
    if (header.Position != number) continue;
    content.push_back(static_cast<char>(header.Record[0] & kHeaderFlagBits));
    AppendBytes(content, std::span<const std::uint8_t>(header.Record).subspan(1, kHeaderContentBytes - 1));
    for (const TZRAxis* axis : {header.ColumnAxis, header.RowAxis}) {
      if (axis != nullptr)
        AppendBytes(content, std::span<const std::uint8_t>(axis->Image)
                                 .first(TZRAxis::ValuesOffset + static_cast<std::size_t>(axis->DataBytes())));
    }
    if (header.Table != nullptr) AppendBytes(content, header.Table->Data());
  }
  return content;
}

std::string NumberList(const std::set<std::int32_t>& numbers) {
  std::string text;
  for (std::int32_t n : numbers) text += (text.empty() ? "" : ", ") + std::to_string(n);
  return text.empty() ? "none" : text;
}

// A merge appends the new position after the others. The module lists its
// positions in the order of its headers, and its backups keep that order
// but no position numbers, so the module is given them in ascending order.
void PutPositionsInOrder(TZRDeviceMap& deviceMap) {
  deviceMap.Positions.SortByNumber();
  deviceMap.Headers.StableSort(
      [](const TZRHeader& a, const TZRHeader& b) { return a.Position < b.Position; });
}

// The module's map, received, must not be used: it is damaged, or there is
// none.
bool HoldsNoGoodMap(const TMapSendResult& received) {
  return received.Stop == MapSendReceiveFailed &&
         (received.Status == MapTransferDamaged || received.Status == MapTransferNoMap);
}

std::set<std::int32_t> PositionNumbers(const TZRDeviceMap& deviceMap) {
  std::set<std::int32_t> numbers;
  for (int i = 0; i < deviceMap.Positions.Count(); ++i) numbers.insert(deviceMap.Positions.Items(i)->Number);
  return numbers;
}

}  // namespace

TMapSendWorkflow::TMapSendWorkflow() = default;
TMapSendWorkflow::~TMapSendWorkflow() = default;

TMapSendResult TMapSendWorkflow::Prepare(const TZRMap& map) {
  target_.reset();
  map_.reset();
  if (!TMapEditorRules::NeedsDemotion(map)) {
    map_ = std::make_unique<TZRMap>(map);
    return {};
  }
  if (!Questions.ChooseDemotion) return Stopped(MapSendDemotionCancelled);
  TZRMapBuilder builder;
  map_ = TMapEditorRules::DemoteMap(map, builder, Questions.ChooseDemotion);
  return map_ ? TMapSendResult{} : Stopped(MapSendDemotionCancelled);
}

TMapSendResult TMapSendWorkflow::Send(TDevManager& devices, const TDeviceID& device) {
  target_.reset();
  before_.reset();
  changed_ = false;
  const std::uint64_t retriesBefore = DriverRetries(devices, device);
  source_ = map_ ? TMapEditorRules::SinglePositionOfFileMap(*map_) : -1;
  TMapSendResult result;
  if (!map_) {
    result = Stopped(MapSendFailed, MapTransferFailed);
  } else if (!ModuleMap) {
    result = ReceiveModuleMap(devices, device);
    // A whole map replaces what the module holds: a damaged map or none
    // only leaves nothing to back up. A position is merged into a good
    // map only.
    if (source_ < 0 && HoldsNoGoodMap(result)) result = {};
  }
  if (result.Sent() && source_ >= 0) result = ChooseTarget();
  if (result.Sent() && Backup != nullptr && ModuleMap) result = BackUpModuleMap();
  if (result.Sent()) result = LastChanceToCancel();
  if (result.Sent()) {
    if (source_ >= 0) {
      before_ = std::make_unique<TZRMap>(*ModuleMap);
      TZRMapBuilder builder;
      TMapEditorRules::MergeSinglePosition(*ModuleMap, *map_, source_, *target_, builder);
    } else {
      ModuleMap = std::make_unique<TZRMap>(*map_);
    }
    result = Transfer(devices, device);
  }
  retries_ = DriverRetries(devices, device) - retriesBefore;
  return result;
}

TMapSendResult TMapSendWorkflow::Run(const TZRMap& map, TDevManager& devices, const TDeviceID& device) {
  if (TMapSendResult prepared = Prepare(map); !prepared.Sent()) return prepared;
  return Send(devices, device);
}

TMapSendResult TMapSendWorkflow::Restore(const TZRMap& map, TDevManager& devices, const TDeviceID& device) {
  target_.reset();
  before_.reset();
  changed_ = false;
  source_ = -1;
  map_ = std::make_unique<TZRMap>(map);
  const std::uint64_t retriesBefore = DriverRetries(devices, device);
  TMapSendResult result;
  if (Backup != nullptr) {
    // Only a map that reads as good is worth keeping; a damaged one or
    // none is what the restore is for.
    ModuleMap.reset();
    result = ReceiveModuleMap(devices, device);
    if (result.Sent()) {
      result = BackUpModuleMap();
    } else if (HoldsNoGoodMap(result)) {
      result = {};
    }
  }
  if (result.Sent()) result = LastChanceToCancel();
  if (result.Sent()) {
    ModuleMap = std::make_unique<TZRMap>(*map_);
    result = Transfer(devices, device);
  }
  retries_ = DriverRetries(devices, device) - retriesBefore;
  return result;
}

TMapSendResult TMapSendWorkflow::ReceiveModuleMap(TDevManager& devices, const TDeviceID& device) {
  auto received = std::make_unique<TZRMap>();
  TMapGetWorkflow get;
  get.OnProgress = OnProgress;
  get.CancelRequested = CancelRequested;
  if (const int status = get.Receive(devices, device, *received); status != 0)
    return status == MapTransferCancelled ? Stopped(MapSendCancelled) : Stopped(MapSendReceiveFailed, status, get.Detail);
  ModuleMap = std::move(received);
  return {};
}

TMapSendResult TMapSendWorkflow::LastChanceToCancel() const {
  return CancelRequested && CancelRequested() ? Stopped(MapSendCancelled) : TMapSendResult{};
}

TMapSendResult TMapSendWorkflow::ChooseTarget() {
  const TZRDeviceMap* tuner = ModuleMap->TunerMap();
  std::optional<std::int32_t> chosen;
  if (Questions.ChoosePosition && tuner != nullptr) chosen = Questions.ChoosePosition(*tuner);
  if (!chosen || !TMapEditorRules::IsValidTargetPosition(*chosen)) return Stopped(MapSendNoPosition);
  if (TMapEditorRules::PositionOccupied(*ModuleMap, *chosen) &&
      !(Questions.ConfirmOverwrite && Questions.ConfirmOverwrite(*chosen))) {
    return Stopped(MapSendOverwriteDeclined);
  }
  target_ = chosen;
  return {};
}

TMapSendResult TMapSendWorkflow::BackUpModuleMap() {
  const TMapBackupResult result = Backup->BackupMap(ModuleMap.get());
  if (result == BackupWritten) {
    if (OnBackedUp) OnBackedUp(Backup->BackupFolder());
    return {};
  }
  if (result == BackupNothingToKeep) return {};
  const std::string reason = Backup->FailureText(result);
  if (Questions.SendWithoutBackup && Questions.SendWithoutBackup(reason)) return {};
  return Stopped(MapSendNoBackup, 0, reason);
}

TMapSendResult TMapSendWorkflow::Transfer(TDevManager& devices, const TDeviceID& device) {
  TZRMap& map = *ModuleMap;
  if (!TMapEditorRules::FitsDeviceMemory(map)) return Stopped(MapSendTooLarge);
  TZRDeviceMap* deviceMap = map.GetDeviceMap(device.Kind);
  if (deviceMap == nullptr || !TZRMapTransferDevice::FitsModule(*deviceMap)) return Stopped(MapSendDoesNotFit);
  PutPositionsInOrder(*deviceMap);
  TZRMapManager manager;
  ReportTransferProgress(manager, OnProgress, MapStageSending);
  std::string detail;
  int writes = 0;
  const int status = manager.SendMap(map, devices, device, &detail, &writes);
  changed_ = writes > 0;
  if (status != 0) return Stopped(MapSendFailed, status, detail);
  if (!Verify) return {};
  // The comparison of the memory takes the first half of the progress, the
  // map received again the second.
  const auto half = [this](double offset) {
    TMapProgressEvent event;
    if (OnProgress) {
      event = [this, offset](TMapTransferStage stage, double percent) {
        OnProgress(stage, offset + percent / 2);
      };
    }
    return event;
  };
  ReportTransferProgress(manager, half(0), MapStageVerifying);
  if (const int verified = manager.VerifyMap(map, devices, device, &detail); verified != 0)
    return Stopped(MapSendVerifyFailed, verified, detail);
  return CheckIntent(devices, device, half(50));
}

TMapSendResult TMapSendWorkflow::CheckIntent(TDevManager& devices, const TDeviceID& device,
                                             const TMapProgressEvent& progress) {
  TZRMap held;
  TZRMapManager manager;
  ReportTransferProgress(manager, progress, MapStageVerifying);
  std::string detail;
  if (const int status = manager.ReceiveMap(held, devices, device, &detail); status != 0)
    return Stopped(MapSendVerifyFailed, status, detail);
  const TZRDeviceMap& got = *held.GetDeviceMap(device.Kind);
  const TZRDeviceMap& sent = *ModuleMap->GetDeviceMap(device.Kind);
  // Each position meant to be on the module, with the device map and the
  // position number whose content it must have.
  std::set<std::int32_t> meant;
  const auto intended = [&](std::int32_t number) -> std::pair<const TZRDeviceMap*, std::int32_t> {
    if (before_ == nullptr) return {&sent, number};
    if (number == *target_) return {map_->GetDeviceMap(device.Kind), source_};
    return {before_->GetDeviceMap(device.Kind), number};
  };
  if (before_ == nullptr) {
    meant = PositionNumbers(sent);
  } else {
    meant = PositionNumbers(*before_->GetDeviceMap(device.Kind));
    meant.insert(*target_);
  }
  if (PositionNumbers(got) != meant) {
    return Stopped(MapSendVerifyFailed, MapTransferMismatch,
                   "the list of positions (" + NumberList(PositionNumbers(got)) + " instead of " +
                       NumberList(meant) + ")");
  }
  for (std::int32_t number : meant) {
    const auto [source, from] = intended(number);
    const std::string which = " of position " + std::to_string(number);
    if (source == nullptr || PositionContent(got, number) != PositionContent(*source, from))
      return Stopped(MapSendVerifyFailed, MapTransferMismatch, "the tables or axes" + which);
    if (got.Positions.Find(number)->Notes != TZRMapTransferDevice::NotesAsHeld(sent, number))
      return Stopped(MapSendVerifyFailed, MapTransferMismatch, "the notes" + which);
  }
  return {};
}
