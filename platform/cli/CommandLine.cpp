/*
 * Turns a command line into an exit status and prints everything the user sees of it in German:
 * help, version, usage errors and failures of the program itself. A CommandLine is constructed,
 * given its commands and options, and then run; run parses, calls the body and turns whatever is
 * thrown into a message and a status. Usage errors are worded from the state the parser was left
 * in, so they must be reported before that parser is used again. Program failures go through
 * describeError instead. The two paths meet in printError, which takes its prefix from one
 * process-wide program name that the constructor sets.
 */
#include "platform/cli/CommandLine.h"

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <iostream>
#include <new>
#include <sstream>
#include <system_error>

#ifndef VELKOR_VERSION
// Both macros must be string literals, because versionText joins them by literal concatenation.
#define VELKOR_VERSION "0.0.0"
#endif
#ifndef VELKOR_BUILD_NUMBER
#define VELKOR_BUILD_NUMBER "0"
#endif

namespace fs = std::filesystem;

namespace platform::cli {

namespace {

// Holds the fallback name until a CommandLine is constructed. Access is not synchronised, so the
// constructor must not run while another thread prints an error.
std::string& currentProgram() {
  static std::string name = "velkor";
  return name;
}

// The system's error in German words; the C library's texts follow the
// locale, which is not German on most machines that run this.
std::string errnoText(int code) {
  // The texts carry no final full stop, since callers embed them in a sentence and add it. A code
  // without a case keeps its number, so 9999 gives "Systemfehler 9999".
  switch (code) {
    case EACCES:
    case EPERM:
      return "Keine Berechtigung";
    case ENOENT:
      return "Datei oder Ordner nicht vorhanden";
    case EEXIST:
      return "Existiert bereits";
    case ENOTDIR:
      return "Ein Teil des Pfads ist kein Ordner";
    case EISDIR:
      return "Ist ein Ordner";
    case ENOSPC:
      return "Kein Platz mehr auf dem Datenträger";
    case EDQUOT:
      return "Das Speicherkontingent ist erschöpft";
    case EROFS:
      return "Das Dateisystem ist schreibgeschützt";
    case ENAMETOOLONG:
      return "Der Name ist zu lang";
    case ELOOP:
      return "Zu viele symbolische Verknüpfungen";
    case EIO:
      return "Ein-/Ausgabefehler";
    case ENOTEMPTY:
      return "Der Ordner ist nicht leer";
    case EBUSY:
      return "Das Gerät oder die Datei ist belegt";
    case EMFILE:
    case ENFILE:
      return "Zu viele offene Dateien";
    case ENOMEM:
      return "Nicht genug Arbeitsspeicher";
    case EINVAL:
      return "Ungültiges Argument";
    case EXDEV:
      return "Nicht auf demselben Dateisystem";
    default:
      return "Systemfehler " + std::to_string(code);
  }
}

// What the standard library's filesystem call was doing, as the verb of a
// German sentence about the path.
std::string filesystemSentence(const fs::filesystem_error& error) {
  const std::string what = error.what();
  const std::string path = error.path1().string();
  const std::string reason = errnoText(error.code().value());
  auto has = [&](const char* text) { return what.find(text) != std::string::npos; };
  std::string sentence;
  if (path.empty()) {
    sentence = "Ein Dateizugriff ist fehlgeschlagen";
  } else if (has("create dir")) {
    sentence = "Der Ordner " + path + " kann nicht angelegt werden";
  } else if (has("permissions")) {
    sentence = "Die Rechte von " + path + " können nicht gesetzt werden";
  } else if (has("copy")) {
    sentence = "Die Datei " + path + " kann nicht kopiert werden";
  } else if (has("rename")) {
    sentence = "Die Datei " + path + " kann nicht umbenannt werden";
  } else if (has("remove")) {
    sentence = path + " kann nicht entfernt werden";
  } else if (has("directory iterator")) {
    sentence = "Der Ordner " + path + " kann nicht gelesen werden";
  } else {
    sentence = "Auf " + path + " kann nicht zugegriffen werden";
  }
  return sentence + ": " + reason + ".";
}

// CLI11's help in German: labels, the default of every option and the
// required marks as words.
class GermanFormatter final : public CLI::Formatter {
 public:
  // The keys are the words CLI11 looks up while it formats; a word without a label is printed
  // unchanged. The three number types share one German word on purpose of display only; parsing
  // still tells them apart.
  GermanFormatter() {
    label("Usage", "Aufruf");
    label("OPTIONS", "OPTIONEN");
    label("SUBCOMMAND", "BEFEHL");
    label("SUBCOMMANDS", "BEFEHLE");
    label("Positionals", "Argumente");
    label("REQUIRED", "Pflicht");
    label("Env", "Umgebung");
    label("Needs", "braucht");
    label("Excludes", "schließt aus");
    label("TEXT", "TEXT");
    label("INT", "ZAHL");
    label("UINT", "ZAHL");
    label("FLOAT", "ZAHL");
    label("FILE", "DATEI");
    label("DIR", "ORDNER");
    label("PATH", "PFAD");
  }

