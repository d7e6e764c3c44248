// velkor-thunderbird: the native messaging host of the Velkor Mail add-on.
// Thunderbird starts one for the add-on and talks to it over standard input
// and output; the host loads the installed extension as every host does and
// serves every compose window of that Thunderbird (ComposeTabs). Whatever
// the add-on sends, the host answers or says on standard error what was
// wrong with it, and goes on. From a terminal it offers the filing
// journal's history and refile, as every host does.
#include <QCoreApplication>

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <functional>
#include <optional>
#include <string>
#include <thread>

#include <nlohmann/json.hpp>

#include "hosts/common/cli/Application.h"
#include "hosts/common/cli/JournalCommands.h"
#include "hosts/common/loading/ExtensionHost.h"
#include "hosts/common/loading/HostStart.h"
#include "platform/cli/CommandLine.h"
#include "hosts/thunderbird/ComposeTabs.h"
#include "hosts/thunderbird/Framing.h"
#include "hosts/thunderbird/Requests.h"

using platform::cli::printError;
using platform::cli::describeError;
using platform::cli::systemErrorText;
using platform::cli::oneOf;

using namespace hosts::thunderbird;
using nlohmann::json;

namespace {

constexpr const char* kProgram = "velkor-thunderbird";

const char* const kDescription =
    "Der Host des Velkor-Mail-Add-ons für Thunderbird: Thunderbird startet ihn selbst und spricht mit ihm über\n"
    "die Standardein- und -ausgabe. Er lädt die installierte Erweiterung, zeigt ihr Bedienfeld im Fenster des\n"
    "Add-ons und legt jede gesendete Mail in Velkor ab, wie Mail es tut.\n\n"
    "  velkor-thunderbird [OPTIONEN] [MANIFEST ADD-ON-ID]\n"
    "  velkor-thunderbird [--state ORDNER] [--keychain …] history|refile …\n";

struct Options {
  std::string stateDir;
  std::string keychain = "auto";
  std::string plugin;
};

// Writes each message to Thunderbird as one frame, on the main thread.
class Output {
 public:
  explicit Output(int fd) : fd_(fd) {}

  void send(const json& message) {
    std::string text = message.dump(-1, ' ', false, json::error_handler_t::replace);
    if (text.size() > kMaxOutgoingMessage) {
      printError("Eine Nachricht an Thunderbird wäre " + std::to_string(text.size()) +
                 " Bytes groß (höchstens 1 MiB) und wird nicht gesendet.");
      if (!message.contains("id")) return;
      text = json{{"id", message["id"]}, {"error", "Die Antwort wäre größer als 1 MiB."}}.dump();
    }
    if (!writeAll(fd_, frameOf(text))) gone_ = true;
  }
  [[nodiscard]] bool gone() const { return gone_; }

 private:
  int fd_;
  bool gone_ = false;
};

// Acts on a frame the reader passed to the main thread.
std::function<void(const Frame&)> deliver;

void dispatch(ComposeTabs* tabs, const std::optional<std::string>& startError, Output& output, const Frame& frame) {
  std::optional<std::int64_t> id;
  try {
    if (!frame.error.empty()) throw BadRequest(frame.error, std::nullopt);
    const Request request = readRequest(frame.bytes);
    id = request.id;
    if (startError) throw std::runtime_error(*startError);
    tabs->handle(request);
  } catch (const BadRequest& bad) {
    printError("Nachricht abgelehnt: " + std::string(bad.what()));
    json answer = {{"error", bad.what()}};
    if (bad.id()) answer["id"] = *bad.id();
    output.send(answer);
  } catch (const std::exception& error) {
    const std::string why = describeError(error);
    printError(why);
    json answer = {{"error", why}};
    if (id) answer["id"] = *id;
    output.send(answer);
  }
}

// Without --state the extension's data of the user, which every host
// shares: the session, the service's address and the filing journal of
// mailhost and velkor-sendmail serve Thunderbird too.
void startExtension(hosts::ExtensionHost& host, const Options& options) {
  (void)hosts::startHost(host, {.stateDirectory = std::filesystem::path(options.stateDir),
                                .keychain = options.keychain,
                                .plugin = options.plugin.empty() ? std::nullopt : std::optional(options.plugin),
                                .buildTreePlugin = VELKOR_PLUGIN_PATH});
}

// history and refile, on a terminal: their output goes to standard output.
int runJournalCommand(int argc, char** argv, const Options& options, const hosts::JournalCommandLine& journal) {
  const auto application = hosts::makeApplication(argc, argv, hosts::Screen::none);
  hosts::ExtensionHost host;
  startExtension(host, options);
  return journal.run(host).value_or(1);
}

int serve(int argc, char** argv, const Options& options) {
  // Thunderbird may close the pipe at any time; a write then fails instead
  // of ending the host.
  std::signal(SIGPIPE, SIG_IGN);
  // Standard output carries only frames: the host keeps it for them, and
  // whatever else would be printed goes to standard error.
  const int frames = ::fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 3);
  if (frames < 0 || ::dup2(STDERR_FILENO, STDOUT_FILENO) < 0) {
    printError("Die Standardausgabe kann nicht übernommen werden: " + systemErrorText(errno) + ".");
    return 1;
  }
  Output output(frames);

