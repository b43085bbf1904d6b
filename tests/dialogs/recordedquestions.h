// The message seam answered by a test: keeps what the dialogs tell the user,
// answers every question `answer`, and answers a modal dialog with
// `answerDialog` when set (the dialog is shown, the test works its
// controls; a dialog left open is cancelled), else runs it modally.
#pragma once

#include <QDialog>
#include <QStringList>
#include <functional>
#include <utility>
#include <vector>

#include "dialogs/questions.h"

class TRecordedQuestions : public TQuestions {
 public:
  TRecordedQuestions() { Install(this); }
  ~TRecordedQuestions() override { Install(nullptr); }

  void Inform(const QString& text, Tone tone) override { messages.emplace_back(text, tone); }
  bool Ask(const QString& text) override {
    asked.push_back(text);
    return answer;
  }
  int Run(QDialog& dialog) override {
    if (!answerDialog) return TQuestions::Run(dialog);
    ++dialogsRun;
    dialog.show();
    answerDialog(dialog);
    if (dialog.isVisible()) dialog.reject();
    return dialog.result();
  }

  QStringList Texts() const {
    QStringList texts;
    for (const auto& message : messages) texts << message.first;
    return texts;
  }

  std::vector<std::pair<QString, Tone>> messages;
  QStringList asked;
  bool answer = true;
  std::function<void(QDialog&)> answerDialog;
  int dialogsRun = 0;
};
