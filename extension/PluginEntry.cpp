// The plug-in's entry, the only symbol it exports: the principal object Mail
// asks for. The HTTP layer is set up here, while the host has started no
// thread of the plug-in's yet.
#include "extension/MailExtension.h"
#include "platform/mailkit/MEExtensionEntry.h"

extern "C" {

__attribute__((visibility("default"))) platform::mailkit::MEExtension* MEExtensionCreatePrincipal() {
  return new velkor::MailExtension();
}

}
