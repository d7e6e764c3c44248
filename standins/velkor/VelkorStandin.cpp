// The Velkor stand-in service on cpp-httplib.
#include "standins/velkor/VelkorStandin.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <list>
#include <mutex>
#include <set>
#include <sstream>
#include <stdexcept>
#include <thread>

#include <httplib.h>
#include <unicode/unistr.h>

#if defined(__SANITIZE_THREAD__)
// ThreadSanitizer cannot see the synchronisation inside the prebuilt httplib
// library (it is not instrumented: inlined atomics and static-initialisation
// fast paths are invisible), and reports the memcpy/memcmp calls it makes on
// such data as races between connection threads. Accesses made from within
// the library itself are left out; the stand-in's own code stays checked.
extern "C" const char* __tsan_default_suppressions() { return "called_from_lib:libcpp-httplib.so\n"; }
#endif

namespace standin {
namespace {

using nlohmann::json;
using Clock = std::chrono::steady_clock;

constexpr const char* kJSON = "application/json";
constexpr std::size_t kMaxPerPage = 100;
constexpr std::size_t kDefaultPerPage = 15;
// Text that no JSON parser accepts, for the invalid-JSON fault.
constexpr const char* kNotJSON = R"({"data": [{"id": 1, "full_name": "unterbrochen)";
constexpr auto kSleepStep = std::chrono::milliseconds(10);

thread_local std::uint64_t currentConnection = 0;

std::string caseFolded(std::string_view text) {
  std::string out;
  icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())))
      .foldCase()
      .toUTF8String(out);
  return out;
}

bool equalsIgnoringASCIICase(std::string_view a, std::string_view b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
    return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
  });
}

struct Account {
  std::string email;
  std::string password;
  std::string tenant;
  std::string token;
  std::string name;
  std::optional<std::string> twoFactorCode;
  std::vector<std::string> recoveryCodes;  // the ones not used yet

  [[nodiscard]] bool hasTwoFactor() const { return twoFactorCode.has_value() || !recoveryCodes.empty(); }
};

struct Seed {
  std::vector<Account> accounts;
  std::vector<json> contacts;
};

std::string requiredString(const json& object, const char* key, const char* what) {
  auto it = object.find(key);
  if (it == object.end() || !it->is_string()) {
    throw std::runtime_error(std::string("Seed: ") + what + " without a string \"" + key + "\"");
  }
  return it->get<std::string>();
}

Seed parseSeed(std::string_view text) {
  json document;
  try {
    document = json::parse(text);
  } catch (const json::parse_error& error) {
    throw std::runtime_error(std::string("Seed is not JSON: ") + error.what());
  }
  if (!document.is_object()) throw std::runtime_error("Seed: the top level is not an object");
  Seed seed;
  if (auto it = document.find("accounts"); it != document.end()) {
    if (!it->is_array()) throw std::runtime_error("Seed: \"accounts\" is not a list");
    for (const auto& entry : *it) {
      if (!entry.is_object()) throw std::runtime_error("Seed: an account is not an object");
      Account account;
      account.email = requiredString(entry, "email", "an account");
      account.password = requiredString(entry, "password", "an account");
      account.tenant = requiredString(entry, "tenant", "an account");
      account.token = requiredString(entry, "token", "an account");
      if (auto name = entry.find("name"); name != entry.end() && name->is_string()) account.name = *name;
      if (auto code = entry.find("two_factor_code"); code != entry.end() && !code->is_null()) {
        if (!code->is_string()) throw std::runtime_error("Seed: \"two_factor_code\" is not a string");
        account.twoFactorCode = code->get<std::string>();
      }
      if (auto codes = entry.find("recovery_codes"); codes != entry.end()) {
        if (!codes->is_array()) throw std::runtime_error("Seed: \"recovery_codes\" is not a list");
        for (const auto& code : *codes) {
          if (!code.is_string()) throw std::runtime_error("Seed: a recovery code is not a string");
          account.recoveryCodes.push_back(code.get<std::string>());
        }
      }
      seed.accounts.push_back(std::move(account));
    }
  }
  if (auto it = document.find("contacts"); it != document.end()) {
    if (!it->is_array()) throw std::runtime_error("Seed: \"contacts\" is not a list");
    for (const auto& entry : *it) {
      if (!entry.is_object()) throw std::runtime_error("Seed: a contact is not an object");
      requiredString(entry, "tenant", "a contact");
      seed.contacts.push_back(entry);
    }
  }
  return seed;
}

