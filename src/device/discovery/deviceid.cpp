#include "device/discovery/deviceid.h"

#include <algorithm>
#include <cctype>

namespace {

struct TKindInfo {
  std::uint8_t kind;
  const char* name;
  std::uint16_t productId;  // 0: never on USB
  std::uint32_t canClass;   // 0: never on CAN
};

constexpr TKindInfo Kinds[] = {
    {KindDO5, "DO5 ", 0x0502, 0x0C0},
    {KindDO5SFM, "DO5 SFM ", 0x0504, 0x0C2},
    {KindDO5Ignition, "DO5 Ignition ", 0x0505, 0x0C3},
    {KindDO5Bootloader, "DO5 Bootloader", 0x0503, 0},
    {KindDO5Tester, "DO5 Tester ", 0x050F, 0},
    {KindLFC, "LFC ", 0x0506, 0},
    {KindLFI, "LFI ", 0, 0},
    {KindAF2, "AF2 ", 0, 0x0D0},
    {KindDualAF2, "Dual AF2 ", 0, 0x0D2},
    {KindDeveDorarir, "Deve Dorarir", 0, 0x0F6},
};

const TKindInfo* FindKind(std::uint8_t kind) {
  for (const TKindInfo& info : Kinds) {
    if (info.kind == kind) return &info;
  }
  return nullptr;
}

std::string Lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

}  // namespace

std::uint16_t ProductIdOfKind(std::uint8_t kind) {
  const TKindInfo* info = FindKind(kind);
  return info != nullptr ? info->productId : 0;
}

std::uint8_t KindOfProductId(std::uint16_t productId) {
  for (const TKindInfo& info : Kinds) {
    // Zero entries are skipped, so product id 0 never maps to a kind such as KindLFI, while 0x0506
    // gives KindLFC.
    if (info.productId != 0 && info.productId == productId) return info.kind;
  }
  return 0;
}

std::uint8_t KindOfCanClass(std::uint32_t canClass) {
  for (const TKindInfo& info : Kinds) {
    if (info.canClass != 0 && info.canClass == canClass) return info.kind;
  }
  return 0;
}

std::string KindNameOf(std::uint8_t kind) {
  const TKindInfo* info = FindKind(kind);
  // The fallback ends with a space, as the table's names do.
  return info != nullptr ? info->name : "??? ";
}

TDeviceID::TDeviceID(std::uint8_t kind, std::uint8_t transport, std::int32_t address,
                     std::shared_ptr<const TDeviceID> parent)
    : Kind(kind), Transport(transport), Address(address), Parent(std::move(parent)) {}

bool TDeviceID::Matches(const TDeviceID& other) const {
  // Kind and Identity must agree. If either side is on USB the address is ignored, so a USB id
  // matches a CAN id of the same kind and identity; two CAN ids also need the same address.
  if (Kind != other.Kind || Identity != other.Identity) return false;
  if (IsUSB() || other.IsUSB()) return true;
  return IsCAN() && other.IsCAN() && Address == other.Address;
}

bool TDeviceID::Equals(const TDeviceID& other) const {
  if (Kind != other.Kind || Transport != other.Transport || Address != other.Address || Identity != other.Identity)
    return false;
  // Stricter than Matches: all four fields must agree and parents compare by Matches. Two ids
  // without parents are equal, and an id without a parent never equals one with a parent.
  if (!Parent && !other.Parent) return true;
  return Parent && other.Parent && Parent->Matches(*other.Parent);
}

TDeviceIDList::TDeviceIDList(TDeviceIDList& source) {
  // Copies each id while holding the source list.
  for (const TDeviceID* id : source.Hold()) Add(*id);
}

int TDeviceIDList::Add(const TDeviceID& id) { return TLockList::Add(std::make_unique<TDeviceID>(id)); }

const TDeviceID* TDeviceIDList::FindEqual(const TDeviceID& id) {
  return FindFirst([&](const TDeviceID& candidate) { return candidate.Equals(id); });
}

void TDeviceIDList::SortByName() {
  // The sort is stable and case-insensitive, so ids with equal names keep their list order.
  StableSort([](const TDeviceID& a, const TDeviceID& b) { return Lower(a.KindName()) < Lower(b.KindName()); });
}

std::vector<TDeviceID> TDeviceIDList::Snapshot() {
  std::vector<TDeviceID> copies;
  // The copies are taken under the hold, so the vector stays valid after the list changes.
  for (const TDeviceID* id : Hold()) copies.push_back(*id);
  return copies;
}
