// The requests the stand-in received, in order, and the form in which the
// control endpoint shows them: without the secrets they carry. Safe to call
// from any thread.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <vector>

#include <nlohmann/json.hpp>

#include "standins/velkor/RecordedRequest.h"

namespace httplib {
struct Request;
}

namespace standin::detail {

class RequestLog {
 public:
  void add(RecordedRequest request);
  [[nodiscard]] std::vector<RecordedRequest> all() const;
  void clear();
  // Waits until at least `count` requests are recorded, or `limit` passes;
  // whether they are.
  [[nodiscard]] bool waitFor(std::size_t count, std::chrono::milliseconds limit) const;

 private:
  mutable std::mutex mutex_;
  mutable std::condition_variable added_;
  std::vector<RecordedRequest> requests_;
};

// The request as received on `connection`, without the pseudo-headers the
// server adds for the socket's addresses.
[[nodiscard]] RecordedRequest recordedRequest(const httplib::Request& request, std::uint64_t connection);

// The requests as a JSON list of {"method","path","query","params":{NAME:[VALUES]},
// "headers":{NAME:VALUE},"body","connection"}, with the token of an
// Authorization header and a sign-in's password, two-factor code and
// recovery code replaced by "***".
[[nodiscard]] nlohmann::json maskedJSON(const std::vector<RecordedRequest>& requests);

}  // namespace standin::detail
