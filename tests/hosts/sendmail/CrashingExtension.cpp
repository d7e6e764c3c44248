// A plug-in that dies as soon as Mail opens a compose window, standing for an
// extension that crashes while it files: velkor-sendmail must still pass the
// mail on.
#include <cstdlib>

#include "platform/mailkit/MEExtensionEntry.h"

namespace {

class CrashingExtension final : public platform::mailkit::MEExtension {
 public:
  std::shared_ptr<platform::mailkit::MEComposeSessionHandler> handlerForComposeSession(
      const std::shared_ptr<platform::mailkit::MEComposeSession>&) override {
    std::abort();
  }
};

}  // namespace

extern "C" __attribute__((visibility("default"))) platform::mailkit::MEExtension* MEExtensionCreatePrincipal() {
  return new CrashingExtension();
}
