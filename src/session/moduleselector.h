// Which module a session takes on: the first connected module of a kind,
// narrowed by transport and address when they are given. The default is
// the tuner module (the LFC) on any link.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "device/discovery/deviceid.h"

struct TModuleSelector {
  std::uint8_t Kind = KindLFC;
  std::optional<std::uint8_t> Transport;
  std::optional<std::int32_t> Address;
  // Whether a tuner module is identified before it is used: its firmware
  // and hardware are checked and a module this program cannot work with is
  // refused. Programs that only read its identity or update its firmware
  // take it as it is. Modules of other kinds are never checked: the check
  // is about the tuner's firmware.
  bool Identify = true;

  [[nodiscard]] bool Accepts(const TDeviceID& id) const;
  // "LFC module (kind 6)", "AF2 module (kind 8, can, address 3)".
  [[nodiscard]] std::string Describe() const;
  // Whether the module `id` is identified before it is used.
  [[nodiscard]] bool Identifies(const TDeviceID& id) const { return Identify && id.Kind == KindLFC; }
};

// The kind's name as a word: "LFC", "DO5 SFM" (without the trailing space
// of KindNameOf).
std::string KindDisplayName(std::uint8_t kind);
// "usb" or "can".
std::string TransportName(std::uint8_t transport);
