// The main window's image list, as far as the workspace uses it: small
// icons at the indices the map tree names. They are drawn at build time
// (drawworkspaceimages.cpp) into the resources.
#pragma once

#include <QIcon>

enum TWorkspaceImage : int {
  ImageImportedMap = 18,  // the root of a map read from a ".qvm" file
  ImageTable = 20,        // a table's leaf
  ImageFolder = 21,       // a position or group node
  ImageForeignMap = 24,   // the root of a ".vqm" map
  ImageMap = 30,          // the root of a map from a module, an ".lvm" file or new
};

// The icon at `index`; a null icon for -1 and for indices without an image.
QIcon WorkspaceImage(int index);
