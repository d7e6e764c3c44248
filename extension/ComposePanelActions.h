// The plug-in's PanelActions: the panel's control logic on the handler, the
// stored session, the Filer and the user defaults.
#pragma once

#include "extension/PanelActions.h"

namespace velkor {

class ComposePanelActions final : public PanelActions {
 public:
  void signIn(const std::shared_ptr<platform::mailkit::MEComposeSession>& session, std::string email,
              std::string password, std::optional<std::string> code, std::function<void(SignInResult)> done) override;
  void signOut(const std::shared_ptr<platform::mailkit::MEComposeSession>& session) override;
  void choose(platform::mailkit::MEComposeSessionHandler& handler,
              const std::shared_ptr<platform::mailkit::MEComposeSession>& session, bool file) override;
  void loadRecipients(const std::shared_ptr<platform::mailkit::MEComposeSessionHandler>& handler,
                      const std::shared_ptr<platform::mailkit::MEComposeSession>& session,
                      std::function<void(std::optional<std::vector<RecipientRow>>)> done) override;
  bool toggleCreate(platform::mailkit::MEComposeSessionHandler& handler,
                    const std::shared_ptr<platform::mailkit::MEComposeSession>& session, const std::string& address,
                    bool on) override;
  bool editDraft(platform::mailkit::MEComposeSessionHandler& handler, const std::string& address, DraftField field,
                 const std::string& typed) override;
  [[nodiscard]] std::optional<std::string> lastResult() override;
  [[nodiscard]] std::optional<std::string> signedInEmail() override;
};

}  // namespace velkor
