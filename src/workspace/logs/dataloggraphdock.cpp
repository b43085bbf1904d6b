/*
 * Builds the dock that shows the played log as graphs: a tool row (channel menu and Show All), the
 * find bar, the graph inside a vertical scroll area, the range panel and the play bar. The player
 * drives it: Opened rebuilds the channel menu and the graphs, PositionChanged moves the graph's
 * cursor, and a cursor the user moves on the graph sets the player to the nearest row. One event
 * filter serves the graph, the slider and the channel menu. It takes the dock's keys ahead of the
 * window's shortcuts and keeps the menu open while channels are ticked. A menu action's index is
 * taken as its log column, so the menu holds one action per column, in the log's order.
 */
#include "workspace/logs/dataloggraphdock.h"

#include "channels/logging/datalogenvelope.h"
#include "channels/logging/datalogreader.h"
#include "shell/widgets/core.h"
#include "workspace/logs/datalogfindbar.h"
#include "workspace/logs/dataloggraph.h"
#include "workspace/logs/datalogplaybar.h"
#include "workspace/logs/datalogplayer.h"
#include "workspace/logs/datalograngepanel.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QLineEdit>
#include <QScrollArea>
#include <QShortcut>
#include <QSignalBlocker>
#include <QSlider>
#include <QToolButton>
#include <QVBoxLayout>

#include <utility>

namespace {

// Seconds moved by Left/Right. Shift uses kMinuteStep instead, and the sign gives the direction.
constexpr double kSecondStep = 1.0;
constexpr double kMinuteStep = 60.0;
// Plus and Equal zoom by this factor (halving the span). Minus uses its inverse, 2, which doubles
// the span.
constexpr double kZoomStep = 0.5;

}  // namespace

// rangePanel_ is given graph_, so graph_ must already be built. Members are initialised in their
// declaration order, and graph_ comes before rangePanel_ there.
TDataLogGraphDock::TDataLogGraphDock(TDataLogPlayer* player, QWidget* parent)
    : QDockWidget(Translated(QStringLiteral("Log Graphs")), parent),
      player_(player),
      graph_(new TDataLogGraph(this)),
      playBar_(new TDataLogPlayBar(player, this)),
      findBar_(new TDataLogFindBar(player, this)),
      rangePanel_(new TDataLogRangePanel(graph_, player, this)),
      channelButton_(new QToolButton(this)),
      channelMenu_(new QMenu(this)) {
  setObjectName(QStringLiteral("DataLogGraphDock"));
  auto* content = new QWidget(this);
  auto* tools = new QHBoxLayout;
  tools->setContentsMargins(4, 2, 4, 0);
  channelButton_->setText(Translated(QStringLiteral("Channels")));
  channelButton_->setMenu(channelMenu_);
  channelButton_->setPopupMode(QToolButton::InstantPopup);
  auto* showAll = new QToolButton(this);
  showAll->setText(Translated(QStringLiteral("Show All")));
  tools->addWidget(channelButton_);
  tools->addWidget(showAll);
  tools->addStretch(1);
  auto* layout = new QVBoxLayout(content);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(2);
  layout->addLayout(tools);
  layout->addWidget(findBar_);
  // Many graphs keep their height and scroll.
  auto* strips = new QScrollArea(this);
  // The graph takes the viewport's width and gets no horizontal bar, so it only ever scrolls up
  // and down, once its size hints are taller than the dock.
  strips->setWidgetResizable(true);
  strips->setFrameShape(QFrame::NoFrame);
  strips->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  strips->setWidget(graph_);
  layout->addWidget(strips, 1);
  layout->addWidget(rangePanel_);
  layout->addWidget(playBar_);
  setWidget(content);
  // Focus given to the dock lands on the graph, whose key events the filter below sees.
  content->setFocusProxy(graph_);
  // One filter serves three objects; eventFilter tells them apart by `watched`.
  graph_->installEventFilter(this);
  playBar_->Slider()->installEventFilter(this);
  channelMenu_->installEventFilter(this);
  // The press of the click that opened the menu went to the button, not the menu. Clearing the
  // flag here keeps that click's release from ticking a channel.
  connect(channelMenu_, &QMenu::aboutToShow, this, [this] { pressedInMenu_ = false; });

  connect(showAll, &QToolButton::clicked, graph_, &TDataLogGraph::ShowAll);
  connect(findBar_, &TDataLogFindBar::SpansChanged, graph_, &TDataLogGraph::SetShadedSpans);
  // Each shortcut fires only while the focus is inside the dock. `handler` is either a find bar
  // member or a lambda, and findBar_ is the receiver or context of the connection.
  const auto shortcut = [this](const QKeySequence& keys, auto handler) {
    auto* key = new QShortcut(keys, this);
    key->setContext(Qt::WidgetWithChildrenShortcut);
    connect(key, &QShortcut::activated, findBar_, handler);
  };
  shortcut(QKeySequence(Qt::Key_F3), &TDataLogFindBar::Next);
  shortcut(QKeySequence(Qt::SHIFT | Qt::Key_F3), &TDataLogFindBar::Previous);
  shortcut(QKeySequence(Qt::CTRL | Qt::Key_F), [this] {
    findBar_->ConditionEdit()->setFocus(Qt::ShortcutFocusReason);
    findBar_->ConditionEdit()->selectAll();
  });
  connect(player_, &TDataLogPlayer::Opened, this, &TDataLogGraphDock::Reload);
  // The signal's own value is not used: the cursor is set from the player's time in seconds.
  connect(player_, &TDataLogPlayer::PositionChanged, graph_, [this] { graph_->SetCursor(player_->Time()); });
  // The player is positioned by row, so the clicked time is first turned into the nearest row of
  // the log.
  connect(graph_, &TDataLogGraph::CursorMoved, player_,
          [this](double seconds) { player_->SetPosition(datalog::NearestRow(player_->Log(), seconds)); });
  // Loads at once, so a log the player already has open is shown.
  Reload();
}

