/*
 * Drives URLSession against servers on the loopback interface and checks both ends: what send()
 * returns or throws, and what the server recorded. requestFor() builds the requests, and
 * failureOf() turns an expected URLError into its code. LoopbackServer's request and connection
 * counts show whether anything was sent and whether a connection was reused, while RawServer
 * serves the tests that need exact bytes. Handlers are registered before start(), which the server
 * requires. The last tests need no server: they check how libcurl was built and how query text is
 * encoded.
 */
#include "platform/http/URLSession.h"

#include <curl/curl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include "platform/http/URLError.h"
#include "tests/platform/http/LoopbackServer.h"

namespace platform::http {
namespace {

using testing::LoopbackServer;
using namespace std::chrono_literals;

// Runs the request and returns the code of the URLError it must throw.
URLError::Code failureOf(URLSession& session, const URLRequest& request, std::stop_token stop = {}) {
  try {
    static_cast<void>(session.send(request, stop));
  } catch (const URLError& error) {
    return error.code();
  }
  // Reached when send() returned normally. ADD_FAILURE does not end the test, so a code still has
  // to be returned; unknown also fails the caller's comparison with the code it expected.
  ADD_FAILURE() << "no URLError for " << request.url;
  return URLError::Code::unknown;
}

// A missing body and an empty one are different requests, hence the optional. Headers, timeout and
// discardResponseBody keep their defaults until a test sets them.
URLRequest requestFor(std::string url, std::string method = "GET",
                      std::optional<std::string> body = std::nullopt) {
  URLRequest request;
  request.url = std::move(url);
  request.method = std::move(method);
  request.body = std::move(body);
  return request;
}

// The marker tells a missing header from one that arrived with an empty value. The lookup ignores
// case and yields a single entry, so a duplicate has to be looked for with count().
std::string headerValue(const httplib::Headers& headers, const std::string& name) {
  auto found = headers.find(name);
  return found == headers.end() ? std::string("<absent>") : found->second;
}

class URLSessionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    server.on("GET", "/echo", [](const httplib::Request&, httplib::Response& response) {
      response.set_header("X-Reply", "eins");
      response.set_content("antwort", "text/plain");
    });
    // Status 201 sets these replies apart from the 200 of the GET handler, so a request sent with
    // the wrong method shows in the status as well.
    auto echo = [](const httplib::Request& request, httplib::Response& response) {
      response.status = 201;
      response.set_content(request.body, "application/octet-stream");
    };
    for (const char* method : {"POST", "PUT", "PATCH", "DELETE"}) {
      server.on(method, "/echo", echo);
    }
    // The target exists on this server, so a followed redirect would show up as a 200 and a second
    // recorded request.
    server.on("GET", "/moved", [](const httplib::Request&, httplib::Response& response) {
      response.status = 302;
      response.set_header("Location", "/echo");
    });
    server.start();
  }

  // Members are destroyed in reverse order, so the session goes before the server it talks to.
  LoopbackServer server;
  URLSession session;
};

TEST_F(URLSessionTest, GetDeliversStatusAndBody) {
  HTTPResponse response = session.send(requestFor(server.url("/echo")));

  EXPECT_EQ(response.status, 200);
  EXPECT_EQ(response.body, "antwort");
  auto requests = server.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].method, "GET");
  EXPECT_EQ(requests[0].body, "");
  // A GET without a body must not announce one, not even with length 0.
  EXPECT_EQ(headerValue(requests[0].headers, "Content-Length"), "<absent>");
}

