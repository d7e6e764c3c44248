// The Secret Service keychain: items of a schema of this system's own
// (attributes "service" and "account") in the service's default collection,
// through libsecret.
//
// libsecret's calls block until the service answers, and a service that
// hangs (or a D-Bus activation that never completes) would hold the caller
// indefinitely. So every call runs on a worker thread of its own with a
// GCancellable; the caller waits at most kSecretServiceBound, then cancels
// and waits at most kWindDown for the worker to notice. A call that is still
// not done by then is abandoned: a read gives "no item" and says that the
// service did not answer, a write fails.
// The worker keeps what it uses alive itself and ends when libsecret gives
// up.
#include <gio/gio.h>
#include <sys/stat.h>
#include <libsecret/secret.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <memory>
#include <stop_token>
#include <system_error>
#include <utility>

#include "platform/async/Deadline.h"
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
  if (!sessionBusKnown()) return nullptr;
  GError* error = nullptr;
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, cancellable, &error);
  clear(error);
  if (bus != nullptr) g_dbus_connection_set_exit_on_close(bus, FALSE);
  return bus;
}

// Runs `op` on a worker thread and gives its result, or nothing when it has
// not finished within the bound (see the file comment). The stop that the
// deadline requests cancels the call's GCancellable.
template <class Result>
std::optional<Result> bounded(std::function<std::optional<Result>(GCancellable*)> op) {
  try {
    auto call = platform::async::runWithDeadline(
        kSecretServiceBound, platform::async::WindDown::atMost(kWindDown),
        [op = std::move(op)](std::stop_token stop) {
          GCancellable* cancellable = g_cancellable_new();
          std::optional<Result> result;
          {
            std::stop_callback cancel(stop, [cancellable] { g_cancellable_cancel(cancellable); });
            result = op(cancellable);
          }
          g_object_unref(cancellable);
          return result;
        });
    if (!call.ended || call.error) return std::nullopt;
    return std::move(*call.value);
  } catch (const std::system_error&) {
    return std::nullopt;
  }
}

constexpr const char* kNoAnswer = "Der Schlüsselbund (Secret Service) antwortet nicht";
constexpr const char* kRefused = "Der Schlüsselbund (Secret Service) gibt die Anmeldung nicht heraus";

Lookup lookup(const std::string& service, const std::string& account, GCancellable* cancellable) {
  GDBusConnection* bus = sessionBus(cancellable);
  if (bus == nullptr) return {std::nullopt, "Der D-Bus-Sitzungsbus ist nicht erreichbar"};
  g_object_unref(bus);
  GError* error = nullptr;
  SecretValue* value = secret_password_lookup_binary_sync(velkorSchema(), cancellable, &error, "service",
                                                          service.c_str(), "account", account.c_str(), nullptr);
  // No value and no error: there is no item. An error (a locked or missing
  // collection, a dismissed prompt, a call that timed out) says nothing
  // about whether there is one.
  const bool failed = error != nullptr;
  const bool timedOut = failed && (g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED) ||
                                   g_error_matches(error, G_IO_ERROR, G_IO_ERROR_TIMED_OUT) ||
                                   g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_NO_REPLY) ||
                                   g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_TIMEOUT));
  clear(error);
  if (value == nullptr) {
    if (!failed) return {};
    return {std::nullopt, timedOut ? kNoAnswer : kRefused};
  }
  gsize length = 0;
  const gchar* bytes = secret_value_get(value, &length);
  std::string data(bytes, length);
  secret_value_unref(value);
  return {std::move(data), {}};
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
  Lookup read(std::string_view service, std::string_view account) override {
    return bounded<Lookup>([s = std::string(service), a = std::string(account)](
                               GCancellable* c) -> std::optional<Lookup> { return lookup(s, a, c); })
        .value_or(Lookup{std::nullopt, kNoAnswer});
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

bool sessionBusKnown() {
  const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  if (address != nullptr && address[0] != '\0') return true;
  // The user's bus of a systemd session, which GLib finds by itself: a
  // shell without the variable (a terminal over ssh, a program started
  // outside the desktop) reaches the same Secret Service as the desktop.
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (runtime == nullptr || runtime[0] != '/') return false;
  struct stat st {};
  return ::stat((std::string(runtime) + "/bus").c_str(), &st) == 0 && S_ISSOCK(st.st_mode);
}

bool secretServiceOffered() {
  if (!sessionBusKnown()) return false;
  return bounded<bool>(askBusForSecretService).value_or(false);
}

}  // namespace platform::keychain::detail
