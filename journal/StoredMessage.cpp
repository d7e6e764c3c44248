/*
 * Turns a StoredMessage into JSON text and back. Both directions share the address and list
 * helpers, so a member name changed on the writing side must change on the reading side too.
 * Reading fills in defaults for missing members, but a string or flag of the wrong type discards
 * the whole message.
 */
#include "journal/StoredMessage.h"

#include <nlohmann/json.hpp>

namespace velkor::journal {

using nlohmann::json;

namespace {

json addressJson(const StoredAddress& address) {
  return {{"raw", address.raw}, {"address", address.address ? json(*address.address) : json(nullptr)}};
}

// Anything but an object gives nothing, which is how the null written for an absent sender reads
// back as absent.
std::optional<StoredAddress> addressFrom(const json& item) {
  if (!item.is_object()) return std::nullopt;
  // Fetched as json because null is a regular value here; asking for a string would throw on it.
  const json address = item.value("address", json(nullptr));
  return StoredAddress{item.value("raw", ""),
                       address.is_string() ? std::optional(address.get<std::string>()) : std::nullopt};
}

json listJson(const std::vector<StoredAddress>& addresses) {
  // An explicit array, so that an empty list is written as [] and not as null.
  json list = json::array();
  for (const auto& address : addresses) list.push_back(addressJson(address));
  return list;
}

std::vector<StoredAddress> listFrom(const json& list) {
  std::vector<StoredAddress> addresses;
  if (!list.is_array()) return addresses;
  for (const auto& item : list) {
    if (auto address = addressFrom(item)) addresses.push_back(std::move(*address));
  }
  return addresses;
}

}  // namespace

std::string encoded(const StoredMessage& message) {
  json drafts = json::object();
  for (const auto& [address, draft] : message.drafts) {
    drafts[address] = {{"create", draft.create},
                       {"firstName", draft.firstName},
                       {"lastName", draft.lastName},
                       {"company", draft.company},
                       {"isColleague", draft.isColleague}};
  }
  // Invalid UTF-8 in a header would make a plain dump throw; with replace it becomes U+FFFD, so
  // such text does not read back byte for byte.
  return json{{"from", message.from ? addressJson(*message.from) : json(nullptr)},
              {"to", listJson(message.to)},
              {"cc", listJson(message.cc)},
              {"bcc", listJson(message.bcc)},
              {"subject", message.subject},
              {"drafts", drafts}}
      .dump(-1, ' ', false, json::error_handler_t::replace);
}

std::optional<StoredMessage> decodedStoredMessage(std::string_view text) {
  // With exceptions off, bad text parses to a discarded value, which the object test below turns
  // away as well.
  const json stored = json::parse(text, nullptr, false);
  if (!stored.is_object()) return std::nullopt;
  try {
    StoredMessage message;
    message.from = addressFrom(stored.value("from", json(nullptr)));
    message.to = listFrom(stored.value("to", json::array()));
    message.cc = listFrom(stored.value("cc", json::array()));
    message.bcc = listFrom(stored.value("bcc", json::array()));
    message.subject = stored.value("subject", "");
    // Kept in a named variable because items() only refers to it; a temporary would be gone while
    // the loop runs.
    const json drafts = stored.value("drafts", json::object());
    for (const auto& [address, item] : drafts.items()) {
      if (!item.is_object()) continue;
      message.drafts[address] = StoredDraft{item.value("create", false), item.value("firstName", ""),
                                            item.value("lastName", ""), item.value("company", ""),
                                            item.value("isColleague", false)};
    }
    return message;
  } catch (const json::exception&) {
    return std::nullopt;  // a member of the wrong type
  }
}

}  // namespace velkor::journal
