/*
 * Answers questions about a recorded request from its stored headers and body, afresh on each
 * call.
 */
#include "standins/velkor/RecordedRequest.h"

#include "standins/velkor/detail/TextMatching.h"

namespace standin {

// A header sent empty yields "", an absent one nullopt.
std::optional<std::string> RecordedRequest::header(std::string_view name) const {
  for (const auto& [key, value] : headers) {
    if (detail::equalsIgnoringASCIICase(key, name)) return value;
  }
  return std::nullopt;
}

// The `false` turns parse exceptions off, so callers test is_discarded(), also for an empty body.
nlohmann::json RecordedRequest::json() const { return nlohmann::json::parse(body, nullptr, false); }

}  // namespace standin
