/*
 * Reads a line from the person at the controlling terminal or from standard input and hands it on
 * as checked UTF-8. A terminal read goes through /dev/tty, so it works even when standard input is
 * redirected. For hidden input a guard object switches echo off and installs signal handlers,
 * which share the saved terminal settings with it through file-level variables. Both read paths
 * strip the line end and then convert from the locale's character set.
 */
#include "hosts/common/cli/Terminal.h"

#include <iconv.h>
#include <langinfo.h>
#include <locale.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <memory>
#include <optional>
#include <stdexcept>

#include "platform/text/Text.h"

namespace hosts {

namespace {

std::string localeCodeset() {
  // The empty name takes the locale from the environment, and the process's own locale stays as it
  // is.
  locale_t locale = newlocale(LC_CTYPE_MASK, "", static_cast<locale_t>(nullptr));
  if (locale == static_cast<locale_t>(nullptr)) return "UTF-8";
  // Copied into a string before freelocale, because the returned text may go away with the locale.
  std::string codeset = nl_langinfo_l(CODESET, locale);
  freelocale(locale);
  return codeset;
}

std::runtime_error notText(const std::string& what) {
  return std::runtime_error(what + " ist kein gültiger Text im Zeichensatz des Terminals (" + localeCodeset() +
                            "); bitte die Spracheinstellung (LANG, LC_ALL) prüfen.");
}

// The terminal as it was before echo went off, for the signal handlers.
volatile sig_atomic_t quietTerminal = -1;
// One set for the whole process, so only one EchoOff may be active at a time.
termios savedTerminal{};
constexpr std::array kTerminalSignals = {SIGINT, SIGQUIT, SIGTERM, SIGHUP, SIGTSTP, SIGTTIN, SIGTTOU};
// Entry i belongs to kTerminalSignals[i]; both the handler and the guard rely on the shared index.
struct sigaction previousActions[kTerminalSignals.size()];

void restoreTerminalOnSignal(int signal) {
  const int errnoBefore = errno;
  const int fd = quietTerminal;
  termios quiet{};
  if (fd >= 0) {
    tcgetattr(fd, &quiet);
    tcsetattr(fd, TCSANOW, &savedTerminal);
    (void)!write(fd, "\n", 1);
  }
  for (std::size_t i = 0; i < kTerminalSignals.size(); ++i) {
    if (kTerminalSignals[i] == signal) sigaction(signal, &previousActions[i], nullptr);
  }
  // The signal is blocked while its handler runs: raised again and let
  // through, it now does what it would have done (end or stop the process).
  raise(signal);
  sigset_t just;
  sigemptyset(&just);
  sigaddset(&just, signal);
  sigprocmask(SIG_UNBLOCK, &just, nullptr);
  // Back from a stop (Ctrl-Z, then fg): the prompt goes on without echo.
  struct sigaction again {};
  // Putting the earlier action back above removed this handler, so it is installed again for the
  // next Ctrl-Z.
  again.sa_handler = restoreTerminalOnSignal;
  sigemptyset(&again.sa_mask);
  again.sa_flags = SA_RESTART;
  sigaction(signal, &again, nullptr);
  if (fd >= 0) tcsetattr(fd, TCSANOW, &quiet);
  errno = errnoBefore;
}

// Echo off for the life of the guard; on, as before, on every way out.
class EchoOff {
 public:
  explicit EchoOff(int fd) : fd_(fd) {
    // A descriptor that is not a terminal leaves the guard inactive, and its destructor then
    // changes nothing.
    if (tcgetattr(fd, &savedTerminal) != 0) return;
    active_ = true;
    quietTerminal = fd;
    struct sigaction action {};
    action.sa_handler = restoreTerminalOnSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    // The handlers go in before echo goes off, so that no signal can end the process with echo
    // still off.
    for (std::size_t i = 0; i < kTerminalSignals.size(); ++i) {
      sigaction(kTerminalSignals[i], &action, &previousActions[i]);
    }
    termios quiet = savedTerminal;
    quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHOE | ECHOK | ECHONL);
    // TCSAFLUSH also discards what was typed but not yet read, here and when echo comes back.
    tcsetattr(fd, TCSAFLUSH, &quiet);
  }
  ~EchoOff() {
    if (!active_) return;
    tcsetattr(fd_, TCSAFLUSH, &savedTerminal);
    // A signal arriving between this line and the end of the loop still reaches the handler, which
    // then leaves the terminal alone.
    quietTerminal = -1;
    for (std::size_t i = 0; i < kTerminalSignals.size(); ++i) {
      sigaction(kTerminalSignals[i], &previousActions[i], nullptr);
    }
    (void)!write(fd_, "\n", 1);
  }
  EchoOff(const EchoOff&) = delete;
  EchoOff& operator=(const EchoOff&) = delete;

