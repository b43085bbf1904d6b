// Device update: the user picks an update file and the firmware update
// loader applies it to the connected module, with a status line, a progress
// bar and a numbered log (shown with "Details"). An update is refused while
// the engine runs.
//
// The loader runs on a worker thread while this window's event loop keeps
// running: the window repaints, and the loader's texts are carried to it in
// order. For the whole update the application-wide module busy flag is set
// (dialogs/modulebusy.h), the buttons are disabled and the window cannot be
// closed; the update drives the device scans it needs to see the module
// switch between its main and boot applications.
//
// An update whose configuration writing failed part-way can write the
// configuration again: the user is asked right away, and the retry runs
// like the update, on the same loader. Configuration sectors kept in files
// by an earlier update are offered for writing back when the module runs
// its boot application or its configuration sectors do not check out.
//
// The form works on whichever of the module's two applications is
// connected when Browse is pressed, so it goes on after the module was
// left in its boot application.
#pragma once

#include "device/discovery/deviceid.h"
#include "dialogs/baseform.h"

#include <atomic>
#include <functional>
#include <optional>
#include <string>

class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class TDevManager;
class TEngineWatch;
class TQVUFileLoader;
class TQVULoadDisplay;
class TShadowLabel;

class TFormUpdateDevice : public TFormBase {
  Q_OBJECT

 public:
  static constexpr int LogHeight = 150;
  // Client height with the log shown.
  static constexpr int DetailsHeight = 340;

  // `channelWatch` (not owned; may be null: no engine check) tells whether
  // the engine runs.
  TFormUpdateDevice(QWidget* owner, const TEngineWatch* channelWatch, const TDeviceID* deviceId,
                    TChanManager* chanManager, TDevManager* devManager);

  void SetShowDetails(bool show);
  bool ShowDetails() const { return showDetails_; }
  bool Updating() const { return updating_; }

  TShadowLabel* LabelFileName() const { return labelFileName_; }
  TShadowLabel* LabelStatus() const { return labelStatus_; }
  QProgressBar* ProgressBar() const { return progressBar_; }
  QPlainTextEdit* RichEdit() const { return richEdit_; }
  QPushButton* ButtonLoad() const { return buttonLoad_; }
  QPushButton* ButtonDetails() const { return buttonDetails_; }
  QPushButton* ButtonClose() const { return buttonClose_; }

 public slots:
  // Refused while an update runs.
  void reject() override;

 protected:
  // The open-file dialog; an empty path when the user cancels it.
  virtual QString ChooseUpdateFile();

 private:
  void ButtonLoadClick();
  void ButtonDetailsClick() { SetShowDetails(!showDetails_); }
  // Runs the loader for the module's kind (4: boot application, 6: main
  // application; other kinds are not updated) and returns when it is done.
  void RunLoader(const std::string& path);
  // The application of the form's module that is connected now (the
  // form's own, or the other one of the same module); none when neither.
  std::optional<TDeviceID> ConnectedApplication() const;
  // Offers to write back the configuration sectors kept in the backups
  // folder; true when the user took the offer (the restore has run).
  bool OfferKeptConfiguration(const TDeviceID& id);
  // A loader and display for `id` as an update makes them, running `work`
  // on the worker.
  void RunWithLoader(const TDeviceID& id, const std::function<void(TQVUFileLoader&)>& work);
  // Runs `work` on a worker thread and returns when it is done, the texts it
  // queued for this window shown.
  void RunOnWorker(const std::function<void()>& work);
  // After a failed update: asks whether to write the configuration again,
  // for as long as the loader can and the user says yes.
  void OfferConfigurationRetry(TQVUFileLoader& loader, TQVULoadDisplay& display);
  // Called from the loader's thread: starts a device scan on this thread
  // unless one is running or queued.
  void RequestScan();

 public:
  TDevManager* const DevManager;

 private:
  // Declared before DeviceID, which points to it.
  const std::optional<TDeviceID> ownDeviceId_;

 public:
  // The form's own copy of the module's identity, or null.
  const TDeviceID* const DeviceID;

 private:
  const TEngineWatch* channelWatch_;
  bool showDetails_ = true;
  bool updating_ = false;
  std::atomic<bool> scanQueued_{false};

  TShadowLabel* labelFileName_;
  TShadowLabel* labelStatus_;
  TShadowLabel* labelWarning_;
  QProgressBar* progressBar_;
  QPlainTextEdit* richEdit_;
  QPushButton* buttonLoad_;
  QPushButton* buttonDetails_;
  QPushButton* buttonClose_;
};
