// The Velkor stand-in service on cpp-httplib: the server, its socket, the
// endpoints wired to the service's parts (detail/), and the faults and
// recording around every endpoint.
#include "standins/velkor/VelkorStandin.h"

#include <netinet/in.h>
#include <sys/socket.h>

#include <atomic>
#include <cerrno>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <stop_token>
#include <thread>

#include <httplib.h>

#include "platform/async/Job.h"
#include "standins/velkor/detail/Accounts.h"
#include "standins/velkor/detail/Answer.h"
#include "standins/velkor/detail/ConnectionThreads.h"
#include "standins/velkor/detail/ContactStore.h"
#include "standins/velkor/detail/ControlEndpoints.h"
#include "standins/velkor/detail/Faults.h"
#include "standins/velkor/detail/RequestLog.h"
#include "standins/velkor/detail/Seed.h"

#if defined(__SANITIZE_THREAD__)
// ThreadSanitizer cannot see the synchronisation inside the prebuilt httplib
// library (it is not instrumented: inlined atomics and static-initialisation
// fast paths are invisible), and reports the memcpy/memcmp calls it makes on
// such data as races between connection threads. Accesses made from within
// the library itself are left out; the stand-in's own code stays checked.
// The runtime looks the hook up by name, so it stays visible although the
// library is built with hidden symbols.
extern "C" __attribute__((visibility("default"))) const char* __tsan_default_suppressions() {
  return "called_from_lib:libcpp-httplib.so\n";
}
#endif

namespace standin {
namespace {

using detail::Answer;

constexpr const char* kHost = "127.0.0.1";
// Text that no JSON parser accepts, for the invalid-JSON fault.
constexpr const char* kNotJSON = R"({"data": [{"id": 1, "full_name": "unterbrochen)";

bool isControlPath(const std::string& path) { return path.starts_with("/_standin/"); }

std::string bindFailure(int port, int error) {
  std::string address = std::string(kHost) + ":" + std::to_string(port);
  if (error == EADDRINUSE) return address + " ist belegt: dort wartet schon ein anderes Programm auf Verbindungen";
  if (error == EACCES) return address + ": keine Berechtigung, an diesem Port zu warten";
  return address + ": an diesem Port kann nicht gewartet werden (Systemfehler " + std::to_string(error) + ")";
}

}  // namespace

struct VelkorStandin::Impl {
  using Endpoint = std::function<Answer(const httplib::Request&)>;
  using TenantEndpoint = std::function<Answer(const std::string& tenant, const httplib::Request&)>;

  StandinOptions options;
  std::unique_ptr<httplib::Server> server;
  std::thread listener;
  int listeningSocket = -1;
  int boundPort = 0;
  std::stop_source stopping;
  std::atomic<std::uint64_t> connections{0};
  std::once_flag stopOnce;

  std::mutex seedMutex;
  detail::Seed seed;
  detail::Accounts accounts;
  detail::ContactStore store;
  detail::Faults faults;
  detail::RequestLog log;

  void reset() {
    std::lock_guard lock(seedMutex);
    accounts.reset(seed.accounts);
    store.reset(seed.contacts);
    faults.clear();
    log.clear();
  }

  // Records the request and lets the faults act on it before `endpoint`
  // answers: a delay, a forced answer instead, a garbled body after.
  httplib::Server::Handler serve(Endpoint endpoint) {
    return [this, endpoint = std::move(endpoint)](const httplib::Request& req, httplib::Response& res) {
      log.add(detail::recordedRequest(req, detail::ConnectionThreads::current()));
      detail::FaultEffect effect = faults.take(req.path, req.method);
      if (effect.delay.count() > 0 && !platform::async::sleepFor(effect.delay, stopping.get_token())) {
        detail::respond(res, detail::messageAnswer(503, "Stand-in is stopping"));
        return;
      }
      if (effect.forcedStatus) {
        detail::respondText(res, *effect.forcedStatus, effect.forcedBody);
        return;
      }
      detail::respond(res, endpoint(req));
      if (faults.garbles(req.path, req.method)) detail::respondText(res, res.status, kNotJSON);
    };
  }

  // As serve, for the endpoints that need the bearer token and X-Tenant of
  // one account: without them the request is answered 401 here.
  httplib::Server::Handler serveAuthorized(TenantEndpoint endpoint) {
    return serve([this, endpoint = std::move(endpoint)](const httplib::Request& req) {
      auto tenant = accounts.authorizedTenant(req.get_header_value("Authorization"), req.get_header_value("X-Tenant"));
      if (!tenant) return detail::messageAnswer(401, "Unauthenticated.");
      return endpoint(*tenant, req);
    });
  }

  void installEndpoints() {
    server->Post("/v1/auth/user", serve([this](const httplib::Request& req) { return accounts.signIn(req.body); }));
    server->Get("/v1/contacts", serveAuthorized([this](const std::string& tenant, const httplib::Request& req) {
      return store.list(tenant, req.params);
    }));
    server->Post("/v1/contacts", serveAuthorized([this](const std::string& tenant, const httplib::Request& req) {
      return store.create(tenant, req.body);
    }));
    server->Post("/v1/comments", serveAuthorized([this](const std::string& tenant, const httplib::Request& req) {
      return store.comment(tenant, req.body);
    }));
  }