std::string fullNameOf(const json& record) {
  auto text = [&](const char* key) -> std::string {
    auto it = record.find(key);
    return it != record.end() && it->is_string() ? it->get<std::string>() : std::string();
  };
  std::string first = text("vorname");
  std::string last = text("name");
  std::string joined = first.empty() ? last : (last.empty() ? first : first + " " + last);
  return joined.empty() ? text("firma") : joined;
}

json withoutTenant(json record) {
  record.erase("tenant");
  return record;
}

void answer(httplib::Response& res, int status, const json& body) {
  res.status = status;
  res.set_content(body.dump(), kJSON);
}

void answerMessage(httplib::Response& res, int status, const char* message) {
  answer(res, status, json{{"message", message}});
}

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Form-style decoding of one query name or value: "%XX" bytes, "+" a space.
std::string decodedComponent(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '+') {
      out += ' ';
    } else if (text[i] == '%' && i + 2 < text.size() &&
               hexValue(text[i + 1]) >= 0 && hexValue(text[i + 2]) >= 0) {
      out += static_cast<char>(hexValue(text[i + 1]) * 16 + hexValue(text[i + 2]));
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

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

bool isControlPath(const std::string& path) { return path.rfind("/_standin/", 0) == 0; }

bool matchesFault(const std::string& faultPath, const std::optional<std::string>& faultMethod,
                  const httplib::Request& req) {
  return faultPath == req.path && (!faultMethod || equalsIgnoringASCIICase(*faultMethod, req.method));
}

// The port of a socket's own or peer address, or -1.
int socketPort(int fd, bool peer) {
  sockaddr_storage address{};
  socklen_t length = sizeof address;
  auto* raw = reinterpret_cast<sockaddr*>(&address);
  int rc = peer ? getpeername(fd, raw, &length) : getsockname(fd, raw, &length);
  if (rc != 0) return -1;
  if (address.ss_family == AF_INET) return ntohs(reinterpret_cast<sockaddr_in*>(&address)->sin_port);
  if (address.ss_family == AF_INET6) return ntohs(reinterpret_cast<sockaddr_in6*>(&address)->sin6_port);
  return -1;
}

json maskedHeaders(const std::vector<std::pair<std::string, std::string>>& headers) {
  json out = json::object();
  for (const auto& [name, value] : headers) {
    if (equalsIgnoringASCIICase(name, "Authorization")) {
      auto space = value.find(' ');
      out[name] = (space == std::string::npos ? std::string() : value.substr(0, space + 1)) + "***";
    } else {
      out[name] = value;
    }
  }
  return out;
}

std::string maskedBody(const RecordedRequest& request) {
  if (request.path != "/v1/auth/user" || request.body.empty()) return request.body;
  json body = json::parse(request.body, nullptr, false);
  if (!body.is_object()) return "***";
  if (body.contains("password")) body["password"] = "***";
  return body.dump();
}

}  // namespace

std::optional<std::string> RecordedRequest::header(std::string_view name) const {
  for (const auto& [key, value] : headers) {
    if (equalsIgnoringASCIICase(key, name)) return value;
  }
  return std::nullopt;
}

nlohmann::json RecordedRequest::json() const { return nlohmann::json::parse(body, nullptr, false); }

struct VelkorStandin::Impl {
  struct Forced {
    std::string path;
    std::optional<std::string> method;
    int status;
    std::optional<int> remaining;
    std::string body;
  };
  struct Garbled {
    std::string path;
    std::optional<std::string> method;
  };

  // Runs every accepted connection on a thread of its own, so that a slow or
  // delayed request never holds up another, and numbers the connections.
  class ConnectionThreads : public httplib::TaskQueue {
   public:
    explicit ConnectionThreads(Impl& impl) : impl_(impl) {}
    ~ConnectionThreads() override { ConnectionThreads::shutdown(); }

