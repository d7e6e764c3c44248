// A URL session on libcurl: blocking requests that observe a stop token.
//
// One URLSession may be used from many threads at once; connections are kept
// and reused across requests and threads. TLS peer and host verification are
// always on; only https URLs (and http to a loopback host) are allowed;
// redirects are never followed. A request blocks its calling thread; a stop
// requested on its token aborts it within 50 ms with URLError::cancelled.
#pragma once

#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace platform::http {

// A request as sent. Headers go out in the given order and replace curl's own
// of the same name; an empty value is sent as an empty header. A POST always
// carries a body (empty when none is given); GET and other methods carry one
// only when it is given; the bytes go out exactly. A body without a
// Content-Type header is labelled application/x-www-form-urlencoded, as the
// platform does.
struct URLRequest {
  std::string url;
  std::string method = "GET";
  std::vector<std::pair<std::string, std::string>> headers;
  std::optional<std::string> body;
  // The whole request may take at most this long (URLError::timedOut); zero
  // or less fails at once.
  std::chrono::milliseconds timeout{60'000};
};

struct HTTPResponse {
  int status = 0;
  std::vector<std::pair<std::string, std::string>> headers;  // names as received
  std::string body;
};

struct SessionOptions {
  // Longest time without any data moving before the request fails with
  // URLError::timedOut (the session's request time-out); zero or less
  // turns it off.
  std::chrono::milliseconds idleTimeout{15'000};
  // PEM file of an extra certificate authority to trust (tests only); the
  // system's trust store is used otherwise.
  std::optional<std::string> extraCAFile;
};

class URLSession {
 public:
  explicit URLSession(SessionOptions options = {});
  ~URLSession();
  URLSession(const URLSession&) = delete;
  URLSession& operator=(const URLSession&) = delete;

  // Sends the request and waits for the whole response, whatever its status
  // (a redirect comes back as it is). Throws URLError on transport failure,
  // time-out, a refused URL, a header name that is no HTTP token or a value
  // holding CR, LF or NUL, a method that is no token (badURL; nothing is
  // sent), a response over 64 MiB (badServerResponse), or cancellation.
  // Safe to call from many threads at once.
  [[nodiscard]] HTTPResponse send(const URLRequest& request, std::stop_token stop = {});

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// Percent-encodes a query name or value the usual way for URLs: the
// unreserved characters (A-Z a-z 0-9 - . _ ~) and ! $ ' ( ) * + , ; : @ / ?
// stay as they are ("+" stays "+"); every other byte, "&", "=", "#", "%",
// "[", "]" and space among them, becomes %XX with upper-case hex digits.
[[nodiscard]] std::string percentEncodeQueryComponent(std::string_view text);

}  // namespace platform::http
