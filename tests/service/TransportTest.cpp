// The client's transport against the stand-in: one connection for a series
// of requests, time-outs, cancellation, TLS trust, the base URL and the
// shared instance.
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <string>
#include <thread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/http/URLError.h"
#include "tests/service/ServiceTestSupport.h"

namespace velkor::testing {
namespace {

using nlohmann::json;
using platform::http::URLError;

// Returns the code of the URLError that `call` throws. Another exception type, such as a
// VelkorError, is not caught here and leaves the function, so a test cannot mistake it for a
// transport failure. Without a throw the failure is recorded but the test goes on, and `unknown`
// is returned just to have a value.
URLError::Code urlErrorOf(const std::function<void()>& call) {
  try {
    call();
  } catch (const URLError& error) {
    return error.code();
  }
  ADD_FAILURE() << "no URLError thrown";
  return URLError::Code::unknown;
}

class TransportTest : public ServiceTest {
 protected:
  void SetUp() override {
    ServiceTest::SetUp();
    seedContacts(json::array({json{{"id", 7}, {"vorname", "Max"}, {"mail", "max@example.de.invalid"},
                                   {"invoice_mail", "max@example.de"}}}));
  }
};

TEST_F(TransportTest, LookupAndPostsInARowShareOneConnection) {
  // Connections are compared with this starting count, so the test does not depend on what was
  // opened before it.
  const auto before = service.connectionCount();
  EXPECT_EQ(api.contactsForAddress("max@example.de").size(), 1u);
  for (int i = 0; i < 3; ++i) api.createComment(7, "<p>" + std::to_string(i) + "</p>");
  (void)api.createContact("neu@firma.de", NewContact{});

  auto requests = sent();
  // Three lookup requests (the match sits in the field asked last), three comments and one contact
  // make 7.
  ASSERT_EQ(requests.size(), 7u);
  for (const auto& request : requests) EXPECT_EQ(request.connection, requests[0].connection) << request.path;
  EXPECT_EQ(service.connectionCount(), before + 1);
}

// The idle time-out of 300 ms is far below the delay of 30 s, so the answer cannot win the race.
// The client needs options of its own because the fixture's `api` is built without them.
TEST_F(TransportTest, StalledServiceFailsWithTheTimeOut) {
  platform::http::SessionOptions options;
  options.idleTimeout = std::chrono::milliseconds(300);
  VelkorAPI impatient(service.baseURL(), options);
  service.delay(std::chrono::seconds(30), "/v1/contacts");
  EXPECT_EQ(urlErrorOf([&] { (void)impatient.contactsForAddress("max@example.de"); }), URLError::Code::timedOut);
  // `what()` is compared with a std::string so that the text is compared and not two pointers.
  EXPECT_EQ(URLError(URLError::Code::timedOut).what(), std::string("Zeitüberschreitung bei der Anforderung."));
}

// The lookup runs on a second thread, since the call blocks until it is answered or stopped. Its
// error code comes back through the future.
TEST_F(TransportTest, StopAbortsARequestInFlight) {
  service.delay(std::chrono::seconds(30));
  std::stop_source stop;
  auto lookup = std::async(std::launch::async, [&] {
    return urlErrorOf([&] { (void)api.contactsForAddress("max@example.de", stop.get_token()); });
  });
  // Stopping before the request has arrived would only test a call that never started. Waiting for
  // the recorded request makes sure the stop hits one in flight.
  ASSERT_TRUE(service.waitForRequests(1));
  stop.request_stop();
  // Bounds a hang only: without the stop the answer would take 30 s.
  ASSERT_EQ(lookup.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  EXPECT_EQ(lookup.get(), URLError::Code::cancelled);
  EXPECT_EQ(sent().size(), 1u) << "the lookup does not go on with the next field";
}

TEST_F(TransportTest, NoServiceListeningIsATransportError) {
  // The port is noted while the service runs and then given up by `stop()`, which leaves a
  // well-formed loopback address that nobody answers on.
  int port = service.port();
  service.stop();
  VelkorAPI api2("http://127.0.0.1:" + std::to_string(port) + "/v1");
  EXPECT_EQ(urlErrorOf([&] { (void)api2.contactsForAddress("max@example.de"); }), URLError::Code::cannotConnectToHost);
}

// The lookup needs a stored session, so one is saved first; otherwise a missing sign-in could end
// the call before the URL matters. The second case shows that loopback alone is not enough: the
// scheme counts too. A plain TEST has no fixture to tidy the keychain, hence the removal at the
// end.
TEST(BaseURL, PlainHTTPOnlyToLoopback) {
  ASSERT_TRUE(Keychain::saveSession(kAnna));
  EXPECT_EQ(urlErrorOf([] { (void)VelkorAPI("http://example.com/v1").contactsForAddress("a@b.de"); }),
            URLError::Code::badURL);
  EXPECT_EQ(urlErrorOf([] { (void)VelkorAPI("ftp://127.0.0.1/v1").login("a@b.de", "p", std::nullopt); }),
            URLError::Code::badURL);
  Keychain::deleteSession();
}

TEST(BaseURL, TrailingSlashAddsNoEmptySegment) {
  standin::VelkorStandin service;
  service.loadSeed(seedWith(json::array()).dump());
  VelkorAPI api(service.baseURL() + "/");
  EXPECT_EQ(api.login("anna@example.de", "geheim", std::nullopt).token, "tok-anna");
  // Simply joining the parts would give "/v1//auth/user" here.
  EXPECT_EQ(service.requests().at(0).path, "/v1/auth/user");
  Keychain::deleteSession();
}

// A self-signed certificate for 127.0.0.1 in a directory of its own.
class SelfSignedCertificate {
 public:
  // Test name and process id go into the directory name so that test processes running side by
  // side do not write into each other's files. A failing openssl does not throw; it leaves `ok_`
  // false, which callers must check before using the paths.
  SelfSignedCertificate() {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    dir_ = std::filesystem::temp_directory_path() / ("velkor-tls-" + std::string(info->name()) + "-" +
                                                     std::to_string(::getpid()));
    std::filesystem::create_directories(dir_);
    // `-nodes` leaves the key without a passphrase, so the server can load it unattended. The
    // address is given as subjectAltName because certificate checks look for an IP address there.
    // The single quotes keep a temporary directory with spaces in one argument.
    std::string command = "openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj /CN=127.0.0.1"
                          " -addext subjectAltName=IP:127.0.0.1 -keyout '" + key().string() + "' -out '" +
                          cert().string() + "' >/dev/null 2>&1";
    ok_ = std::system(command.c_str()) == 0;
  }
  ~SelfSignedCertificate() {
    // The overload with an error code does not throw for a file system error, which would end the
    // program if it left a destructor.
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
  }
  [[nodiscard]] bool ok() const { return ok_; }
  [[nodiscard]] std::filesystem::path cert() const { return dir_ / "cert.pem"; }
  [[nodiscard]] std::filesystem::path key() const { return dir_ / "key.pem"; }

 private:
  std::filesystem::path dir_;
  bool ok_ = false;
};

TEST(TLS, SelfSignedServiceIsRefusedUnlessItsCAIsGiven) {
  SelfSignedCertificate certificate;
  ASSERT_TRUE(certificate.ok()) << "openssl could not make a certificate";
  standin::StandinOptions tls;
  tls.tlsCertFile = certificate.cert();
  tls.tlsKeyFile = certificate.key();
  standin::VelkorStandin service(tls);
  service.loadSeed(seedWith(json::array({json{{"id", 7}, {"full_name", "Max Muster"}, {"mail", "max@example.de"}}})).dump());
  // `rfind` with position 0 can match only at the start, so 0 means the URL begins with this
  // prefix.
  ASSERT_EQ(service.baseURL().rfind("https://127.0.0.1:", 0), 0u);

  VelkorAPI untrusting(service.baseURL());
  EXPECT_EQ(urlErrorOf([&] { (void)untrusting.login("anna@example.de", "geheim", std::nullopt); }),
            URLError::Code::secureConnectionFailed);
  EXPECT_TRUE(service.requests().empty()) << "nothing reaches a service that is not trusted";

  platform::http::SessionOptions options;
  // A self-signed certificate is its own issuer, so the same file serves as the CA.
  options.extraCAFile = certificate.cert().string();
  VelkorAPI trusting(service.baseURL(), options);
  EXPECT_EQ(trusting.login("anna@example.de", "geheim", std::nullopt).token, "tok-anna");
  EXPECT_THAT(trusting.contactsForAddress("max@example.de"), ::testing::ElementsAre(VelkorContact{7, "Max Muster"}));
  Keychain::deleteSession();
}

// A certificate authority of its own and server certificates it signs, in a
// directory of its own.
class TestAuthority {
 public:
  TestAuthority() {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    dir_ = std::filesystem::temp_directory_path() / ("velkor-ca-" + std::string(info->name()) + "-" +
                                                     std::to_string(::getpid()));
    std::filesystem::create_directories(dir_);
    // The file names are relative because `run` changes into `dir_` first.
    ok_ = run("openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj '/CN=Velkor Test CA' -keyout ca.key -out ca.pem");
  }
  ~TestAuthority() {
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
  }
  [[nodiscard]] bool ok() const { return ok_; }
  [[nodiscard]] std::string caFile() const { return (dir_ / "ca.pem").string(); }
  // NAME.pem and NAME.key for `altName` (IP:… or DNS:…), valid for `days`
  // (-1: expired yesterday).
  bool issue(const std::string& name, const std::string& altName, int days) {
    // The stream is a temporary: it is flushed and closed at the end of this statement, before
    // openssl reads the file.
    std::ofstream(dir_ / (name + ".ext")) << "subjectAltName=" << altName << "\n";
    // Makes a key and a signing request, then lets the authority sign it. The alternative name is
    // passed with `-extfile` at the signing step, as that is where the certificate's extensions
    // are set. `-CAcreateserial` makes the serial file if there is none yet, so `issue` can be
    // called repeatedly. `name` lands unquoted in the command and must be a plain word such as
    // "good".
    return run("openssl req -newkey rsa:2048 -nodes -subj /CN=server -keyout " + name + ".key -out " + name +
               ".csr && openssl x509 -req -in " + name + ".csr -CA ca.pem -CAkey ca.key -CAcreateserial -days " +
               std::to_string(days) + " -extfile " + name + ".ext -out " + name + ".pem");
  }
  [[nodiscard]] std::filesystem::path file(const std::string& name) const { return dir_ / name; }

 private:
  bool run(const std::string& command) {
    // The parentheses make the redirection cover a whole `&&` chain, not just its last command.
    return std::system(("cd '" + dir_.string() + "' && (" + command + ") >/dev/null 2>&1").c_str()) == 0;
  }
  std::filesystem::path dir_;
  bool ok_ = false;
};

// The description of a TLS failure: the platform's sentence, then what failed.
TEST(TLS, EachFailureSaysWhatFailed) {
  TestAuthority authority;
  ASSERT_TRUE(authority.ok()) << "openssl could not make a CA";
  ASSERT_TRUE(authority.issue("good", "IP:127.0.0.1", 2));
  ASSERT_TRUE(authority.issue("othername", "DNS:velkor.example.com", 2));
  ASSERT_TRUE(authority.issue("expired", "IP:127.0.0.1", -1));
  const std::string platformSentence =
      "Ein SSL-Fehler ist aufgetreten und eine sichere Verbindung zum Server kann nicht hergestellt werden. ";
  struct Case {
    const char* certificate;  // nullptr: the service speaks plain HTTP
    bool trustAuthority;
    std::string cause;
  };
  // Each row leaves one reason to fail: "good" has the right name but an untrusted issuer,
  // "othername" and "expired" have a trusted issuer and one defect each. That ties the expected
  // sentence to a single cause.
  const Case cases[] = {
      {"good", false, "Dem Zertifikat des Servers wird nicht vertraut (es stammt von keiner bekannten "
                      "Zertifizierungsstelle)."},
      {"othername", true, "Das Zertifikat des Servers gilt nicht für diesen Servernamen."},
      {"expired", true, "Das Zertifikat des Servers ist abgelaufen."},
      {nullptr, true, "Die verschlüsselte Verbindung kam nicht zustande (TLS-Protokollfehler)."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.certificate != nullptr ? c.certificate : "plain HTTP");
    standin::StandinOptions options;
    if (c.certificate != nullptr) {
      options.tlsCertFile = authority.file(std::string(c.certificate) + ".pem");
      options.tlsKeyFile = authority.file(std::string(c.certificate) + ".key");
    }
    standin::VelkorStandin service(options);
    service.loadSeed(seedWith(json::array()).dump());
    std::string url = service.baseURL();
    // Replaces the four letters "http" and keeps the rest, port included, so the client starts a
    // TLS handshake with a server that speaks plain HTTP.
    if (c.certificate == nullptr) url.replace(0, 4, "https");
    platform::http::SessionOptions session;
    if (c.trustAuthority) session.extraCAFile = authority.caFile();
    VelkorAPI api(url, session);
    try {
      (void)api.login("anna@example.de", "geheim", std::nullopt);
      // Records the failure without leaving the test, so the remaining rows still run.
      ADD_FAILURE() << "signed in";
    } catch (const URLError& error) {
      EXPECT_EQ(error.code(), URLError::Code::secureConnectionFailed);
      EXPECT_EQ(error.what(), platformSentence + c.cause);
    }
    EXPECT_TRUE(service.requests().empty());
  }
  // The same authority's certificate for the right name is trusted.
  standin::StandinOptions good;
  // Counterpart to the first row: the same certificate, now with its authority trusted, must work.
  // This shows that trust was all that was lacking there.
  good.tlsCertFile = authority.file("good.pem");
  good.tlsKeyFile = authority.file("good.key");
  standin::VelkorStandin service(good);
  service.loadSeed(seedWith(json::array()).dump());
  platform::http::SessionOptions trusting;
  trusting.extraCAFile = authority.caFile();
  EXPECT_EQ(VelkorAPI(service.baseURL(), trusting).login("anna@example.de", "geheim", std::nullopt).token, "tok-anna");
  Keychain::deleteSession();
}

TEST(Shared, IsMadeOnceWithTheConfiguredURL) {
  standin::VelkorStandin service;
  service.loadSeed(seedWith(json::array()).dump());
  VelkorAPI::configureShared(service.baseURL());
  VelkorAPI& shared = VelkorAPI::shared();
  EXPECT_EQ(&shared, &VelkorAPI::shared());
  EXPECT_EQ(shared.baseURL(), service.baseURL());
  EXPECT_EQ(shared.login("anna@example.de", "geheim", std::nullopt).tenant, "acme");
  // The instance has been made by now, so a new URL is refused with an exception instead of being
  // ignored.
  EXPECT_THROW(VelkorAPI::configureShared("http://127.0.0.1:1/v1"), std::logic_error);
  Keychain::deleteSession();
}

}  // namespace
}  // namespace velkor::testing
