/*
 * Builds the environment options dialog from four themed groups (map, cell tracer, software, map
 * history) and a Defaults/OK/Cancel row, and moves values between its widgets and SWSettings.
 * Widgets are filled from SWSettings in showEvent on every show, and ButtonOKClick alone writes
 * them back before setting ModalOK and closing; Cancel goes to QDialog::reject and stores nothing.
 * Each combo box item carries its stored number as item data, so SelectValue and SelectedValue
 * translate between a stored number and a row. The history test opens a THistoryStore on a QThread
 * kept in historyTest_, which the finished handler deletes later and the destructor waits for.
 */
#include "dialogs/environmentoptionsform.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QThread>
#include <QVBoxLayout>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "components/gradientpanel.h"
#include "dialogs/dialogparts.h"
#include "history/historystore.h"
#include "shell/core/swsettings.h"
#include "shell/core/translate.h"
#include "shell/widgets/core.h"
#include "shell/widgets/swsetup.h"

namespace {

using TItems = std::vector<std::pair<const char*, int>>;

// Stored tracer durations in milliseconds, with 0 standing for "Single Cell"; the texts are only
// marked for translation here and are translated when ItemBox fills the box.
const TItems kDurations{{QT_TR_NOOP("Single Cell"), 0}, {QT_TR_NOOP("0.25 sec"), 250}, {QT_TR_NOOP("0.50 sec"), 500}, {QT_TR_NOOP("0.75 sec"), 750},
                        {QT_TR_NOOP("1.0 sec"), 1000},  {QT_TR_NOOP("1.5 sec"), 1500}, {QT_TR_NOOP("2 sec"), 2000},   {QT_TR_NOOP("4 sec"), 4000},
                        {QT_TR_NOOP("6 sec"), 6000},    {QT_TR_NOOP("8 sec"), 8000},   {QT_TR_NOOP("10 sec"), 10000}, {QT_TR_NOOP("15 sec"), 15000},
                        {QT_TR_NOOP("20 sec"), 20000}};
// The stored value of each row height equals its row index, which ButtonDefaultClick depends on
// when it selects kMediumRowHeight by index.
const TItems kRowHeights{{QT_TR_NOOP("Small"), 0}, {QT_TR_NOOP("Medium"), 1}, {QT_TR_NOOP("Large"), 2}};
// The numbers are the stored language IDs; the constructor removes entries the Translator has no
// texts for, so a box row index need not equal the position in this list.
const TItems kLanguages{{QT_TR_NOOP("English"), 1033}, {QT_TR_NOOP("Spanish"), 1034}, {QT_TR_NOOP("German"), 1031},
                        {QT_TR_NOOP("Dutch"), 1043},   {QT_TR_NOOP("Italian"), 1040}, {QT_TR_NOOP("French"), 1036}};
constexpr int kMediumRowHeight = 1;
// Language stored by ButtonOKClick when no language row is selected.
constexpr int kEnglish = 1033;

// Texts are translated once, at creation; the int value rides along as item data for SelectValue
// and SelectedValue to read back.
QComboBox* ItemBox(QWidget* parent, const TItems& items) {
  auto* box = new QComboBox(parent);
  for (const auto& [text, value] : items) box->addItem(Translated(QString::fromLatin1(text)), value);
  return box;
}

// Shows `placeholder` with nothing selected, then selects the first item
// whose value, cut to the setting's width, equals the stored one.
template <class Width>
void SelectValue(QComboBox* box, int stored, const QString& placeholder) {
  box->setPlaceholderText(placeholder);
  // Index -1 clears any earlier selection, so the placeholder shows whenever no item matches the
  // stored value.
  box->setCurrentIndex(-1);
  for (int i = 0; i < box->count(); ++i) {
    // Both sides are cut to Width before comparing: with std::uint8_t a stored 257 becomes 1 and
    // selects the "Medium" row.
    if (static_cast<Width>(box->itemData(i).toInt()) == static_cast<Width>(stored)) {
      box->setCurrentIndex(i);
      return;
    }
  }
}

// With nothing selected (index -1) `none` is returned rather than the data of a current item that
// does not exist.
int SelectedValue(const QComboBox* box, int none) {
  return box->currentIndex() < 0 ? none : box->currentData().toInt();
}

// Callers pass the untranslated caption; the text colour is taken from the theme's TextColor when
// the box is made.
QCheckBox* ThemeCheckBox(const QString& caption, QWidget* parent) {
  auto* box = new QCheckBox(Translated(caption), parent);
  box->setStyleSheet(QStringLiteral("QCheckBox { color: %1; }").arg(TFormBase::Theme().TextColor.name()));
  return box;
}

QLabel* ThemeCaption(const QString& caption, QWidget* parent) {
  auto* label = new QLabel(Translated(caption), parent);
  label->setStyleSheet(QStringLiteral("color: %1;").arg(TFormBase::Theme().TextColor.name()));
  return label;
}

}  // namespace

