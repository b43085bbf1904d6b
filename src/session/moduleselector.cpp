/*
 * Matches module ids against a kind, with an optional transport and address, and names kinds and
 * transports for text.
 */
#include "session/moduleselector.h"

std::string KindDisplayName(std::uint8_t kind) {
  std::string name = KindNameOf(kind);
  while (!name.empty() && name.back() == ' ') name.pop_back();
  return name;
}

// Every transport other than CAN is named usb.
std::string TransportName(std::uint8_t transport) { return transport == TransportCAN ? "can" : "usb"; }

bool TModuleSelector::Accepts(const TDeviceID& id) const {
  // An unset transport or address matches any value.
  return id.Kind == Kind && (!Transport || id.Transport == *Transport) && (!Address || id.Address == *Address);
}

std::string TModuleSelector::Describe() const {
  std::string text = KindDisplayName(Kind) + " module (kind " + std::to_string(Kind);
  if (Transport) text += ", " + TransportName(*Transport);
  if (Address) text += ", address " + std::to_string(*Address);
  return text + ")";
}
