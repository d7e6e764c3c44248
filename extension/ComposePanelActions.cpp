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
using platform::mailkit::MEComposeSessionHandler;

namespace {

// The panel trims what the user types of spaces and tabs, never of line breaks.
std::string_view trimmedOfSpacesAndTabs(std::string_view text) {
  return platform::text::trimmingCharacters(text, " \t");
}

ComposeSessionHandler* asHandler(MEComposeSessionHandler& handler) {
  return dynamic_cast<ComposeSessionHandler*>(&handler);
}

ContactDraft* draftFor(MEComposeSessionHandler& handler, const std::string& address) {
  auto* h = asHandler(handler);
  if (h == nullptr) return nullptr;
  auto it = h->drafts.find(address);
  return it != h->drafts.end() ? &it->second : nullptr;
}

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

void ComposePanelActions::signIn(const std::shared_ptr<MEComposeSession>& session, std::string email,
                                 std::string password, std::optional<std::string> code,
                                 std::function<void(SignInResult)> done) {
  const std::string trimmedEmail(trimmedOfSpacesAndTabs(email));
  if (trimmedEmail.empty() || password.empty()) {
    done({false, false, "Bitte E-Mail und Passwort eingeben."});
    return;
  }
  startJob(
      [trimmedEmail, password = std::move(password), code = std::move(code)](std::stop_token stop) {
        std::optional<std::string_view> codeView;
        if (code) codeView = *code;
        (void)VelkorAPI::shared().login(trimmedEmail, password, codeView, stop);
        Filer::shared().clearCache();
      },
      [session, done = std::move(done)](Result<Unit> result) {
        try {
          result.value();
        } catch (const VelkorError& error) {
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

void ComposePanelActions::signOut(const std::shared_ptr<MEComposeSession>& session) {
  Keychain::deleteSession();
  startJob([](std::stop_token) { Filer::shared().clearCache(); }, [](Result<Unit>) {});
  session->reloadSession();
}

void ComposePanelActions::choose(MEComposeSessionHandler& handler, const std::shared_ptr<MEComposeSession>& session,
                                 bool file) {
  if (auto* h = asHandler(handler)) h->decision = file;
  session->reloadSession();
}

void ComposePanelActions::loadRecipients(const std::shared_ptr<MEComposeSessionHandler>& handler,
                                         const std::shared_ptr<MEComposeSession>& session,
                                         std::function<void(std::optional<std::vector<RecipientRow>>)> done) {
  using Row = RecipientRow;
  const auto message = session->mailMessage();
  const auto ownDomain = senderDomain(message);
  auto rows = std::make_shared<std::vector<Row>>();
  auto finish = std::make_shared<std::function<void(std::optional<std::vector<Row>>)>>(std::move(done));
  std::weak_ptr<MEComposeSessionHandler> weakHandler = handler;
  lookUpRecipientsInTurn(
      message.allRecipientAddresses(),
      [weakHandler, ownDomain, rows, finish](const AddressRef& recipient, const std::string& address,
                                             Result<std::vector<VelkorContact>>& found) {
        if (!found.ok()) {
          if (endedWithExpiredSession(found.error())) {
            // The rows are dropped: the panel goes back to the sign-in form.
            Keychain::deleteSession();
            (*finish)(std::nullopt);
            return false;
          }
          rows->push_back({Row::Kind::failed, address, address + " – Suche fehlgeschlagen"});
          return true;
        }
        if (const auto& contacts = found.value(); !contacts.empty()) {
          rows->push_back({Row::Kind::found, address, address + " → " + joinedFullNames(contacts)});
          return true;
        }
        ContactDraft draft = ContactDraft::make(*recipient, ownDomain);
        if (auto owner = weakHandler.lock()) {
          if (auto* h = asHandler(*owner)) {
            if (auto it = h->drafts.find(address); it != h->drafts.end()) draft = it->second;
            h->drafts[address] = draft;
          }
        }
        rows->push_back({Row::Kind::newContact, address,
                         address + (draft.isColleague ? " – eigene Domain, als Kontakt anlegen"
                                                      : " – neu, als Kontakt anlegen")});
        return true;
      },
      [rows, finish] { (*finish)(std::move(*rows)); });
}

bool ComposePanelActions::toggleCreate(MEComposeSessionHandler& handler,
                                       const std::shared_ptr<MEComposeSession>& session, const std::string& address,
                                       bool on) {
  ContactDraft* draft = draftFor(handler, address);
  if (draft != nullptr) draft->create = on;
  session->reloadSession();
  return draft != nullptr;
}

bool ComposePanelActions::editDraft(MEComposeSessionHandler& handler, const std::string& address, DraftField field,
                                    const std::string& typed) {
  ContactDraft* draft = draftFor(handler, address);
  if (draft == nullptr) return false;
  std::string value(trimmedOfSpacesAndTabs(typed));
  switch (field) {
    case DraftField::firstName: draft->firstName = std::move(value); break;
    case DraftField::lastName: draft->lastName = std::move(value); break;
    case DraftField::company: draft->company = std::move(value); break;
  }
  return true;
}

std::optional<std::string> ComposePanelActions::lastResult() {
  return Settings::defaults().string(Settings::kLastResult);
}

std::optional<std::string> ComposePanelActions::signedInEmail() {
  if (auto session = Keychain::loadSession()) return session->email;
  return std::nullopt;
}

}  // namespace velkor
