/*
 * Finds a sendmail program and runs it in one of two ways: as a child fed through a pipe, or in
 * place of this process. Both ways build their argument list and word a failed start with the same
 * helpers. Two queries judge a program's habits by the file its links lead to, so they take the
 * path findRealSendmail returned. No state is kept between calls, but the child run changes the
 * process-wide SIGPIPE handling while it writes.
 */
#include "hosts/sendmail/RealSendmail.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <string_view>

#include "platform/cli/CommandLine.h"

using platform::cli::systemErrorText;

extern char** environ;

namespace hosts::sendmail {

namespace fs = std::filesystem;

namespace {

bool isExecutableFile(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

// Tries the directories in order; an empty one means the current directory. With PATH
// "/opt/bin::/bin" and name "x" it tries /opt/bin/x, ./x and /bin/x.
std::optional<std::string> searchPath(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::string_view dirs = path != nullptr ? path : "/usr/local/bin:/usr/bin:/bin";
  while (true) {
    const auto colon = dirs.find(':');
    std::string dir(dirs.substr(0, colon));
    if (dir.empty()) dir = ".";
    if (std::string candidate = dir + "/" + name; isExecutableFile(candidate)) return candidate;
    if (colon == std::string_view::npos) return std::nullopt;
    dirs.remove_prefix(colon + 1);
  }
}

// Compares the files themselves, not their names, so a link to this program is recognised too.
// When the comparison fails, the answer is false and nothing is thrown.
bool isThisProgram(const std::string& path) {
  std::error_code error;
  return fs::equivalent(path, "/proc/self/exe", error);
}

// The pointers lead into `program` and `arguments`, which must outlive the returned vector. The
// null at the end is what tells exec where the list stops.
std::vector<char*> argumentVector(const std::string& program, const std::vector<std::string>& arguments) {
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const auto& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  return argv;
}

std::string cannotStart(const std::string& program, int error) {
  return program + " kann nicht gestartet werden: " + systemErrorText(error) + ".";
}

// Writes all of `bytes` to `fd`. Stops early, without an error, when the
// reader has closed its end: what the program made of the part it read is
// its exit status's business.
void writeAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t written = ::write(fd, bytes.data(), bytes.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return;
    }
    // A pipe may take only part of the bytes; the rest goes into the next round.
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
}

}  // namespace

std::string findRealSendmail(const std::optional<std::string>& requested) {
  std::optional<std::string> found;
  if (requested) {
    found = requested->find('/') == std::string::npos ? searchPath(*requested)
                                                      : (isExecutableFile(*requested) ? requested : std::nullopt);
    if (!found) throw std::runtime_error("Das Programm " + *requested + " wurde nicht gefunden oder ist nicht ausführbar.");
  } else {
    for (const char* candidate : {"/usr/sbin/sendmail", "/usr/lib/sendmail"}) {
      if (isExecutableFile(candidate)) {
        found = candidate;
        break;
      }
    }
    if (!found) {
      throw std::runtime_error(
          "Kein sendmail-Programm gefunden (/usr/sbin/sendmail, /usr/lib/sendmail); "
          "mit --sendmail PROGRAMM angeben.");
    }
  }
  // Checked after both branches, so the default paths are covered as well as a requested program.
  if (isThisProgram(*found)) {
    throw std::runtime_error(*found + " ist velkor-sendmail selbst; mit --sendmail das eigentliche sendmail-Programm angeben.");
  }
  return *found;
}

// The program a sendmail path leads to, through its links.
fs::path realProgram(const std::string& program) {
  // If the links cannot be resolved, the path as given is judged by its own name.
  std::error_code error;
  const fs::path real = fs::canonical(program, error);
  return error ? fs::path(program) : real;
}

bool readsToEndOfInput(const std::string& program) { return realProgram(program).filename() == "msmtp"; }

bool dropsArgumentRecipientsWithT(const std::string& program) {
  // A prefix test, so "exim4" matches as well as "exim".
  const fs::path real = realProgram(program);
  return real.filename().string().rfind("exim", 0) == 0 || real.parent_path().filename() == "sm.bin";
}

int runRealSendmail(const std::string& program, const std::vector<std::string>& arguments, const std::string& message) {
  int pipeFds[2];
  // Without O_CLOEXEC the child would inherit the write end too and never see its input end. The
  // copy dup2 makes as standard input does not carry the flag.
  if (::pipe2(pipeFds, O_CLOEXEC) != 0) throw std::runtime_error(cannotStart(program, errno));

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipeFds[0], STDIN_FILENO);
  // The program gets the signals' usual behaviour, whatever this one ignores.
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t defaults;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);

  auto argv = argumentVector(program, arguments);
  pid_t pid = -1;
  // The error comes back as the return value, not in errno.
  const int spawned = ::posix_spawn(&pid, program.c_str(), &actions, &attributes, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  ::close(pipeFds[0]);
  if (spawned != 0) {
    ::close(pipeFds[1]);
    throw std::runtime_error(cannotStart(program, spawned));
  }

  // A reader that quits early must not end this process: the status it
  // exits with is what the mail program is to learn.
  struct sigaction ignore {}, previous{};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  ::sigaction(SIGPIPE, &ignore, &previous);
  // This process's read end is closed by now, so a program that quits makes the write fail instead
  // of block. Closing the write end next, before the wait, gives the program its end of input.
  writeAll(pipeFds[1], message);
  ::close(pipeFds[1]);
  ::sigaction(SIGPIPE, &previous, nullptr);

  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) throw std::runtime_error(program + ": " + systemErrorText(errno) + ".");
  }
  // Killed by SIGKILL (9), the program gives 137.
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return WEXITSTATUS(status);
}

std::string execRealSendmail(const std::string& program, const std::vector<std::string>& arguments) {
  auto argv = argumentVector(program, arguments);
  // An ignored signal stays ignored across exec; the program gets the usual.
  std::signal(SIGPIPE, SIG_DFL);
  ::execv(program.c_str(), argv.data());
  // Reached only when execv failed, since success never returns here.
  return cannotStart(program, errno);
}

}  // namespace hosts::sendmail
