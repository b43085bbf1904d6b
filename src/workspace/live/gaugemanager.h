// Drives the gauges of the main window's upper panel: keeps each gauge
// watching its channels of the connected module, shows each reading the
// live values push (nothing runs while none changes), titles and colours
// the gauges, and fills the gauges'
// pop-up menu with the channels the module offers, and in a sub-menu per
// module the channels of the other modules with live values (a gateway,
// the wide-band modules on its CAN bus), from which the user picks another
// channel for a gauge. A gauge on another module's channel shows no value
// while a log is played back, as the log's columns are the module's own.
//
// The channels offered depend on the module's outputs, read from its
// "System" block when the module is set. While a value source is set (a
// data log played back) the gauges show its values instead of the module's,
// read at the display rate.
// All calls come on the GUI thread.
#pragma once

#include "device/blocks/configblocks.h"
#include "workspace/live/swgauge.h"

#include <QObject>
#include <QString>

#include <cstdint>
#include <memory>
#include <vector>

class QMenu;
class QTimer;
class TChanManager;
class TChannelValueSource;
class TLiveValuesQt;
struct TLiveChange;
class TDeviceID;
class TDigitalGauge;

class TGaugeManager : public QObject {
  Q_OBJECT

 public:
  // None is owned; the pop-up menu is rebuilt for each gauge that opens it.
  // The channel manager (may be null) lists the other modules for the menu.
  TGaugeManager(QMenu* popupMenu, TLiveValuesQt* live, TChanManager* chanManager, QObject* parent = nullptr);
  // Lets the module go; every gauge stops watching its channels.
  ~TGaugeManager() override;

  // Takes `gauge` on as `slot`: thin segments, the title typeface, `title`
  // and `decimals`, the theme colours, no value shown yet; with the pop-up
  // menu when asked.
  TSWGauge* AddGauge(std::uint8_t slot, TDigitalGauge* gauge, bool withPopupMenu, int decimals, const QString& title);

  // The module whose channels the menu offers, with its "System" block as
  // the module session's connect read it: nothing is read here.
  void SetDevice(const TDeviceID& id, const blocks::SystemBlock& system);
  // No module: the menu offers the fixed channels only.
  void ReleaseDevice();
  const TDeviceID* DeviceID() const { return deviceId_.get(); }
  // The gauge of `slot`, if any, shows `id` / puts a read-out on a channel.
  void SetGaugeDevice(std::uint8_t slot, const TDeviceID& id);
  void SetGaugeChannel(std::uint8_t slot, int indicator, int channel);
  void ApplyColours();
  // The gauges show `source`'s values from now on, read at the display
  // rate; null shows the module's again. Not owned: set null before it goes.
  void SetValueSource(const TChannelValueSource* source);
  const TChannelValueSource* ValueSource() const { return source_; }

  // The title of a channel, translated; "" for a channel without one.
  QString GetChannelTitle(int channel) const;
  // The channels the pop-up menu offers, in the order they were found.
  const std::vector<int>& ChannelChoices() const { return choices_; }
  const blocks::SystemBlock& SystemRecord() const { return system_; }
  TSWGaugeList& Gauges() { return gauges_; }

  // Fills the pop-up menu for the gauge `control`: one checkable item per
  // channel of the module, sorted by title, then a sub-menu per other
  // module with its channels; nothing happens for a control not managed
  // here. Run before the menu opens.
  void BuildChannelMenu(TDigitalGauge* control);

 private:
  void AddChoice(int channel);
  void ChooseChannel(TSWGauge* gauge, int channel);
  void AddModuleMenus(TSWGauge* gauge);
  void ChooseModuleChannel(TSWGauge* gauge, const TDeviceID& module, std::uint32_t channel, const QString& title,
                           int decimals);
  // Whether the gauge shows the module set here (not another one).
  bool ShowsOwnModule(const TSWGauge& gauge) const;
  void ShowChanges(const std::vector<TLiveChange>& changes);
  void ShowSource();
  void ShowFromSource(TSWGauge& gauge);
  void ShowAgain(TSWGauge& gauge);

  QMenu* popupMenu_;
  TLiveValuesQt* live_;
  TChanManager* chanManager_;
  // Runs while a value source is set.
  QTimer* sourceTimer_;
  TSWGaugeList gauges_;
  std::unique_ptr<TDeviceID> deviceId_;
  blocks::SystemBlock system_;
  std::vector<int> choices_;
  const TChannelValueSource* source_ = nullptr;
};
