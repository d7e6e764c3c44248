#include "extension/ComposePanelActions.h"

#include "extension/ComposeSessionHandler.h"
#include "extension/Settings.h"
#include "filing/Filer.h"
#include "filing/PlainAddress.h"
#include "platform/async/Job.h"
#include "platform/http/LocalizedDescription.h"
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

std::string_view trimmedOfSpacesAndTabs(std::string_view text) {
  const auto begin = text.find_first_not_of(" \t");
  if (begin == std::string_view::npos) return {};
  return text.substr(begin, text.find_last_not_of(" \t") - begin + 1);
}

ComposeSessionHandler* asHandler(MEComposeSessionHandler& handler) {
  return dynamic_cast<ComposeSessionHandler*>(&handler);
}

// The recipients of one message, looked up one after the other; each lookup
// ends before the next begins.
struct RecipientLookup : std::enable_shared_from_this<RecipientLookup> {
  std::weak_ptr<MEComposeSessionHandler> handler;
  std::vector<AddressRef> recipients;
  std::optional<std::string> ownDomain;
  std::size_t next = 0;
  std::vector<PanelActions::RecipientRow> rows;
  std::function<void(std::optional<std::vector<PanelActions::RecipientRow>>)> done;

  void step() {
    while (next < recipients.size()) {
      const AddressRef recipient = recipients[next];
      const auto plain = recipient ? usablePlainAddress(*recipient) : std::nullopt;
      if (!plain) {
        ++next;
        continue;
      }
      startJob([address = *plain](std::stop_token stop) { return Filer::shared().contactsFor(address, stop); },
               [self = shared_from_this(), recipient, address = *plain](Result<std::vector<VelkorContact>> found) {
                 if (!self->record(recipient, address, found)) return;
                 ++self->next;
                 self->step();
               });
      return;
    }
    done(std::move(rows));
  }

  // False when the lookup ended with an expired session: the rows are dropped.
  bool record(const AddressRef& recipient, const std::string& address, Result<std::vector<VelkorContact>>& found) {
    using Row = PanelActions::RecipientRow;
    if (!found.ok()) {
      try {
        std::rethrow_exception(found.error());
      } catch (const VelkorError& error) {
        if (error.code() == VelkorError::Code::sessionExpired) {
          Keychain::deleteSession();
          done(std::nullopt);
          return false;
        }
      } catch (...) {
      }
      rows.push_back({Row::Kind::failed, address, address + " – Suche fehlgeschlagen"});
      return true;
    }
    const auto& contacts = found.value();
    if (!contacts.empty()) {
      std::string text = address + " → ";
      for (std::size_t i = 0; i < contacts.size(); ++i) {
        if (i > 0) text += ", ";
        text += contacts[i].fullName;
      }
      rows.push_back({Row::Kind::found, address, std::move(text)});
      return true;
    }
    ContactDraft draft = ContactDraft::make(*recipient, ownDomain);
    if (auto owner = handler.lock()) {
      if (auto* h = asHandler(*owner)) {
        if (auto it = h->drafts.find(address); it != h->drafts.end()) draft = it->second;
        h->drafts[address] = draft;
      }
    }
    rows.push_back({Row::Kind::newContact, address,
                    address + (draft.isColleague ? " – eigene Domain, als Kontakt anlegen" : " – neu, als Kontakt anlegen")});
    return true;
  }
};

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
  auto lookup = std::make_shared<RecipientLookup>();
  const auto message = session->mailMessage();
  lookup->handler = handler;
  lookup->recipients = message.allRecipientAddresses();
  if (message.fromAddress) {
    if (const auto sender = usablePlainAddress(*message.fromAddress)) lookup->ownDomain = ContactDraft::domain(*sender);
  }
  lookup->done = std::move(done);
  lookup->step();
}

void ComposePanelActions::toggleCreate(MEComposeSessionHandler& handler,
                                       const std::shared_ptr<MEComposeSession>& session, const std::string& address,
                                       bool on) {
  if (auto* h = asHandler(handler)) {
    if (auto it = h->drafts.find(address); it != h->drafts.end()) it->second.create = on;
  }
  session->reloadSession();
}

void ComposePanelActions::editDraft(MEComposeSessionHandler& handler, const std::string& address, DraftField field,
                                    const std::string& typed) {
  auto* h = asHandler(handler);
  if (h == nullptr) return;
  auto it = h->drafts.find(address);
  if (it == h->drafts.end()) return;
  std::string value(trimmedOfSpacesAndTabs(typed));
  switch (field) {
    case DraftField::firstName: it->second.firstName = std::move(value); break;
    case DraftField::lastName: it->second.lastName = std::move(value); break;
    case DraftField::company: it->second.company = std::move(value); break;
  }
}

std::optional<std::string> ComposePanelActions::lastResult() {
  return Settings::defaults().string(Settings::kLastResult);
}

std::optional<std::string> ComposePanelActions::signedInEmail() {
  if (auto session = Keychain::loadSession()) return session->email;
  return std::nullopt;
}

}  // namespace velkor
