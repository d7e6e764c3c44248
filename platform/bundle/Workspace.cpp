/*
 * Picks a way to open a path by its kind: GIO for desktop entries, a detached process for
 * programs, and Qt's desktop services for the rest and for web addresses.
 */
#include "platform/bundle/Workspace.h"

#include <gio/gdesktopappinfo.h>

#include <QDesktopServices>
#include <QProcess>
#include <QString>
#include <QUrl>

#include <system_error>

namespace platform::bundle {

namespace {

void launchDesktopEntry(const std::filesystem::path& path) {
  GDesktopAppInfo* info = g_desktop_app_info_new_from_filename(path.c_str());
  if (info == nullptr) return;  // not a valid application entry
  GError* error = nullptr;
  // GIO fills `error` only on failure; it and `info` are owned here and must be released.
  g_app_info_launch(G_APP_INFO(info), nullptr, nullptr, &error);
  if (error != nullptr) g_error_free(error);
  g_object_unref(info);
}

// Any one execute bit is enough. Folders usually carry such bits too, so the regular-file test
// keeps them out.
bool isExecutableFile(const std::filesystem::path& path) {
  std::error_code error;
  const auto status = std::filesystem::status(path, error);
  if (error || !std::filesystem::is_regular_file(status)) return false;
  using std::filesystem::perms;
  return (status.permissions() & (perms::owner_exec | perms::group_exec | perms::others_exec)) != perms::none;
}

}  // namespace

Workspace& Workspace::shared() {
  static Workspace workspace;
  return workspace;
}

void Workspace::open(const std::filesystem::path& path) {
  std::error_code error;
  if (!std::filesystem::exists(path, error)) return;
  // Tested before the execute bits, since a desktop entry may carry them and would otherwise be
  // started as a program.
  if (path.extension() == ".desktop") {
    launchDesktopEntry(path);
  } else if (isExecutableFile(path)) {
    QProcess::startDetached(QString::fromStdString(path.string()), {});
  } else {
    QDesktopServices::openUrl(QUrl::fromLocalFile(QString::fromStdString(path.string())));
  }
}

void Workspace::openURL(std::string_view url) {
  QDesktopServices::openUrl(QUrl(QString::fromUtf8(url.data(), static_cast<qsizetype>(url.size())), QUrl::StrictMode));
}

}  // namespace platform::bundle
