/*
 * Runs one scan on its own thread over the shared device list. Execute first adds a device for
 * each new USB module of the vendor. Then, for each USB device, it connects or disconnects the
 * device. For a connected gateway with a CAN link, it marks the gateway's children unseen,
 * broadcasts a discovery frame, marks or creates each child that answers, and counts misses for
 * the rest. Unseen and MissCount carry the state between these steps and across scans. OnTerminate
 * runs last, on the scan thread.
 */
#include "device/discovery/enumeratethread.h"

#include <chrono>

#include "device/link/can.h"
#include "device/discovery/device.h"
#include "device/link/thid.h"
#include "device/link/usb.h"

namespace {

// Discovery broadcast: identifier 0, extended, no data. Every module on the
// bus answers with a frame whose identifier names its class and node and
// has the command bits clear.
constexpr std::uint32_t AnswerCommandBits = 0x1FF;

}  // namespace

TEnumerateThread::TEnumerateThread(bool suspended, TDeviceList& devices) : devices_(devices) {
  if (!suspended) Start();
}

// Joining here makes destruction wait for Execute, which uses this object and devices_.
TEnumerateThread::~TEnumerateThread() { WaitFor(); }

void TEnumerateThread::Start() {
  // A finished but unjoined thread is still joinable, so each object runs its scan at most once.
  if (!thread_.joinable()) thread_ = std::thread([this] { Execute(); });
}

void TEnumerateThread::WaitFor() {
  if (thread_.joinable()) thread_.join();
}

void TEnumerateThread::Execute() {
  AddNewUsbModules();
  // CAN discovery adds devices while we walk, so the count is read anew.
  for (int i = 0; i < devices_.Count(); ++i) {
    TDevice* device = devices_.Get(i);
    // CAN devices are reached only through their gateway's pass.
    if (device == nullptr || !device->Id().IsUSB()) continue;
    device->Unseen = true;
    ConnectUsbModule(*device);
    if (device->Connected() && device->Can() != nullptr) {
      // ClassifyAnswer clears the mark on each child that answers, and CountMisses acts on those
      // still marked.
      ForEachChild(*device, [](TDevice& child) { child.Unseen = true; });
      DiscoverCanModules(*device);
      CountMisses(*device);
    }
    device->Unseen = false;
  }
  if (OnTerminate) OnTerminate();
}

void TEnumerateThread::AddNewUsbModules() {
  for (const THID::TDeviceIds& ids : THID::ListDevices()) {
    if (ids.VendorId != VendorId) continue;
    const std::uint8_t kind = KindOfProductId(ids.ProductId);
    if (kind == 0) continue;
    const TDeviceID id(kind, TransportUSB, ids.ProductId);
    devices_.LockList();
    // The id's address is the product id, so a module already listed by an earlier scan is not
    // added again.
    if (devices_.FindEqual(id) == nullptr) {
      devices_.Add(std::make_unique<TDevice>(nullptr, ids.ProductId, TransportUSB, kind));
    }
    devices_.UnlockList();
  }
}

void TEnumerateThread::ConnectUsbModule(TDevice& device) {
  // A gateway that no longer connects takes its CAN children down with it, since they are reached
  // only through it.
  if (device.Usb()->Connect()) {
    device.SetConnected(true);
  } else if (device.Connected()) {
    device.SetConnected(false);
    ForEachChild(device, [](TDevice& child) { child.SetConnected(false); });
  }
}

void TEnumerateThread::ForEachChild(const TDevice& gateway, const std::function<void(TDevice&)>& action) {
  devices_.LockList();
  for (int i = 0; i < devices_.Count(); ++i) {
    TDevice* device = devices_.Get(i);
    if (device != &gateway && device->Id().Parent && device->Id().Parent->Equals(gateway.Id())) action(*device);
  }
  devices_.UnlockList();
}

void TEnumerateThread::DiscoverCanModules(TDevice& gateway) {
  TCAN* can = gateway.Can();
  TCANNotify* listener = can->Subscribe(0, 0);
  if (listener == nullptr) return;
  TCANFrame broadcast;
  broadcast.Id = TCANFrame::ExtendedFlag;
  if (can->Send(&broadcast, 1) == 0) {
    std::this_thread::sleep_for(std::chrono::milliseconds(DiscoveryListenMs));
    TCANFrame answer;
    while (listener->HasFrames(1) == 0 && listener->ReadFrames(&answer, 1, 0) == 0) {
      ClassifyAnswer(gateway, answer.Id);
    }
  }
  can->Unsubscribe(listener);
}

void TEnumerateThread::ClassifyAnswer(TDevice& gateway, std::uint32_t identifier) {
  // For example, identifier 0x06030000 has command bits zero. Its class is (id >> 20) & 0x1FF =
  // 0x060 and its node is (id >> 16) & 0xF = 3.
  if ((identifier & AnswerCommandBits) != 0) return;
  const std::uint8_t kind = KindOfCanClass((identifier >> 20) & 0x1FF);
  if (kind == 0) return;
  const auto node = static_cast<std::int32_t>((identifier >> 16) & 0xF);
  devices_.LockList();
  TDevice* device = devices_.FindEqual(TDeviceID(kind, TransportCAN, node, gateway.SharedId()));
  if (device != nullptr) {
    device->Unseen = false;
    // MissCount is reset only when a disconnected child comes back.
    if (!device->Connected()) {
      device->SetConnected(true);
      device->MissCount = 0;
    }
  } else {
    auto created = std::make_unique<TDevice>(&gateway, node, TransportCAN, kind);
    created->SetConnected(true);
    devices_.Add(std::move(created));
  }
  devices_.UnlockList();
}

// A module that did not answer stays connected for a few scans, so that one
// lost broadcast does not make it disappear.
void TEnumerateThread::CountMisses(TDevice& gateway) {
  ForEachChild(gateway, [](TDevice& child) {
    if (!child.Unseen) return;
    // With MissesAllowed 4, a silent child stays connected through four scans as MissCount goes
    // from 1 to 4. On the fifth it is disconnected and unmarked.
    if (child.MissCount < MissesAllowed) {
      ++child.MissCount;
    } else {
      child.SetConnected(false);
      child.Unseen = false;
    }
  });
}
