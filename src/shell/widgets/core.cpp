#include "shell/widgets/core.h"

#include "shell/core/swsettings.h"
#include "shell/core/translate.h"
#include "shell/widgets/disabledlook.h"
#include "shell/widgets/swsetup.h"

#include <QApplication>

TSWSetup* SWSetup = nullptr;
TSWSettings* SWSettings = nullptr;
TTranslate* Translator = nullptr;

TCore::TCore() {
  setup_ = std::make_unique<TSWSetup>();
  SWSetup = setup_.get();
  settings_ = std::make_unique<TSWSettings>(SWSetup->RegistryKey);
  SWSettings = settings_.get();
  translator_ = std::make_unique<TTranslate>();
  Translator = translator_.get();
  if (qobject_cast<QApplication*>(QCoreApplication::instance()))
    disabledLook_ = std::make_unique<TDisabledLook>();
}

TCore::~TCore() {
  disabledLook_.reset();
  Translator = nullptr;
  translator_.reset();
  SWSettings = nullptr;
  settings_.reset();
  SWSetup = nullptr;
  setup_.reset();
}

QString Translated(const QString& english) { return Translator ? Translator->Translate(english) : english; }
