// What the add-on asks of the host, one JSON object per message, checked
// before anything acts on it:
//
//   {"id": 7, "command": "open", "tab": 3, "details": DETAILS}
//       a compose tab opened, or its recipients or subject changed
//   {"command": "close", "tab": 3}                   the compose tab closed
//   {"id": 8, "command": "panel", "tab": 3}          the popup opened: the panel's model
//   {"command": "popupClosed", "tab": 3}
//   {"id": 9, "command": "perform", "tab": 3, "action": ACTION}
//       one of the panel model's commands ({"command": "choose", "decision":
//       "file"}, …; see extension/PanelModelJson.h), done in the tab's panel
//   {"id": 11, "command": "beforeSend", "tab": 3, "details": DETAILS}
//   {"id": 12, "command": "afterSend", "tab": 3, "headerMessageId": "…" | null,
//        "raw": BINARY-STRING | null}
//
//   DETAILS: {"from": "…", "to": ["…"], "cc": […], "bcc": […], "subject": "…",
//             "plainTextBody": "…"}
//
// "id" is optional (an integer); a request with one gets an answer with the
// same id. A raw message is a binary string: one character per byte.
#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace hosts::thunderbird {

// The compose details Thunderbird gives for one compose tab.
struct ComposeDetails {
  std::string from;
  std::vector<std::string> to;
  std::vector<std::string> cc;
  std::vector<std::string> bcc;
  std::string subject;
  std::string plainTextBody;
};

struct Request {
  enum class Command { open, close, panel, popupClosed, perform, beforeSend, afterSend };
  std::optional<std::int64_t> id;
  Command command = Command::open;
  std::int64_t tab = 0;
  ComposeDetails details;                   // open, beforeSend
  std::string action;                       // perform: the panel command, as JSON text
  std::optional<std::string> headerMessageId;  // afterSend
  std::optional<std::string> raw;           // afterSend: the Sent copy's bytes
};

// A message the host does not take: what is wrong with it, in German, and
// the id to answer when one could be read.
class BadRequest : public std::runtime_error {
 public:
  BadRequest(const std::string& why, std::optional<std::int64_t> id) : std::runtime_error(why), id_(id) {}
  [[nodiscard]] std::optional<std::int64_t> id() const { return id_; }

 private:
  std::optional<std::int64_t> id_;
};

// Reads one message's bytes. Throws BadRequest when they are not UTF-8, not
// a JSON object, name no known command, or lack a field the command needs
// or hold one of the wrong type.
[[nodiscard]] Request readRequest(std::string_view bytes);

}  // namespace hosts::thunderbird
