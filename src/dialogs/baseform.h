// The modal frame every tool dialog derives from: a borderless window whose
// gradient panel carries the controls, which knows the module it works on
// (identity, device manager, channel manager) and reports whether the user
// confirmed.
//
// The dialog keeps its own copy of the module's identity: the caller's may
// be replaced (a module that reconnects) while the dialog is open. The
// module's driver is looked up when the dialog is shown, through the lookup
// the application installs (SetDriverLookup); it is valid only until the
// dialog closes.
#pragma once

#include <QDialog>

#include <functional>
#include <memory>

#include "device/discovery/deviceid.h"

class QGroupBox;
class QPushButton;
class TChanManager;
class TDevManager;
class TGradientPanel;
class TSWSetup;
class TZR5;
struct TGaugeColors;

class TFormBase : public QDialog {
  Q_OBJECT

 public:
  using TDriverLookup = std::function<TZR5*(TDevManager* devManager, const TDeviceID& id)>;

  // The managers and the identity may be null; the managers are not owned,
  // the identity is copied.
  TFormBase(QWidget* owner, const TDeviceID* deviceId, TChanManager* chanManager, TDevManager* devManager);
  ~TFormBase() override;

  // Shows the dialog modally (through TQuestions::Run, so that a test can
  // answer it) and returns ModalOK.
  bool Execute();

  // Installed once by the application: the device manager's DriverFor.
  static void SetDriverLookup(TDriverLookup lookup);

 private:
  // Declared before DeviceID, which points to it.
  const std::unique_ptr<const TDeviceID> ownDeviceId_;

 public:
  TDevManager* DevManager;
  TChanManager* ChanManager;
  // The dialog's own copy of the identity, or null; it lives as long as the
  // dialog.
  const TDeviceID* const DeviceID;
  TZR5* Driver = nullptr;
  bool ModalOK = false;

  TGradientPanel* PanelMain() const { return panelMain_; }

  // The theme in force: the application's setup, or the built-in one when
  // the application-wide objects do not exist (tools, tests).
  static const TSWSetup& Theme();
  // Gradient and bevel of the frame panels, in the theme colours.
  static void StyleFramePanel(TGradientPanel* panel);
  // The theme's gauge colours, for StyleGauge.
  static TGaugeColors GaugeColors();

 protected:
  void showEvent(QShowEvent* event) override;
  // The module's driver through the installed lookup; null without a
  // device manager, an identity, a lookup or a connected module.
  TZR5* LookUpDriver() const;

 private:
  TGradientPanel* panelMain_;
};
