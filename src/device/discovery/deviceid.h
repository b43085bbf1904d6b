// The identity of one module: its kind, the link it is reached on, its
// address there and, behind a gateway, the identity of that gateway.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "common/locklist.h"

// Module kinds. Kind 6 is the module this application tunes; kind 4 is a
// module running its boot application.
enum TDeviceKind : std::uint8_t {
  KindDO5 = 1,
  KindDO5SFM = 2,
  KindDO5Ignition = 3,
  KindDO5Bootloader = 4,
  KindDO5Tester = 5,
  KindLFC = 6,
  KindLFI = 7,
  KindAF2 = 8,
  KindDualAF2 = 9,
  KindDeveDorarir = 10,
};

enum TDeviceTransport : std::uint8_t {
  TransportUSB = 2,
  TransportCAN = 3,
};


// USB product id of a module kind, or 0 for kinds never seen on USB.
std::uint16_t ProductIdOfKind(std::uint8_t kind);
// Kind of a USB product id, or 0 when the id is not a module's.
std::uint8_t KindOfProductId(std::uint16_t productId);
// Kind announced by a CAN class (bits 20-28 of an identifier), or 0.
std::uint8_t KindOfCanClass(std::uint32_t canClass);
// The display text of a kind ("??? " for unknown kinds).
std::string KindNameOf(std::uint8_t kind);

class TDeviceID {
 public:
  TDeviceID() = default;
  TDeviceID(std::uint8_t kind, std::uint8_t transport, std::int32_t address,
            std::shared_ptr<const TDeviceID> parent = nullptr);

  std::uint8_t Kind = 0;
  std::uint8_t Transport = TransportUSB;
  std::array<std::uint8_t, 16> Identity{};
  // USB product id on USB; CAN node number (0..15) on CAN.
  std::int32_t Address = 0;
  // The gateway's identity for a CAN module; shared between copies.
  std::shared_ptr<const TDeviceID> Parent;

  [[nodiscard]] bool IsUSB() const { return Transport == TransportUSB; }
  [[nodiscard]] bool IsCAN() const { return Transport == TransportCAN; }

  // Loose comparison: same kind and identity, and either one of the two is
  // a USB id (which therefore stands for any module of its kind) or both
  // are CAN ids with the same address.
  [[nodiscard]] bool Matches(const TDeviceID& other) const;
  // Strict comparison: kind, transport, address and identity equal, and
  // either neither has a parent or both parents match.
  [[nodiscard]] bool Equals(const TDeviceID& other) const;
  [[nodiscard]] std::string KindName() const { return KindNameOf(Kind); }
};

// An owned list of identities, each a copy of the id it was given.
class TDeviceIDList : public TLockList<std::unique_ptr<TDeviceID>> {
 public:
  TDeviceIDList() = default;
  // Copies every id under the source's lock.
  TDeviceIDList(TDeviceIDList& source);
  TDeviceIDList& operator=(const TDeviceIDList&) = delete;

  // Appends a copy of `id`; returns its index.
  int Add(const TDeviceID& id);
  const TDeviceID* FindEqual(const TDeviceID& id);
  // Ascending by kind name, without regard to case; stable.
  void SortByName();
  // Copies of every id, taken under the lock.
  std::vector<TDeviceID> Snapshot();
};
