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
#include <utility>
#include <vector>

namespace platform::http {

struct URLRequest {
  std::string url;
  std::string method = "GET";
  std::vector<std::pair<std::string, std::string>> headers;
  std::optional<std::string> body;
  // The whole request may take at most this long (URLError::timedOut).
  std::chrono::milliseconds timeout{60'000};
};

struct HTTPResponse {
  int status = 0;
  std::vector<std::pair<std::string, std::string>> headers;  // names as received
  std::string body;
};

struct SessionOptions {
  // Longest time without any data moving before the request fails with
  // URLError::timedOut (the session's request time-out).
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

  // Sends the request and waits for the whole response. Throws URLError on
  // transport failure, time-out, a refused URL, a header value holding CR,
  // LF or NUL (badURL; nothing is sent), or cancellation.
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
