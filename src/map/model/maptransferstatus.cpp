/*
 * Turns a load status into a phrase for the user. Every status not named here, MapTransferFailed
 * included, gets the default phrase.
 */
#include "map/model/maptransferstatus.h"

std::string MapFileLoadStatusText(int status) {
  switch (status) {
    case MapTransferOk:
      return "no error";
    case MapFileBadContent:
      return "damaged map file (header count out of range or unknown module id)";
    case MapFileUnknownFormat:
      return "not a map file (unknown format number)";
    default:
      return "damaged map file (a part lies beyond the end of the file or a count is out of range)";
  }
}