// Widgets are only created here; their values come from SWSettings in showEvent.
TFormEnvironmentOptions::TFormEnvironmentOptions(QWidget* owner)
    : TFormBase(owner) {
  setWindowTitle(Translated(QStringLiteral("Environment Options")));

  auto* mapGroup = new QGroupBox(Translated(QStringLiteral("Map Preferences")), PanelMain());
  checkBoxGetMap_ = ThemeCheckBox(QStringLiteral("Retrieve device map upon connection."), mapGroup);
  checkBoxConnectMapBackup_ =
      ThemeCheckBox(QStringLiteral("Create backup map file upon device connection."), mapGroup);
  checkBoxSendMapBackup_ =
      ThemeCheckBox(QStringLiteral("Create backup map file upon sending map to device."), mapGroup);
  auto* mapLayout = new QVBoxLayout(mapGroup);
  mapLayout->addWidget(checkBoxGetMap_);
  mapLayout->addWidget(checkBoxConnectMapBackup_);
  mapLayout->addWidget(checkBoxSendMapBackup_);

  auto* traceGroup = new QGroupBox(Translated(QStringLiteral("Table Cell Tracer")), PanelMain());
  checkBoxCellTrace_ = ThemeCheckBox(QStringLiteral("Enabled."), traceGroup);
  comboBoxCellTraceDuration_ = ItemBox(traceGroup, kDurations);
  auto* traceLayout = new QGridLayout(traceGroup);
  traceLayout->addWidget(checkBoxCellTrace_, 0, 0, 1, 2);
  traceLayout->addWidget(ThemeCaption(QStringLiteral("Duration (sec)"), traceGroup), 1, 0);
  traceLayout->addWidget(comboBoxCellTraceDuration_, 1, 1);

  auto* softwareGroup = new QGroupBox(Translated(QStringLiteral("Software Preferences")), PanelMain());
  checkBoxHeatMap_ = ThemeCheckBox(QStringLiteral("Colour table cells by value (heat map)."), softwareGroup);
  comboBoxFontSize_ = ItemBox(softwareGroup, kRowHeights);
  comboBoxLang_ = ItemBox(softwareGroup, kLanguages);
  // Only the languages the string table has texts of.
  for (int i = comboBoxLang_->count() - 1; i >= 0; --i)
    if (Translator && !Translator->HasLanguage(static_cast<std::uint16_t>(comboBoxLang_->itemData(i).toInt())))
      comboBoxLang_->removeItem(i);
  auto* softwareLayout = new QGridLayout(softwareGroup);
  softwareLayout->addWidget(checkBoxHeatMap_, 0, 0, 1, 2);
  softwareLayout->addWidget(ThemeCaption(QStringLiteral("Table row height"), softwareGroup), 1, 0);
  softwareLayout->addWidget(comboBoxFontSize_, 1, 1);
  softwareLayout->addWidget(ThemeCaption(QStringLiteral("Language"), softwareGroup), 2, 0);
  softwareLayout->addWidget(comboBoxLang_, 2, 1);

  auto* historyGroup = new QGroupBox(Translated(QStringLiteral("Map History")), PanelMain());
  editHistoryDatabase_ = new QLineEdit(historyGroup);
  editHistoryDatabase_->setPlaceholderText(QStringLiteral("postgresql://USER@HOST/DATABASE"));
  buttonTestHistory_ = new QPushButton(Translated(QStringLiteral("Test Connection")), historyGroup);
  // Same text that ButtonTestHistoryClick writes back when the address edit is empty.
  labelHistoryState_ = ThemeCaption(QStringLiteral("Empty: the local history of this computer is used."), historyGroup);
  labelHistoryState_->setWordWrap(true);
  auto* historyLayout = new QGridLayout(historyGroup);
  historyLayout->addWidget(ThemeCaption(QStringLiteral("Shared history (PostgreSQL address)"), historyGroup), 0, 0, 1, 2);
  historyLayout->addWidget(editHistoryDatabase_, 1, 0);
  historyLayout->addWidget(buttonTestHistory_, 1, 1);
  historyLayout->addWidget(labelHistoryState_, 2, 0, 1, 2);
  connect(buttonTestHistory_, &QPushButton::clicked, this, &TFormEnvironmentOptions::ButtonTestHistoryClick);

  buttonDefault_ = new QPushButton(Translated(QStringLiteral("Defaults")), PanelMain());
  buttonOK_ = new QPushButton(Translated(QStringLiteral("OK")), PanelMain());
  buttonCancel_ = new QPushButton(Translated(QStringLiteral("Cancel")), PanelMain());
  // Toggling the tracer box runs CheckBoxCellTraceChange, which reselects the stored duration
  // rather than the one last chosen in the box.
  connect(checkBoxCellTrace_, &QCheckBox::toggled, this, &TFormEnvironmentOptions::CheckBoxCellTraceChange);
  connect(buttonDefault_, &QPushButton::clicked, this, &TFormEnvironmentOptions::ButtonDefaultClick);
  connect(buttonOK_, &QPushButton::clicked, this, &TFormEnvironmentOptions::ButtonOKClick);
  // Cancel bypasses ButtonOKClick, so ModalOK stays unset and SWSettings is not touched.
  connect(buttonCancel_, &QPushButton::clicked, this, &QDialog::reject);
  QHBoxLayout* buttons = ButtonRow(buttonDefault_, buttonOK_, buttonCancel_);

  auto* layout = new QVBoxLayout(PanelMain());
  layout->setContentsMargins(10, 10, 10, 10);
  layout->addWidget(mapGroup);
  layout->addWidget(traceGroup);
  layout->addWidget(softwareGroup);
  layout->addWidget(historyGroup);
  layout->addLayout(buttons);
}

