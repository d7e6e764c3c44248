// A contact as the Velkor service knows it: its number and display name.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

namespace velkor {

struct VelkorContact {
  // The contact's number in Velkor; comments are filed under it.
  std::int64_t id = 0;
  // The display name made from the record (VelkorAPI::displayName).
  std::string fullName;
  // The record's company ("firma"), empty when it has none; it tells two
  // contacts of the same name apart and takes no part in equality.
  std::string company = {};

  // Equal when both id and name are equal.
  bool operator==(const VelkorContact& other) const { return id == other.id && fullName == other.fullName; }
};

}  // namespace velkor

// Hashes id, then name, so contacts can key unordered sets and maps.
template <>
struct std::hash<velkor::VelkorContact> {
  std::size_t operator()(const velkor::VelkorContact& contact) const noexcept {
    std::size_t seed = std::hash<std::int64_t>{}(contact.id);
    std::size_t name = std::hash<std::string>{}(contact.fullName);
    return seed ^ (name + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2));
  }
};
