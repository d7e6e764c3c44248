// The workspace: opening applications and web addresses as the desktop does.
// The host application opens Mail through it and its help page in the
// browser. Nothing here reports a failure: an application that is missing
// or does not start is simply not opened, and nothing is shown.
#pragma once

#include <filesystem>
#include <string_view>

namespace platform::bundle {

class Workspace {
 public:
  virtual ~Workspace() = default;

  // The one workspace of the process.
  [[nodiscard]] static Workspace& shared();

  // Opens what `path` names:
  //   - a desktop entry (*.desktop): launched as the desktop launches it
  //     (GIO: its Exec line, with quoting and without field codes);
  //   - an executable file: started on its own, without arguments;
  //   - any other existing file: opened with its default application
  //     (QDesktopServices, which runs xdg-open).
  // A path that does not exist opens nothing. Needs a QGuiApplication for
  // the last case.
  virtual void open(const std::filesystem::path& path);

  // Opens a web address in the user's default browser through Qt
  // (QDesktopServices, which runs xdg-open). Needs a QGuiApplication.
  virtual void openURL(std::string_view url);
};

}  // namespace platform::bundle
