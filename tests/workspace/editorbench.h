// The map editor on the workspace controls, with the core objects, a
// simulated module to talk to through the module session and the transfer
// controller, as the main window has them, and the tests' answers to its
// questions (`Answers`, a TQuestions that installs itself).
#pragma once

#include <QSignalSpy>

#include <QLabel>
#include <QMenu>
#include <QPlainTextEdit>
#include <QTabBar>
#include <QTreeWidget>
#include <QWidget>

#include "components/stringgridpanel.h"
#include "livemodule.h"
#include "session/qt/modulesessionqt.h"
#include "shell/widgets/core.h"
#include "workspace/map/mapeditor.h"
#include "workspace/map/maptoolsmenu.h"
#include "workspace/map/maptransfercontroller.h"

template <class Answers>
struct TEditorBench {
  TCore core;
  LiveModule live;
  Answers answers;
  QWidget host;
  QTreeWidget* tree = new QTreeWidget(&host);
  QLabel* title = new QLabel(&host);
  TStringGridPanel* table = new TStringGridPanel(&host);
  QTabBar* tabs = new QTabBar(&host);
  QPlainTextEdit* memo = new QPlainTextEdit(&host);
  QMenu toolsItem;
  TMapToolsMenu tools{&toolsItem};
  TMapEditor editor{&tools, title, memo, tabs, table, tree, live.values.get(), &host};
  TModuleSessionQt session{*live.devices, live.dispatcher, "veltro"};
  TMapTransferController transfers{session, editor};

  // The module found and taken on by the session, its map read with the
  // connect (and shown when no map is open).
  bool Connect() { return live.Connect() && TakeOn(); }
  // The session lets the module go and takes it on anew: the connect's map
  // read runs again.
  bool Reconnect() {
    session.Session().SetHeld(true);
    session.Session().SetHeld(false);
    return WaitForConnect();
  }
  bool TakeOn() {
    session.Session().DevicesChanged();
    return WaitForConnect();
  }

  // Get Map, Send Map: true when the transfer ended without a failure.
  bool Get() { return Transfer([this] { transfers.GetMap(); }); }
  bool Send() { return Transfer([this] { transfers.SendMap(); }); }

 private:
  bool WaitForConnect() {
    return QTest::qWaitFor([this] { return session.Session().Connected() && !transfers.Running(); }, 20000);
  }
  bool Transfer(const std::function<void()>& start) {
    QSignalSpy failed(&transfers, &TMapTransferController::Failed);
    QSignalSpy finished(&transfers, &TMapTransferController::Finished);
    start();
    return QTest::qWaitFor([&] { return !finished.isEmpty(); }, 20000) && failed.isEmpty();
  }
};
