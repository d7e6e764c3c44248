#include "journal/notify/DesktopNotification.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <algorithm>
#include <atomic>
#include <cstdlib>

#include "journal/notify/BusProbe.h"

namespace velkor::journal {

namespace {

const QString kService = QStringLiteral("org.freedesktop.Notifications");
const QString kPath = QStringLiteral("/org/freedesktop/Notifications");

// How long the next step may wait: kReplyBound, or less when `until` is
// sooner; zero once it has passed.
std::chrono::milliseconds stepBound(const DesktopNotification& notification) {
  if (!notification.until) return kReplyBound;
  const auto left =
      std::chrono::duration_cast<std::chrono::milliseconds>(*notification.until - std::chrono::steady_clock::now());
  return std::clamp(left, std::chrono::milliseconds::zero(), kReplyBound);
}

QDBusMessage call(QDBusConnection& bus, const QString& method, const QVariantList& arguments,
                  std::chrono::milliseconds bound) {
  QDBusMessage message = QDBusMessage::createMethodCall(kService, kPath, kService, method);
  message.setArguments(arguments);
  return bus.call(message, QDBus::Block, static_cast<int>(std::max<long long>(bound.count(), 1)));
}

QString markupEscaped(const QString& text) { return text.toHtmlEscaped(); }

}  // namespace

bool showDesktopNotification(const DesktopNotification& notification) {
  // Without an address, libdbus would try to start a bus of its own.
  const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  if (address == nullptr || *address == '\0') return false;
  // libdbus's own handshake has no limit: a bus that takes the connection
  // and never answers would hold this call, and the program, for good.
  if (stepBound(notification).count() == 0 || !busAnswers(address, stepBound(notification))) return false;
  static std::atomic<int> connections{0};
  const QString name = QStringLiteral("velkor-notification-%1").arg(connections.fetch_add(1));
  bool shown = false;
  {
    QDBusConnection bus = QDBusConnection::connectToBus(QString::fromUtf8(address), name);
    if (bus.isConnected()) {
      const QDBusMessage capabilities = call(bus, QStringLiteral("GetCapabilities"), {}, stepBound(notification));
      if (capabilities.type() == QDBusMessage::ReplyMessage && stepBound(notification).count() > 0) {
        const bool markup = !capabilities.arguments().isEmpty() &&
                            capabilities.arguments().first().toStringList().contains(QStringLiteral("body-markup"));
        QString body = QString::fromStdString(notification.body);
        if (markup) body = markupEscaped(body);
        QVariantMap hints;
        // 1: normal, 2: critical (a failure stays until it is seen).
        hints.insert(QStringLiteral("urgency"), QVariant::fromValue<uchar>(notification.failure ? 2 : 1));
        const QDBusMessage reply =
            call(bus, QStringLiteral("Notify"),
                 {QStringLiteral("Velkor Mail"), 0u, QStringLiteral("mail-send"),
                  QString::fromStdString(notification.summary), body, QStringList{}, hints, -1},
                 stepBound(notification));
        shown = reply.type() == QDBusMessage::ReplyMessage;
      }
    }
  }
  QDBusConnection::disconnectFromBus(name);
  return shown;
}

}  // namespace velkor::journal
