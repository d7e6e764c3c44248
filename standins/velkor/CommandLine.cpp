#include "standins/velkor/CommandLine.h"

#include <charconv>
#include <filesystem>
#include <vector>

#include <CLI/CLI.hpp>

#include "platform/cli/CommandLine.h"

namespace standin {
namespace {

// A port number, with a German message; CLI11 puts the option's name before
// it ("--port: …"). Its description stays empty, so that the help shows the
// option text set below.
CLI::Validator portNumber() {
  return CLI::Validator(
      [](std::string& text) -> std::string {
        // from_chars skips no spaces and takes no plus sign; text it cannot read or that overflows
        // int sets error. Comparing end with the end of the text rejects trailing characters:
        // "80x" stops at the x.
        int value = -1;
        auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
        if (error != std::errc() || end != text.data() + text.size() || value < 0 || value > 65535) {
          return "„" + text + "“ ist keine Portnummer (0 bis 65535)";
        }
        return {};
      },
      "");
}

}  // namespace

std::filesystem::path exampleSeedFile() {
  // Beside the program as installed (PREFIX/bin → PREFIX/share), so that an
  // unpacked package finds its own; else where the package puts it.
  std::error_code error;
  // For /opt/v/bin/velkor-standin, going up two levels gives /opt/v, hence
  // /opt/v/share/velkor-standin/seed.json. The error code overloads keep a failed lookup from
  // throwing, so it falls through to the built-in path.
  const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", error);
  if (!error) {
    const auto beside = program.parent_path().parent_path() / "share/velkor-standin/seed.json";
    if (std::filesystem::is_regular_file(beside, error)) return beside;
  }
  return VELKOR_STANDIN_SEED;
}

int runCommandLine(int argc, char** argv, const std::function<int(const Arguments&)>& serve) {
  platform::cli::CommandLine cli(kProgramName,
                                 "Stand-in für den Velkor-Webdienst auf 127.0.0.1: die vier Endpunkte der Erweiterung,\n"
                                 "Konten und Kontakte aus einer Seed-Datei, aufgezeichnete Anfragen und Störungen\n"
                                 "auf Abruf über die Steuer-Endpunkte /_standin/….");
  CLI::App& app = cli.app();
  app.get_formatter()->column_width(22);
  Arguments arguments;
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
          ->check(platform::cli::existingFile());
  auto* cert = app.add_option("--tls-cert", arguments.tlsCertFile,
                              "PEM-Zertifikat: HTTPS statt HTTP, nur mit --tls-key (Vorgabe: keines, also HTTP)")
                   ->option_text("DATEI")
                   ->check(platform::cli::existingFile());
  auto* key = app.add_option("--tls-key", arguments.tlsKeyFile,
                             "privater PEM-Schlüssel des Zertifikats, nur mit --tls-cert (Vorgabe: keiner)")
                  ->option_text("DATEI")
                  ->check(platform::cli::existingFile());
  // Required in both directions, so serve gets either both files or neither.
  cert->needs(key);
  key->needs(cert);
  app.footer("Beenden mit Strg+C oder SIGTERM.");
  // Must follow the last add_option, as it reaches only options already registered. With it,
  // "--port 1 --port 2" yields 2.
  for (auto* option : app.get_options()) option->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);

  return cli.run(argc, argv, [&] {
    if (seedOption->count() > 0) {
      // CLI11 gives an option without its value as one empty value.
      const bool example = seed.empty() || seed.back().empty();
      // Without --seed, seedFile stays unset, which differs from --seed without a value.
      arguments.seedFile = example ? exampleSeedFile().string() : seed.back();
      // The example's path was not typed, so the option's own file check never saw it.
      if (example && !std::filesystem::is_regular_file(*arguments.seedFile)) {
        throw CLI::ValidationError("--seed", "Das mitgelieferte Beispiel " + *arguments.seedFile + " gibt es nicht");
      }
    }
    return serve(arguments);
  });
}

}  // namespace standin
