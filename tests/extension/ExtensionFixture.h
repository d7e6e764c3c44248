// A compose window, the main thread and the stand-in service for the
// handler's tests. The plug-in's shared client is pointed at the stand-in
// once per test program.
#pragma once

#include <gtest/gtest.h>

#include <memory>

#include "extension/ComposeSessionHandler.h"
#include "extension/MailExtension.h"
#include "extension/Settings.h"
#include "filing/Filer.h"
#include "platform/async/Job.h"
#include "platform/async/RunLoop.h"
#include "service/Keychain.h"
#include "service/VelkorAPI.h"
#include "standins/velkor/VelkorStandin.h"

namespace testing_support {

// Plays the mail program's side of a compose session: it hands out copies of one fixed message,
// counts reload requests and reports a deadline once a test has set one.
class ComposeWindow final : public platform::mailkit::MEComposeSession {
 public:
  explicit ComposeWindow(platform::mailkit::MEMessage message) : message_(std::move(message)) {}
  [[nodiscard]] platform::mailkit::MEMessage mailMessage() const override { return message_; }
  void reloadSession() override { ++reloads; }
  [[nodiscard]] std::optional<platform::mailkit::SendDeadline> sendDeadline() const override { return deadline; }
  int reloads = 0;
  // The host's deadline for the send, when it sets one.
  std::optional<platform::mailkit::SendDeadline> deadline;

 private:
  platform::mailkit::MEMessage message_;
};

inline constexpr const char* kSeed = R"json({
  "accounts": [
    {"email": "anna@velkor.de", "password": "geheim", "tenant": "t1", "token": "tok-anna",
     "two_factor_code": "123456", "recovery_codes": ["rescue-1234"]}
  ],
  "contacts": [
    {"tenant": "t1", "id": 30, "vorname": "Hans", "name": "Müller", "mail": "hans@kunde.de"},
    {"tenant": "t1", "id": 7, "full_name": "Hans Müller (privat)", "mail": "hans@kunde.de"},
    {"tenant": "t1", "id": 40, "vorname": "Eva", "name": "Lang", "mail": "eva@lang.de"},
    {"tenant": "t1", "id": 41, "firma": "Lang & Söhne", "mail2": "buero@lang.de"}
  ]
})json";

// One stand-in for the whole program, since the shared client is made once.
class StandinEnvironment : public ::testing::Environment {
 public:
  // The service has to exist before its base URL can be given to the shared client.
  void SetUp() override {
    service = std::make_unique<standin::VelkorStandin>();
    velkor::VelkorAPI::configureShared(service->baseURL());
  }
  // Ends the service here rather than during static destruction.
  void TearDown() override { service.reset(); }

  static inline std::unique_ptr<standin::VelkorStandin> service;
};

// GoogleTest takes ownership of the environment. An inline variable is one object however many
// sources include this header, so it is registered once; a plain static would register one per
// source.
inline const auto* const kStandinEnvironment = ::testing::AddGlobalTestEnvironment(new StandinEnvironment);

class ExtensionTest : public ::testing::Test {
 protected:

  void SetUp() override {
    platform::async::installMainThread(&loop);
    service->loadSeed(kSeed);
    ASSERT_TRUE(velkor::Keychain::saveSession({"tok-anna", "t1", "anna@velkor.de"}));
    // Contacts cached by an earlier test would be answered without a request and upset tests that
    // count requests or make them fail.
    velkor::Filer::shared().clearCache();
    ASSERT_TRUE(velkor::Settings::defaults().remove(velkor::Settings::kLastResult));
    ASSERT_TRUE(velkor::Settings::defaults().remove(velkor::Settings::kDefaultDecision));
  }

  void TearDown() override {
    // The order matters: jobs finish first, then what is left on the loop runs, and the loop is
    // uninstalled before it is destroyed with the fixture.
    platform::async::waitForAllJobs();
    loop.drain();
    platform::async::installMainThread(nullptr);
  }

  static platform::mailkit::MEMessage message(std::vector<std::string> to, std::vector<std::string> cc = {},
                                              std::string subject = "Angebot") {
    platform::mailkit::MEMessage m;
    m.fromAddress = platform::mailkit::makeAddress("Anna Berg <anna@velkor.de>", "anna@velkor.de");
    for (auto& raw : to) m.toAddresses.push_back(platform::mailkit::makeAddress(raw));
    for (auto& raw : cc) m.ccAddresses.push_back(platform::mailkit::makeAddress(raw));
    m.subject = std::move(subject);
    // Reads m.subject because the parameter has just been moved from.
    m.rawData = "Subject: " + m.subject + "\r\n\r\nHallo\r\n";
    return m;
  }

  struct Window {
    std::shared_ptr<ComposeWindow> session;
    std::shared_ptr<velkor::ComposeSessionHandler> handler;
  };

  Window open(platform::mailkit::MEMessage m, std::optional<bool> decision = true) {
    Window w{std::make_shared<ComposeWindow>(std::move(m)), nullptr};
    // Casts to the concrete handler, whose decision and drafts the tests set; the next line needs
    // the cast to succeed.
    w.handler = std::dynamic_pointer_cast<velkor::ComposeSessionHandler>(extension.handlerForComposeSession(w.session));
    w.handler->decision = decision;
    return w;
  }

  // Each annotation as "raw string => text"; unannotated recipients are left out.
  std::vector<std::string> annotate(const Window& w) {
    std::optional<platform::mailkit::AddressAnnotations> result;
    int calls = 0;
    w.handler->annotateAddressesForSession(w.session, [&](auto annotations) {
      ++calls;
      result = std::move(annotations);
    });
    EXPECT_TRUE(loop.runUntil([&] { return result.has_value(); }));
    EXPECT_EQ(calls, 1);
    std::vector<std::string> lines;
    // Follows the message's order, to before cc, and not the map's, so expected lists compare as
    // they stand. The recipients come from a fresh copy of the message, so the map's keys must
    // match across copies.
    for (const auto& recipient : w.session->mailMessage().allRecipientAddresses()) {
      if (auto it = result->find(recipient); it != result->end()) {
        lines.push_back(recipient->rawString + " => " + it->second.localizedDescription);
      }
    }
    return lines;
  }

  std::size_t requestsTo(const std::string& method, const std::string& path) const {
    std::size_t n = 0;
    for (const auto& request : service->requests()) n += request.method == method && request.path == path;
    return n;
  }

  // Stops the stand-in, runs `whileGone`, and serves again on the same port
  // (the shared client keeps its base URL), with the fixture's seed.
  void withServiceGone(const std::function<void()>& whileGone) {
    // Read first, because the next line destroys the object `service` points to; whileGone must
    // not use that pointer.
    const int port = service->port();
    StandinEnvironment::service.reset();
    whileGone();
    standin::StandinOptions options;
    options.port = port;
    StandinEnvironment::service = std::make_unique<standin::VelkorStandin>(options);
    service = StandinEnvironment::service.get();
    service->loadSeed(kSeed);
  }

  standin::VelkorStandin* service = StandinEnvironment::service.get();
  // Declared before the extension, so it is destroyed after it.
  platform::async::RunLoop loop;
  velkor::MailExtension extension;
};

}  // namespace testing_support