// The thread is a child of this dialog and would be deleted with it; once its finished handler's
// deleteLater has run, the QPointer is null and nothing is waited for.
TFormEnvironmentOptions::~TFormEnvironmentOptions() {
  // The server's answer is waited for (at most its connection time-out).
  if (historyTest_) historyTest_->wait();
}

// Each show reloads every widget, dropping edits left from an earlier showing; without SWSettings
// the widgets keep whatever they held.
void TFormEnvironmentOptions::showEvent(QShowEvent* event) {
  if (SWSettings) {
    checkBoxGetMap_->setChecked(SWSettings->GetLoadMap());
    checkBoxConnectMapBackup_->setChecked(SWSettings->GetConnectMapBackup());
    checkBoxSendMapBackup_->setChecked(SWSettings->GetSendMapBackup());
    checkBoxCellTrace_->setChecked(SWSettings->GetCellTrace());
    // Called directly because setChecked emits toggled only on a change, so the duration box would
    // otherwise keep a stale state when the stored value equals the current one.
    CheckBoxCellTraceChange();
    checkBoxHeatMap_->setChecked(SWSettings->GetHeatMap());
    const QString select = Translated(QStringLiteral("Select..."));
    // Row height is matched as 8-bit and language as 16-bit, the widths ButtonOKClick casts to
    // when it stores them.
    SelectValue<std::uint8_t>(comboBoxFontSize_, SWSettings->GetTableRowHeight(), select);
    SelectValue<std::uint16_t>(comboBoxLang_, SWSettings->GetLangID(), select);
    editHistoryDatabase_->setText(SWSettings->GetHistoryDatabase());
  }
  TFormBase::showEvent(event);
}

