// The plug-in's entry, the only symbol it exports: the principal object Mail
// asks for, whose handlers make the Qt panel and whose filings show their
// outcome as desktop notifications. (libcurl is set up when the
// plug-in is loaded, by the URL session's load-time initializer, before any
// thread of the plug-in's.)
#include <sys/prctl.h>

#include "extension/ComposePanelViewController.h"
#include "extension/MailExtension.h"
#include "extension/OutcomeReport.h"
#include "journal/notify/DesktopNotification.h"
#include "platform/mailkit/MEExtensionEntry.h"

extern "C" {

__attribute__((visibility("default"))) platform::mailkit::MEExtension* MEExtensionCreatePrincipal() {
  // From now on the process holds the session's token (and, while the user
  // signs in, the password): no core dump may write them to disk, and no
  // other process of the user may read them through ptrace or /proc.
  (void)::prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);
  velkor::setDesktopNotifier(&velkor::journal::showDesktopNotification);
  return new velkor::MailExtension(&velkor::ComposePanelViewController::make);
}

}
