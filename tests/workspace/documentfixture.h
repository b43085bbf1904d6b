// A map handed to a map document while the test keeps a pointer to it: the
// tables the test fills, shows and checks are the document's own.
#pragma once

#include <memory>

#include "map/model/zrmap.h"
#include "workspace/map/mapdocument.h"

inline TZRMap* Adopt(TMapDocument& document, std::unique_ptr<TZRMap> map) {
  TZRMap* adopted = map.get();
  document.OpenMap(std::move(map), {});
  return adopted;
}