TEST_F(URLSessionTest, MethodHeadersAndBodyArriveExactly) {
  struct Case {
    const char* name;
    std::string method;
    std::optional<std::string> body;
  };
  // The length is passed because a plain C string would end at the NUL: 7 bytes of JSON, the NUL,
  // CR and LF, and two bytes that are not valid UTF-8 make 12.
  const std::string binary("{\"a\":1}\0\r\n\xff\xfe", 12);
  const Case cases[] = {
      {"json body", "POST", std::string(R"({"name":"Müller"})")},
      {"bytes with NUL, CR, LF and invalid UTF-8", "POST", binary},
      {"POST without a body sends an empty one", "POST", std::nullopt},
      // curl would otherwise ask for 100-continue on a body this large.
      {"body over one MiB", "POST", std::string(3 * 1024 * 1024 + 7, 'x')},
      {"PUT", "PUT", std::string("put")},
      {"PATCH", "PATCH", std::string("patch")},
      {"DELETE without a body", "DELETE", std::nullopt},
  };
  // The fixture's server keeps its records across the loop, so the expected total grows with each
  // case and back() is the request just sent.
  std::size_t sent = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    URLRequest request = requestFor(server.url("/echo"), c.method, c.body);
    request.headers = {{"Accept", "application/json"},
                       {"Authorization", "Bearer abc.def"},
                       {"X-Tenant", "mandant-7"},
                       {"Content-Type", "application/json"},
                       {"X-Empty", ""}};
    HTTPResponse response = session.send(request);
    ++sent;

    EXPECT_EQ(response.status, 201);
    EXPECT_EQ(response.body, c.body.value_or(""));
    auto requests = server.requests();
    ASSERT_EQ(requests.size(), sent);
    const testing::RecordedRequest& received = requests.back();
    EXPECT_EQ(received.method, c.method);
    EXPECT_EQ(received.body, c.body.value_or(""));
    // libcurl adds an Accept header of its own by default; a count of one shows that the given
    // header replaced it instead of joining it.
    EXPECT_EQ(received.headers.count("Accept"), 1u);
    EXPECT_EQ(headerValue(received.headers, "Accept"), "application/json");
    EXPECT_EQ(headerValue(received.headers, "Authorization"), "Bearer abc.def");
    EXPECT_EQ(headerValue(received.headers, "X-Tenant"), "mandant-7");
    EXPECT_EQ(headerValue(received.headers, "Content-Type"), "application/json");
    EXPECT_EQ(headerValue(received.headers, "Expect"), "<absent>");
    // A POST without a body must still announce length 0. For the DELETE without a body nothing is
    // demanded about Content-Length.
    if (c.body || c.method == "POST") {
      EXPECT_EQ(headerValue(received.headers, "Content-Length"),
                std::to_string(c.body.value_or("").size()));
    }
  }
}

// RawServer keeps the bytes as they arrived, which shows details that a parsed request would hide.
TEST(URLSessionWire, RequestHeadGoesOutAsGiven) {
  // The reply also tries the header parser with a value folded over two lines and with an empty
  // one. Neither may disturb the status or the two-byte body.
  testing::RawServer raw("HTTP/1.1 200 OK\r\nX-Folded: eins\r\n  zwei\r\nX-Empty:\r\n"
                         "Content-Length: 2\r\n\r\nok");
  URLSession session;
  // The %2B must reach the wire unchanged, neither decoded to a plus nor encoded again as %252B.
  URLRequest request = requestFor(raw.url("/v1/comments?x=%2B"), "POST", "{\"a\":1}");
  request.headers = {{"Accept", "application/json"}, {"Content-Type", "application/json"}, {"X-Empty", ""}};

  HTTPResponse response = session.send(request);

  EXPECT_EQ(response.status, 200);
  EXPECT_EQ(response.body, "ok");
  // RawServer stores the request before it answers, so the capture is complete once send() has
  // returned.
  const std::string wire = raw.received();
  EXPECT_TRUE(wire.starts_with("POST /v1/comments?x=%2B HTTP/1.1\r\n")) << wire;
  EXPECT_THAT(wire, ::testing::HasSubstr("\r\nAccept: application/json\r\n"));
  // libcurl takes a header line that ends at its colon as an order to leave that header out, so an
  // empty value has to be handed over in another form to arrive at all.
  EXPECT_THAT(wire, ::testing::HasSubstr("\r\nX-Empty:\r\n"));
  // The body {"a":1} is 7 bytes long.
  EXPECT_THAT(wire, ::testing::HasSubstr("\r\nContent-Length: 7\r\n"));
  EXPECT_THAT(wire, ::testing::EndsWith("\r\n\r\n{\"a\":1}"));
  EXPECT_THAT(wire, ::testing::Not(::testing::HasSubstr("Accept: */*")));
  EXPECT_THAT(wire, ::testing::Not(::testing::HasSubstr("Expect")));
}