  // Requests that no endpoint takes are recorded too (with their body) and
  // answered 404. Registered last: the server tries routes in order.
  void installFallback() {
    auto notFound = [this](const httplib::Request& req, httplib::Response& res) {
      if (!isControlPath(req.path)) log.add(detail::recordedRequest(req, detail::ConnectionThreads::current()));
      res.status = 404;
    };
    server->Get("/.*", notFound);
    server->Post("/.*", notFound);
    server->Put("/.*", notFound);
    server->Patch("/.*", notFound);
    server->Delete("/.*", notFound);
    server->Options("/.*", notFound);
  }

  // Binds 127.0.0.1 for this service alone (no SO_REUSEPORT, which would let
  // a second server share the port and both answer) with the system's
  // longest queue of pending connections, so that a burst of clients is
  // accepted at once.
  void bind() {
    server->set_socket_options([this](int socket) {
      int yes = 1;
      // Only lets the port be bound again while old connections linger in TIME_WAIT.
      ::setsockopt(socket, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
      listeningSocket = socket;
    });
    errno = 0;
    if (options.port == 0) {
      boundPort = server->bind_to_any_port(kHost);
    } else {
      boundPort = server->bind_to_port(kHost, options.port) ? options.port : -1;
    }
    if (boundPort <= 0) throw std::runtime_error(bindFailure(options.port, errno));
    if (::listen(listeningSocket, SOMAXCONN) != 0) throw std::runtime_error(bindFailure(boundPort, errno));
  }
};

VelkorStandin::VelkorStandin(StandinOptions options) : impl_(std::make_unique<Impl>()) {
  Impl& impl = *impl_;
  impl.options = std::move(options);
  const auto& opts = impl.options;
  if (opts.tlsCertFile.has_value() != opts.tlsKeyFile.has_value()) {
    throw std::runtime_error("für TLS braucht es ein Zertifikat und seinen Schlüssel");
  }
  if (opts.tlsCertFile) {
    auto server = std::make_unique<httplib::SSLServer>(opts.tlsCertFile->c_str(), opts.tlsKeyFile->c_str());
    if (!server->is_valid()) throw std::runtime_error("das TLS-Zertifikat oder sein Schlüssel lässt sich nicht laden");
    impl.server = std::move(server);
  } else {
    impl.server = std::make_unique<httplib::Server>();
  }
  auto& server = *impl.server;
  server.new_task_queue = [&impl] { return new detail::ConnectionThreads(impl.connections); };
  server.set_keep_alive_max_count(100'000);
  server.set_keep_alive_timeout(30);
  server.set_tcp_nodelay(true);
  impl.installEndpoints();
  if (opts.controlEndpoints) detail::installControlEndpoints(server, *this);
  impl.installFallback();
  impl.bind();
  impl.listener = std::thread([&impl] { impl.server->listen_after_bind(); });
  while (!server.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

VelkorStandin::~VelkorStandin() { stop(); }

void VelkorStandin::stop() {
  std::call_once(impl_->stopOnce, [this] {
    impl_->stopping.request_stop();
    impl_->server->stop();
    detail::shutDownOpenConnections(impl_->boundPort);
    if (impl_->listener.joinable()) impl_->listener.join();
  });
}

int VelkorStandin::port() const { return impl_->boundPort; }

std::string VelkorStandin::baseURL() const {
  return std::string(impl_->options.tlsCertFile ? "https" : "http") + "://" + kHost + ":" + std::to_string(port()) +
         "/v1";
}

void VelkorStandin::loadSeedFile(const std::filesystem::path& file) {
  detail::Seed seed = detail::readSeedFile(file);
  {
    std::lock_guard lock(impl_->seedMutex);
    impl_->seed = std::move(seed);
  }
  impl_->reset();
}

void VelkorStandin::loadSeed(std::string_view jsonText) {
  detail::Seed seed = detail::parseSeed(jsonText);
  {
    std::lock_guard lock(impl_->seedMutex);
    impl_->seed = std::move(seed);
  }
  impl_->reset();
}

void VelkorStandin::reset() { impl_->reset(); }

std::vector<RecordedRequest> VelkorStandin::requests() const { return impl_->log.all(); }

bool VelkorStandin::waitForRequests(std::size_t count, std::chrono::milliseconds limit) const {
  return impl_->log.waitFor(count, limit);
}

void VelkorStandin::clearRequests() { impl_->log.clear(); }

std::size_t VelkorStandin::connectionCount() const { return impl_->connections.load(); }

void VelkorStandin::delay(std::chrono::milliseconds duration, std::optional<std::string> path) {
  impl_->faults.delay(duration, std::move(path));
}

void VelkorStandin::forceStatus(std::string path, int status, std::optional<int> count, std::string body,
                                std::optional<std::string> method) {
  impl_->faults.forceStatus(std::move(path), std::move(method), status, count, std::move(body));
}

void VelkorStandin::invalidJSON(std::string path, std::optional<std::string> method) {
  impl_->faults.invalidJSON(std::move(path), std::move(method));
}

void VelkorStandin::expireTokens() { impl_->accounts.expireTokens(); }

void VelkorStandin::clearFaults() { impl_->faults.clear(); }

nlohmann::json VelkorStandin::contacts() const { return impl_->store.contacts(); }

nlohmann::json VelkorStandin::comments() const { return impl_->store.comments(); }

}  // namespace standin
