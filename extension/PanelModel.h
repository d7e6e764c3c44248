// The compose panel as a model: the sign-in form, the account view with the
// filing choice, the recipient rows and their contact proposals, the last
// result, and everything the user does there — free of any toolkit. The Qt
// panel (ComposePanelViewController) is one view of it; a host that renders
// the panel itself (the Thunderbird popup) works on its JSON form
// (PanelModelJson.h).
//
// The panel's rules live here, once:
// - render() rebuilds for the stored session; every rebuild of the account
//   view looks the recipients up anew, one after the other, in Mail's order.
//   A lookup of an earlier rebuild that ends later still stores its drafts
//   (and still acts on an expired session) but no longer changes the rows.
// - A sign-in trims the e-mail of spaces and tabs, sends the password as
//   typed and the code only while the code field shows (also when empty); on
//   success it empties the contact cache (waited for), asks Mail to reload
//   and rebuilds. A failed sign-in keeps the fields, the code field's
//   visibility and the stored session; a session stored earlier survives it.
// - An expired session during the lookups deletes the stored session and
//   rebuilds (the sign-in form, saying that the session ended, with its
//   e-mail in the field); the remaining recipients are not looked up.
// - A failed lookup is not cached: "Erneut suchen" looks the recipients up
//   again. A service that cannot be reached is said once for the view.
// - Signing out deletes the stored session, empties the cache (not waited
//   for), asks Mail to reload and rebuilds.
// - A choice, and ticking a proposal, ask Mail to reload; typing into a
//   proposal does not. Once Mail dropped the handler nothing is recorded, and
//   the rows come with fresh drafts that are stored nowhere.
//
// Made with make(): its jobs hold it by shared_ptr. Main thread only.
#pragma once

#include <map>
#include <memory>
#include <string>

#include "platform/mailkit/MEComposeSession.h"
#include "platform/mailkit/MEPanelModel.h"

namespace velkor {

class ComposeSessionHandler;

class PanelModel final : public platform::mailkit::MEPanelModel, public std::enable_shared_from_this<PanelModel> {
 public:
  [[nodiscard]] static std::shared_ptr<PanelModel> make(
      std::weak_ptr<ComposeSessionHandler> handler, std::shared_ptr<platform::mailkit::MEComposeSession> session);

  [[nodiscard]] const platform::mailkit::MEPanelState& state() const override { return state_; }
  void render() override;
  void setFormText(FormField field, std::string text) override;
  void signIn() override;
  void signOut() override;
  void choose(bool file) override;
  RowAction tick(std::size_t row, bool on) override;
  RowAction edit(std::size_t row, platform::mailkit::MEDraftField field, std::string typed) override;
  void lookUpAgain() override;
  void setDefaultDecision(platform::mailkit::MEDefaultDecision value) override;

  [[nodiscard]] std::optional<bool> decision() override;
  [[nodiscard]] std::optional<std::string> lastResult() override;
  [[nodiscard]] std::optional<std::string> sendResult() override;
  [[nodiscard]] std::optional<std::string> signedInEmail() override;

  [[nodiscard]] std::string json() const override;
  [[nodiscard]] std::optional<std::string> perform(std::string_view command) override;

  std::uint64_t observe(Observer observer) override;
  void stopObserving(std::uint64_t id) override;

  PanelModel(std::weak_ptr<ComposeSessionHandler> handler,
             std::shared_ptr<platform::mailkit::MEComposeSession> session);

 private:
  void renderSignIn();
  // The stored session expired: deletes it and shows the form saying so.
  void sessionEnded();
  void renderSignedIn(const std::string& email);
  void loadRecipients();
  void signInEnded(platform::mailkit::MESignInOutcome outcome, std::string status);
  void notify(Change change, std::size_t row = 0);

  std::weak_ptr<ComposeSessionHandler> handler_;
  std::shared_ptr<platform::mailkit::MEComposeSession> session_;
  platform::mailkit::MEPanelState state_;
  // Counts the rebuilds of the account view; a lookup walk changes the rows
  // only while its rebuild is the latest.
  std::uint64_t rebuild_ = 0;
  std::map<std::uint64_t, Observer> observers_;
  std::uint64_t nextObserver_ = 1;
};

}  // namespace velkor