TEST(URLSessionWire, BrokenRepliesFailWithTheirErrors) {
  struct Case {
    const char* name;
    std::string reply;
    URLError::Code expected;
  };
  // The first server closes without sending a byte, and the second announces 10 bytes but sends 3;
  // both count as a lost connection. The third sends bytes without a status line, which must not
  // pass for a body.
  const Case cases[] = {
      {"connection closed without an answer", "", URLError::Code::networkConnectionLost},
      {"body shorter than announced", "HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nabc",
       URLError::Code::networkConnectionLost},
      {"not HTTP at all", "garbage\r\n\r\n", URLError::Code::badServerResponse},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // RawServer serves a single connection, so each case needs its own. The new session likewise
    // starts with no connection kept from the case before.
    testing::RawServer raw(c.reply);
    URLSession session;
    EXPECT_EQ(failureOf(session, requestFor(raw.url("/"))), c.expected);
  }
}

// A line break inside a value would end the header early: "a\r\nX-Injected: 1" would go out as two
// headers. A blank or colon in the name, or an empty name, would garble the line in a similar way.
// Such requests must fail as a whole, not go out with the header dropped or cut.
TEST_F(URLSessionTest, UnsafeHeadersAreRefusedAndNothingIsSent) {
  const std::pair<std::string, std::string> headers[] = {
      {"X-Tenant", "a\r\nX-Injected: 1"},
      {"X-Tenant", "a\nb"},
      {"X-Tenant", "a\rb"},
      {"X-Tenant", std::string("a\0b", 3)},
      {"X Tenant", "a"},
      {"X-Tenant:", "a"},
      {"", "a"},
      {std::string("X\nY"), "a"},
  };
  for (const auto& header : headers) {
    SCOPED_TRACE(::testing::PrintToString(header));
    URLRequest request = requestFor(server.url("/echo"));
    // A valid header comes first, so a check that looked at nothing but the first entry would be
    // caught.
    request.headers = {{"Accept", "text/plain"}, header};
    EXPECT_EQ(failureOf(session, request), URLError::Code::badURL);
  }
  // The method is written into the request line, so a blank or line break in it could forge a
  // whole line and falls under the same rule.
  URLRequest badMethod = requestFor(server.url("/echo"), "GET /x HTTP/1.1\r\n");
  EXPECT_EQ(failureOf(session, badMethod), URLError::Code::badURL);
  EXPECT_EQ(server.requests().size(), 0u);
  // No connection at all is the stronger statement: the check runs before the session connects,
  // not merely before it writes the request.
  EXPECT_EQ(server.connectionCount(), 0u);
}

