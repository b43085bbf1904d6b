// The single entry point for moving whole maps: loading and saving map
// files and receiving and sending maps from and to a module, with the
// transfers' progress forwarded to the owner.
#pragma once

#include <functional>
#include <string>

#include "map/model/zrmaptransfer.h"

class TZRMapManager {
 public:
  // Forwarded from every transfer, with (module index, module count, total,
  // done); fired only when set.
  TZRProgressEvent OnTableProgress;
  TZRProgressEvent OnHeaderProgress;
  // Asked between the blocks of ReceiveMap (TZRMapTransferDevice).
  std::function<bool()> CancelRequested;

  // Each makes one transfer on the map, runs the operation and returns its
  // status unchanged (see TZRMapTransferFile and TZRMapTransferDevice).
  // `detail`, when given, receives the device transfer's Detail: which
  // block failed, what is damaged, where the module differs.
  int LoadFile(TZRMap& map, const std::string& path);
  int SaveFile(TZRMap& map, const std::string& path);
  int ReceiveMap(TZRMap& map, TDevManager& devices, const TDeviceID& device, std::string* detail = nullptr);
  // `writesStarted`, when given, receives how many writes the send began.
  int SendMap(TZRMap& map, TDevManager& devices, const TDeviceID& device, std::string* detail = nullptr,
              int* writesStarted = nullptr);
  // Compares what SendMap wrote with the module's memory (progress through
  // OnTableProgress).
  int VerifyMap(TZRMap& map, TDevManager& devices, const TDeviceID& device, std::string* detail = nullptr);

 private:
  void Connect(TZRMapTransfer& transfer);
  void TableProgress(int module, int modules, int total, int done);
  void HeaderProgress(int module, int modules, int total, int done);
};
