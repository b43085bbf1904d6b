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

// Requests the driver of `device` has repeated for want of an answer so
// far (TZR5::Retries); 0 without such a driver.
std::uint64_t DriverRetries(TDevManager& devices, const TDeviceID& device);

class TMapGetWorkflow {
 public:
  // MapStageReceiving, while Receive runs.
  TMapProgressEvent OnProgress;
  // Asked between the blocks read: true stops the receive with
  // MapTransferCancelled.
  std::function<bool()> CancelRequested;

  // Receives the whole map of `device` into `map`, every block read until
  // two reads agree. 0, or the failing status of the transfer
  // (MapDeviceStatusText): MapTransferDamaged or MapTransferNoMap for a
  // module whose map must not be taken as good; `map` keeps what was read
  // until then, as the editor shows it.
  int Receive(TDevManager& devices, const TDeviceID& device, TZRMap& map);

  // After Receive: what failed (the block that could not be read, what is
  // damaged), empty after success; and the requests the driver repeated.
  std::string Detail;
  std::uint64_t Retries = 0;

  // Saves position `position` of `map` into the map file `path` as its only
  // position, numbered 1, as every map file holds one. 0, or the save's
  // failing status with the reason in `failure` when given.
  static int SavePosition(const TZRMap& map, std::int32_t position, const std::string& path,
                          std::string* failure = nullptr);
};