TEST_F(URLSessionTest, OnlyHttpsAndLoopbackHttpAreAllowed) {
  // A port that refuses connections separates the two outcomes. badURL means that the address
  // check stopped the request, and cannotConnectToHost means that the address passed and a
  // connection was tried.
  const int closed = testing::closedLoopbackPort();
  const std::string port = std::to_string(closed);
  struct Case {
    std::string url;
    URLError::Code expected;
  };
  // The host has to be judged as a whole: 127.0.0.1.example.com and localhost.example.com merely
  // begin like loopback hosts. LOCALHOST shows that case does not matter, and the https case that
  // the limit to loopback concerns plain http. An address without a scheme is refused rather than
  // completed, unlike in serviceAddress().
  const Case cases[] = {
      {"http://example.com/v1/contacts", URLError::Code::badURL},
      {"http://10.0.0.1:" + port + "/", URLError::Code::badURL},
      {"http://127.0.0.1.example.com:" + port + "/", URLError::Code::badURL},
      {"http://localhost.example.com:" + port + "/", URLError::Code::badURL},
      {"http://[::2]:" + port + "/", URLError::Code::badURL},
      {"ftp://127.0.0.1:" + port + "/", URLError::Code::badURL},
      {"file:///etc/passwd", URLError::Code::badURL},
      {"127.0.0.1:" + port + "/no-scheme", URLError::Code::badURL},
      {"http://127.0.0.1:" + port + "/a b", URLError::Code::badURL},
      {"", URLError::Code::badURL},
      // Loopback hosts pass the check and then meet the closed port.
      {"http://127.0.0.1:" + port + "/", URLError::Code::cannotConnectToHost},
      {"http://127.8.9.10:" + port + "/", URLError::Code::cannotConnectToHost},
      {"http://LOCALHOST:" + port + "/", URLError::Code::cannotConnectToHost},
      {"http://[::1]:" + port + "/", URLError::Code::cannotConnectToHost},
      {"https://127.0.0.1:" + port + "/", URLError::Code::cannotConnectToHost},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    EXPECT_EQ(failureOf(session, requestFor(c.url)), c.expected);
  }
  HTTPResponse viaLocalhost =
      session.send(requestFor("http://localhost:" + std::to_string(server.port()) + "/echo"));
  EXPECT_EQ(viaLocalhost.body, "antwort");
}

TEST_F(URLSessionTest, RedirectsComeBackUnfollowed) {
  HTTPResponse response = session.send(requestFor(server.url("/moved")));

  EXPECT_EQ(response.status, 302);
  EXPECT_EQ(server.requests().size(), 1u);
}

// An answer one byte over the 64 MiB cap, streamed in pieces.
void serveOverTheCap(httplib::Response& response) {
  // 64 << 20 is 67,108,864, so the answer is 67,108,865 bytes long.
  constexpr std::size_t kLength = (std::size_t{64} << 20) + 1;
  response.set_content_provider(kLength, "application/json",
                                [](size_t, size_t length, httplib::DataSink& sink) {
                                  // Pieces of 65,536 bytes are sent again and again from one
                                  // static string, so the answer is never held in memory whole.
                                  // After 1024 full pieces one byte remains, and min() cuts the
                                  // last write to it.
                                  static const std::string piece(1 << 16, ' ');
                                  return sink.write(piece.data(), std::min(length, piece.size()));
                                });
}

TEST(URLSessionBodyCap, LargeAnswerFailsUnlessItsBodyIsDiscarded) {
  LoopbackServer server;
  server.on("POST", "/large", [](const httplib::Request&, httplib::Response& response) {
    response.status = 201;
    serveOverTheCap(response);
  });
  server.start();
  URLSession session;
  URLRequest request = requestFor(server.url("/large"), "POST", "{}");
  // The server's answer is valid HTTP and its status is 201, yet passing the cap turns it into an
  // error instead of a shortened body.
  EXPECT_EQ(failureOf(session, request), URLError::Code::badServerResponse);

  // The same request on the same session now succeeds: with the body thrown away nothing piles up,
  // so the cap does not apply, and the status still comes back.
  request.discardResponseBody = true;
  HTTPResponse response = session.send(request);
  EXPECT_EQ(response.status, 201);
  EXPECT_EQ(response.body, "");
}

// GET and POST alternate on purpose. The 200 and 201 show that a request does not inherit the
// method or body of the one before it, even though both use the same connection.
TEST_F(URLSessionTest, SequentialRequestsReuseOneConnection) {
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(session.send(requestFor(server.url("/echo"))).status, 200);
    EXPECT_EQ(session.send(requestFor(server.url("/echo"), "POST", "x")).status, 201);
  }
  EXPECT_EQ(server.requests().size(), 10u);
  // The server accepts up to 1000 requests on a connection, so a second one here would be the
  // session's doing.
  EXPECT_EQ(server.connectionCount(), 1u);
}