 private:
  int fd_;
  bool active_ = false;
};

struct FileCloser {
  void operator()(FILE* file) const { std::fclose(file); }
};

std::string withoutLineEnd(std::string line) {
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
  return line;
}

}  // namespace

std::string textFromLocale(const std::string& bytes, const std::string& what) {
  const std::string codeset = localeCodeset();
  const bool utf8 = codeset == "UTF-8" || codeset == "utf8";
  // The C locale's ASCII: what the terminal sends is UTF-8 nearly always.
  const bool ascii = codeset == "ANSI_X3.4-1968" || codeset == "ASCII" || codeset == "US-ASCII";
  if (utf8 || ascii) {
    if (!platform::text::isValidUTF8(bytes)) throw notText(what);
    return bytes;
  }
  iconv_t converter = iconv_open("UTF-8", codeset.c_str());
  if (converter == reinterpret_cast<iconv_t>(-1)) {
    if (!platform::text::isValidUTF8(bytes)) throw notText(what);
    return bytes;
  }
  // Room for four bytes per input byte: "A€" in ISO 8859-15 is 2 bytes, gets 12, and fills 4;
  // outLeft is then 8, and the resize below keeps 12 - 8 = 4.
  std::string out(bytes.size() * 4 + 4, '\0');
  char* in = const_cast<char*>(bytes.data());
  std::size_t inLeft = bytes.size();
  char* outPtr = out.data();
  std::size_t outLeft = out.size();
  const std::size_t done = iconv(converter, &in, &inLeft, &outPtr, &outLeft);
  iconv_close(converter);
  // Input that breaks off within a character is refused as a whole, not shortened.
  if (done == static_cast<std::size_t>(-1) || inLeft != 0) throw notText(what);
  out.resize(out.size() - outLeft);
  if (!platform::text::isValidUTF8(out)) throw notText(what);
  return out;
}

std::string readLineFromTerminal(const std::string& prompt, bool echo) {
  std::unique_ptr<FILE, FileCloser> tty(std::fopen("/dev/tty", "r+"));
  if (!tty) throw std::runtime_error("Kein Terminal für die Eingabe vorhanden.");
  std::fputs(prompt.c_str(), tty.get());
  std::fflush(tty.get());
  std::string line;
  bool got = false;
  {
    // Declared after `tty` and in its own block, so echo returns while the descriptor is still
    // open and before anything below throws.
    std::optional<EchoOff> quiet;
    if (!echo) quiet.emplace(fileno(tty.get()));
    char buffer[1024];
    // A line longer than 1023 bytes comes in several pieces; text that ends without a newline
    // still counts as input.
    while (std::fgets(buffer, sizeof buffer, tty.get()) != nullptr) {
      got = true;
      line += buffer;
      if (!line.empty() && line.back() == '\n') break;
    }
    std::memset(buffer, 0, sizeof buffer);
  }
  if (!got) throw std::runtime_error("Keine Eingabe erhalten.");
  return textFromLocale(withoutLineEnd(std::move(line)), "Die Eingabe");
}

// Unlike the terminal read, an end of input without a line gives an empty string, not an
// exception.
std::string readLineFromStdin() {
  std::string line;
  std::getline(std::cin, line);
  return textFromLocale(withoutLineEnd(std::move(line)), "Die Eingabe auf der Standardeingabe");
}

bool hasTerminal() {
  FILE* tty = std::fopen("/dev/tty", "r");
  if (tty == nullptr) return false;
  std::fclose(tty);
  return true;
}

}  // namespace hosts
