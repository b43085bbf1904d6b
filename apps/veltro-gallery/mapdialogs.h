// The map dialogs with sample maps: the map open dialog previewing a map
// file in a folder of sample files, and the demote options of a position
// split by cylinder and gear.
#pragma once

#include <QString>

// Writes mapopen.png and demote.png into `folder`; false when one failed.
bool MapDialogScreenshots(const QString& folder);