    void enqueue(std::function<void()> fn) override {
      std::uint64_t id = impl_.connections.fetch_add(1) + 1;
      auto done = std::make_shared<std::atomic<bool>>(false);
      std::lock_guard lock(mutex_);
      reapFinished();
      workers_.push_back({std::thread([fn = std::move(fn), id, done] {
                            currentConnection = id;
                            fn();
                            done->store(true);
                          }),
                          done});
    }

    void shutdown() override {
      std::list<Worker> workers;
      {
        std::lock_guard lock(mutex_);
        workers.swap(workers_);
      }
      for (auto& worker : workers) worker.thread.join();
    }

   private:
    struct Worker {
      std::thread thread;
      std::shared_ptr<std::atomic<bool>> done;
    };

    void reapFinished() {
      for (auto it = workers_.begin(); it != workers_.end();) {
        if (it->done->load()) {
          it->thread.join();
          it = workers_.erase(it);
        } else {
          ++it;
        }
      }
    }

    Impl& impl_;
    std::mutex mutex_;
    std::list<Worker> workers_;
  };

  StandinOptions options;
  std::unique_ptr<httplib::Server> server;
  std::thread listener;
  int boundPort = 0;
  std::atomic<bool> stopping{false};
  std::atomic<std::uint64_t> connections{0};
  std::once_flag stopOnce;

  mutable std::mutex mutex;
  Seed seed;
  std::vector<Account> accounts;
  std::vector<json> contacts;
  json comments = json::array();
  std::int64_t nextCommentId = 1;
  std::set<std::string> expiredTokens;
  std::vector<RecordedRequest> recorded;
  std::optional<std::chrono::milliseconds> delayAll;
  std::map<std::string, std::chrono::milliseconds> delayPath;
  std::vector<Forced> forced;
  std::vector<Garbled> garbled;

  void resetLocked() {
    accounts = seed.accounts;
    contacts = seed.contacts;
    comments = json::array();
    nextCommentId = 1;
    expiredTokens.clear();
    recorded.clear();
    clearFaultsLocked();
  }

  void clearFaultsLocked() {
    delayAll.reset();
    delayPath.clear();
    forced.clear();
    garbled.clear();
  }

  // The account whose token and tenant the request carries, or nothing.
  const Account* authorizedAccount(const httplib::Request& req) const {
    static constexpr std::string_view kBearer = "Bearer ";
    std::string authorization = req.get_header_value("Authorization");
    if (authorization.size() <= kBearer.size() || authorization.compare(0, kBearer.size(), kBearer) != 0) {
      return nullptr;
    }
    std::string token = authorization.substr(kBearer.size());
    if (expiredTokens.count(token) != 0) return nullptr;
    std::string tenant = req.get_header_value("X-Tenant");
    for (const auto& account : accounts) {
      if (account.token == token && account.tenant == tenant) return &account;
    }
    return nullptr;
  }

  // As authorizedAccount; without one the request is answered 401 here.
  const Account* requireAccount(const httplib::Request& req, httplib::Response& res) const {
    const Account* account = authorizedAccount(req);
    if (account == nullptr) answerMessage(res, 401, "Unauthenticated.");
    return account;
  }

  std::int64_t nextContactId() const {
    std::int64_t highest = 0;
    for (const auto& record : contacts) {
      auto it = record.find("id");
      if (it != record.end() && it->is_number_integer()) highest = std::max(highest, it->get<std::int64_t>());
    }
    return highest + 1;
  }

  // --- Recording and faults --------------------------------------------------

  static bool isEndpoint(const httplib::Request& req) {
    return (req.method == "POST" && (req.path == "/v1/auth/user" || req.path == "/v1/contacts" ||
                                     req.path == "/v1/comments")) ||
           (req.method == "GET" && req.path == "/v1/contacts");
  }

  // Records a request that no endpoint will take (it is answered 404); the
  // endpoints record their own, as only they have the body read.
  httplib::Server::HandlerResponse beforeRouting(const httplib::Request& req, httplib::Response&) {
    if (!isControlPath(req.path) && !isEndpoint(req)) {
      std::lock_guard lock(mutex);
      recorded.push_back(record(req));
    }
    return httplib::Server::HandlerResponse::Unhandled;
  }