// Sends a chunk of `chunk` bytes every `interval`, `count` times, then ends;
// stops early once the client is gone.
void trickle(httplib::Response& response, int count, std::chrono::milliseconds interval) {
  // The chunked form announces no length, so the client learns of the end only through done(). One
  // call of the provider sends the whole series; returning false breaks the reply off.
  response.set_chunked_content_provider("text/plain", [count, interval](size_t, httplib::DataSink& sink) {
    for (int i = 0; i < count; ++i) {
      std::this_thread::sleep_for(interval);
      // Without this check a handler would sleep on after its client gave up, and the server's
      // shutdown would have to wait for it: count=100 with ms=100 runs for 10 s.
      if (!sink.is_writable() || !sink.write(".", 1)) {
        return false;
      }
    }
    sink.done();
    return true;
  });
}

class URLSessionTimeoutTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // No test releases this handler. It waits until the server's destructor calls release(), or
    // for holdReply()'s 20 s at most, so the server can be torn down soon after the client has
    // given up.
    server.on("GET", "/stall", [this](const httplib::Request&, httplib::Response& response) {
      server.holdReply();
      response.set_content("late", "text/plain");
    });
    // Both query parameters are required, since std::stoi throws on the empty text that a missing
    // one yields.
    server.on("GET", "/trickle", [](const httplib::Request& request, httplib::Response& response) {
      trickle(response, std::stoi(request.get_param_value("count")),
              std::chrono::milliseconds(std::stoi(request.get_param_value("ms"))));
    });
    server.start();
  }

  static SessionOptions idleOf(std::chrono::milliseconds idle) {
    SessionOptions options;
    options.idleTimeout = idle;
    return options;
  }

  LoopbackServer server;
};

TEST_F(URLSessionTimeoutTest, StalledServerFailsAfterTheIdleTimeout) {
  URLSession session(idleOf(1s));
  const auto start = std::chrono::steady_clock::now();

  EXPECT_EQ(failureOf(session, requestFor(server.url("/stall"))), URLError::Code::timedOut);

  const auto elapsed = std::chrono::steady_clock::now() - start;
  // The lower bound leaves 100 ms for timer inaccuracy. The upper one lies far below the 20 s for
  // which the handler may hold its reply, so a late answer cannot pass for the timeout.
  EXPECT_GE(elapsed, 900ms);
  EXPECT_LT(elapsed, 5s);
}

TEST_F(URLSessionTimeoutTest, DataMovingKeepsTheIdleTimeoutAway) {
  // The whole answer takes longer than the idle limit, so a limit counted from the start of the
  // request, and not from the last data, would fail here.
  URLSession session(idleOf(1s));

  // 1.8 s in all, never more than 0.3 s without data.
  HTTPResponse response = session.send(requestFor(server.url("/trickle?count=6&ms=300")));

  EXPECT_EQ(response.status, 200);
  EXPECT_EQ(response.body, "......");
}

TEST_F(URLSessionTimeoutTest, RequestTimeoutBoundsTheWholeRequest) {
  // A chunk arrives about every 100 ms, so the idle limit of 5 s stays out of play. Left alone the
  // answer would take 10 s; the 700 ms set on the request have to end it, although data is still
  // flowing.
  URLSession session(idleOf(5s));
  URLRequest request = requestFor(server.url("/trickle?count=100&ms=100"));
  request.timeout = 700ms;
  const auto start = std::chrono::steady_clock::now();

  EXPECT_EQ(failureOf(session, request), URLError::Code::timedOut);

  const auto elapsed = std::chrono::steady_clock::now() - start;
  EXPECT_GE(elapsed, 650ms);
  EXPECT_LT(elapsed, 5s);
}

