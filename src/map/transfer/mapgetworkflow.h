// Getting a module's map, as the map editor and veltroctl do it, without any
// user interface: the whole map received with its progress in percent, and
// any of its positions saved as a map file of its own. The caller shows the
// progress and decides which positions to save.
//
// Everything runs on the caller's thread; the progress event is called on
// it during the transfer.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "map/model/zrmap.h"

class TDevManager;
class TDeviceID;
class TZRMapManager;

// Which transfer with the module a workflow's progress is about.
enum TMapTransferStage : int {
  MapStageReceiving = 0,  // the module's map is read
  MapStageSending = 1,    // the map is written into the module
  MapStageVerifying = 2,  // what was written is read back and compared
};

// Percent done (0 to 100) of the stage's transfer.
using TMapProgressEvent = std::function<void(TMapTransferStage stage, double percent)>;

// Makes the manager's transfers report `stage` through `event` in percent;
// an empty `event` clears them.
void ReportTransferProgress(TZRMapManager& manager, const TMapProgressEvent& event, TMapTransferStage stage);

class TMapGetWorkflow {
 public:
  // MapStageReceiving, while Receive runs.
  TMapProgressEvent OnProgress;

  // Receives the whole map of `device` into `map`. 0, or the failing status
  // of the transfer (MapDeviceStatusText); `map` keeps what was read until
  // then, as the editor shows it.
  int Receive(TDevManager& devices, const TDeviceID& device, TZRMap& map);

  // Saves position `position` of `map` into the map file `path` as its only
  // position, numbered 1, as every map file holds one. 0, or the save's
  // failing status.
  static int SavePosition(const TZRMap& map, std::int32_t position, const std::string& path);
};