// Checked: selects the stored duration (0, the "Single Cell" row, when there is no SWSettings) and
// enables the box. Unchecked: clears the selection under a "Disabled" placeholder and disables the
// box.
void TFormEnvironmentOptions::CheckBoxCellTraceChange() {
  if (checkBoxCellTrace_->isChecked()) {
    const int stored = SWSettings ? SWSettings->GetCellTraceDuration() : 0;
    SelectValue<std::uint32_t>(comboBoxCellTraceDuration_, stored, Translated(QStringLiteral("Select...")));
    comboBoxCellTraceDuration_->setEnabled(true);
  } else {
    comboBoxCellTraceDuration_->setPlaceholderText(Translated(QStringLiteral("Disabled")));
    comboBoxCellTraceDuration_->setCurrentIndex(-1);
    comboBoxCellTraceDuration_->setEnabled(false);
  }
}

// Language, history address and trace duration are left as they are; the row height is chosen by
// row index, which is the Medium row because its value and index are both 1.
void TFormEnvironmentOptions::ButtonDefaultClick() {
  checkBoxGetMap_->setChecked(true);
  checkBoxConnectMapBackup_->setChecked(true);
  checkBoxSendMapBackup_->setChecked(false);
  checkBoxCellTrace_->setChecked(false);
  CheckBoxCellTraceChange();
  checkBoxHeatMap_->setChecked(true);
  comboBoxFontSize_->setCurrentIndex(kMediumRowHeight);
}

void TFormEnvironmentOptions::ButtonOKClick() {
  if (SWSettings) {
    SWSettings->SetLoadMap(checkBoxGetMap_->isChecked());
    SWSettings->SetConnectMapBackup(checkBoxConnectMapBackup_->isChecked());
    SWSettings->SetSendMapBackup(checkBoxSendMapBackup_->isChecked());
    SWSettings->SetCellTrace(checkBoxCellTrace_->isChecked());
    // The duration is written only while the tracer is checked, so turning the tracer off keeps
    // the last stored duration.
    if (checkBoxCellTrace_->isChecked())
      SWSettings->SetCellTraceDuration(SelectedValue(comboBoxCellTraceDuration_, 0));
    SWSettings->SetHeatMap(checkBoxHeatMap_->isChecked());
    // An unselected row height stores 0 ("Small"); the values 0 to 2 fit the 8-bit cast.
    SWSettings->SetTableRowHeight(static_cast<std::int8_t>(SelectedValue(comboBoxFontSize_, 0)));
    SWSettings->SetLangID(static_cast<std::uint16_t>(SelectedValue(comboBoxLang_, kEnglish)));
    // Trimmed, so an address of only spaces is stored as empty, the case the dialog describes as
    // using this computer's local history.
    SWSettings->SetHistoryDatabase(editHistoryDatabase_->text().trimmed());
  }
  ModalOK = true;
  close();
}

// Opens the store named on a worker thread (a store's connection belongs
// to the thread that opens it) and shows what came of it.
void TFormEnvironmentOptions::ButtonTestHistoryClick() {
  const QString location = editHistoryDatabase_->text().trimmed();
  // An empty address tests nothing; the label just returns to the local-history text.
  if (location.isEmpty()) {
    labelHistoryState_->setText(Translated(QStringLiteral("Empty: the local history of this computer is used.")));
    return;
  }
  // Only one test runs at a time: historyTest_ stays non-null until the finished handler's
  // deleteLater has run.
  if (historyTest_) return;
  buttonTestHistory_->setEnabled(false);
  labelHistoryState_->setText(Translated(QStringLiteral("Connecting...")));
  // The error text is owned jointly by the thread's lambda and the finished handler, so it lives
  // as long as either needs it; still empty after the thread means Open succeeded.
  auto failure = std::make_shared<QString>();
  // The store is opened and destroyed inside the thread, and only its error text leaves it.
  historyTest_ = QThread::create([location, failure] {
    THistoryStore store;
    if (!store.Open(location)) *failure = store.ErrorText();
  });
  historyTest_->setParent(this);
  // With this dialog as the context object, the handler runs in the dialog's thread, so the label
  // and button are touched only there.
  connect(historyTest_, &QThread::finished, this, [this, failure] {
    labelHistoryState_->setText(failure->isEmpty() ? Translated(QStringLiteral("The shared history can be reached."))
                                                   : *failure);
    buttonTestHistory_->setEnabled(true);
    // After deletion the QPointer reads null, which lets the next click start a new test.
    historyTest_->deleteLater();
  });
  historyTest_->start();
}
