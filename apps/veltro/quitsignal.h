// Ends the application's event loop on SIGINT or SIGTERM (Ctrl+C in the
// terminal that started it, or a plain kill), so that the program ends as
// after its Exit item: the main window saves its placement and `--demo`
// removes its bus folder.
//
// The signal handler only writes a byte into a socket pair; the GUI thread
// reads it and quits.
#pragma once

#include <QObject>

class QSocketNotifier;

class TQuitSignal : public QObject {
  Q_OBJECT

 public:
  // One at a time: the handlers are the process's.
  explicit TQuitSignal(QObject* parent = nullptr);
  ~TQuitSignal() override;
  TQuitSignal(const TQuitSignal&) = delete;
  TQuitSignal& operator=(const TQuitSignal&) = delete;

 private:
  void Received();
  void Quit();

  QSocketNotifier* notifier_ = nullptr;
};
