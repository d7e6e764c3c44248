/*
 * Talks to /dev/tty directly, so prompting works even while standard input or output is
 * redirected.
 */
#include "hosts/common/Terminal.h"

#include <termios.h>

#include <cstdio>
#include <stdexcept>

namespace hosts {

std::string readLineFromTerminal(const std::string& prompt, bool echo) {
  FILE* tty = std::fopen("/dev/tty", "r+");
  if (tty == nullptr) throw std::runtime_error("Kein Terminal für die Eingabe vorhanden.");
  std::fputs(prompt.c_str(), tty);
  std::fflush(tty);
  termios old{};
  const int fd = fileno(tty);
  const bool restore = !echo && tcgetattr(fd, &old) == 0;
  if (restore) {
    termios quiet = old;
    quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    // TCSAFLUSH also drops input typed before echo went off. `old` is put back before the throw
    // below, so a failed read does not leave the terminal silent.
    tcsetattr(fd, TCSAFLUSH, &quiet);
  }
  char buffer[1024];
  const bool got = std::fgets(buffer, sizeof buffer, tty) != nullptr;
  if (restore) {
    tcsetattr(fd, TCSAFLUSH, &old);
    // The user's own Enter was not echoed.
    std::fputs("\n", tty);
  }
  std::fclose(tty);
  if (!got) throw std::runtime_error("Keine Eingabe erhalten.");
  std::string line(buffer);
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
  return line;
}

bool hasTerminal() {
  FILE* tty = std::fopen("/dev/tty", "r");
  if (tty == nullptr) return false;
  std::fclose(tty);
  return true;
}

}  // namespace hosts
