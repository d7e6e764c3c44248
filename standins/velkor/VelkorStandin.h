// The stand-in for the Velkor web service: a small HTTP(S) server on
// 127.0.0.1 that answers the four endpoints the extension calls, from a seed
// of accounts and contact records, and records every request it receives.
//
//   POST /v1/auth/user   sign-in; answers {"data":{"api_token","tenant_identifier","user":{..}}},
//                        400 when a two-factor account gets no or a wrong code
//                        (recovery codes work once), 401 for a wrong e-mail or
//                        password, 422 when e-mail or password is missing
//   GET  /v1/contacts    bearer token + X-Tenant of one account (401 otherwise);
//                        filter[mail|mail2|invoice_mail] match case-blind as a
//                        substring (loosely, as the real service does, so the
//                        client must check the match itself); per_page is capped
//                        at 100; answers {"data":[records]}, deleted ones included
//   POST /v1/contacts    creates a record with the next id; answers 201
//                        {"data":{record with "full_name"}}
//   POST /v1/comments    stores the comment for a contact of the tenant (404 for
//                        an unknown contact); answers 201 {"data":{"id":N,..}}
//
// Seed JSON:
//   {"accounts":[{"email","password","tenant","token","two_factor_code"?,"recovery_codes"?[..]}],
//    "contacts":[{"tenant", "id", "vorname", "name", "firma", "full_name"?, "mail", "mail2",
//                 "invoice_mail", "del"?, "deleted_at"?, ..any other member}]}
// Every account issues its fixed "token", so tests can store a session
// directly. Contact records are answered as stored, without "tenant".
//
// Tests start it in-process on an ephemeral port:
//
//   standin::VelkorStandin service;                 // listening on return
//   service.loadSeed(R"({"accounts":[...],"contacts":[...]})");
//   velkor::VelkorAPI api(service.baseURL());       // "http://127.0.0.1:P/v1"
//   ... api.contactsForAddress("anna@example.de") ...
//   auto sent = service.requests();                 // what went over the wire
//
// Faults apply to requests whose path (without query) equals the given path,
// e.g. "/v1/contacts", optionally only for one method; the control paths are
// never affected. Every member function is safe to call from any thread
// while the server runs. The stand-in writes no log and never prints tokens,
// passwords or codes; the control endpoints mask them. Its error messages
// are German, for the program to show.
//
// The program velkor-standin serves the same and adds control endpoints:
//   GET  /_standin/requests   recorded requests (Authorization, password, code and
//                             recovery_code masked; bytes that are not UTF-8 as U+FFFD)
//   GET  /_standin/contacts   stored contact records (with "tenant")
//   GET  /_standin/comments   stored comments (with "tenant")
//   GET  /_standin/stats      {"connections":N,"requests":N}
//   POST /_standin/faults     {"action":"delay","ms":N,"path"?:P}
//                             {"action":"status","path":P,"method"?:M,"status":N,"count"?:N,"body"?:TEXT}
//                             {"action":"invalid_json","path":P,"method"?:M}
//                             {"action":"expire_tokens"} | {"action":"clear"}
//   POST /_standin/reset      back to the seed (data, faults, recorded requests)
#pragma once

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "standins/velkor/RecordedRequest.h"

namespace standin {

// The body of a forced status when none is given.
inline constexpr const char* kForcedStatusBody = R"({"message":"Stand-in fault"})";

struct StandinOptions {
  int port = 0;  // 0: an ephemeral port
  // Serve HTTPS with this PEM certificate (chain) and key; both or neither.
  std::optional<std::filesystem::path> tlsCertFile;
  std::optional<std::filesystem::path> tlsKeyFile;
  // Serve the /_standin/... control endpoints (the program does; tests use
  // the member functions instead).
  bool controlEndpoints = false;
};

class VelkorStandin {
 public:
  // Binds 127.0.0.1 and starts serving before it returns, with an empty seed.
  // The port is its own: binding fails while another socket listens there.
  // Throws std::runtime_error when the port cannot be bound (the message
  // says when it is taken) or the TLS certificate or key cannot be loaded.
  explicit VelkorStandin(StandinOptions options = {});
  // Stops as stop() does.
  ~VelkorStandin();
  VelkorStandin(const VelkorStandin&) = delete;
  VelkorStandin& operator=(const VelkorStandin&) = delete;

  // Stops accepting, aborts delayed requests (they answer 503) and joins
  // every connection's thread. Idempotent.
  void stop();

  [[nodiscard]] int port() const;
  // "http://127.0.0.1:P/v1", or "https://..." with TLS.
  [[nodiscard]] std::string baseURL() const;

  // Replaces the seed and resets to it. Throws std::runtime_error (with the
  // file name or the JSON error) when it cannot be read; nothing changes then.
  void loadSeedFile(const std::filesystem::path& file);
  void loadSeed(std::string_view jsonText);
  // Back to the seed: accounts, contacts, no comments, no faults, no
  // recorded requests, every token valid. The connection count stays.
  void reset();

  // Every request to the service's endpoints since start or reset, in the
  // order received (control requests are not recorded).
  [[nodiscard]] std::vector<RecordedRequest> requests() const;
  // Waits until `count` requests are recorded (at most `limit`), so that a
  // test can act once a request has arrived; whether they were.
  [[nodiscard]] bool waitForRequests(std::size_t count,
                                     std::chrono::milliseconds limit = std::chrono::seconds(20)) const;
  void clearRequests();
  // TCP connections accepted since start (never reset).
  [[nodiscard]] std::size_t connectionCount() const;

  // --- Faults ---------------------------------------------------------------
  // Holds every request (or those to `path`) this long before answering.
  void delay(std::chrono::milliseconds duration, std::optional<std::string> path = {});
  // Answers requests to `path` (and `method`, when given) with `status` and
  // `body` without acting on them: for the next `count` requests, or until
  // cleared when `count` is nothing. Of several faults for a request, the
  // one added last answers; when its count is used up, the earlier one does.
  void forceStatus(std::string path, int status, std::optional<int> count = {},
                   std::string body = kForcedStatusBody,
                   std::optional<std::string> method = {});
  // Requests to `path` are handled as usual, but the answer's body is
  // replaced by text that is not JSON (the status stays), until cleared.
  void invalidJSON(std::string path, std::optional<std::string> method = {});
  // Every token issued so far is refused with 401 until its account signs in
  // again.
  void expireTokens();
  void clearFaults();

  // --- Stored data ----------------------------------------------------------
  // The contact records (with "tenant"): the seed's in its order, then the
  // created ones.
  [[nodiscard]] nlohmann::json contacts() const;
  // The comments posted, in order: the posted members plus "id" and "tenant".
  [[nodiscard]] nlohmann::json comments() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace standin