  // Records the request and applies the delay and forced-answer faults.
  // True when the request is answered already.
  bool recordAndApplyFaults(const httplib::Request& req, httplib::Response& res) {
    std::chrono::milliseconds wait{0};
    std::optional<Forced> answerForced;
    {
      std::lock_guard lock(mutex);
      recorded.push_back(record(req));
      if (delayAll) wait = *delayAll;
      if (auto it = delayPath.find(req.path); it != delayPath.end()) wait = std::max(wait, it->second);
      for (auto it = forced.rbegin(); it != forced.rend(); ++it) {
        if (!matchesFault(it->path, it->method, req)) continue;
        answerForced = *it;
        if (it->remaining && --*it->remaining <= 0) forced.erase(std::next(it).base());
        break;
      }
    }
    if (wait.count() > 0 && !sleepUnlessStopped(wait)) {
      answerMessage(res, 503, "Stand-in is stopping");
      return true;
    }
    if (answerForced) {
      res.status = answerForced->status;
      res.set_content(answerForced->body, kJSON);
      return true;
    }
    return false;
  }

  static RecordedRequest record(const httplib::Request& req) {
    RecordedRequest out;
    out.method = req.method;
    out.path = req.path;
    if (auto mark = req.target.find('?'); mark != std::string::npos) out.query = req.target.substr(mark + 1);
    out.params = decodedQuery(out.query);
    for (const auto& [name, value] : req.headers) {
      // httplib adds the socket's addresses as pseudo-headers.
      if (name == "REMOTE_ADDR" || name == "REMOTE_PORT" || name == "LOCAL_ADDR" || name == "LOCAL_PORT") continue;
      out.headers.emplace_back(name, value);
    }
    out.body = req.body;
    out.connection = currentConnection;
    return out;
  }

  // Sleeps in small steps; false when the stand-in began to stop meanwhile.
  bool sleepUnlessStopped(std::chrono::milliseconds duration) const {
    auto deadline = Clock::now() + duration;
    while (Clock::now() < deadline) {
      if (stopping.load()) return false;
      std::this_thread::sleep_for(std::min<Clock::duration>(kSleepStep, deadline - Clock::now()));
    }
    return !stopping.load();
  }

  // Wraps an endpoint: records the request, applies the faults, and lets an
  // invalid-JSON fault garble the endpoint's answer.
  httplib::Server::Handler endpoint(void (Impl::*handler)(const httplib::Request&, httplib::Response&)) {
    return [this, handler](const httplib::Request& req, httplib::Response& res) {
      if (recordAndApplyFaults(req, res)) return;
      (this->*handler)(req, res);
      std::lock_guard lock(mutex);
      for (const auto& fault : garbled) {
        if (matchesFault(fault.path, fault.method, req)) {
          res.set_content(kNotJSON, kJSON);
          break;
        }
      }
    };
  }

  // --- The service's endpoints ----------------------------------------------

  void signIn(const httplib::Request& req, httplib::Response& res) {
    json body = json::parse(req.body, nullptr, false);
    auto stringMember = [&](const char* key) -> std::optional<std::string> {
      if (!body.is_object()) return std::nullopt;
      auto it = body.find(key);
      if (it == body.end() || !it->is_string()) return std::nullopt;
      return it->get<std::string>();
    };
    auto email = stringMember("email");
    auto password = stringMember("password");
    if (!email || !password || !stringMember("device_name")) {
      answerMessage(res, 422, "The email, password and device name fields are required.");
      return;
    }
    std::lock_guard lock(mutex);
    std::string wanted = caseFolded(*email);
    Account* account = nullptr;
    for (auto& candidate : accounts) {
      if (caseFolded(candidate.email) == wanted && candidate.password == *password) account = &candidate;
    }
    if (account == nullptr) {
      answerMessage(res, 401, "These credentials do not match our records.");
      return;
    }
    if (account->hasTwoFactor()) {
      auto code = stringMember("code");
      auto recovery = stringMember("recovery_code");
      bool accepted = false;
      if (code && account->twoFactorCode && *code == *account->twoFactorCode) accepted = true;
      if (!accepted && recovery) {
        auto it = std::find(account->recoveryCodes.begin(), account->recoveryCodes.end(), *recovery);
        if (it != account->recoveryCodes.end()) {
          account->recoveryCodes.erase(it);
          accepted = true;
        }
      }
      if (!accepted) {
        answerMessage(res, 400, code || recovery ? "The provided two factor authentication code was invalid."
                                                 : "Two factor authentication code required.");
        return;
      }
    }
    expiredTokens.erase(account->token);
    json user = {{"email", account->email}};
    if (!account->name.empty()) user["name"] = account->name;
    answer(res, 200,
           json{{"data", {{"api_token", account->token}, {"tenant_identifier", account->tenant}, {"user", user}}}});
  }

