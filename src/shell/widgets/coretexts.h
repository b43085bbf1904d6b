// The texts made in the core (TCoreText), in the window's language.
#pragma once

#include <QString>

#include "common/coretext.h"

// The template translated through the translator, then filled with the
// arguments. An argument that is itself a text of the string table (the
// step of an update named in a failure, the kind of a table) is translated
// too; numbers, names and paths are none and stay as they are.
QString Tr(const TCoreText& text);
