#include "map/transfer/zrmapmanager.h"

#include "map/transfer/zrmaptransferdevice.h"
#include "map/model/zrmaptransferfile.h"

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

int TZRMapManager::ReceiveMap(TZRMap& map, TDevManager& devices, const TDeviceID& device) {
  TZRMapTransferDevice transfer(map);
  Connect(transfer);
  return transfer.Receive(devices, device);
}

int TZRMapManager::SendMap(TZRMap& map, TDevManager& devices, const TDeviceID& device) {
  TZRMapTransferDevice transfer(map);
  Connect(transfer);
  return transfer.Send(devices, device);
}

int TZRMapManager::VerifyMap(TZRMap& map, TDevManager& devices, const TDeviceID& device,
                             std::string* difference) {
  TZRMapTransferDevice transfer(map);
  Connect(transfer);
  const int status = transfer.Verify(devices, device);
  if (difference != nullptr) *difference = transfer.Difference;
  return status;
}

void TZRMapManager::TableProgress(int module, int modules, int total, int done) {
  if (OnTableProgress) OnTableProgress(module, modules, total, done);
}

void TZRMapManager::HeaderProgress(int module, int modules, int total, int done) {
  if (OnHeaderProgress) OnHeaderProgress(module, modules, total, done);
}
