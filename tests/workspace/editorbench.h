// The map editor on the workspace controls, with the core objects, a
// simulated module to talk to and the tests' answers to its questions
// (`Answers`, a TQuestions that installs itself).
#pragma once

#include <QLabel>
#include <QMenu>
#include <QPlainTextEdit>
#include <QTabBar>
#include <QTreeWidget>
#include <QWidget>

#include "components/stringgridpanel.h"
#include "livemodule.h"
#include "shell/widgets/core.h"
#include "workspace/mapeditor.h"
#include "workspace/maptoolsmenu.h"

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
  TMapEditor editor{live.devices.get(), &tools, title, memo, tabs, table, tree, live.channels.get(), &host};
};
