// The module session for the windows: owns the TModuleSession of the
// application and turns its events into Qt signals, which arrive on the GUI
// thread. Qt Core only, so that the dialogs and the window both take it.
#pragma once

#include <QObject>
#include <QString>
#include <memory>
#include <string>

#include "session/modulesession.h"

class TDevManager;
class TDispatcher;

class TModuleSessionQt : public QObject {
  Q_OBJECT

 public:
  // `programName` as for TModuleSession.
  TModuleSessionQt(TDevManager& devices, TDispatcher& owner, const std::string& programName,
                   QObject* parent = nullptr);
  ~TModuleSessionQt() override;

  TModuleSession& Session() { return *session_; }
  [[nodiscard]] const TModuleSession& Session() const { return *session_; }

 signals:
  // Session().State() tells the new state.
  void StateChanged();
  void BusyChanged(bool busy);
  // Percent done of a job's stage.
  void Progress(const QString& job, int stage, double percent);
  // The connect ended (Ready or Refused), with the connect read's status.
  void Connected(int readStatus);

 private:
  std::unique_ptr<TModuleSession> session_;
};
