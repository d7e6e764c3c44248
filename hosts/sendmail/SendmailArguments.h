// The command line of velkor-sendmail: its own few options and the
// arguments a mail program passes to a sendmail program, which go on to the
// real sendmail unchanged. Also reads those sendmail arguments as the real
// sendmail will: which recipients they name, whether the recipients come
// from the message's headers (-t), and whether a message is submitted at all.
#pragma once

#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace hosts::sendmail {

// A mistake on velkor-sendmail's own part of the command line; the message
// is German and names the option.
class UsageError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The options of velkor-sendmail itself.
struct Options {
  std::optional<bool> decision;  // --decision file|no-file
  bool noCreate = false;         // --no-create
  std::optional<std::string> stateDir;
  std::string keychain = "auto";
  std::optional<std::string> sendmail;  // --sendmail PROGRAM
  std::optional<std::string> plugin;    // --plugin PATH
  bool help = false;
  bool version = false;
};

struct Invocation {
  Options options;
  // The other arguments, "--" and all after it included, in their order and
  // exactly as given: the real sendmail's arguments.
  std::vector<std::string> sendmailArguments;
};

// Splits `arguments` (without the program name). velkor-sendmail's options,
// "--name VALUE" or "--name=VALUE", are recognised wherever they stand
// before "--" (mail programs put their own sendmail options first and the
// configured ones after them: "-i --decision file -- rcpt"); no real
// sendmail has options of these names. The value of a sendmail option
// ("-f ADDR", "-F NAME") is never taken for one. Throws UsageError for a
// value that is missing or not allowed, and for an unknown "--name" before
// every sendmail argument (a mistyped option of velkor-sendmail's own; a
// long option of the real sendmail, such as msmtp's, goes after a short
// one).
[[nodiscard]] Invocation splitArguments(const std::vector<std::string>& arguments);

// What the real sendmail makes of its arguments.
struct SendmailCall {
  // -t: the recipients are read from To, Cc and Bcc (msmtp and Postfix add
  // the argument recipients to them).
  bool recipientsFromHeaders = false;
  // False for the modes that read no message from standard input: -bp, -bs,
  // -bv, -bt, -bi, -bD, -q…, -I and the like.
  bool submitsMessage = true;
  // -i / -oi: a line with a single "." does not end the message.
  bool ignoresDots = false;
  // The recipient arguments, each as written (one may hold several
  // addresses separated by commas).
  std::vector<std::string> recipients;
  // -f ADDR or -r ADDR: the envelope sender.
  std::optional<std::string> envelopeSender;
};

// Reads `arguments` as a sendmail's getopt does: option clusters ("-oi",
// "-ti", "-f" "addr", "-faddr") anywhere before "--", and recipients being
// every other argument and all that follow "--". Never fails.
[[nodiscard]] SendmailCall readSendmailArguments(const std::vector<std::string>& arguments);

}  // namespace hosts::sendmail

namespace hosts::sendmail {

// The part of `message` a sendmail reads when a line holding only "." ends
// its input (no -i or -oi): everything before that line, or the whole
// message when it has none.
[[nodiscard]] std::string_view partReadUpToLoneDot(std::string_view message);

// The message as the filing is to read it when the real sendmail sends
// `message`: up to a lone "." line when `stopsAtLoneDot`, and every lone CR
// (a mail written with CR line ends) made a line end the MIME reading knows.
[[nodiscard]] std::string messageAsSent(std::string_view message, bool stopsAtLoneDot);

}  // namespace hosts::sendmail
