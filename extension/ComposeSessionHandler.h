// The handler of one compose window: the user's filing decision and the
// contact proposals for this mail, the annotation of the recipients, and the
// filing when the mail is sent.
//
// Mail owns the handler; the panel writes `decision` and `drafts` on the
// main thread. Annotation and the send decision read them.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

#include "filing/ContactDraft.h"
#include "platform/mailkit/MEComposeSessionHandler.h"

namespace velkor {

class ComposeSessionHandler;

// Makes the Qt panel of a window. The plug-in supplies it (the panel is a
// target of its own, so that the handler builds without Qt); without one the
// handler offers the panel's model but no view of it.
using PanelFactory = std::function<std::shared_ptr<platform::mailkit::MEExtensionViewController>(
    std::weak_ptr<ComposeSessionHandler> handler, std::shared_ptr<platform::mailkit::MEComposeSession> session)>;

class ComposeSessionHandler final : public platform::mailkit::MEComposeSessionHandler,
                                    public std::enable_shared_from_this<ComposeSessionHandler> {
 public:
  explicit ComposeSessionHandler(PanelFactory panelFactory = {}) : panelFactory_(std::move(panelFactory)) {}

  // How long a filing may hold a mail back before it is sent unfiled.
  static constexpr double kFilingTimeLimitSeconds = 15.0;
  // How long past the limit the desktop notification of a filing may take:
  // less than a host's wind-down after its deadline.
  static constexpr std::chrono::milliseconds kNotificationGrace{300};

  // Nothing until the user chooses; true: "Ablegen"; false: "Nicht ablegen".
  std::optional<bool> decision;
  // Proposals for recipients without a contact, by plain address.
  ContactDrafts drafts;
  // The filing's time limit; tests shorten it. A host's send deadline that
  // comes sooner ends the filing there (MEComposeSession::sendDeadline).
  double filingTimeLimitSeconds = kFilingTimeLimitSeconds;
  // The sentence the last send of this window stored under "lastResult":
  // this mail's own outcome, whatever other windows have written since;
  // nothing while no send of it could store one.
  std::optional<std::string> sendResult;

  void mailComposeSessionDidBegin(const std::shared_ptr<platform::mailkit::MEComposeSession>&) override {}
  void mailComposeSessionDidEnd(const std::shared_ptr<platform::mailkit::MEComposeSession>&) override {}

  // Delivers, on the main thread and exactly once, an annotation for each
  // recipient that will be filed at known contacts ("Wird in Velkor abgelegt
  // bei: …") or created as a new contact; none when the mail is not to be
  // filed or nobody is signed in. Lookup failures leave their address
  // unannotated.
  void annotateAddressesForSession(const std::shared_ptr<platform::mailkit::MEComposeSession>& session,
                                   AnnotationCompletion completion) override;

  // Lets the mail go, always without error: at once when nobody is signed in
  // or the mail is not to be filed; otherwise after filing it under the time
  // limit (or until the session's send deadline, if sooner) and writing the
  // result sentence to "lastResult" and `sendResult`.
  void allowMessageSendForSession(const std::shared_ptr<platform::mailkit::MEComposeSession>& session,
                                  SendCompletion completion) override;

  // A new compose panel for this window, holding this handler weakly;
  // nothing without a panel factory.
  [[nodiscard]] std::shared_ptr<platform::mailkit::MEExtensionViewController> viewControllerForSession(
      const std::shared_ptr<platform::mailkit::MEComposeSession>& session) override;

  // A new model of this window's panel (PanelModel), holding this handler
  // weakly; also what a host asks of the panel without showing it.
  [[nodiscard]] std::shared_ptr<platform::mailkit::MEPanelModel> panelModelForSession(
      const std::shared_ptr<platform::mailkit::MEComposeSession>& session) override;
  [[nodiscard]] std::shared_ptr<platform::mailkit::MEPanelActions> panelActionsForSession(
      const std::shared_ptr<platform::mailkit::MEComposeSession>& session) override;

 private:
  PanelFactory panelFactory_;
};

}  // namespace velkor