  // Replaces CLI11's own version, which can add English remarks about required options to the
  // description.
  std::string make_description(const CLI::App* app) const override {
    const std::string& description = app->get_description();
    return description.empty() ? std::string{} : description + "\n";
  }

  std::string make_option_opts(const CLI::Option* opt) const override {
    // A text set explicitly on the option replaces everything that would be derived below.
    if (!opt->get_option_text().empty()) return " " + opt->get_option_text();
    std::ostringstream out;
    // Type size 0 marks a plain flag, which takes no value and so shows neither type, default nor
    // required mark. The environment variable is added outside this block and therefore appears
    // for flags too.
    if (opt->get_type_size() != 0) {
      std::string type = opt->get_type_name();
      // "TEXT:{a,b}" reads better as the set of values alone.
      if (type.rfind("TEXT:", 0) == 0) type = type.substr(5);
      if (!type.empty()) out << " " << get_label(type);
      if (opt->get_expected_max() == CLI::detail::expected_max_vector_size) out << " ...";
      std::string fallback = opt->get_default_str();
      // An empty container is captured as "[]" or "{}", which would tell the reader nothing as a
      // default.
      if (!fallback.empty() && fallback != "[]" && fallback != "{}") out << " (Vorgabe: " << fallback << ")";
      if (opt->get_required()) out << " (" << get_label("REQUIRED") << ")";
    }
    if (!opt->get_envname().empty()) out << " (" << get_label("Env") << ": " << opt->get_envname() << ")";
    return out.str();
  }
};

// Without a filter, get_subcommands yields the commands that were parsed, not those that are
// defined. The loop returns in its first pass, so it follows the first parsed command at each
// level and ends at the app that has none.
const CLI::App* deepestParsed(const CLI::App& app) {
  for (const CLI::App* sub : app.get_subcommands()) return deepestParsed(*sub);
  return &app;
}

// Recurses to the root and builds the path on the way back: a command "add" below "konto" in the
// program "velkor" gives "velkor konto add". The root contributes the current program name.
std::string commandPath(const CLI::App& app) {
  if (app.get_parent() == nullptr) return currentProgram();
  return commandPath(*app.get_parent()) + " " + app.get_name();
}

}  // namespace

const std::string& programName() { return currentProgram(); }

std::string systemErrorText(int code) { return errnoText(code); }

// Prefixes each line with the program name, so "a\nb" comes out as "velkor: a" and "velkor: b".
// The text is collected first and written in one go.
void printError(std::string_view message) {
  std::string out;
  std::size_t start = 0;
  while (start <= message.size()) {
    const auto end = message.find('\n', start);
    const auto line = message.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    // Skips the empty rest after a final line break: for "a\n" the second pass starts at 2, the
    // end of the message. Empty lines in the middle stay, and an empty message still prints one
    // prefixed line.
    if (!(line.empty() && end == std::string_view::npos && start > 0)) {
      out += currentProgram();
      out += ": ";
      out += line;
      out += '\n';
    }
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  std::cerr << out << std::flush;
}

std::string describeError(const std::exception& error) {
  // Has to come before the system_error test, because filesystem_error derives from it and would
  // lose its path there.
  if (const auto* fsError = dynamic_cast<const fs::filesystem_error*>(&error)) return filesystemSentence(*fsError);
  if (dynamic_cast<const std::bad_alloc*>(&error) != nullptr) return "Nicht genug Arbeitsspeicher.";
  if (const auto* system = dynamic_cast<const std::system_error*>(&error)) {
    // Only these two categories number their codes like errno; a value from another category would
    // pick an unrelated text.
    if (system->code().category() == std::generic_category() || system->code().category() == std::system_category()) {
      return "Ein Systemaufruf ist fehlgeschlagen: " + errnoText(system->code().value()) + ".";
    }
    return "Ein Systemaufruf ist fehlgeschlagen.";
  }
  if (dynamic_cast<const std::logic_error*>(&error) != nullptr) {
    return "Interner Fehler im Programm; bitte melden.";
  }
  // The project's own errors carry German sentences.
  std::string text = error.what();
  return text.empty() ? "Unbekannter Fehler." : text;
}

// Rethrowing a null pointer is undefined, hence the test. Null and exceptions not derived from
// std::exception both end at the last line.
std::string describeError(std::exception_ptr error) {
  try {
    if (error) std::rethrow_exception(error);
  } catch (const std::exception& e) {
    return describeError(e);
  } catch (...) {
  }
  return "Unbekannter Fehler.";
}

std::string versionText(const std::string& program) {
  return program + " " VELKOR_VERSION " (Build " VELKOR_BUILD_NUMBER ")";
}

// Builds two forms of the values: for "a" and "b", "a, b" goes into the error message and "{a,b}"
// into the help, where the formatter strips the "TEXT:" before it. Comparison is exact, including
// case. An empty string returned tells CLI11 that the value is accepted.
CLI::Validator oneOf(std::vector<std::string> values) {
  std::string list;
  std::string set;
  for (const auto& value : values) {
    list += (list.empty() ? "" : ", ") + value;
    set += (set.empty() ? "" : ",") + value;
  }
  set = "{" + set + "}";
  return CLI::Validator(
      [values, list](std::string& value) -> std::string {
        for (const auto& allowed : values) {
          if (value == allowed) return {};
        }
        return "„" + value + "“ ist nicht erlaubt; erlaubt: " + list;
      },
      set);
}

CLI::Validator existingFile() {
  return CLI::Validator(
      [](std::string& path) -> std::string {
        // With an error code, status reports failure without throwing, so a bad path becomes a
        // usage message. Whatever exists and is not a folder passes, devices and pipes included.
        std::error_code error;
        const auto status = fs::status(path, error);
        if (error || !fs::exists(status)) return "Die Datei " + path + " gibt es nicht";
        if (fs::is_directory(status)) return path + " ist ein Ordner, keine Datei";
        return {};
      },
      "DATEI");
}

// The app is named from program_, as the parameter has been moved from by then. Members are
// initialised in declaration order, so program_ must stay declared before app_.
CommandLine::CommandLine(std::string program, std::string description, int usageStatus)
    : program_(std::move(program)), usageStatus_(usageStatus), app_(std::move(description), program_) {
  currentProgram() = program_;
  app_.formatter(std::make_shared<GermanFormatter>());
  app_.set_help_flag("-h,--help", "Diese Hilfe zeigen und beenden");
  app_.set_version_flag("--version", versionText(program_), "Version und Build zeigen und beenden");
  // Defaults are copied into an option when it is added, so this must precede the caller's
  // options. Capturing the default value is what gives the help its "Vorgabe".
  app_.option_defaults()->always_capture_default()->group("Optionen");
  // The help and version flags were created before the defaults above changed, so their group is
  // set by hand.
  app_.get_help_ptr()->group("Optionen");
  app_.get_option("--version")->group("Optionen");
}

// The returned command belongs to app_ and must not be deleted or used after it.
CLI::App* CommandLine::addCommand(const std::string& name, const std::string& description) {
  CLI::App* command = app_.add_subcommand(name, description);
  command->group("Befehle");
  return command;
}

void CommandLine::germanize(CLI::App& app) {
  // Renames only groups that still have CLI11's default name, so a group chosen by the caller
  // survives.
  for (CLI::Option* option : app.get_options()) {
    if (option->get_group() == "Options") option->group("Optionen");
  }
  // The filter that accepts everything makes CLI11 return the defined commands; without it only
  // parsed ones would come back, and nothing is parsed yet.
  for (CLI::App* sub : app.get_subcommands([](CLI::App*) { return true; })) {
    if (sub->get_group() == "Subcommands") sub->group("Befehle");
    germanize(*sub);
  }
}

std::string CommandLine::usageMessage(const CLI::Error& error) const {
  // The parser's state says what was wrong: which command it reached, which
  // options it took and with which values, what it left over. CLI11's own
  // (English) message is never read.
  std::vector<const CLI::App*> apps;  // the command reached, then its parents
  for (const CLI::App* app = deepestParsed(app_); app != nullptr; app = app->get_parent()) apps.push_back(app);
  // Searches the command reached before its parents, so the option nearest to what the user typed
  // is named.
  auto firstOption = [&](auto matches) -> const CLI::Option* {
    for (const CLI::App* app : apps) {
      for (const CLI::Option* option : app->get_options()) {
        if (matches(*option)) return option;
      }
    }
    return nullptr;
  };
  auto named = [](const CLI::Option& option) { return option.get_name(); };
  auto given = [&](const CLI::Option& option) {
    for (const std::string& argument : arguments_) {
      // Cuts off an attached value before comparing: "--port=80" is checked as "--port".
      if (argument.rfind('-', 0) == 0 && option.check_name(argument.substr(0, argument.find('=')))) return true;
    }
    return false;
  };

  if (dynamic_cast<const CLI::RequiredError*>(&error) != nullptr) {
    // A missing command is reported ahead of a missing option.
    for (const CLI::App* app : apps) {
      if (app->get_require_subcommand_min() > app->get_subcommands().size()) return "Ein Befehl fehlt.";
    }
    const auto* missing = firstOption([](const CLI::Option& o) { return o.get_required() && o.count() == 0; });
    return missing != nullptr ? named(*missing) + " fehlt." : "Eine nötige Angabe fehlt.";
  }
  if (dynamic_cast<const CLI::ExtrasError*>(&error) != nullptr) {
    std::string extras;
    for (const std::string& extra : app_.remaining(true)) extras += (extras.empty() ? "" : " ") + extra;
    return (extras.find(' ') == std::string::npos ? "Unerwartete Angabe: " : "Unerwartete Angaben: ") + extras;
  }
  if (dynamic_cast<const CLI::ArgumentMismatch*>(&error) != nullptr) {
    // Requiring that the option was typed matters: an unused option also has fewer values than it
    // expects and would be blamed instead. "--port" without a value has count 0 and "braucht einen
    // Wert"; one value where two are needed gives the wrong-number message.
    const auto* short_ = firstOption([&](const CLI::Option& o) {
      return o.get_items_expected_min() > 0 && static_cast<int>(o.count()) < o.get_items_expected_min() && given(o);
    });
    if (short_ == nullptr) return "Falsche Anzahl von Werten.";
    return short_->count() == 0 ? named(*short_) + " braucht einen Wert."
                                : "Falsche Anzahl von Werten für " + named(*short_) + ".";
  }
  if (dynamic_cast<const CLI::ConversionError*>(&error) != nullptr) {
    // Options take their values in turn; the one that failed has values but
    // did not finish taking them.
    const auto* failed = firstOption([](const CLI::Option& o) { return o.count() > 0 && !o.get_callback_run(); });
    return failed != nullptr ? "Ungültiger Wert für " + named(*failed) + "." : "Ungültiger Wert.";
  }
  if (dynamic_cast<const CLI::ValidationError*>(&error) != nullptr) {
    // NAME: the validator's message, which this project writes in German.
    const std::string what = error.what();
    return what + (what.empty() || what.back() == '.' ? "" : ".");
  }
  // If no used option with an unused partner is found, control falls through to the general
  // sentence at the end; the same holds for exclusions below.
  if (dynamic_cast<const CLI::RequiresError*>(&error) != nullptr) {
    for (const CLI::App* app : apps) {
      for (const CLI::Option* option : app->get_options()) {
        if (option->count() == 0) continue;
        for (const CLI::Option* needed : option->get_needs()) {
          if (needed->count() == 0) return named(*option) + " geht nur zusammen mit " + named(*needed) + ".";
        }
      }
    }
  }
  if (dynamic_cast<const CLI::ExcludesError*>(&error) != nullptr) {
    for (const CLI::App* app : apps) {
      for (const CLI::Option* option : app->get_options()) {
        if (option->count() == 0) continue;
        for (const CLI::Option* excluded : option->get_excludes()) {
          if (excluded->count() > 0) return named(*option) + " und " + named(*excluded) + " schließen einander aus.";
        }
      }
    }
  }
  return "Der Aufruf ist ungültig.";
}

// The line break in the message makes printError prefix the hint to --help as a line of its own.
// The status returned is the one the constructor was given.
int CommandLine::usageError(const CLI::Error& error) {
  // A mistyped command is left over when the missing command is reported.
  if (dynamic_cast<const CLI::RequiredError*>(&error) != nullptr && deepestParsed(app_) == &app_ &&
      !app_.remaining().empty()) {
    printError("Unbekannter Befehl: " + app_.remaining().front() + "\nMehr dazu: " + program_ + " --help");
    return usageStatus_;
  }
  printError(usageMessage(error) + "\nMehr dazu: " + commandPath(*deepestParsed(app_)) + " --help");
  return usageStatus_;
}

int CommandLine::run(int argc, char** argv, const std::function<int()>& body) {
  // Needs the commands and options to be registered already; those added later would keep the
  // English group names.
  germanize(app_);
  // Drops the program name; the minimum keeps the range valid and empty when argc is 0.
  // usageMessage reads this copy to see what was typed.
  arguments_.assign(argv + std::min(argc, 1), argv + argc);
  try {
    // Help and version requests arrive as exceptions derived from ParseError, so their handlers
    // must stand before the general one or they would count as usage errors.
    app_.parse(argc, argv);
  } catch (const CLI::CallForHelp&) {
    std::cout << app_.help();
    return 0;
  } catch (const CLI::CallForAllHelp&) {
    std::cout << app_.help("", CLI::AppFormatMode::All);
    return 0;
  } catch (const CLI::CallForVersion& version) {
    std::cout << version.what() << "\n";
    return 0;
  } catch (const CLI::ParseError& error) {
    return usageError(error);
  }
  try {
    // The body may throw a ParseError itself to reject a combination of options; it then ends like
    // a parser error, with the usage status. Other exceptions are described and give 1.
    return body();
  } catch (const CLI::ParseError& error) {
    return usageError(error);
  } catch (const std::exception& error) {
    printError(describeError(error));
  } catch (...) {
    printError("Unbekannter Fehler.");
  }
  return 1;
}

}  // namespace platform::cli
