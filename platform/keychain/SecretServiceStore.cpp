// The Secret Service keychain: items of a schema of this system's own
// (attributes "service" and "account") in the service's default collection,
// through libsecret.
//
// libsecret's calls block until the service answers, and a service that
// hangs (or a D-Bus activation that never completes) would hold the caller
// indefinitely. So every call runs on a worker thread of its own with a
// GCancellable; the caller waits at most kSecretServiceBound, then cancels
// and waits at most kWindDown for the worker to notice. A call that is still
// not done by then is abandoned: a read gives "no item", a write fails.
// The worker keeps what it uses alive itself and ends when libsecret gives
// up.
#include <gio/gio.h>
#include <libsecret/secret.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>

#include "platform/keychain/KeychainStore.h"

namespace platform::keychain::detail {

namespace {

constexpr auto kSecretServiceBound = std::chrono::seconds(2);
constexpr auto kWindDown = std::chrono::milliseconds(500);
constexpr int kDBusCallTimeoutMs = 2000;
constexpr const char* kSecretServiceName = "org.freedesktop.secrets";

const SecretSchema* velkorSchema() {
  static const SecretSchema schema = [] {
    SecretSchema s{};
    s.name = "de.velkor.mail.GenericPassword";
    s.flags = SECRET_SCHEMA_NONE;
    s.attributes[0] = {"service", SECRET_SCHEMA_ATTRIBUTE_STRING};
    s.attributes[1] = {"account", SECRET_SCHEMA_ATTRIBUTE_STRING};
    return s;
  }();
  return &schema;
}

void clear(GError*& error) {
  if (error != nullptr) g_error_free(std::exchange(error, nullptr));
}

// The session bus, shared with libsecret, or nothing. The shared connection
// would otherwise end the whole process when the bus goes away; a keychain
// must not take its host down with it.
GDBusConnection* sessionBus(GCancellable* cancellable) {
  const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  if (address == nullptr || address[0] == '\0') return nullptr;
  GError* error = nullptr;
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, cancellable, &error);
  clear(error);
  if (bus != nullptr) g_dbus_connection_set_exit_on_close(bus, FALSE);
  return bus;
}

// Runs `op` on a worker thread and gives its result, or nothing when it has
// not finished within the bound (see the file comment).
template <class Result>
std::optional<Result> bounded(std::function<std::optional<Result>(GCancellable*)> op) {
  struct Call {
    std::mutex mutex;
    std::condition_variable finished;
    bool done = false;
    std::optional<Result> result;
    GCancellable* cancellable = g_cancellable_new();
    ~Call() { g_object_unref(cancellable); }
  };
  auto call = std::make_shared<Call>();
  try {
    std::thread([call, op = std::move(op)] {
      std::optional<Result> result = op(call->cancellable);
      std::lock_guard lock(call->mutex);
      call->result = std::move(result);
      call->done = true;
      call->finished.notify_all();
    }).detach();
  } catch (const std::system_error&) {
    return std::nullopt;
  }
  std::unique_lock lock(call->mutex);
  if (!call->finished.wait_for(lock, kSecretServiceBound, [&] { return call->done; })) {
    lock.unlock();
    g_cancellable_cancel(call->cancellable);
    lock.lock();
    call->finished.wait_for(lock, kWindDown, [&] { return call->done; });
  }
  if (!call->done) return std::nullopt;
  return std::move(call->result);
}

std::optional<std::string> lookup(const std::string& service, const std::string& account, GCancellable* cancellable) {
  GDBusConnection* bus = sessionBus(cancellable);
  if (bus == nullptr) return std::nullopt;
  g_object_unref(bus);
  GError* error = nullptr;
  SecretValue* value = secret_password_lookup_binary_sync(velkorSchema(), cancellable, &error, "service",
                                                          service.c_str(), "account", account.c_str(), nullptr);
  clear(error);
  if (value == nullptr) return std::nullopt;
  gsize length = 0;
  const gchar* bytes = secret_value_get(value, &length);
  std::string data(bytes, length);
  secret_value_unref(value);
  return data;
}

bool store(const std::string& service, const std::string& account, const std::string& data,
           GCancellable* cancellable) {
  GDBusConnection* bus = sessionBus(cancellable);
  if (bus == nullptr) return false;
  g_object_unref(bus);
  const std::string label = "Velkor Mail (" + service + ", " + account + ")";
  SecretValue* value =
      secret_value_new(data.c_str(), static_cast<gssize>(data.size()), "application/octet-stream");
  GError* error = nullptr;
  const gboolean stored =
      secret_password_store_binary_sync(velkorSchema(), SECRET_COLLECTION_DEFAULT, label.c_str(), value, cancellable,
                                        &error, "service", service.c_str(), "account", account.c_str(), nullptr);
  clear(error);
  secret_value_unref(value);
  return stored != FALSE;
}

bool removeAll(const std::string& service, const std::string& account, GCancellable* cancellable) {
  GDBusConnection* bus = sessionBus(cancellable);
  if (bus == nullptr) return false;
  g_object_unref(bus);
  GError* error = nullptr;
  // The result tells whether there were items to remove; only an error is
  // a failure.
  static_cast<void>(secret_password_clear_sync(velkorSchema(), cancellable, &error, "service", service.c_str(),
                                               "account", account.c_str(), nullptr));
  const bool failed = error != nullptr;
  clear(error);
  return !failed;
}

// Asks the bus whether it has the Secret Service's name, or can start a
// program for it.
std::optional<bool> askBusForSecretService(GCancellable* cancellable) {
  GDBusConnection* bus = sessionBus(cancellable);
  if (bus == nullptr) return false;
  const auto ask = [&](const char* method, GVariant* parameters, const GVariantType* replyType) -> GVariant* {
    GError* error = nullptr;
    GVariant* reply = g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                  "org.freedesktop.DBus", method, parameters, replyType,
                                                  G_DBUS_CALL_FLAGS_NONE, kDBusCallTimeoutMs, cancellable, &error);
    clear(error);
    return reply;
  };
  bool offered = false;
  if (GVariant* owned = ask("NameHasOwner", g_variant_new("(s)", kSecretServiceName), G_VARIANT_TYPE("(b)"))) {
    gboolean hasOwner = FALSE;
    g_variant_get(owned, "(b)", &hasOwner);
    g_variant_unref(owned);
    offered = hasOwner != FALSE;
  }
  if (!offered) {
    if (GVariant* activatable = ask("ListActivatableNames", nullptr, G_VARIANT_TYPE("(as)"))) {
      GVariantIter* names = nullptr;
      g_variant_get(activatable, "(as)", &names);
      const gchar* name = nullptr;
      while (!offered && g_variant_iter_next(names, "&s", &name)) offered = g_strcmp0(name, kSecretServiceName) == 0;
      g_variant_iter_free(names);
      g_variant_unref(activatable);
    }
  }
  g_object_unref(bus);
  return offered;
}

class SecretServiceStore final : public KeychainStore {
 public:
  std::optional<std::string> read(std::string_view service, std::string_view account) override {
    return bounded<std::string>(
        [s = std::string(service), a = std::string(account)](GCancellable* c) { return lookup(s, a, c); });
  }

  bool add(std::string_view service, std::string_view account, std::string_view data) override {
    return bounded<bool>([s = std::string(service), a = std::string(account), d = std::string(data)](
                             GCancellable* c) -> std::optional<bool> { return store(s, a, d, c); })
        .value_or(false);
  }

  bool remove(std::string_view service, std::string_view account) override {
    return bounded<bool>([s = std::string(service), a = std::string(account)](
                             GCancellable* c) -> std::optional<bool> { return removeAll(s, a, c); })
        .value_or(false);
  }
};

}  // namespace

std::unique_ptr<KeychainStore> makeSecretServiceStore() { return std::make_unique<SecretServiceStore>(); }

bool secretServiceOffered() {
  const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  if (address == nullptr || address[0] == '\0') return false;
  return bounded<bool>(askBusForSecretService).value_or(false);
}

}  // namespace platform::keychain::detail
