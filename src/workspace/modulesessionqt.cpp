/*
 * Wraps a TModuleSession so that Qt code can use it. Each of the session's callbacks is re-emitted
 * as a signal of the same meaning, and the job name is converted to a QString. The session's held
 * state follows the application-wide TModuleBusy flag.
 */
#include "workspace/modulesessionqt.h"

#include "dialogs/modulebusy.h"

TModuleSessionQt::TModuleSessionQt(TDevManager& devices, TDispatcher& owner, QObject* parent)
    : QObject(parent), session_(std::make_unique<TModuleSession>(devices, owner)) {
  session_->OnStateChanged = [this](TSessionState) { emit StateChanged(); };
  session_->OnBusyChanged = [this](bool busy) { emit BusyChanged(busy); };
  session_->OnProgress = [this](const std::string& job, int stage, double percent) {
    emit Progress(QString::fromStdString(job), stage, percent);
  };
  session_->OnConnected = [this](int readStatus) { emit Connected(readStatus); };
  // The session starts from the flag's current value, because the connection below only reports
  // later changes.
  session_->SetHeld(TModuleBusy::IsBusy());
  connect(&TModuleBusy::Instance(), &TModuleBusy::BusyChanged, this,
          [this](bool busy) { session_->SetHeld(busy); });
}

TModuleSessionQt::~TModuleSessionQt() = default;