  void listContacts(const httplib::Request& req, httplib::Response& res) {
    std::lock_guard lock(mutex);
    const Account* account = requireAccount(req, res);
    if (account == nullptr) return;
    std::vector<std::pair<std::string, std::string>> filters;
    for (const auto& [name, value] : req.params) {
      if (name.size() > 8 && name.rfind("filter[", 0) == 0 && name.back() == ']') {
        filters.emplace_back(name.substr(7, name.size() - 8), caseFolded(value));
      }
    }
    std::size_t perPage = kDefaultPerPage;
    std::size_t page = 1;
    try {
      if (req.has_param("per_page")) perPage = std::clamp<std::size_t>(std::stoul(req.get_param_value("per_page")), 1, kMaxPerPage);
      if (req.has_param("page")) page = std::max<std::size_t>(std::stoul(req.get_param_value("page")), 1);
    } catch (const std::exception&) {
      answerMessage(res, 422, "per_page and page must be numbers.");
      return;
    }
    json data = json::array();
    std::size_t skip = (page - 1) * perPage;
    for (const auto& record : contacts) {
      if (record.value("tenant", std::string()) != account->tenant) continue;
      bool matches = std::all_of(filters.begin(), filters.end(), [&](const auto& filter) {
        auto it = record.find(filter.first);
        return it != record.end() && it->is_string() &&
               caseFolded(it->template get<std::string>()).find(filter.second) != std::string::npos;
      });
      if (!matches) continue;
      if (skip > 0) {
        --skip;
        continue;
      }
      if (data.size() == perPage) break;
      data.push_back(withoutTenant(record));
    }
    answer(res, 200, json{{"data", std::move(data)}});
  }

  void createContact(const httplib::Request& req, httplib::Response& res) {
    json body = json::parse(req.body, nullptr, false);
    std::lock_guard lock(mutex);
    const Account* account = requireAccount(req, res);
    if (account == nullptr) return;
    if (!body.is_object() || !body.contains("mail") || !body["mail"].is_string()) {
      answerMessage(res, 422, "The mail field is required.");
      return;
    }
    json record = {{"id", nextContactId()}, {"tenant", account->tenant}, {"mail", body["mail"]},
                   {"mail2", ""},           {"invoice_mail", ""},        {"isfirma", false},
                   {"del", 0},              {"deleted_at", nullptr}};
    for (const char* key : {"vorname", "name", "firma"}) {
      auto it = body.find(key);
      record[key] = it != body.end() && it->is_string() ? *it : json("");
    }
    if (auto it = body.find("isfirma"); it != body.end() && it->is_boolean()) record["isfirma"] = *it;
    record["full_name"] = fullNameOf(record);
    contacts.push_back(record);
    answer(res, 201, json{{"data", withoutTenant(record)}});
  }

  void createComment(const httplib::Request& req, httplib::Response& res) {
    json body = json::parse(req.body, nullptr, false);
    std::lock_guard lock(mutex);
    const Account* account = requireAccount(req, res);
    if (account == nullptr) return;
    if (!body.is_object() || !body.contains("customer_id") || !body["customer_id"].is_number_integer() ||
        !body.contains("comment") || !body["comment"].is_string()) {
      answerMessage(res, 422, "The customer id and comment fields are required.");
      return;
    }
    auto customer = body["customer_id"].get<std::int64_t>();
    bool known = std::any_of(contacts.begin(), contacts.end(), [&](const json& record) {
      auto id = record.find("id");
      return record.value("tenant", std::string()) == account->tenant && id != record.end() &&
             id->is_number_integer() && id->get<std::int64_t>() == customer;
    });
    if (!known) {
      answerMessage(res, 404, "No such customer.");
      return;
    }
    json stored = body;
    stored["id"] = nextCommentId++;
    stored["tenant"] = account->tenant;
    comments.push_back(stored);
    answer(res, 201, json{{"data", withoutTenant(stored)}});
  }

