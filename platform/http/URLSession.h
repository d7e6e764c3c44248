// A URL session on libcurl: blocking requests that observe a stop token.
//
// One URLSession may be used from many threads at once; connections are kept
// and reused across requests and threads. TLS peer and host verification are
// always on; only https URLs (and http to a loopback host) are allowed;
// redirects are never followed. A request blocks its calling thread; a stop
// requested on its token aborts it within 50 ms with URLError::cancelled.
//
// libcurl is initialised once per process by initialize(), which its
// documentation wants done before any other thread runs. It runs by itself
// when the binary holding the URL session is loaded (a static initialiser:
// before main in a program, during dlopen for the plug-in, so before any of
// its entries or jobs); calling it again, e.g. from the plug-in's entry,
// does nothing.
#pragma once

#include <chrono>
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
  // For answers whose body the caller does not use: the body is read and
  // dropped, so no size of it fails the request (the response's body stays
  // empty).
  bool discardResponseBody = false;
};

struct HTTPResponse {
  int status = 0;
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

// Initialises libcurl for the process (curl_global_init); later calls do
// nothing. False when libcurl cannot be initialised: every session then
// fails to be made with URLError::unknown.
bool initialize() noexcept;

class URLSession {
 public:
  // Throws URLError::unknown when libcurl cannot be set up.
  explicit URLSession(SessionOptions options = {});
  ~URLSession();
  URLSession(const URLSession&) = delete;
  URLSession& operator=(const URLSession&) = delete;

  // Sends the request and waits for the whole response, whatever its status
  // (a redirect comes back as it is). Throws URLError on transport failure,
  // time-out, a refused URL, a header name that is no HTTP token or a value
  // holding CR, LF or NUL, a method that is no token (badURL; nothing is
  // sent), a response body over 64 MiB unless it is discarded, response
  // headers over 1 MiB (badServerResponse), or cancellation.
  // Safe to call from many threads at once.
  [[nodiscard]] HTTPResponse send(const URLRequest& request, std::stop_token stop = {});

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// Percent-encodes a query name or value: the unreserved characters (A-Z a-z
// 0-9 - . _ ~) and ! $ ' ( ) * , ; : @ / ? stay as they are; every other
// byte, "&", "=", "#", "%", "[", "]", space and "+" among them, becomes %XX
// with upper-case hex digits ("max+tag@firma.de" -> "max%2Btag@firma.de", so
// that the service does not read the plus as a space).
[[nodiscard]] std::string percentEncodeQueryComponent(std::string_view text);

}  // namespace platform::http
