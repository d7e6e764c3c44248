// What an extension implements for Mail: the extension's principal object,
// which hands out one handler per compose window, and that handler.
//
// Mail calls every member on its main thread, except that the send question
// may come on any thread. Each completion is called exactly once: from the
// main thread, or at once on the thread that asked.
#pragma once

#include <exception>
#include <functional>
#include <memory>

#include "platform/mailkit/MEAddressAnnotation.h"
#include "platform/mailkit/MEComposeSession.h"
#include "platform/mailkit/MEPanelActions.h"
#include "platform/mailkit/MEPanelModel.h"
#include "platform/mailkit/MERefiling.h"

namespace platform::mailkit {

// The panel's base, in the Qt-linked part of the framework.
class MEExtensionViewController;

class MEComposeSessionHandler {
 public:
  using AnnotationCompletion = std::function<void(AddressAnnotations)>;
  // Called with nothing to let the message go, or with an error to hold it back.
  using SendCompletion = std::function<void(std::exception_ptr)>;

  virtual ~MEComposeSessionHandler() = default;

  virtual void mailComposeSessionDidBegin(const std::shared_ptr<MEComposeSession>& session) = 0;
  virtual void mailComposeSessionDidEnd(const std::shared_ptr<MEComposeSession>& session) = 0;
  virtual void annotateAddressesForSession(const std::shared_ptr<MEComposeSession>& session,
                                           AnnotationCompletion completion) = 0;
  virtual void allowMessageSendForSession(const std::shared_ptr<MEComposeSession>& session,
                                          SendCompletion completion) = 0;

  // The extension's panel for the toolbar button of this window: a new one
  // on every call, which holds the handler weakly and owns nothing of it;
  // nothing when the extension offers no panel.
  [[nodiscard]] virtual std::shared_ptr<MEExtensionViewController> viewControllerForSession(
      const std::shared_ptr<MEComposeSession>& /*session*/) {
    return nullptr;
  }

  // What a host asks of this window's panel without showing it (see
  // MEPanelActions); nothing when the extension offers no panel. The actions
  // hold the handler weakly: once Mail drops it, they record nothing.
  [[nodiscard]] virtual std::shared_ptr<MEPanelActions> panelActionsForSession(
      const std::shared_ptr<MEComposeSession>& /*session*/) {
    return nullptr;
  }

  // A new model of this window's panel, for a host that renders the panel
  // itself (see MEPanelModel); nothing when the extension offers no panel.
  // Nothing runs until the host calls its render().
  [[nodiscard]] virtual std::shared_ptr<MEPanelModel> panelModelForSession(
      const std::shared_ptr<MEComposeSession>& /*session*/) {
    return nullptr;
  }
};

class MEExtension {
 public:
  virtual ~MEExtension() = default;
  [[nodiscard]] virtual std::shared_ptr<MEComposeSessionHandler> handlerForComposeSession(
      const std::shared_ptr<MEComposeSession>& session) = 0;

  // Files a sent mail again from the extension's own record (see
  // MERefiling.h); called on the main thread. An extension without one
  // answers nothing at once.
  virtual void refileRecordedMessage(const MERefileRequest& /*request*/, MERefileCompletion completion) {
    completion(std::nullopt);
  }
};

}  // namespace platform::mailkit
