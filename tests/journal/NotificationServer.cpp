// A small desktop notification server for the suites: it takes the name
// org.freedesktop.Notifications on the session bus, answers the calls a
// client makes (GetCapabilities, GetServerInformation, Notify), and appends
// each notification as one JSON line (summary, body, urgency) to the file
// it is given. Prints "bereit" once it holds the name.
//
//   notification-server LOG.jsonl
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QObject>
#include <QStringList>
#include <QVariantMap>

#include <cstdio>

class Notifications : public QObject {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")

 public:
  explicit Notifications(QString logPath) : logPath_(std::move(logPath)) {}

 public slots:
  QStringList GetCapabilities() { return {QStringLiteral("body")}; }

  QString GetServerInformation(QString& vendor, QString& version, QString& specVersion) {
    vendor = QStringLiteral("Velkor-Tests");
    version = QStringLiteral("1");
    specVersion = QStringLiteral("1.2");
    return QStringLiteral("notification-server");
  }

  uint Notify(const QString& appName, uint /*replacesId*/, const QString& /*appIcon*/, const QString& summary,
              const QString& body, const QStringList& actions, const QVariantMap& hints, int expireTimeout) {
    QJsonObject line{{"app", appName},
                     {"summary", summary},
                     {"body", body},
                     {"actions", static_cast<int>(actions.size())},
                     {"urgency", hints.value(QStringLiteral("urgency")).toInt()},
                     {"timeout", expireTimeout}};
    QFile log(logPath_);
    if (log.open(QIODevice::Append)) {
      log.write(QJsonDocument(line).toJson(QJsonDocument::Compact) + "\n");
      log.close();
    }
    return ++last_;
  }

 private:
  QString logPath_;
  uint last_ = 0;
};

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  if (argc != 2) {
    std::fprintf(stderr, "notification-server: erwartet LOG.jsonl\n");
    return 2;
  }
  Notifications server(QString::fromLocal8Bit(argv[1]));
  QDBusConnection bus = QDBusConnection::sessionBus();
  if (!bus.registerObject(QStringLiteral("/org/freedesktop/Notifications"), &server,
                          QDBusConnection::ExportAllSlots) ||
      !bus.registerService(QStringLiteral("org.freedesktop.Notifications"))) {
    std::fprintf(stderr, "notification-server: der Name ist auf dem Bus nicht zu haben\n");
    return 1;
  }
  std::printf("bereit\n");
  std::fflush(stdout);
  return app.exec();
}

#include "NotificationServer.moc"
