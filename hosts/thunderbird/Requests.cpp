/*
 * Turns the bytes of one message into a Request, or throws a BadRequest that says in German what
 * is wrong. The checks run from the outside in: UTF-8, JSON, object, id, command, tab, then the
 * fields that command needs. The id is read before the command so that the later complaints, which
 * go through Reader, carry it and the sender can match the answer to its request. Complaints
 * raised before that point carry no id.
 */
#include "hosts/thunderbird/Requests.h"

#include <nlohmann/json.hpp>

#include <array>
#include <utility>

#include "platform/text/Text.h"

namespace hosts::thunderbird {

namespace {

using nlohmann::json;
using Command = Request::Command;

// More recipients than any mail program lets a person type.
constexpr std::size_t kMaxRecipients = 10'000;

// The spelling on the wire of each command. A command added to the enum also needs a row here and
// a case in readRequest's switch, or its messages are refused as unknown.
constexpr std::array<std::pair<std::string_view, Command>, 7> kCommands{{
    {"open", Command::open},
    {"close", Command::close},
    {"panel", Command::panel},
    {"popupClosed", Command::popupClosed},
    {"perform", Command::perform},
    {"beforeSend", Command::beforeSend},
    {"afterSend", Command::afterSend},
}};

// Typed access to one JSON object's fields; a missing or mistyped one ends in fail(). It keeps a
// reference, so the object must outlive the Reader.
class Reader {
 public:
  Reader(const json& object, std::optional<std::int64_t> id) : object_(object), id_(id) {}

  [[noreturn]] void fail(const std::string& why) const { throw BadRequest(why, id_); }

  const json& field(const char* name) const {
    const auto found = object_.find(name);
    if (found == object_.end()) fail(std::string("Das Feld „") + name + "“ fehlt.");
    return *found;
  }

  std::string string(const json& value, const std::string& name) const {
    if (!value.is_string()) fail("Das Feld „" + name + "“ ist kein Text.");
    return value.get<std::string>();
  }
  std::string string(const char* name) const { return string(field(name), name); }

  // Missing and null both read as nothing, but a value of another type is still refused.
  std::optional<std::string> stringOrNull(const char* name) const {
    const auto found = object_.find(name);
    if (found == object_.end() || found->is_null()) return std::nullopt;
    return string(*found, name);
  }

  std::int64_t integer(const char* name) const {
    const json& value = field(name);
    if (!value.is_number_integer()) fail(std::string("Das Feld „") + name + "“ ist keine ganze Zahl.");
    return value.get<std::int64_t>();
  }

  ComposeDetails details() const {
    const json& value = field("details");
    if (!value.is_object()) fail("Das Feld „details“ ist kein Objekt.");
    // The nested reader gets the same id, so a fault inside "details" is answered like one at the
    // top.
    Reader inner(value, id_);
    ComposeDetails details;
    details.from = inner.optionalString("from", "details.from");
    details.to = inner.strings("to");
    details.cc = inner.strings("cc");
    details.bcc = inner.strings("bcc");
    details.subject = inner.optionalString("subject", "details.subject");
    details.plainTextBody = inner.optionalString("plainTextBody", "details.plainTextBody");
    return details;
  }

 private:
  std::string optionalString(const char* name, const std::string& shown) const {
    const auto found = object_.find(name);
    if (found == object_.end() || found->is_null()) return {};
    return string(*found, shown);
  }

  // Missing and null give an empty list. Errors name the place, so a number among the recipients
  // of "to" is reported as "details.to[]".
  std::vector<std::string> strings(const char* name) const {
    const std::string shown = std::string("details.") + name;
    std::vector<std::string> list;
    const auto found = object_.find(name);
    if (found == object_.end() || found->is_null()) return list;
    if (!found->is_array()) fail("Das Feld „" + shown + "“ ist keine Liste.");
    // Checked before the copying, so an oversized list is refused without building it.
    if (found->size() > kMaxRecipients) {
      fail("Das Feld „" + shown + "“ nennt mehr als " + std::to_string(kMaxRecipients) + " Empfänger.");
    }
    for (const json& entry : *found) list.push_back(string(entry, shown + "[]"));
    return list;
  }

  const json& object_;
  std::optional<std::int64_t> id_;
};

// A binary string (one character per byte, U+0000 to U+00FF) as its bytes.
std::optional<std::string> bytesOfBinaryString(std::string_view text) {
  // The text arrives as UTF-8, so a byte from 0x80 up takes two bytes there: C3 A9 is U+00E9 and
  // becomes the single byte E9. A character above U+00FF, such as U+20AC, stands for no byte and
  // makes the whole string invalid.
  std::string bytes;
  bytes.reserve(text.size());
  for (std::size_t at = 0; at < text.size();) {
    const auto point = platform::text::codePointAt(text, at);
    if (!point.valid || point.codePoint > 0xFF) return std::nullopt;
    bytes.push_back(static_cast<char>(point.codePoint));
    at += point.length;
  }
  return bytes;
}

}  // namespace

Request readRequest(std::string_view bytes) {
  if (!platform::text::isValidUTF8(bytes)) throw BadRequest("Die Nachricht ist kein gültiges UTF-8.", std::nullopt);
  // With exceptions off, a syntax error yields a discarded value, tested next, instead of
  // nlohmann's own exception.
  json message = json::parse(bytes, nullptr, /*allow_exceptions=*/false);
  if (message.is_discarded()) throw BadRequest("Die Nachricht ist kein gültiges JSON.", std::nullopt);
  if (!message.is_object()) throw BadRequest("Die Nachricht ist kein JSON-Objekt.", std::nullopt);

  Request request;
  if (const auto id = message.find("id"); id != message.end() && !id->is_null()) {
    if (!id->is_number_integer()) throw BadRequest("Das Feld „id“ ist keine ganze Zahl.", std::nullopt);
    request.id = id->get<std::int64_t>();
  }
  const Reader reader(message, request.id);
  const std::string command = reader.string("command");
  bool known = false;
  for (const auto& [name, value] : kCommands) {
    if (name == command) {
      request.command = value;
      known = true;
    }
  }
  if (!known) reader.fail("Der Befehl „" + command + "“ ist unbekannt.");
  request.tab = reader.integer("tab");

  switch (request.command) {
    case Command::open:
    case Command::beforeSend:
      request.details = reader.details();
      break;
    case Command::perform: {
      const json& action = reader.field("action");
      if (!action.is_object()) reader.fail("Das Feld „action“ ist kein Objekt.");
      // Only its being an object is checked here; it is passed on as JSON text.
      request.action = action.dump();
      break;
    }
    case Command::afterSend:
      request.headerMessageId = reader.stringOrNull("headerMessageId");
      // With no raw copy, request.raw stays empty and the message is still accepted.
      if (auto raw = reader.stringOrNull("raw")) {
        request.raw = bytesOfBinaryString(*raw);
        if (!request.raw) reader.fail("Das Feld „raw“ ist keine Binärzeichenkette (ein Zeichen je Byte).");
      }
      break;
    case Command::close:
    case Command::panel:
    case Command::popupClosed:
      break;
  }
  return request;
}

}  // namespace hosts::thunderbird
