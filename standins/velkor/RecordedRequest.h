// One request as the stand-in service received it: what tests read to check
// what went over the wire. The texts are the bytes as received, also where
// they are not UTF-8.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

namespace standin {

struct RecordedRequest {
  std::string method;
  std::string path;   // decoded path without the query, e.g. "/v1/contacts"
  std::string query;  // the raw query text as sent, without "?" ("" when none)
  std::multimap<std::string, std::string> params;  // the query, decoded ("%XX" bytes, "+" a space)
  std::vector<std::pair<std::string, std::string>> headers;  // names as sent
  std::string body;
  // Which accepted TCP connection carried it (1 for the first, counting up).
  std::uint64_t connection = 0;

  // The first header of that name, compared without regard to case.
  [[nodiscard]] std::optional<std::string> header(std::string_view name) const;
  // The body parsed as JSON (a discarded value when it is not JSON).
  [[nodiscard]] nlohmann::json json() const;
};

}  // namespace standin
