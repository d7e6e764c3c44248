// A plug-in that breaks as soon as Mail opens a compose window, standing for
// an extension that fails while it files: built once to crash and once to
// hang (BROKEN_EXTENSION_HANGS). velkor-sendmail must pass the mail on either
// way.
#include <chrono>
#include <cstdlib>
#include <thread>

#include "platform/mailkit/MEExtensionEntry.h"

namespace {

class BrokenExtension final : public platform::mailkit::MEExtension {
 public:
  std::shared_ptr<platform::mailkit::MEComposeSessionHandler> handlerForComposeSession(
      const std::shared_ptr<platform::mailkit::MEComposeSession>&) override {
#ifdef BROKEN_EXTENSION_HANGS
    while (true) std::this_thread::sleep_for(std::chrono::hours(1));
#else
    std::abort();
#endif
  }
};

}  // namespace

extern "C" __attribute__((visibility("default"))) platform::mailkit::MEExtension* MEExtensionCreatePrincipal() {
  return new BrokenExtension();
}
