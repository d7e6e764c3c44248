#include "hosts/thunderbird/ComposeTabs.h"

#include <QCoreApplication>

#include <algorithm>
#include <utility>

#include "platform/cli/CommandLine.h"
#include "hosts/common/loading/ExtensionHost.h"
#include "hosts/common/messages/MessageReader.h"
#include "hosts/thunderbird/SentCopy.h"
#include "platform/mailkit/MEComposeSession.h"
#include "platform/mailkit/MEPanelModel.h"

using platform::cli::printError;
using platform::cli::describeError;

namespace hosts::thunderbird {

using nlohmann::json;
using platform::mailkit::AddressAnnotations;
using platform::mailkit::MEMessage;

namespace {

// The compose session of one tab: the message as the tab holds it now, and
// the extension's reload requests passed to the host.
class TabSession final : public platform::mailkit::MEComposeSession {
 public:
  explicit TabSession(std::function<void()> onReload) : onReload_(std::move(onReload)) {}
  [[nodiscard]] MEMessage mailMessage() const override { return message_; }
  void reloadSession() override {
    if (onReload_) onReload_();
  }
  void setMessage(MEMessage message) { message_ = std::move(message); }

 private:
  MEMessage message_;
  std::function<void()> onReload_;
};


}  // namespace

struct ComposeTabs::Tab {
  std::shared_ptr<TabSession> session;
  std::shared_ptr<platform::mailkit::MEComposeSessionHandler> handler;
  std::shared_ptr<platform::mailkit::MEPanelActions> actions;
  // The panel's model, from the first time the popup opens; it lives as
  // long as the tab, and every opening renders it anew.
  std::shared_ptr<platform::mailkit::MEPanelModel> model;
  std::uint64_t observer = 0;
  bool pushScheduled = false;
  std::string shownModel;
  json shownButton;
  // Annotation texts by the recipient's raw string, from the last request.
  std::vector<std::pair<std::string, std::string>> annotations;
  int annotationRequests = 0;
  // Taken at onBeforeSend: what Thunderbird sends when no Sent copy is kept.
  std::optional<ComposeDetails> sending;
  // Whether the send that is under way will be filed (signed in, "Ablegen").
  bool willFile = false;
  bool filing = false;
  bool closed = false;
};

ComposeTabs::ComposeTabs(ExtensionHost& host, Send send) : host_(host), send_(std::move(send)) {}

ComposeTabs::~ComposeTabs() {
  for (auto& [id, tab] : tabs_) {
    if (tab->model) tab->model->stopObserving(tab->observer);
    tab->handler->mailComposeSessionDidEnd(tab->session);
  }
}

bool ComposeTabs::filing() const { return filings_ > 0; }

void ComposeTabs::handle(const Request& request) {
  using Command = Request::Command;
  switch (request.command) {
    case Command::open:
      return open(request);
    case Command::close:
      return close(request);
    case Command::panel:
      return showPanel(request);
    case Command::popupClosed:
      // The model stays: the button still shows the mail's state.
      return;
    case Command::perform:
      return perform(request);
    case Command::beforeSend:
      return beforeSend(request);
    case Command::afterSend:
      return afterSend(request);
  }
}

void ComposeTabs::answer(const Request& request, json fields) {
  if (!request.id) return;
  fields["id"] = *request.id;
  if (!fields.contains("error")) fields["ok"] = true;
  send_(fields);
}

void ComposeTabs::fail(const Request& request, const std::string& why) {
  printError("Anfrage abgelehnt: " + why);
  answer(request, {{"error", why}});
}

ComposeTabs::Tab* ComposeTabs::tabOf(const Request& request) {
  const auto found = tabs_.find(request.tab);
  if (found == tabs_.end() || found->second->closed) {
    fail(request, "Das Verfassen-Fenster " + std::to_string(request.tab) + " ist nicht geöffnet.");
    return nullptr;
  }
  return found->second.get();
}

ComposeTabs::Tab* ComposeTabs::panelTabOf(const Request& request) {
  Tab* tab = tabOf(request);
  if (tab != nullptr && tab->sending) {
    fail(request, "Die Mail dieses Fensters wird gerade gesendet.");
    return nullptr;
  }
  return tab;
}

void ComposeTabs::open(const Request& request) {
  auto& slot = tabs_[request.tab];
  if (slot && slot->closed) {
    fail(request, "Das Verfassen-Fenster " + std::to_string(request.tab) + " wurde schon geschlossen.");
    return;
  }
  const bool opened = !slot;
  if (opened) {
    slot = std::make_shared<Tab>();
    const std::int64_t id = request.tab;
    slot->session = std::make_shared<TabSession>([this, id] {
      panelChanged(id);
      annotate(id);
    });
  }
  Tab& tab = *slot;
  if (tab.sending) {
    fail(request, "Die Mail dieses Fensters wird gerade gesendet.");
    return;
  }
  tab.session->setMessage(composedMessage(request.details));
  if (opened) {
    tab.handler = host_.extension().handlerForComposeSession(tab.session);
    tab.handler->mailComposeSessionDidBegin(tab.session);
    tab.actions = tab.handler->panelActionsForSession(tab.session);
  }
  annotate(request.tab);
  answer(request, json::object());
}

void ComposeTabs::close(const Request& request) {
  const auto found = tabs_.find(request.tab);
  if (found == tabs_.end()) return;
  auto tab = found->second;
  tab->closed = true;
  // Thunderbird closes the compose tab before it reports the send: a send
  // under way, and a filing still running, end the session when they are
  // done.
  if (tab->sending || tab->filing) return;
  end(request.tab);
}

void ComposeTabs::end(std::int64_t id) {
  const auto found = tabs_.find(id);
  if (found == tabs_.end()) return;
  const auto tab = found->second;
  tabs_.erase(found);
  if (tab->model) tab->model->stopObserving(tab->observer);
  tab->handler->mailComposeSessionDidEnd(tab->session);
}

void ComposeTabs::showPanel(const Request& request) {
  Tab* tab = panelTabOf(request);
  if (tab == nullptr) return;
  if (!tab->model) {
    tab->model = tab->handler->panelModelForSession(tab->session);
    if (!tab->model) {
      fail(request, "Die Erweiterung bietet kein Bedienfeld an.");
      return;
    }
    const std::int64_t id = request.tab;
    tab->observer = tab->model->observe([this, id](platform::mailkit::MEPanelModel::Change, std::size_t) {
      panelChanged(id);
    });
  }
  // As Mail does at every click on the button: the panel built anew for the
  // session as it is now (new lookups, answered from the cache).
  tab->model->render();
  tab->shownModel = tab->model->json();
  answer(request, {{"model", json::parse(tab->shownModel)}});
  showButton(request.tab);
}

void ComposeTabs::perform(const Request& request) {
  Tab* tab = panelTabOf(request);
  if (tab == nullptr) return;
  if (!tab->model) {
    fail(request, "Das Bedienfeld des Fensters " + std::to_string(request.tab) + " ist nicht geöffnet.");
    return;
  }
  if (auto refused = tab->model->perform(request.action)) {
    fail(request, *refused);
    return;
  }
  answer(request, json::object());
}

// A burst of changes (a sign-in, a row per lookup) is sent as one state, once
// the main thread is done with it.
void ComposeTabs::panelChanged(std::int64_t id) {
  const auto found = tabs_.find(id);
  if (found == tabs_.end() || found->second->pushScheduled) return;
  found->second->pushScheduled = true;
  QMetaObject::invokeMethod(
      QCoreApplication::instance(), [this, id, tab = std::weak_ptr<Tab>(found->second)] {
        if (auto alive = tab.lock()) {
          alive->pushScheduled = false;
          pushPanel(id);
        }
      },
      Qt::QueuedConnection);
}

void ComposeTabs::pushPanel(std::int64_t id) {
  const auto found = tabs_.find(id);
  if (found == tabs_.end()) return;
  Tab& tab = *found->second;
  if (tab.model) {
    std::string state = tab.model->json();
    if (state != tab.shownModel) {
      tab.shownModel = std::move(state);
      send_({{"type", "panel"}, {"tab", id}, {"model", json::parse(tab.shownModel)}});
    }
  }
  showButton(id);
}

void ComposeTabs::annotate(std::int64_t id) {
  const auto found = tabs_.find(id);
  if (found == tabs_.end()) return;
  auto tab = found->second;
  const int request = ++tab->annotationRequests;
  const MEMessage message = tab->session->mailMessage();
  tab->handler->annotateAddressesForSession(tab->session, [this, tab, request, message, id](AddressAnnotations map) {
    // Only the answer to the latest request counts.
    if (request != tab->annotationRequests || tab->closed) return;
    tab->annotations.clear();
    for (const auto& recipient : message.allRecipientAddresses()) {
      if (const auto annotation = map.find(recipient); annotation != map.end()) {
        tab->annotations.emplace_back(recipient->rawString, annotation->second.localizedDescription);
      }
    }
    showButton(id);
  });
}

void ComposeTabs::showButton(std::int64_t id) {
  const auto found = tabs_.find(id);
  if (found == tabs_.end() || found->second->closed) return;
  Tab& tab = *found->second;
  // The choice lives in the handler; the panel's model shows it.
  std::optional<bool> decision;
  if (tab.model) decision = tab.model->state().account.decision;
  std::string badge;
  std::string title;
  if (!tab.actions->signedInEmail()) {
    badge = "!";
    title = "Velkor: nicht angemeldet";
  } else if (!decision) {
    badge = "?";
    title = "Velkor: noch nicht entschieden, ob diese Mail abgelegt wird";
  } else if (*decision) {
    badge = "✓";
    title = "Velkor: wird abgelegt";
    for (const auto& [recipient, text] : tab.annotations) title += "\n" + recipient + ": " + text;
  } else {
    badge = "–";
    title = "Velkor: wird nicht abgelegt";
  }
  // The tab's own outcome once it sent; before, the last one stored.
  auto last = tab.actions->sendResult();
  if (!last) last = tab.actions->lastResult();
  if (last) title += "\nZuletzt: " + *last;
  json button = {{"type", "button"}, {"tab", id}, {"badge", badge}, {"title", title}, {"label", "Velkor"}};
  if (button == tab.shownButton) return;
  tab.shownButton = button;
  send_(button);
}

void ComposeTabs::beforeSend(const Request& request) {
  Tab* tab = tabOf(request);
  if (tab == nullptr) return;
  // The panel closes with the compose window; what it left in the handler
  // (choice, proposals) is what the filing uses.
  tab->sending = request.details;
  tab->session->setMessage(composedMessage(request.details));
  tab->willFile = tab->actions->signedInEmail().has_value() && tab->model &&
                  tab->model->state().account.decision.value_or(false);
  answer(request, {{"filing", tab->willFile}});
}

void ComposeTabs::afterSend(const Request& request) {
  const auto found = tabs_.find(request.tab);
  if (found == tabs_.end() || !found->second->sending) {
    fail(request, "Für das Fenster " + std::to_string(request.tab) + " wurde kein Senden gemeldet.");
    return;
  }
  auto tab = found->second;
  const ComposeDetails details = *tab->sending;
  tab->sending.reset();
  if (!request.headerMessageId) {
    // Thunderbird reports a send that did not go out without an error, but
    // without a Message-ID: nothing is filed.
    answer(request, {{"sent", false}, {"filing", false}});
    if (tab->closed) {
      end(request.tab);
    } else {
      showButton(request.tab);
    }
    return;
  }
  MEMessage message;
  try {
    message = request.raw ? messageFromBytes(withoutMozillaLines(*request.raw), "Die Gesendet-Kopie")
                          : composedMessage(details);
  } catch (const std::exception& error) {
    fail(request, "Die gesendete Mail kann nicht gelesen werden: " + describeError(error));
    if (tab->closed) end(request.tab);
    return;
  }
  tab->session->setMessage(std::move(message));
  tab->filing = true;
  ++filings_;
  const std::optional<std::int64_t> answerId = request.id;
  const std::int64_t id = request.tab;
  tab->handler->allowMessageSendForSession(tab->session, [this, tab, answerId, id](std::exception_ptr) {
    --filings_;
    tab->filing = false;
    // This tab's own sentence: another window's filing may have written
    // "lastResult" since.
    const auto after = tab->actions->sendResult();
    json fields = {{"sent", true}, {"filing", tab->willFile}};
    if (after) fields["lastResult"] = *after;
    if (answerId) {
      fields["id"] = *answerId;
      fields["ok"] = true;
      send_(fields);
    }
    if (after && tab->willFile) send_({{"type", "filed"}, {"tab", id}, {"lastResult", *after}});
    if (tab->closed) {
      end(id);
    } else {
      showButton(id);
    }
  });
}

}  // namespace hosts::thunderbird