TEST_F(URLSessionTimeoutTest, StopRequestedBeforeSendingSendsNothing) {
  URLSession session;
  std::stop_source stop;
  stop.request_stop();

  // /stall would hold the reply if the request went out. The code must be cancelled, so that
  // callers can tell a stop from a timeout.
  EXPECT_EQ(failureOf(session, requestFor(server.url("/stall")), stop.get_token()),
            URLError::Code::cancelled);
  EXPECT_EQ(server.connectionCount(), 0u);
}

// A self-signed certificate for 127.0.0.1 (and nothing else), made with the
// openssl tool in a fresh temporary directory.
class SelfSignedCertificate {
 public:
  SelfSignedCertificate() {
    // mkdtemp() replaces the six X characters in place, so it needs a writable buffer; afterwards
    // the string holds the path of the new directory.
    std::string pattern = (std::filesystem::temp_directory_path() / "velkor-http-tls-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) {
      throw std::runtime_error("mkdtemp");
    }
    // Must come before the command is built, because key() and certificate() derive their paths
    // from this member.
    directory_ = pattern;
    // -nodes leaves the key without a passphrase, so the server can load it unattended. The
    // subjectAltName holds the address as an IP entry, which is what a client compares when the
    // URL contains an address. The single quotes keep a temporary path with blanks in one piece.
    const std::string command = "openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj /CN=127.0.0.1"
                                " -addext subjectAltName=IP:127.0.0.1 -keyout '" +
                                key() + "' -out '" + certificate() + "' >/dev/null 2>&1";
    if (std::system(command.c_str()) != 0) {
      throw std::runtime_error("openssl req failed");
    }
  }
  ~SelfSignedCertificate() { std::filesystem::remove_all(directory_); }
  SelfSignedCertificate(const SelfSignedCertificate&) = delete;
  SelfSignedCertificate& operator=(const SelfSignedCertificate&) = delete;

  std::string certificate() const { return (directory_ / "cert.pem").string(); }
  std::string key() const { return (directory_ / "key.pem").string(); }

 private:
  std::filesystem::path directory_;
};

class URLSessionTLSTest : public ::testing::Test {
 protected:
  void SetUp() override {
    server.on("GET", "/secure", [](const httplib::Request&, httplib::Response& response) {
      response.set_content("geheim", "text/plain");
    });
    server.start();
  }

  // The certificate signed itself, so the file the server presents also serves as the authority to
  // trust.
  SessionOptions trustingTheServer() const {
    SessionOptions options;
    options.extraCAFile = tls.certificate();
    return options;
  }

  // Must stay declared before the server: members are initialised in order, and the server's
  // initialiser needs the certificate files to exist already.
  SelfSignedCertificate tls;
  LoopbackServer server{std::make_unique<httplib::SSLServer>(tls.certificate().c_str(), tls.key().c_str())};
};

TEST_F(URLSessionTLSTest, UnknownAuthorityIsRefusedByDefault) {
  URLSession session;

  EXPECT_EQ(failureOf(session, requestFor(server.url("/secure", "https"))),
            URLError::Code::secureConnectionFailed);
  // The handshake fails before any HTTP is exchanged, so the handler never sees the request.
  EXPECT_EQ(server.requests().size(), 0u);
}

TEST_F(URLSessionTLSTest, GivenAuthorityIsTrustedAndItsConnectionReused) {
  URLSession session(trustingTheServer());

  for (int i = 0; i < 3; ++i) {
    HTTPResponse response = session.send(requestFor(server.url("/secure", "https")));
    EXPECT_EQ(response.status, 200);
    EXPECT_EQ(response.body, "geheim");
  }
  EXPECT_EQ(server.requests().size(), 3u);
  // Three requests over one connection mean that the TLS handshake was done once.
  EXPECT_EQ(server.connectionCount(), 1u);
}