  const auto application = hosts::makeApplication(argc, argv, hosts::Screen::none);
  hosts::ExtensionHost host;
  std::optional<std::string> startError;
  try {
    startExtension(host, options);
  } catch (const std::exception& error) {
    // Every request is answered with it, so that the add-on shows it.
    startError = describeError(error);
    printError(*startError);
  }

  bool ended = false;
  {
    std::optional<ComposeTabs> tabs;
    if (!startError) tabs.emplace(host, [&output](const json& message) { output.send(message); });
    QObject* loop = application.get();
    std::thread reader([loop, &ended] {
      while (true) {
        Frame frame = readFrame(STDIN_FILENO);
        if (frame.kind != Frame::Kind::message) {
          QMetaObject::invokeMethod(
              loop,
              [&ended, error = frame.error] {
                if (!error.empty()) printError(error);
                ended = true;
              },
              Qt::QueuedConnection);
          return;
        }
        QMetaObject::invokeMethod(
            loop, [frame = std::move(frame)] {
              if (deliver) deliver(frame);
            }, Qt::QueuedConnection);
      }
    });
    deliver = [&](const Frame& frame) { dispatch(tabs ? &*tabs : nullptr, startError, output, frame); };
    // Thunderbird closes standard input when it no longer needs the host;
    // a filing still running is finished first.
    while (!host.waitUntil([&] { return (ended || output.gone()) && !(tabs && tabs->filing()); },
                           std::chrono::hours(24))) {
    }
    reader.join();
    deliver = nullptr;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  platform::cli::CommandLine cli(kProgram, kDescription);
  CLI::App& app = cli.app();
  Options options;
  std::string manifest;
  std::string addon;
  app.add_option("manifest", manifest, "das Manifest, über das Thunderbird den Host fand (von Thunderbird)")
      ->type_name("MANIFEST");
  app.add_option("addon", addon, "die ID des Add-ons, das ihn startet (von Thunderbird)")->type_name("ADD-ON-ID");
  app.add_option("--state", options.stateDir,
                 "Ordner für Einstellungen und Datei-Schlüsselbund (ohne Angabe: die Daten der Erweiterung des Benutzers, "
                 "die alle Hosts teilen)")
      ->type_name("ORDNER");
  app.add_option("--keychain", options.keychain,
                 "Schlüsselbund: secret-service, file (im Ordner von --state) oder auto (file ohne Secret Service)")
      ->check(oneOf({"auto", "secret-service", "file"}));
  app.add_option("--plugin", options.plugin, "Pfad der Erweiterung (.so)")->type_name("DATEI");
  hosts::JournalCommandLine journal(cli);
  return cli.run(argc, argv, [&] {
    if (journal.given()) return runJournalCommand(argc, argv, options, journal);
    return serve(argc, argv, options);
  });
}
