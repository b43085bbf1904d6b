/*
 * Owns the application-wide setup, settings and translator, and publishes each one through its
 * global pointer as soon as it is built, because the settings take their key from the setup.
 * Translated and Retranslated wrap the translator and give the text back unchanged when there is
 * none. RetranslateTexts walks a widget tree and rewrites each visible text through Retranslated.
 */
#include "shell/widgets/core.h"

#include "shell/core/swsettings.h"
#include "shell/core/translate.h"
#include "shell/widgets/disabledlook.h"
#include "shell/widgets/swsetup.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QTabBar>
#include <QTreeWidget>

TSWSetup* SWSetup = nullptr;
TSWSettings* SWSettings = nullptr;
TTranslate* Translator = nullptr;

TCore::TCore() {
  setup_ = std::make_unique<TSWSetup>();
  SWSetup = setup_.get();
  // Reads SWSetup, so the setup must be created and published first.
  settings_ = std::make_unique<TSWSettings>(SWSetup->RegistryKey);
  SWSettings = settings_.get();
  translator_ = std::make_unique<TTranslate>();
  Translator = translator_.get();
  // Only a QApplication has widgets; under a plain QCoreApplication no fading object is made.
  if (qobject_cast<QApplication*>(QCoreApplication::instance()))
    disabledLook_ = std::make_unique<TDisabledLook>();
}

TCore::~TCore() {
  disabledLook_.reset();
  // Each global is nulled before its object is destroyed, so Translated falls back to the English
  // text instead of reaching a dead translator.
  Translator = nullptr;
  translator_.reset();
  SWSettings = nullptr;
  settings_.reset();
  SWSetup = nullptr;
  setup_.reset();
}

QString Translated(const QString& english) { return Translator ? Translator->Translate(english) : english; }

QString Retranslated(const QString& shown) {
  // A text shown in Italian is mapped to its English base by English(), and then translated into
  // the newly chosen language.
  return Translator ? Translator->Translate(Translator->English(shown)) : shown;
}

namespace {

void RetranslateWidget(QWidget* widget) {
  if (!widget->windowTitle().isEmpty()) widget->setWindowTitle(Retranslated(widget->windowTitle()));
  if (auto* button = qobject_cast<QAbstractButton*>(widget)) button->setText(Retranslated(button->text()));
  if (auto* group = qobject_cast<QGroupBox*>(widget)) group->setTitle(Retranslated(group->title()));
  if (auto* label = qobject_cast<QLabel*>(widget)) {
    // Rich-text labels carry markup that would never match a table text, so they are left as they
    // are.
    if (label->textFormat() != Qt::RichText) label->setText(Retranslated(label->text()));
  }
  if (auto* tabs = qobject_cast<QTabBar*>(widget)) {
    for (int i = 0; i < tabs->count(); ++i) tabs->setTabText(i, Retranslated(tabs->tabText(i)));
  }
  if (auto* box = qobject_cast<QComboBox*>(widget)) {
    for (int i = 0; i < box->count(); ++i) box->setItemText(i, Retranslated(box->itemText(i)));
  }
  if (auto* tree = qobject_cast<QTreeWidget*>(widget)) {
    QTreeWidgetItem* header = tree->headerItem();
    for (int i = 0; i < header->columnCount(); ++i) header->setText(i, Retranslated(header->text(i)));
  }
}

void RetranslateActions(const QList<QAction*>& actions) {
  for (QAction* action : actions) action->setText(Retranslated(action->text()));
}

}  // namespace

// A menu's items may belong to another object than the window: they are
// reached through the widgets that show them as well as through the window.
void RetranslateTexts(QWidget* root) {
  RetranslateWidget(root);
  RetranslateActions(root->actions());
  for (QWidget* widget : root->findChildren<QWidget*>()) {
    RetranslateWidget(widget);
    RetranslateActions(widget->actions());
  }
  // Also reaches actions owned under root that appear in no widget's action list.
  RetranslateActions(root->findChildren<QAction*>());
}
