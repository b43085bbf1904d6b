// A Qt test that cannot make its check on this machine (a platform that
// cannot read back a window, no way to drop the superuser's rights) skips;
// where the environment sets VELTRO_TEST_NO_SKIP (scripts/test does) it
// fails instead, so a check is never left out of a full run unnoticed.
//
//   if (shown.isNull()) VELTRO_QSKIP("this platform cannot read back the window");
#pragma once

#include <QtGlobal>
#include <QtTest>

#define VELTRO_QSKIP(reason)                                                          \
  do {                                                                                \
    if (qEnvironmentVariableIsSet("VELTRO_TEST_NO_SKIP")) QFAIL("skipped: " reason); \
    QSKIP(reason);                                                                    \
  } while (false)