void TDataLogGraphDock::Reload() {
  // SetLog leaves the graph with no graphs, and the menu is emptied. Without an open log both stay
  // empty.
  graph_->SetLog(player_->IsOpen() ? &player_->Log() : nullptr);
  channelMenu_->clear();
  if (!player_->IsOpen()) return;
  const std::vector<TDataLogColumn>& columns = player_->Log().Columns();
  for (std::size_t column = 0; column < columns.size(); ++column) {
    QAction* action = channelMenu_->addAction(QString::fromStdString(columns[column].Name));
    action->setCheckable(true);
    // The ticks are set before `toggled` is connected, so building the menu calls ChannelsChosen
    // only once, below, not once per action.
    action->setChecked(static_cast<int>(column) < DefaultGraphs);
    connect(action, &QAction::toggled, this, &TDataLogGraphDock::ChannelsChosen);
  }
  ChannelsChosen();
  // SetCursor also moves the span when the player's time lies outside it.
  graph_->SetCursor(player_->Time());
}

void TDataLogGraphDock::ChannelsChanged() {
  QStringList ticked;
  for (const QAction* action : channelMenu_->actions())
    if (action->isChecked()) ticked << action->text();
  // The view is saved before Reload, because SetLog shows the whole log. SetView then puts the old
  // span back, clamped to the log.
  const double start = graph_->ViewStart(), end = graph_->ViewEnd();
  Reload();
  graph_->SetView(start, end);
  // Reload ticked the first DefaultGraphs columns; this loop replaces those ticks with the earlier
  // ones, matched by name. The blocker stops each setChecked from regraphing. For example, with
  // "RPM" and "TPS" ticked and a formula channel added, only those two stay ticked, and one
  // ChannelsChosen call follows.
  for (QAction* action : channelMenu_->actions()) {
    const QSignalBlocker quiet(action);
    action->setChecked(ticked.contains(action->text()));
  }
  ChannelsChosen();
}

// The ticked channels, in the log's order.
void TDataLogGraphDock::ChannelsChosen() {
  std::vector<int> columns;
  const QList<QAction*> actions = channelMenu_->actions();
  // Action index equals column index, because Reload adds exactly one action per log column, in
  // order.
  for (int column = 0; column < actions.size(); ++column)
    if (actions[column]->isChecked()) columns.push_back(column);
  graph_->SetColumns(columns);
}

