/*
 * Carries out what the compose panel's controls ask for: signing in and out, recording the filing
 * choice, looking up recipients and changing the drafts of new contacts. Logging in and emptying
 * the Filer's cache go through startJob, whose second callback receives the outcome. Drafts live
 * in the handler's map under the recipient's address: loadRecipients fills it, while toggleCreate
 * and editDraft change only entries already there. The adapter at the end forwards a host's calls
 * for one window to the same methods.
 */
#include "extension/ComposePanelActions.h"

#include "extension/ComposeSessionHandler.h"
#include "extension/ContactNames.h"
#include "extension/RecipientLookups.h"
#include "extension/Settings.h"
#include "filing/Filer.h"
#include "filing/PlainAddress.h"
#include "platform/async/Job.h"
#include "platform/http/LocalizedDescription.h"
#include "platform/text/Text.h"
#include "service/Keychain.h"
#include "service/VelkorAPI.h"
#include "service/VelkorError.h"

namespace velkor {

using platform::async::Result;
using platform::async::startJob;
using platform::async::Unit;
using platform::mailkit::AddressRef;
using platform::mailkit::MEComposeSession;

namespace {

// The panel trims what the user types of spaces and tabs, never of line breaks.
std::string_view trimmedOfSpacesAndTabs(std::string_view text) {
  return platform::text::trimmingCharacters(text, " \t");
}

// The pointer leads into the handler's own map, so writing through it changes the stored draft.
// find, unlike operator[], adds no entry for an unknown address.
ContactDraft* draftFor(ComposeSessionHandler& handler, const std::string& address) {
  auto it = handler.drafts.find(address);
  return it != handler.drafts.end() ? &it->second : nullptr;
}

// An exception_ptr can only be examined by throwing it again, so `error` must not be null.
// Anything not derived from std::exception counts as not expired.
bool endedWithExpiredSession(const std::exception_ptr& error) {
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    return isSessionExpired(e);
  } catch (...) {
    return false;
  }
}

}  // namespace

void ComposePanelActions::signIn(const Session& session, std::string email,
                                 std::string password, std::optional<std::string> code,
                                 std::function<void(SignInResult)> done) {
  // A string of its own, because the job runs on after `email` is gone.
  const std::string trimmedEmail(trimmedOfSpacesAndTabs(email));
  // The password is tested untrimmed: an e-mail of two spaces is refused here, a password of two
  // spaces is sent. On refusal `done` runs before signIn returns, and nothing is reloaded.
  if (trimmedEmail.empty() || password.empty()) {
    done({false, false, "Bitte E-Mail und Passwort eingeben."});
    return;
  }
  startJob(
      [trimmedEmail, password = std::move(password), code = std::move(code)](std::stop_token stop) {
        std::optional<std::string_view> codeView;
        // The view points into the `code` the job itself holds, so it stays valid throughout the
        // login. A code that is present but empty is passed on as an empty view, not as absent.
        if (code) codeView = *code;
        (void)VelkorAPI::shared().login(trimmedEmail, password, codeView, stop);
        // Reached only when login has not thrown, so a refused login leaves the cache as it was.
        Filer::shared().clearCache();
      },
      [session, done = std::move(done)](Result<Unit> result) {
        try {
          result.value();
        } catch (const VelkorError& error) {
          // Handlers are tried in order. VelkorError comes first because only its code tells
          // whether the form must ask for a second factor.
          done({false, error.code() == VelkorError::Code::needsTwoFactor, error.what()});
          return;
        } catch (const std::exception& error) {
          done({false, false, platform::localizedDescription(error)});
          return;
        } catch (...) {
          done({false, false, "Ein unbekannter Fehler ist aufgetreten."});
          return;
        }
        session->reloadSession();
        done({true, false, ""});
      });
}

void ComposePanelActions::signOut(const Session& session) {
  // Deleted before the reload, so that a panel drawn again no longer finds the old session through
  // signedInEmail.
  Keychain::deleteSession();
  startJob([](std::stop_token) { Filer::shared().clearCache(); }, [](Result<Unit>) {});
  session->reloadSession();
}

void ComposePanelActions::choose(ComposeSessionHandler* handler, const Session& session, bool file) {
  if (handler != nullptr) handler->decision = file;
  session->reloadSession();
}

