#include "standins/velkor/CommandLine.h"

#include <charconv>
#include <filesystem>
#include <ostream>
#include <vector>

#include <CLI/CLI.hpp>

#ifndef PROJECT_VERSION
#error "PROJECT_VERSION must be defined by the build"
#endif
#ifndef VELKOR_BUILD_NUMBER
#define VELKOR_BUILD_NUMBER "0"
#endif

namespace standin {
namespace {

std::string inQuotes(const std::string& text) { return "„" + text + "“"; }

// Validators whose messages are German; CLI11 puts the option's name before
// them ("--port: …"). Their description stays empty, so that the help shows
// the option text set below instead of CLI11's English type names.
CLI::Validator portNumber() {
  return CLI::Validator(
      [](std::string& text) -> std::string {
        int value = -1;
        auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
        if (error != std::errc() || end != text.data() + text.size() || value < 0 || value > 65535) {
          return inQuotes(text) + " ist keine Portnummer (0 bis 65535)";
        }
        return {};
      },
      "");
}

CLI::Validator readableFile() {
  return CLI::Validator(
      [](std::string& path) -> std::string {
        std::error_code error;
        auto status = std::filesystem::status(path, error);
        if (!std::filesystem::exists(status)) return "die Datei " + inQuotes(path) + " gibt es nicht";
        if (std::filesystem::is_directory(status)) return inQuotes(path) + " ist ein Ordner, keine Datei";
        return {};
      },
      "");
}

// The option's name from a CLI11 message of the form "--name: …".
std::string optionNameIn(const std::string& message) { return message.substr(0, message.find(':')); }

std::string extrasMessage(const std::vector<std::string>& extras) {
  if (extras.size() == 1) {
    const std::string& extra = extras.front();
    return (extra.starts_with("-") ? "unbekannte Option " : "unerwartetes Argument ") + inQuotes(extra);
  }
  std::string message = "unerwartete Argumente:";
  for (const auto& extra : extras) message += " " + inQuotes(extra);
  return message;
}

// What went wrong, in German.
std::string usageErrorMessage(const CLI::ParseError& error, const CLI::App& app) {
  const std::string what = error.what();
  if (dynamic_cast<const CLI::ValidationError*>(&error) != nullptr) return what;
  if (dynamic_cast<const CLI::ExtrasError*>(&error) != nullptr) return extrasMessage(app.remaining());
  if (dynamic_cast<const CLI::ArgumentMismatch*>(&error) != nullptr) return optionNameIn(what) + ": ein Wert fehlt";
  return "ungültiger Aufruf: " + what;
}

int usageError(std::ostream& err, const std::string& message) {
  err << kProgramName << ": " << message << '\n'
      << kProgramName << ": mehr dazu mit „" << kProgramName << " --help“\n";
  return kUsageErrorStatus;
}

void useGermanTexts(CLI::App& app) {
  auto formatter = app.get_formatter();
  formatter->label("Usage", "Aufruf");
  formatter->label("OPTIONS", "OPTIONEN");
  formatter->column_width(22);
}

}  // namespace

std::filesystem::path exampleSeedFile() {
  // Beside the program as installed (PREFIX/bin → PREFIX/share), so that an
  // unpacked package finds its own; else where the package puts it.
  std::error_code error;
  const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", error);
  if (!error) {
    const auto beside = program.parent_path().parent_path() / "share/velkor-standin/seed.json";
    if (std::filesystem::is_regular_file(beside, error)) return beside;
  }
  return VELKOR_STANDIN_SEED;
}

std::string versionLine() {
  return std::string(kProgramName) + " " + PROJECT_VERSION + " (Build " + VELKOR_BUILD_NUMBER + ")";
}

std::variant<Arguments, int> parseCommandLine(int argc, const char* const* argv, std::ostream& out,
                                              std::ostream& err) {
  Arguments arguments;
  CLI::App app{"Stand-in für den Velkor-Webdienst auf 127.0.0.1: die vier Endpunkte der Erweiterung,\n"
               "Konten und Kontakte aus einer Seed-Datei, aufgezeichnete Anfragen und Störungen\n"
               "auf Abruf über die Steuer-Endpunkte /_standin/….",
               kProgramName};
  useGermanTexts(app);
  app.option_defaults()->group("Optionen");
  app.set_help_flag("-h,--help", "diese Hilfe zeigen und beenden");
  app.set_version_flag("--version", versionLine(), "Version und Build-Nummer zeigen und beenden");
  app.add_option("--port", arguments.port,
                 "TCP-Port auf 127.0.0.1, 0: ein freier Port (Vorgabe: " + std::to_string(kDefaultPort) + ")")
      ->option_text("PORT")
      ->check(portNumber());
  std::vector<std::string> seed;
  auto* seedOption =
      app.add_option("--seed", seed,
                     "JSON-Datei mit Konten und Kontakten; --seed ohne DATEI: das mitgelieferte Beispiel " +
                         exampleSeedFile().string() + " (Vorgabe: keine, also leer)")
          ->option_text("[DATEI]")
          ->expected(0, 1)
          ->check(readableFile());
  app.add_option("--tls-cert", arguments.tlsCertFile,
                 "PEM-Zertifikat: HTTPS statt HTTP, nur mit --tls-key (Vorgabe: keines, also HTTP)")
      ->option_text("DATEI")
      ->check(readableFile());
  app.add_option("--tls-key", arguments.tlsKeyFile,
                 "privater PEM-Schlüssel des Zertifikats, nur mit --tls-cert (Vorgabe: keiner)")
      ->option_text("DATEI")
      ->check(readableFile());
  app.footer("Beenden mit Strg+C oder SIGTERM.");
  for (auto* option : app.get_options()) option->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);

  try {
    app.parse(argc, argv);
  } catch (const CLI::Success& done) {
    // --help and --version: CLI11 prints them and answers 0.
    return app.exit(done, out, err);
  } catch (const CLI::ParseError& error) {
    return usageError(err, usageErrorMessage(error, app));
  }
  if (seedOption->count() > 0) {
    // CLI11 gives an option without its value as one empty value.
    const bool example = seed.empty() || seed.back().empty();
    arguments.seedFile = example ? exampleSeedFile().string() : seed.back();
    if (example && !std::filesystem::is_regular_file(*arguments.seedFile)) {
      return usageError(err, "--seed: das mitgelieferte Beispiel " + inQuotes(*arguments.seedFile) + " gibt es nicht");
    }
  }
  if (arguments.tlsCertFile.has_value() != arguments.tlsKeyFile.has_value()) {
    return usageError(err, "--tls-cert und --tls-key gehen nur zusammen");
  }
  return arguments;
}

}  // namespace standin
