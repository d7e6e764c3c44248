// The plug-in's entry, the only symbol it exports: the principal object Mail
// asks for, whose handlers make the Qt panel. (libcurl is set up when the
// plug-in is loaded, by the URL session's load-time initializer, before any
// thread of the plug-in's.)
#include "extension/ComposePanelViewController.h"
#include "extension/MailExtension.h"
#include "platform/mailkit/MEExtensionEntry.h"

extern "C" {

__attribute__((visibility("default"))) platform::mailkit::MEExtension* MEExtensionCreatePrincipal() {
  return new velkor::MailExtension(&velkor::ComposePanelViewController::make);
}

}
