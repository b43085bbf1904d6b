// Sending a map to a module, as the map editor and veltroctl do it, without
// any user interface. A map read from a file with a single tuner position is
// merged into the module's map at a position the user chooses; any other map
// is sent whole.
//
//   Prepare (the module is not needed yet): a map whose fuel tables are
//     split by gear is demoted first; the user chooses, per position, the
//     old tables that fill each new one.
//   Send: the module's map is received (unless already known); for a
//     single-position file map the user chooses the target position, and an
//     occupied one is overwritten only when the user confirms; when a backup
//     is asked for, the module's map is backed up, and a backup that fails
//     stops the send unless the user accepts sending without one; the
//     position is merged; the map must fit the module's memory; it is sent
//     and then, unless switched off, read back and compared.
//
// The questions are callbacks; a question without one is answered No (or
// Cancel), so nothing is sent that nobody agreed to. Everything runs on the
// caller's thread, the callbacks too.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "map/build/mapeditorrules.h"
#include "map/model/maptransferstatus.h"
#include "map/transfer/mapgetworkflow.h"

class TMapBackup;

struct TMapSendQuestions {
  // Which old tables fill each new table of a position being demoted; null
  // cancels the send.
  TDemoteChooser ChooseDemotion;
  // The module's position (0 to 63) that the file map's position goes into,
  // shown the module's tuner map; none cancels the send.
  std::function<std::optional<std::int32_t>(const TZRDeviceMap& moduleTuner)> ChoosePosition;
  // The module's map already holds `position`: overwrite it?
  std::function<bool(std::int32_t position)> ConfirmOverwrite;
  // The backup asked for failed (`reason`, from TMapBackup::FailureText):
  // send without one?
  std::function<bool(const std::string& reason)> SendWithoutBackup;
};

// Where a send stopped.
enum TMapSendStop : int {
  MapSendDone = 0,           // sent, and verified unless switched off
  MapSendDemotionCancelled,  // nothing sent
  MapSendNoPosition,         // no valid target position chosen; nothing sent
  MapSendOverwriteDeclined,  // nothing sent
  MapSendNoBackup,           // the backup failed and the user did not send without; nothing sent
  MapSendTooLarge,           // table or header memory use above 100 percent; nothing sent
  MapSendDoesNotFit,         // the header block or its links do not fit the module; nothing sent
  MapSendReceiveFailed,      // the module's map could not be read; nothing sent
  MapSendFailed,             // the send failed part way
  MapSendVerifyFailed,       // sent, but the module does not hold it (or could not be read back)
};

struct TMapSendResult {
  TMapSendStop Stop = MapSendDone;
  // The transfer's status for MapSendReceiveFailed, MapSendFailed and
  // MapSendVerifyFailed (MapDeviceStatusText); else 0.
  int Status = 0;
  // The backup's failure for MapSendNoBackup; where the module differs for
  // a MapTransferMismatch.
  std::string Detail;

  [[nodiscard]] bool Sent() const { return Stop == MapSendDone; }
};

class TMapSendWorkflow {
 public:
  TMapSendWorkflow();
  ~TMapSendWorkflow();
  TMapSendWorkflow(const TMapSendWorkflow&) = delete;
  TMapSendWorkflow& operator=(const TMapSendWorkflow&) = delete;

  TMapSendQuestions Questions;
  // Receiving the module's map, sending, verifying.
  TMapProgressEvent OnProgress;
  // The module's map was backed up into `folder`.
  std::function<void(const std::string& folder)> OnBackedUp;
  // Backs up the module's map before it is overwritten, when set (not owned;
  // its serial number set by the owner).
  TMapBackup* Backup = nullptr;
  // Read back and compare what was sent.
  bool Verify = true;
  // The module's map: set it when it is known already (the editor's copy
  // from the connect); otherwise Send receives it. After a merge it is the
  // merged map, after a whole-map send the map sent, whatever the result.
  std::unique_ptr<TZRMap> ModuleMap;

  // Takes a copy of `map` as the map to send, demoted when it must be.
  TMapSendResult Prepare(const TZRMap& map);
  // Sends the prepared map to `device` (see above).
  TMapSendResult Send(TDevManager& devices, const TDeviceID& device);
  // Prepare, then Send.
  TMapSendResult Run(const TZRMap& map, TDevManager& devices, const TDeviceID& device);

  // The prepared map (demoted when it had to be); null before Prepare.
  [[nodiscard]] const TZRMap* Map() const { return map_.get(); }
  // The module's position a single-position file map went into; none for
  // a whole-map send or before the choice.
  [[nodiscard]] std::optional<std::int32_t> TargetPosition() const { return target_; }

 private:
  TMapSendResult ChooseTarget();
  TMapSendResult BackUpModuleMap();
  TMapSendResult Transfer(TZRMap& map, TDevManager& devices, const TDeviceID& device);

  std::unique_ptr<TZRMap> map_;
  std::optional<std::int32_t> target_;
};