  // --- Control endpoints -----------------------------------------------------

  void installControlEndpoints() {
    server->Get("/_standin/requests", [this](const httplib::Request&, httplib::Response& res) {
      json out = json::array();
      std::lock_guard lock(mutex);
      for (const auto& request : recorded) {
        json params = json::object();
        for (const auto& [name, value] : request.params) params[name].push_back(value);
        out.push_back({{"method", request.method},
                       {"path", request.path},
                       {"query", request.query},
                       {"params", params},
                       {"headers", maskedHeaders(request.headers)},
                       {"body", maskedBody(request)},
                       {"connection", request.connection}});
      }
      answer(res, 200, out);
    });
    server->Get("/_standin/contacts", [this](const httplib::Request&, httplib::Response& res) {
      std::lock_guard lock(mutex);
      answer(res, 200, json(contacts));
    });
    server->Get("/_standin/comments", [this](const httplib::Request&, httplib::Response& res) {
      std::lock_guard lock(mutex);
      answer(res, 200, comments);
    });
    server->Get("/_standin/stats", [this](const httplib::Request&, httplib::Response& res) {
      std::lock_guard lock(mutex);
      answer(res, 200, json{{"connections", connections.load()}, {"requests", recorded.size()}});
    });
    server->Post("/_standin/reset", [this](const httplib::Request&, httplib::Response& res) {
      std::lock_guard lock(mutex);
      resetLocked();
      answer(res, 200, json{{"ok", true}});
    });
    server->Post("/_standin/faults", [this](const httplib::Request& req, httplib::Response& res) {
      try {
        applyFault(json::parse(req.body));
        answer(res, 200, json{{"ok", true}});
      } catch (const std::exception& error) {
        answer(res, 400, json{{"message", error.what()}});
      }
    });
  }

  void applyFault(const json& fault) {
    std::string action = fault.at("action").get<std::string>();
    auto method = fault.contains("method") ? std::optional(fault["method"].get<std::string>()) : std::nullopt;
    std::lock_guard lock(mutex);
    if (action == "delay") {
      std::chrono::milliseconds ms(fault.at("ms").get<std::int64_t>());
      if (fault.contains("path")) {
        delayPath[fault["path"].get<std::string>()] = ms;
      } else {
        delayAll = ms;
      }
    } else if (action == "status") {
      forced.push_back({fault.at("path").get<std::string>(), method, fault.at("status").get<int>(),
                        fault.contains("count") ? std::optional(fault["count"].get<int>()) : std::nullopt,
                        fault.value("body", std::string(R"({"message":"Stand-in fault"})"))});
    } else if (action == "invalid_json") {
      garbled.push_back({fault.at("path").get<std::string>(), method});
    } else if (action == "expire_tokens") {
      for (const auto& account : accounts) expiredTokens.insert(account.token);
    } else if (action == "clear") {
      clearFaultsLocked();
    } else {
      throw std::runtime_error("unknown action: " + action);
    }
  }

  // Ends the connections the server keeps open for reuse: httplib would wait
  // for their keep-alive time to run out before it lets its threads go.
  void shutDownOpenConnections() const {
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd", error)) {
      int fd = -1;
      try {
        fd = std::stoi(entry.path().filename().string());
      } catch (const std::exception&) {
        continue;
      }
      if (socketPort(fd, false) == boundPort && socketPort(fd, true) > 0) ::shutdown(fd, SHUT_RDWR);
    }
  }
};

