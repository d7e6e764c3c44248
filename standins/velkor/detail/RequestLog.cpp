/*
 * Stores received requests under one mutex and converts them twice: recordedRequest() copies a
 * server request into a RecordedRequest with its query decoded, and maskedJSON() renders such
 * records for display. Secrets are masked only in that rendering, so all() returns tokens and
 * passwords as received. add() wakes the threads blocked in waitFor(); clear() need not, since a
 * shorter list cannot fulfil a wait.
 */
#include "standins/velkor/detail/RequestLog.h"

#include <string_view>

#include <httplib.h>

#include "standins/velkor/detail/TextMatching.h"

namespace standin::detail {
namespace {

using nlohmann::json;

constexpr const char* kMask = "***";
// The members of a sign-in's body that are secrets.
constexpr const char* kSignInSecrets[] = {"password", "code", "recovery_code"};

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Form-style decoding of one query name or value: "%XX" bytes, "+" a space.
std::string decodedComponent(std::string_view text) {
  // A "%" without two hex digits after it is kept as it stands: "a%2Bb+c" gives "a+b c", while
  // "5%" stays "5%".
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '+') {
      out += ' ';
    } else if (text[i] == '%' && i + 2 < text.size() && hexValue(text[i + 1]) >= 0 && hexValue(text[i + 2]) >= 0) {
      out += static_cast<char>(hexValue(text[i + 1]) * 16 + hexValue(text[i + 2]));
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

// Splits at "&" and the first "=" before decoding, so that an encoded separator stays inside its
// value: "q=a%26b" is one pair with the value "a&b". Empty pairs are skipped, and a name without
// "=" gets an empty value.
std::multimap<std::string, std::string> decodedQuery(std::string_view query) {
  std::multimap<std::string, std::string> params;
  while (!query.empty()) {
    auto amp = query.find('&');
    std::string_view pair = query.substr(0, amp);
    query = amp == std::string_view::npos ? std::string_view() : query.substr(amp + 1);
    if (pair.empty()) continue;
    auto eq = pair.find('=');
    std::string_view name = pair.substr(0, eq);
    std::string_view value = eq == std::string_view::npos ? std::string_view() : pair.substr(eq + 1);
    params.emplace(decodedComponent(name), decodedComponent(value));
  }
  return params;
}

bool isSocketPseudoHeader(const std::string& name) {
  return name == "REMOTE_ADDR" || name == "REMOTE_PORT" || name == "LOCAL_ADDR" || name == "LOCAL_PORT";
}

json maskedHeaders(const std::vector<std::pair<std::string, std::string>>& headers) {
  json out = json::object();
  for (const auto& [name, value] : headers) {
    if (equalsIgnoringASCIICase(name, "Authorization")) {
      // The scheme stays readable: "Bearer abc" becomes "Bearer ***", and a value without a space
      // becomes "***" entirely.
      auto space = value.find(' ');
      out[name] = (space == std::string::npos ? std::string() : value.substr(0, space + 1)) + kMask;
    } else {
      out[name] = value;
    }
  }
  return out;
}

std::string maskedBody(const RecordedRequest& request) {
  if (request.path != "/v1/auth/user" || request.body.empty()) return request.body;
  json body = json::parse(request.body, nullptr, false);
  // A sign-in body that does not parse (the parser is told not to throw) or is no object has no
  // members to mask one by one, so all of it is hidden.
  if (!body.is_object()) return kMask;
  for (const char* secret : kSignInSecrets) {
    if (body.contains(secret)) body[secret] = kMask;
  }
  return body.dump();
}

}  // namespace

void RequestLog::add(RecordedRequest request) {
  std::lock_guard lock(mutex_);
  requests_.push_back(std::move(request));
  added_.notify_all();
}

bool RequestLog::waitFor(std::size_t count, std::chrono::milliseconds limit) const {
  std::unique_lock lock(mutex_);
  // The condition is tested before waiting and again at the time limit, so requests recorded
  // earlier count and a zero count returns true at once.
  return added_.wait_for(lock, limit, [&] { return requests_.size() >= count; });
}

std::vector<RecordedRequest> RequestLog::all() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

void RequestLog::clear() {
  std::lock_guard lock(mutex_);
  requests_.clear();
}

RecordedRequest recordedRequest(const httplib::Request& request, std::uint64_t connection) {
  RecordedRequest out;
  out.method = request.method;
  out.path = request.path;
  // The query comes from the raw target, still encoded, because decodedQuery() must see the
  // original separators.
  if (auto mark = request.target.find('?'); mark != std::string::npos) out.query = request.target.substr(mark + 1);
  out.params = decodedQuery(out.query);
  for (const auto& [name, value] : request.headers) {
    if (!isSocketPseudoHeader(name)) out.headers.emplace_back(name, value);
  }
  out.body = request.body;
  out.connection = connection;
  return out;
}

json maskedJSON(const std::vector<RecordedRequest>& requests) {
  json out = json::array();
  for (const auto& request : requests) {
    json params = json::object();
    // The first push_back turns the new null member into an array, so repeated names collect their
    // values: "a=1&a=2" gives {"a":["1","2"]}.
    for (const auto& [name, value] : request.params) params[name].push_back(value);
    out.push_back({{"method", request.method},
                   {"path", request.path},
                   {"query", request.query},
                   {"params", params},
                   {"headers", maskedHeaders(request.headers)},
                   {"body", maskedBody(request)},
                   {"connection", request.connection}});
  }
  return out;
}

}  // namespace standin::detail
