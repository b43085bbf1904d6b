/*
 * Translates a core text by passing its template and each argument through Translated, converting
 * them between std::string and QString as UTF-8, then filling the template.
 */
#include "shell/widgets/coretexts.h"

#include <string>
#include <vector>

#include "shell/widgets/core.h"

QString Tr(const TCoreText& text) {
  std::vector<std::string> arguments;
  arguments.reserve(text.args.size());
  for (const std::string& argument : text.args)
    arguments.push_back(Translated(QString::fromStdString(argument)).toStdString());
  const std::string pattern = Translated(QString::fromStdString(text.text)).toStdString();
  return QString::fromStdString(TCoreText::Fill(pattern, arguments));
}