VelkorStandin::VelkorStandin(StandinOptions options) : impl_(std::make_unique<Impl>()) {
  impl_->options = std::move(options);
  const auto& opts = impl_->options;
  if (opts.tlsCertFile.has_value() != opts.tlsKeyFile.has_value()) {
    throw std::runtime_error("TLS needs both a certificate and a key");
  }
  if (opts.tlsCertFile) {
    auto server = std::make_unique<httplib::SSLServer>(opts.tlsCertFile->c_str(), opts.tlsKeyFile->c_str());
    if (!server->is_valid()) throw std::runtime_error("The TLS certificate or key cannot be loaded");
    impl_->server = std::move(server);
  } else {
    impl_->server = std::make_unique<httplib::Server>();
  }
  auto& server = *impl_->server;
  Impl* impl = impl_.get();
  server.new_task_queue = [impl] { return new Impl::ConnectionThreads(*impl); };
  server.set_keep_alive_max_count(100'000);
  server.set_keep_alive_timeout(30);
  server.set_tcp_nodelay(true);
  server.set_pre_routing_handler(
      [impl](const httplib::Request& req, httplib::Response& res) { return impl->beforeRouting(req, res); });
  server.Post("/v1/auth/user", impl->endpoint(&Impl::signIn));
  server.Get("/v1/contacts", impl->endpoint(&Impl::listContacts));
  server.Post("/v1/contacts", impl->endpoint(&Impl::createContact));
  server.Post("/v1/comments", impl->endpoint(&Impl::createComment));
  if (opts.controlEndpoints) impl->installControlEndpoints();

  if (opts.port == 0) {
    impl->boundPort = server.bind_to_any_port("127.0.0.1");
  } else if (server.bind_to_port("127.0.0.1", opts.port)) {
    impl->boundPort = opts.port;
  } else {
    impl->boundPort = -1;
  }
  if (impl->boundPort <= 0) {
    throw std::runtime_error("Cannot listen on 127.0.0.1:" + std::to_string(opts.port));
  }
  impl->listener = std::thread([impl] { impl->server->listen_after_bind(); });
  while (!server.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

VelkorStandin::~VelkorStandin() { stop(); }

void VelkorStandin::stop() {
  std::call_once(impl_->stopOnce, [this] {
    impl_->stopping.store(true);
    impl_->server->stop();
    impl_->shutDownOpenConnections();
    if (impl_->listener.joinable()) impl_->listener.join();
  });
}

int VelkorStandin::port() const { return impl_->boundPort; }

std::string VelkorStandin::baseURL() const {
  return std::string(impl_->options.tlsCertFile ? "https" : "http") + "://127.0.0.1:" + std::to_string(port()) + "/v1";
}

void VelkorStandin::loadSeedFile(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) throw std::runtime_error("Cannot read the seed file " + file.string());
  std::ostringstream text;
  text << in.rdbuf();
  try {
    loadSeed(text.str());
  } catch (const std::runtime_error& error) {
    throw std::runtime_error(file.string() + ": " + error.what());
  }
}

void VelkorStandin::loadSeed(std::string_view jsonText) {
  Seed seed = parseSeed(jsonText);
  std::lock_guard lock(impl_->mutex);
  impl_->seed = std::move(seed);
  impl_->resetLocked();
}

void VelkorStandin::reset() {
  std::lock_guard lock(impl_->mutex);
  impl_->resetLocked();
}

std::vector<RecordedRequest> VelkorStandin::requests() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->recorded;
}

void VelkorStandin::clearRequests() {
  std::lock_guard lock(impl_->mutex);
  impl_->recorded.clear();
}

std::size_t VelkorStandin::connectionCount() const { return impl_->connections.load(); }

void VelkorStandin::delay(std::chrono::milliseconds duration, std::optional<std::string> path) {
  std::lock_guard lock(impl_->mutex);
  if (path) {
    impl_->delayPath[*path] = duration;
  } else {
    impl_->delayAll = duration;
  }
}

void VelkorStandin::forceStatus(std::string path, int status, std::optional<int> count, std::string body,
                                std::optional<std::string> method) {
  std::lock_guard lock(impl_->mutex);
  impl_->forced.push_back({std::move(path), std::move(method), status, count, std::move(body)});
}

void VelkorStandin::invalidJSON(std::string path, std::optional<std::string> method) {
  std::lock_guard lock(impl_->mutex);
  impl_->garbled.push_back({std::move(path), std::move(method)});
}

void VelkorStandin::expireTokens() {
  std::lock_guard lock(impl_->mutex);
  for (const auto& account : impl_->accounts) impl_->expiredTokens.insert(account.token);
}

void VelkorStandin::clearFaults() {
  std::lock_guard lock(impl_->mutex);
  impl_->clearFaultsLocked();
}

nlohmann::json VelkorStandin::contacts() const {
  std::lock_guard lock(impl_->mutex);
  return nlohmann::json(impl_->contacts);
}

nlohmann::json VelkorStandin::comments() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->comments;
}

}  // namespace standin
