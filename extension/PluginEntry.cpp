// The plug-in's entries, the only symbols it exports: the principal object
// Mail asks for, and the panel's control logic for hosts without a window.
#include "extension/ComposePanelActions.h"
#include "extension/MailExtension.h"
#include "platform/mailkit/MEExtensionEntry.h"

extern "C" {

__attribute__((visibility("default"))) platform::mailkit::MEExtension* MEExtensionCreatePrincipal() {
  return new velkor::MailExtension();
}

__attribute__((visibility("default"))) velkor::PanelActions* VelkorPanelActions() {
  static velkor::ComposePanelActions actions;
  return &actions;
}

}