// The dock's keys go before the window's shortcuts of the same keys. The
// channel menu stays open while channels are ticked one after another.
bool TDataLogGraphDock::eventFilter(QObject* watched, QEvent* event) {
  // The menu goes first: a tick swallows the event, so QMenu never sees the activation and stays
  // open.
  if (watched == channelMenu_ && TickedInMenu(event)) return true;
  // Accepting the ShortcutOverride makes Qt send the key to this widget instead of firing a window
  // shortcut. Only the KeyPress that follows acts, so each key runs once. With no open log, or a
  // key outside Handles, the event goes on as usual.
  if (event->type() == QEvent::ShortcutOverride || event->type() == QEvent::KeyPress) {
    auto* key = static_cast<QKeyEvent*>(event);
    if (player_->IsOpen() && Handles(key->key())) {
      if (event->type() == QEvent::KeyPress) KeyPressed(key->key(), key->modifiers());
      event->accept();
      return true;
    }
  }
  return QDockWidget::eventFilter(watched, event);
}

bool TDataLogGraphDock::TickedInMenu(QEvent* event) {
  QAction* action = nullptr;
  // A press inside the menu arms the next release to tick. The press itself is still left to
  // QMenu.
  if (event->type() == QEvent::MouseButtonPress) {
    pressedInMenu_ = true;
    return false;
  }
  if (event->type() == QEvent::MouseButtonRelease) {
    // The release of the click that opened the menu ticks nothing.
    if (!std::exchange(pressedInMenu_, false)) return false;
    action = channelMenu_->actionAt(static_cast<QMouseEvent*>(event)->position().toPoint());
  } else if (event->type() == QEvent::KeyPress) {
    const int key = static_cast<QKeyEvent*>(event)->key();
    // Keyboard ticks act on the highlighted action. Other keys fall through with `action` left
    // null.
    if (key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Space) action = channelMenu_->activeAction();
  }
  // Separators, disabled entries and clicks outside any action go on to QMenu. Returning true
  // after the toggle keeps the menu open.
  if (action == nullptr || !action->isCheckable() || !action->isEnabled()) return false;
  action->toggle();
  return true;
}

bool TDataLogGraphDock::Handles(int key) const {
  switch (key) {
    case Qt::Key_Escape:
      // Escape is claimed only while there is a range to clear. Otherwise it goes on to other
      // handlers.
      return graph_->HasRange();
    case Qt::Key_Left:
    case Qt::Key_Right:
    case Qt::Key_PageUp:
    case Qt::Key_PageDown:
    case Qt::Key_Home:
    case Qt::Key_End:
    // Equal is taken along with Plus, so zooming in also works from the unshifted key that carries
    // +.
    case Qt::Key_Plus:
    case Qt::Key_Equal:
    case Qt::Key_Minus:
    case Qt::Key_Space:
      return true;
    default:
      return false;
  }
}

void TDataLogGraphDock::KeyPressed(int key, Qt::KeyboardModifiers modifiers) {
  const bool back = key == Qt::Key_Left;
  switch (key) {
    case Qt::Key_Left:
    case Qt::Key_Right:
      if (modifiers & Qt::ControlModifier)
        player_->ToMarker(!back);
      else
        player_->Step((modifiers & Qt::ShiftModifier ? kMinuteStep : kSecondStep) * (back ? -1 : 1));
      break;
    case Qt::Key_PageUp:
    case Qt::Key_PageDown:
      // The position is a row, and the slider's page step is read in rows too. Page Up moves back
      // by one step, Page Down forward.
      player_->SetPosition(player_->Position() +
                           playBar_->Slider()->pageStep() * (key == Qt::Key_PageUp ? -1 : 1));
      break;
    case Qt::Key_Home:
      player_->SetPosition(0);
      break;
    case Qt::Key_End:
      // The last row: RowCount() - 1.
      player_->SetPosition(player_->RowCount() - 1);
      break;
    case Qt::Key_Plus:
    case Qt::Key_Equal:
    case Qt::Key_Minus:
      // The anchor is the player's time, so the cursor keeps its x while the span narrows or
      // widens around it.
      graph_->Zoom(key == Qt::Key_Minus ? 1 / kZoomStep : kZoomStep, player_->Time());
      break;
    case Qt::Key_Escape:
      graph_->ClearRange();
      break;
    case Qt::Key_Space:
      if (player_->Playing())
        player_->Pause();
      else
        player_->Play();
      break;
    default:
      break;
  }
}
