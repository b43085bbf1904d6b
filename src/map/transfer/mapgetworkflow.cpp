#include "map/transfer/mapgetworkflow.h"

#include <memory>

#include "map/build/mapeditorrules.h"
#include "map/build/zrmapbuilder.h"
#include "map/transfer/zrmapmanager.h"

void ReportTransferProgress(TZRMapManager& manager, const TMapProgressEvent& event, TMapTransferStage stage) {
  TZRProgressEvent percent;
  if (event) {
    percent = [event, stage](int module, int modules, int total, int done) {
      event(stage, TMapEditorRules::TransferProgress(module, modules, total, done));
    };
  }
  manager.OnHeaderProgress = percent;
  manager.OnTableProgress = percent;
}

int TMapGetWorkflow::Receive(TDevManager& devices, const TDeviceID& device, TZRMap& map) {
  TZRMapManager manager;
  ReportTransferProgress(manager, OnProgress, MapStageReceiving);
  return manager.ReceiveMap(map, devices, device);
}

int TMapGetWorkflow::SavePosition(const TZRMap& map, std::int32_t position, const std::string& path) {
  TZRMapBuilder builder;
  const std::unique_ptr<TZRMap> single = TMapEditorRules::SinglePositionCopy(map, position, builder);
  return TZRMapManager().SaveFile(*single, path);
}
