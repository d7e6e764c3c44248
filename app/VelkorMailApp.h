// VelkorMail, the application that carries the Mail extension in its bundle.
// It shows one window, the setup window: what the extension does, which
// hosts of it this machine has and how to switch it on in each, a button
// that opens Mail, the maker's help page and
// the application's version. It starts nothing of the extension and loads
// nothing of it; Mail finds the extension in the bundle by itself.
#pragma once

#include <memory>
#include <string>

namespace platform::bundle {
class Bundle;
class Workspace;
}  // namespace platform::bundle

namespace app {

class SetupWindow;

// The application holds no state: everything it shows comes from the build
// settings and the bundle.
struct VelkorMailApp {
  // Short version and build of `bundle`'s info dictionary: "1.2 (7)"; a part
  // that is missing or not text reads "?" ("1.2 (?)").
  [[nodiscard]] static std::string version(const platform::bundle::Bundle& bundle);

  // The maker's help page: https://HOST/plattform/plugins/apple-mail/.
  [[nodiscard]] static std::string helpAddress();

  // The program's one window. "Mail öffnen" and the help link go through
  // `workspace`, which must outlive the window.
  [[nodiscard]] static std::unique_ptr<SetupWindow> body(const platform::bundle::Bundle& bundle,
                                                         platform::bundle::Workspace& workspace);
};

}  // namespace app
