// The host's side of every compose tab of one Thunderbird: one compose
// session of the extension per tab, its panel mirrored into the add-on's
// popup, its button's badge and title, and the filing once Thunderbird has
// sent the mail.
//
// Everything runs on the main thread. Answers and the host's own messages
// go out through `send`:
//
//   {"id": 7, "ok": true, …}  or  {"id": 7, "error": "…"}     answers
//   {"type": "panel", "tab": 3, "model": STATE}                 what the panel shows now (the
//                                                               panel model's JSON form)
//   {"type": "button", "tab": 3, "badge": "✓", "title": "…", "label": "Velkor"}
//   {"type": "filed", "tab": 3, "lastResult": "…"}              a filing ended
#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "hosts/thunderbird/Requests.h"

namespace hosts {
class ExtensionHost;
}

namespace hosts::thunderbird {

class ComposeTabs {
 public:
  using Send = std::function<void(const nlohmann::json&)>;

  ComposeTabs(ExtensionHost& host, Send send);
  ~ComposeTabs();
  ComposeTabs(const ComposeTabs&) = delete;
  ComposeTabs& operator=(const ComposeTabs&) = delete;

  // Acts on one checked request; a request that cannot be done (a tab that
  // is not open, a view the panel does not show) is answered with an error.
  void handle(const Request& request);

  // Whether a filing is still running (the host waits for it before it
  // ends).
  [[nodiscard]] bool filing() const;

 private:
  struct Tab;
  void open(const Request& request);
  void close(const Request& request);
  void showPanel(const Request& request);
  void perform(const Request& request);
  void beforeSend(const Request& request);
  void afterSend(const Request& request);
  // Tells the extension the compose session ended and forgets the tab.
  void end(std::int64_t tab);

  // The open tab the request names, or null after answering that it is not.
  Tab* tabOf(const Request& request);
  // The same for the panel, which takes nothing while the tab's mail is
  // being sent.
  Tab* panelTabOf(const Request& request);
  void answer(const Request& request, nlohmann::json fields);
  void fail(const Request& request, const std::string& why);
  void panelChanged(std::int64_t tab);
  void pushPanel(std::int64_t tab);
  void annotate(std::int64_t tab);
  void showButton(std::int64_t tab);

  ExtensionHost& host_;
  Send send_;
  std::map<std::int64_t, std::shared_ptr<Tab>> tabs_;
  int filings_ = 0;
};

}  // namespace hosts::thunderbird
