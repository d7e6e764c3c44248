#include "hosts/sendmail/SendmailArguments.h"

#include <string_view>

namespace hosts::sendmail {

namespace {

// The options of the sendmail programs in use (sendmail 8, Postfix, Exim,
// msmtp) that take a value, either attached ("-fanna@x") or as the next
// argument ("-f anna@x"). "-q" takes one only when attached ("-q30m").
constexpr std::string_view kOptionsWithValue = "ABbCDdeFfhLMNOopRrVX";

// "--name=value" gives "value" when `argument` is "--name=…".
std::optional<std::string> attachedValue(std::string_view argument, std::string_view name) {
  if (argument.size() > name.size() && argument.substr(0, name.size()) == name && argument[name.size()] == '=') {
    return std::string(argument.substr(name.size() + 1));
  }
  return std::nullopt;
}

bool decisionFrom(const std::string& value) {
  if (value == "file") return true;
  if (value == "no-file") return false;
  throw UsageError("--decision erwartet file oder no-file, nicht „" + value + "“.");
}

std::string keychainFrom(const std::string& value) {
  if (value == "auto" || value == "secret-service" || value == "file") return value;
  throw UsageError("--keychain erwartet auto, secret-service oder file, nicht „" + value + "“.");
}

// One cluster of single-letter options ("-oi", "-t", "-fanna@x"). Returns
// whether the next argument is the value of its last option.
bool readCluster(std::string_view cluster, const std::optional<std::string>& next, SendmailCall& call) {
  for (std::size_t i = 1; i < cluster.size(); ++i) {
    const char letter = cluster[i];
    if (letter == 'q') {
      call.submitsMessage = false;
      return false;
    }
    if (kOptionsWithValue.find(letter) != std::string_view::npos) {
      const bool separate = i + 1 == cluster.size();
      std::string value = separate ? next.value_or("") : std::string(cluster.substr(i + 1));
      switch (letter) {
        case 'b':
          if (value != "m") call.submitsMessage = false;
          break;
        case 'o':
          if (value == "i") call.ignoresDots = true;
          break;
        case 'f':
        case 'r':
          call.envelopeSender = value;
          break;
        default:
          break;
      }
      return separate && next.has_value();
    }
    if (letter == 't') call.recipientsFromHeaders = true;
    if (letter == 'i') call.ignoresDots = true;
    if (letter == 'I') call.submitsMessage = false;
  }
  return false;
}

}  // namespace

Invocation splitArguments(const std::vector<std::string>& arguments) {
  Invocation invocation;
  Options& options = invocation.options;
  auto& passedOn = invocation.sendmailArguments;
  std::size_t i = 0;
  // The value of option `name` at position i: attached or the next argument.
  auto valueOf = [&](std::string_view name) -> std::optional<std::string> {
    const std::string& argument = arguments[i];
    if (argument == name) {
      if (i + 1 >= arguments.size()) throw UsageError(std::string(name) + " erwartet einen Wert.");
      return arguments[++i];
    }
    return attachedValue(argument, name);
  };
  for (; i < arguments.size(); ++i) {
    const std::string& argument = arguments[i];
    if (argument == "--") break;
    if (argument == "--no-create") {
      options.noCreate = true;
    } else if (argument == "--help") {
      options.help = true;
    } else if (argument == "--version") {
      options.version = true;
    } else if (auto decision = valueOf("--decision")) {
      options.decision = decisionFrom(*decision);
    } else if (auto state = valueOf("--state")) {
      options.stateDir = *state;
    } else if (auto keychain = valueOf("--keychain")) {
      options.keychain = keychainFrom(*keychain);
    } else if (auto program = valueOf("--sendmail")) {
      if (program->empty()) throw UsageError("--sendmail erwartet ein Programm.");
      options.sendmail = *program;
    } else if (auto plugin = valueOf("--plugin")) {
      options.plugin = *plugin;
    } else if (argument.size() > 2 && argument.rfind("--", 0) == 0) {
      // In front, most likely a mistyped option of velkor-sendmail's own,
      // which the real sendmail would refuse or, worse, take for something
      // else; behind a sendmail argument, one of the real sendmail's.
      if (passedOn.empty()) {
        throw UsageError("Unbekannte Option: " + argument +
                         " (Optionen des eigentlichen sendmail stehen hinter einer wie -oi)");
      }
      passedOn.push_back(argument);
    } else if (argument.size() > 1 && argument[0] == '-') {
      passedOn.push_back(argument);
      SendmailCall ignored;
      const std::optional<std::string> next =
          i + 1 < arguments.size() ? std::optional(arguments[i + 1]) : std::nullopt;
      if (readCluster(argument, next, ignored)) passedOn.push_back(arguments[++i]);
    } else {
      passedOn.push_back(argument);
    }
  }
  passedOn.insert(passedOn.end(), arguments.begin() + static_cast<std::ptrdiff_t>(i), arguments.end());
  return invocation;
}

SendmailCall readSendmailArguments(const std::vector<std::string>& arguments) {
  SendmailCall call;
  bool optionsEnded = false;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    const std::string& argument = arguments[i];
    if (optionsEnded) {
      call.recipients.push_back(argument);
    } else if (argument == "--") {
      optionsEnded = true;
    } else if (argument.rfind("--", 0) == 0) {
      // A long option of the real sendmail (msmtp's "--read-envelope-from"):
      // its value, if any, is attached.
    } else if (argument.size() > 1 && argument[0] == '-') {
      std::optional<std::string> next;
      if (i + 1 < arguments.size()) next = arguments[i + 1];
      if (readCluster(argument, next, call)) ++i;
    } else {
      call.recipients.push_back(argument);
    }
  }
  return call;
}

}  // namespace hosts::sendmail

namespace hosts::sendmail {

std::string_view partReadUpToLoneDot(std::string_view message) {
  std::size_t line = 0;
  while (line < message.size()) {
    const auto lf = message.find('\n', line);
    const std::size_t end = lf == std::string_view::npos ? message.size() : lf;
    std::string_view text = message.substr(line, end - line);
    if (!text.empty() && text.back() == '\r') text.remove_suffix(1);
    if (text == ".") return message.substr(0, line);
    if (lf == std::string_view::npos) break;
    line = lf + 1;
  }
  return message;
}

std::string messageAsSent(std::string_view message, bool stopsAtLoneDot) {
  const std::string_view read = stopsAtLoneDot ? partReadUpToLoneDot(message) : message;
  std::string text;
  text.reserve(read.size());
  for (std::size_t i = 0; i < read.size(); ++i) {
    text += read[i];
    if (read[i] == '\r' && (i + 1 == read.size() || read[i + 1] != '\n')) text += '\n';
  }
  return text;
}

}  // namespace hosts::sendmail