TEST_F(URLSessionTLSTest, HostNameMustMatchTheCertificate) {
  URLSession session(trustingTheServer());
  const std::string url = "https://localhost:" + std::to_string(server.port()) + "/secure";

  EXPECT_EQ(failureOf(session, requestFor(url)), URLError::Code::secureConnectionFailed);
  EXPECT_EQ(server.requests().size(), 0u);
}

TEST(URLSessionKeptConnections, ConnectionClosedByTheServerWhileIdleIsReplaced) {
  LoopbackServer server;
  // Has the server drop an idle connection after one second, which keeps the wait below short.
  server.closeIdleConnectionsAfter(1s);
  server.on("GET", "/echo", [](const httplib::Request&, httplib::Response& response) {
    response.set_content("antwort", "text/plain");
  });
  server.start();
  URLSession session;
  ASSERT_EQ(session.send(requestFor(server.url("/echo"))).body, "antwort");

  // The server ends its side of the kept connection; the session must notice
  // rather than fail the next request on it.
  ASSERT_TRUE(server.waitUntilClosed(1));
  HTTPResponse response = session.send(requestFor(server.url("/echo")));

  EXPECT_EQ(response.body, "antwort");
  // The connections are told apart by client port, so two of them prove that the second request
  // went out on a new one.
  EXPECT_EQ(server.connectionCount(), 2u);
}

TEST(URLSessionFailures, ClosedPortCannotConnect) {
  URLSession session;
  const std::string url = "http://127.0.0.1:" + std::to_string(testing::closedLoopbackPort()) + "/";
  EXPECT_EQ(failureOf(session, requestFor(url)), URLError::Code::cannotConnectToHost);
}

// Name resolution on a thread of libcurl's own is what lets a stop end a
// request within its bound while a name is looked up, and a thread-safe
// global set-up is what lets initialize() run while the host has threads.
TEST(LibcurlBuild, ResolvesNamesOnAThreadAndInitialisesThreadSafely) {
  // These are properties of the libcurl the test runs with, not of the session's code, so a
  // failure here points to the library build.
  const curl_version_info_data* info = curl_version_info(CURLVERSION_NOW);
  EXPECT_NE(info->features & CURL_VERSION_ASYNCHDNS, 0) << "libcurl has no threaded resolver";
  EXPECT_NE(info->features & CURL_VERSION_THREADSAFE, 0);
  EXPECT_TRUE(initialize());
  EXPECT_TRUE(initialize()) << "a second call changes nothing";
}

// Takes plain text, not text that is already encoded: a percent sign becomes %25, so encoding
// twice would change the value. The characters & = # and + are encoded because they carry meaning
// inside a query.
TEST(PercentEncodeQueryComponent, KeepsTheQuerySafeSetAndEncodesTheRestWithThePlus) {
  // Encoding works on UTF-8 bytes and writes upper-case hex, so the two bytes of ü become %C3%BC.
  // The string that starts with a NUL is given its length, 11, or it would be cut to nothing.
  const std::pair<std::string, std::string> cases[] = {
      {"AZaz09-._~", "AZaz09-._~"},
      {"!$'()*,;:@/?", "!$'()*,;:@/?"},
      // A plus would read as a space at the service.
      {"max+tag@firma.de", "max%2Btag@firma.de"},
      {"a&b=c#d%e", "a%26b%3Dc%23d%25e"},
      {"[x] y", "%5Bx%5D%20y"},
      {"filter[mail]", "filter%5Bmail%5D"},
      {"Müller", "M%C3%BCller"},
      {std::string("\0\x7f\"<>\\^`{|}", 11), "%00%7F%22%3C%3E%5C%5E%60%7B%7C%7D"},
      {"", ""},
  };
  for (const auto& [text, encoded] : cases) {
    SCOPED_TRACE(text);
    EXPECT_EQ(percentEncodeQueryComponent(text), encoded);
  }
}

}  // namespace
}  // namespace platform::http
