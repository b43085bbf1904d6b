/*
 * Wraps a TModuleSession and relays each of its four callbacks as a Qt signal, converting the job
 * name to a QString on the way.
 */
#include "session/qt/modulesessionqt.h"

TModuleSessionQt::TModuleSessionQt(TDevManager& devices, TDispatcher& owner, const std::string& programName,
                                   QObject* parent)
    : QObject(parent), session_(std::make_unique<TModuleSession>(devices, owner, programName)) {
  // The state argument is dropped here because StateChanged carries no value.
  session_->OnStateChanged = [this](TSessionState) { emit StateChanged(); };
  session_->OnBusyChanged = [this](bool busy) { emit BusyChanged(busy); };
  session_->OnProgress = [this](const std::string& job, int stage, double percent) {
    emit Progress(QString::fromStdString(job), stage, percent);
  };
  session_->OnConnected = [this](int readStatus) { emit Connected(readStatus); };
}

TModuleSessionQt::~TModuleSessionQt() = default;
