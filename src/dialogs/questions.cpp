#include "dialogs/questions.h"

#include "dialogs/baseform.h"
#include "shell/widgets/swsetup.h"

#include <QApplication>
#include <QDialog>
#include <QMessageBox>

namespace {

// Message boxes over the active window, titled with the product name.
class TMessageBoxes : public TQuestions {
 public:
  void Inform(const QString& text, Tone tone) override {
    QMessageBox box(IconOf(tone), TFormBase::Theme().AppTitle, text, QMessageBox::Ok, QApplication::activeWindow());
    box.exec();
  }

  bool Ask(const QString& text) override {
    QMessageBox box(QMessageBox::Question, TFormBase::Theme().AppTitle, text, QMessageBox::Yes | QMessageBox::No,
                    QApplication::activeWindow());
    return box.exec() == QMessageBox::Yes;
  }

 private:
  static QMessageBox::Icon IconOf(Tone tone) {
    switch (tone) {
      case Tone::Warning: return QMessageBox::Warning;
      case Tone::Error: return QMessageBox::Critical;
      case Tone::Information: break;
    }
    return QMessageBox::Information;
  }
};

TQuestions*& Installed() {
  static TQuestions* installed = nullptr;
  return installed;
}

}  // namespace

int TQuestions::Run(QDialog& dialog) { return dialog.exec(); }

TQuestions& TQuestions::Current() {
  static TMessageBoxes messageBoxes;
  return Installed() ? *Installed() : messageBoxes;
}

void TQuestions::Install(TQuestions* questions) { Installed() = questions; }

void ReturnKeyboard(QWidget* owner) {
  if (owner != nullptr && owner->window()->isVisible()) owner->window()->activateWindow();
}
