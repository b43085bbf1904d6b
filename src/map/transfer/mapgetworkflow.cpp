/*
 * Receives a module's map and saves single positions as map files, wiring percent progress and
 * cancellation into a local map manager for each call.
 */
#include "map/transfer/mapgetworkflow.h"

#include <memory>

#include "device/discovery/devicemanager.h"
#include "device/drivers/do5.h"
#include "map/build/mapeditorrules.h"
#include "map/build/zrmapbuilder.h"
#include "map/model/zrmaptransferfile.h"
#include "map/transfer/zrmapmanager.h"

void ReportTransferProgress(TZRMapManager& manager, const TMapProgressEvent& event, TMapTransferStage stage) {
  TZRProgressEvent percent;
  if (event) {
    // The lambda holds its own copy of the event and stage; when the event is empty, percent stays
    // empty and clears both manager events.
    percent = [event, stage](int module, int modules, int total, int done) {
      event(stage, TMapEditorRules::TransferProgress(module, modules, total, done));
    };
  }
  manager.OnHeaderProgress = percent;
  manager.OnTableProgress = percent;
}

std::uint64_t DriverRetries(TDevManager& devices, const TDeviceID& device) {
  const TZR5* driver = devices.DriverOf(device);
  return driver != nullptr ? driver->Retries() : 0;
}

int TMapGetWorkflow::Receive(TDevManager& devices, const TDeviceID& device, TZRMap& map) {
  TZRMapManager manager;
  ReportTransferProgress(manager, OnProgress, MapStageReceiving);
  manager.CancelRequested = CancelRequested;
  // The driver's count is cumulative, so the difference across this receive gives only the repeats
  // it caused.
  const std::uint64_t before = DriverRetries(devices, device);
  const int status = manager.ReceiveMap(map, devices, device, &Detail);
  Retries = DriverRetries(devices, device) - before;
  return status;
}

int TMapGetWorkflow::SavePosition(const TZRMap& map, std::int32_t position, const std::string& path,
                                  std::string* failure) {
  TZRMapBuilder builder;
  // The copy holds only the chosen position, which the transfer file then writes; the failure text
  // is filled only on a non-zero status.
  const std::unique_ptr<TZRMap> single = TMapEditorRules::SinglePositionCopy(map, position, builder);
  TZRMapTransferFile transfer(*single);
  const int status = transfer.SaveToFile(path);
  if (status != 0 && failure != nullptr) *failure = transfer.FailureText();
  return status;
}
