/*
 * Each operation builds a new file or device transfer over the caller's map, connects that
 * transfer's table and header progress to this manager, runs one operation and returns its status.
 * The device operations then copy the transfer's Detail, and for a send its count of started
 * writes, into the optional out-parameters. Only ReceiveMap passes CancelRequested on to its
 * transfer. Progress reaches the owner through TableProgress and HeaderProgress, which call the
 * owner's callbacks only when they are set.
 */
#include "map/transfer/zrmapmanager.h"

#include "map/transfer/zrmaptransferdevice.h"
#include "map/model/zrmaptransferfile.h"

// The lambdas capture this, so the manager must outlive the transfer. Every transfer connected
// here is a local of the calling method, so it ends first.
void TZRMapManager::Connect(TZRMapTransfer& transfer) {
  transfer.OnTableProgress = [this](int module, int modules, int total, int done) {
    TableProgress(module, modules, total, done);
  };
  transfer.OnHeaderProgress = [this](int module, int modules, int total, int done) {
    HeaderProgress(module, modules, total, done);
  };
}

int TZRMapManager::LoadFile(TZRMap& map, const std::string& path) {
  TZRMapTransferFile transfer(map);
  Connect(transfer);
  return transfer.LoadFromFile(path);
}

int TZRMapManager::SaveFile(TZRMap& map, const std::string& path) {
  TZRMapTransferFile transfer(map);
  Connect(transfer);
  return transfer.SaveToFile(path);
}

int TZRMapManager::ReceiveMap(TZRMap& map, TDevManager& devices, const TDeviceID& device,
                              std::string* detail) {
  TZRMapTransferDevice transfer(map);
  Connect(transfer);
  transfer.CancelRequested = CancelRequested;
  const int status = transfer.Receive(devices, device);
  // Detail is copied whatever the status, so a caller also gets the text left by a receive that
  // succeeded.
  if (detail != nullptr) *detail = transfer.Detail;
  return status;
}

int TZRMapManager::SendMap(TZRMap& map, TDevManager& devices, const TDeviceID& device, std::string* detail,
                           int* writesStarted) {
  TZRMapTransferDevice transfer(map);
  Connect(transfer);
  const int status = transfer.Send(devices, device);
  if (detail != nullptr) *detail = transfer.Detail;
  // The count is copied even when the send failed. A caller needs it then: a failure after at
  // least one started write may have left the module half-written.
  if (writesStarted != nullptr) *writesStarted = transfer.WritesStarted;
  return status;
}

int TZRMapManager::VerifyMap(TZRMap& map, TDevManager& devices, const TDeviceID& device,
                             std::string* detail) {
  TZRMapTransferDevice transfer(map);
  Connect(transfer);
  const int status = transfer.Verify(devices, device);
  if (detail != nullptr) *detail = transfer.Detail;
  return status;
}

// Takes the transfer's module index and count as given and passes them on unchanged.
void TZRMapManager::TableProgress(int module, int modules, int total, int done) {
  if (OnTableProgress) OnTableProgress(module, modules, total, done);
}

void TZRMapManager::HeaderProgress(int module, int modules, int total, int done) {
  if (OnHeaderProgress) OnHeaderProgress(module, modules, total, done);
}
