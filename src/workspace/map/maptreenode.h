// The data of one tree node below the root: its text, its colour and, for
// a leaf, the table it shows. Owned by the tree manager.
#pragma once

#include <QColor>
#include <QString>

class TZRTableData;

struct TMapTreeNode {
  QString Caption;
  QColor Colour;
  const TZRTableData* Table = nullptr;  // only leaves have one
};
