#include "map/transfer/mapsendworkflow.h"

#include "device/discovery/deviceid.h"
#include "map/build/zrmapbuilder.h"
#include "map/transfer/mapbackup.h"
#include "map/transfer/zrmapmanager.h"
#include "map/transfer/zrmaptransferdevice.h"

namespace {

TMapSendResult Stopped(TMapSendStop stop, int status = 0, std::string detail = "") {
  return {stop, status, std::move(detail)};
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
  if (!map_) return Stopped(MapSendFailed, MapTransferFailed);
  if (!ModuleMap) {
    auto received = std::make_unique<TZRMap>();
    TMapGetWorkflow get;
    get.OnProgress = OnProgress;
    if (const int status = get.Receive(devices, device, *received); status != 0)
      return Stopped(MapSendReceiveFailed, status);
    ModuleMap = std::move(received);
  }
  const std::int32_t source = TMapEditorRules::SinglePositionOfFileMap(*map_);
  if (source >= 0) {
    if (TMapSendResult chosen = ChooseTarget(); !chosen.Sent()) return chosen;
  }
  if (Backup != nullptr) {
    if (TMapSendResult backedUp = BackUpModuleMap(); !backedUp.Sent()) return backedUp;
  }
  if (source >= 0) {
    TZRMapBuilder builder;
    TMapEditorRules::MergeSinglePosition(*ModuleMap, *map_, source, *target_, builder);
  } else {
    ModuleMap = std::make_unique<TZRMap>(*map_);
  }
  return Transfer(*ModuleMap, devices, device);
}

TMapSendResult TMapSendWorkflow::Run(const TZRMap& map, TDevManager& devices, const TDeviceID& device) {
  if (TMapSendResult prepared = Prepare(map); !prepared.Sent()) return prepared;
  return Send(devices, device);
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

TMapSendResult TMapSendWorkflow::Transfer(TZRMap& map, TDevManager& devices, const TDeviceID& device) {
  if (!TMapEditorRules::FitsDeviceMemory(map)) return Stopped(MapSendTooLarge);
  const TZRDeviceMap* deviceMap = map.GetDeviceMap(device.Kind);
  if (deviceMap == nullptr || !TZRMapTransferDevice::FitsModule(*deviceMap)) return Stopped(MapSendDoesNotFit);
  TZRMapManager manager;
  ReportTransferProgress(manager, OnProgress, MapStageSending);
  if (const int status = manager.SendMap(map, devices, device); status != 0) return Stopped(MapSendFailed, status);
  if (!Verify) return {};
  ReportTransferProgress(manager, OnProgress, MapStageVerifying);
  std::string difference;
  if (const int status = manager.VerifyMap(map, devices, device, &difference); status != 0)
    return Stopped(MapSendVerifyFailed, status, difference);
  return {};
}
