// Sending a map to a module, as the map editor and veltroctl do it, without
// any user interface. A map read from a file with a single tuner position is
// merged into the module's map at a position the user chooses; any other map
// is sent whole.
//
//   Prepare (the module is not needed yet): a map whose fuel tables are
//     split by gear is demoted first; the user chooses, per position, the
//     old tables that fill each new one.
//   Send: the module's map is received (unless already known; a damaged
//     module map or none stops a merge, but not a whole-map send); for a
//     single-position file map the user chooses the target position, and an
//     occupied one is overwritten only when the user confirms; when a backup
//     is asked for, the module's map is backed up, and a backup that fails
//     stops the send unless the user accepts sending without one; the
//     position is merged; the map must fit the module's memory; it is sent
//     and then, unless switched off, verified: the module's memory is
//     compared with what was written, and the module's map, received again,
//     must hold the file's position as sent and every other position as
//     the module held it before.
//   Restore: a whole map (a backup) overwrites the module's map, no merge,
//     whatever the module holds, also a damaged map; verified the same way.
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
  MapSendCancelled,          // cancelled before the first write; nothing sent
};

struct TMapSendResult {
  TMapSendStop Stop = MapSendDone;
  // The transfer's status for MapSendReceiveFailed, MapSendFailed and
  // MapSendVerifyFailed (MapDeviceStatusText); else 0.
  int Status = 0;
  // The backup's failure for MapSendNoBackup; else the transfer's Detail:
  // what is damaged, which block or write failed, where the module differs.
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
  // Asked while the module's map is read and once more before the first
  // write: true stops the send with MapSendCancelled, nothing written.
  // Once writing has begun the send runs to its end, so that the module is
  // never left half-written by a cancel.
  std::function<bool()> CancelRequested;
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
  // Sends `map` whole in place of the module's map, whatever the module
  // holds (a damaged map, no map), and verifies it unless switched off.
  // With a Backup, a module map that reads as good is backed up first.
  // ModuleMap becomes the map sent.
  TMapSendResult Restore(const TZRMap& map, TDevManager& devices, const TDeviceID& device);

  // Whether the last Send or Restore wrote anything into the module: a
  // send that stopped with MapSendFailed after that left the module's map
  // half-written.
  [[nodiscard]] bool ModuleChanged() const { return changed_; }
  // Requests the driver repeated for want of an answer during the last
  // Send or Restore.
  [[nodiscard]] std::uint64_t Retries() const { return retries_; }

  // The prepared map (demoted when it had to be); null before Prepare.
  [[nodiscard]] const TZRMap* Map() const { return map_.get(); }
  // The module's position a single-position file map went into; none for
  // a whole-map send or before the choice.
  [[nodiscard]] std::optional<std::int32_t> TargetPosition() const { return target_; }

 private:
  TMapSendResult ReceiveModuleMap(TDevManager& devices, const TDeviceID& device);
  TMapSendResult ChooseTarget();
  TMapSendResult BackUpModuleMap();
  // MapSendCancelled when a cancel was asked for; the last look before the
  // first write.
  [[nodiscard]] TMapSendResult LastChanceToCancel() const;
  TMapSendResult Transfer(TDevManager& devices, const TDeviceID& device);
  // Receives the module's map again and compares each position with what
  // it was meant to hold.
  TMapSendResult CheckIntent(TDevManager& devices, const TDeviceID& device,
                             const TMapProgressEvent& progress);

  std::unique_ptr<TZRMap> map_;
  std::optional<std::int32_t> target_;
  // The module's map as received before a merge: what every position but
  // the target must still hold; null for a whole-map send.
  std::unique_ptr<TZRMap> before_;
  // The file map's position that goes into the target.
  std::int32_t source_ = -1;
  bool changed_ = false;
  std::uint64_t retries_ = 0;
};