void ComposePanelActions::loadRecipients(const std::shared_ptr<ComposeSessionHandler>& handler,
                                         const platform::mailkit::MEMessage& message,
                                         std::function<void(std::optional<std::vector<PanelRow>>)> done) {
  using Row = PanelRow;
  const auto ownDomain = senderDomain(message);
  // Shared by both callbacks below: the first appends a row per recipient, the second hands the
  // collected rows over.
  auto rows = std::make_shared<std::vector<Row>>();
  auto finish = std::make_shared<std::function<void(std::optional<std::vector<Row>>)>>(std::move(done));
  std::weak_ptr<ComposeSessionHandler> weakHandler = handler;
  lookUpRecipientsInTurn(
      message.allRecipientAddresses(),
      [weakHandler, ownDomain, rows, finish](const AddressRef& recipient, const std::string& address,
                                             Result<std::vector<VelkorContact>>& found) {
        if (!found.ok()) {
          if (endedWithExpiredSession(found.error())) {
            // The rows are dropped: the panel goes back to the sign-in form.
            Keychain::deleteSession();
            (*finish)(std::nullopt);
            // `finish` has already been called with nothing, so the run must end here and not
            // deliver rows as well.
            return false;
          }
          // A failed search costs only its own row: if the second of three recipients fails, the
          // third is still looked up.
          rows->push_back({{Row::Kind::failed, address, address + " – Suche fehlgeschlagen"}, std::nullopt});
          return true;
        }
        if (const auto& contacts = found.value(); !contacts.empty()) {
          rows->push_back({{Row::Kind::found, address, address + " → " + joinedFullNames(contacts)}, std::nullopt});
          return true;
        }
        ContactDraft draft = ContactDraft::make(*recipient, ownDomain);
        if (auto owner = weakHandler.lock()) {
          // A stored draft wins over the fresh one, so that typed names and the checkbox survive
          // another lookup of the same address.
          if (auto it = owner->drafts.find(address); it != owner->drafts.end()) draft = it->second;
          owner->drafts[address] = draft;
        }
        // The row gets a copy: later edits reach the handler's draft, not this one.
        rows->push_back({{Row::Kind::newContact, address, newContactTitle(address, draft)}, draft});
        return true;
      },
      [rows, finish] { (*finish)(std::move(*rows)); });
}

bool ComposePanelActions::toggleCreate(ComposeSessionHandler* handler, const Session& session,
                                       const std::string& address, bool on) {
  ContactDraft* draft = handler != nullptr ? draftFor(*handler, address) : nullptr;
  if (draft != nullptr) draft->create = on;
  // Reloads even when no draft was found; the return value alone tells the two cases apart.
  session->reloadSession();
  return draft != nullptr;
}

bool ComposePanelActions::editDraft(ComposeSessionHandler& handler, const std::string& address, DraftField field,
                                    const std::string& typed) {
  ContactDraft* draft = draftFor(handler, address);
  if (draft == nullptr) return false;
  // Typing " Anna " stores "Anna". Unlike toggleCreate, this asks for no reload.
  std::string value(trimmedOfSpacesAndTabs(typed));
  switch (field) {
    case DraftField::firstName: draft->firstName = std::move(value); break;
    case DraftField::lastName: draft->lastName = std::move(value); break;
    case DraftField::company: draft->company = std::move(value); break;
  }
  return true;
}

std::string ComposePanelActions::newContactTitle(const std::string& address, const ContactDraft& draft) {
  return address + (draft.isColleague ? " – eigene Domain, als Kontakt anlegen" : " – neu, als Kontakt anlegen");
}

std::optional<std::string> ComposePanelActions::lastResult() {
  return Settings::defaults().string(Settings::kLastResult);
}

std::optional<std::string> ComposePanelActions::signedInEmail() {
  if (auto session = Keychain::loadSession()) return session->email;
  return std::nullopt;
}

namespace {

// What a host asks of one window's panel without its views. Once Mail has
// dropped the handler, a choice has nowhere to go and is not recorded.
class WindowPanelActions final : public platform::mailkit::MEPanelActions {
 public:
  WindowPanelActions(std::weak_ptr<ComposeSessionHandler> handler, ComposePanelActions::Session session)
      : handler_(std::move(handler)), session_(std::move(session)) {}

  void signOut() override { actions_.signOut(session_); }
  void choose(bool file) override {
    // With the handler gone this does not reload either, whereas ComposePanelActions::choose given
    // null still does.
    if (auto handler = handler_.lock()) actions_.choose(handler.get(), session_, file);
  }
  std::optional<std::string> lastResult() override { return actions_.lastResult(); }
  std::optional<std::string> sendResult() override {
    // An empty answer can mean that the handler is gone or that it holds no result.
    if (auto handler = handler_.lock()) return handler->sendResult;
    return std::nullopt;
  }
  std::optional<std::string> signedInEmail() override { return actions_.signedInEmail(); }

 private:
  // Has no data members, so each window can keep its own without anything to synchronise.
  ComposePanelActions actions_;
  std::weak_ptr<ComposeSessionHandler> handler_;
  ComposePanelActions::Session session_;
};

}  // namespace

std::shared_ptr<platform::mailkit::MEPanelActions> ComposePanelActions::forWindow(
    std::weak_ptr<ComposeSessionHandler> handler, Session session) {
  return std::make_shared<WindowPanelActions>(std::move(handler), std::move(session));
}

}  // namespace velkor
