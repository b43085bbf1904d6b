// The button of a tool dialog that writes its records (OK or Apply), for
// tests and benchmarks that drive the dialogs; null for the information
// windows, which write nothing.
#pragma once

#include <QPushButton>

#include "dialogs/accelpumpform.h"
#include "dialogs/baseform.h"
#include "dialogs/dialtrimsadvancedform.h"
#include "dialogs/dialtrimsform.h"
#include "dialogs/o2form.h"
#include "dialogs/tpsform.h"

inline QPushButton* WriteButtonOf(TFormBase& form) {
  if (auto* tps = qobject_cast<TFormTPS*>(&form)) return tps->ButtonOK();
  if (auto* pump = qobject_cast<TFormAccelPump*>(&form)) return pump->ButtonOK();
  if (auto* trims = qobject_cast<TFormTrimPots*>(&form)) return trims->ButtonApply();
  if (auto* advanced = qobject_cast<TFormDialTrimsAdvanced*>(&form)) return advanced->ButtonOK();
  if (auto* o2 = qobject_cast<TFormO2*>(&form)) return o2->ButtonApply();
  return nullptr;
}
