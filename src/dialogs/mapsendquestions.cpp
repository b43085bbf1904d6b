/*
 * Builds the callbacks a map send asks through: the demote chooser, the position picker in target
 * mode, and two yes/no questions through the current TQuestions. The picker callback keeps the
 * `owner` pointer, which must still be valid, or null, when it runs.
 */
#include "dialogs/mapsendquestions.h"

#include "dialogs/demoteoptionform.h"
#include "dialogs/mappositionform.h"
#include "dialogs/questions.h"
#include "shell/widgets/core.h"

TMapSendQuestions MapSendQuestions(QWidget* owner) {
  TMapSendQuestions questions;
  questions.ChooseDemotion = TFormDemoteOption::Chooser(owner);
  questions.ChoosePosition = [owner](const TZRDeviceMap& moduleTuner) {
    // true selects target mode. The device map is passed by address, not owned, and must outlive
    // the call.
    return TFormMapPosition::Choose(owner, &moduleTuner, true);
  };
  questions.ConfirmOverwrite = [](std::int32_t position) {
    return TQuestions::Current().Ask(
        Translated(QStringLiteral("The map currently contains tables in position")) + QStringLiteral(" ") +
        QString::number(position) + QStringLiteral(".\r\n") +
        Translated(QStringLiteral("Do you wish to continue and overwrite it?")));
  };
  questions.SendWithoutBackup = [](const std::string& reason) {
    return TQuestions::Current().Ask(
        Translated(QStringLiteral("The module's map could not be backed up:")) + QStringLiteral(" ") +
        QString::fromStdString(reason) + QStringLiteral(".\r\n") +
        Translated(QStringLiteral("Do you wish to send the map without a backup?")));
  };
  return questions;
}
