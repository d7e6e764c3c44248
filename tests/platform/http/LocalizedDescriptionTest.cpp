#include "platform/http/LocalizedDescription.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <stdexcept>

#include "platform/http/URLError.h"

namespace platform {
namespace {

using http::URLError;

TEST(LocalizedDescription, URLErrorsGiveTheirGermanText) {
  const std::pair<URLError::Code, std::string> cases[] = {
      {URLError::Code::cancelled, "abgebrochen"},
      {URLError::Code::timedOut, "Zeitüberschreitung bei der Anforderung."},
      {URLError::Code::cannotFindHost, "Es wurde kein Server mit dem angegebenen Hostnamen gefunden."},
      {URLError::Code::cannotConnectToHost, "Es konnte keine Verbindung zum Server hergestellt werden."},
      {URLError::Code::secureConnectionFailed,
       "Ein SSL-Fehler ist aufgetreten und eine sichere Verbindung zum Server kann nicht hergestellt "
       "werden."},
      {URLError::Code::networkConnectionLost, "Die Netzwerkverbindung wurde unterbrochen."},
      {URLError::Code::badURL, "Ungültige URL."},
      {URLError::Code::badServerResponse, "Die Antwort des Servers ist ungültig."},
      {URLError::Code::unknown, "Ein unbekannter Fehler ist aufgetreten."},
  };
  for (const auto& [code, text] : cases) {
    SCOPED_TRACE(text);
    URLError error(code);
    EXPECT_EQ(error.code(), code);
    EXPECT_EQ(URLError::description(code), text);
    EXPECT_EQ(localizedDescription(error), text);
  }
}

TEST(LocalizedDescription, UnparsableJSONHasTheDataFormatText) {
  try {
    [[maybe_unused]] auto parsed = nlohmann::json::parse("{\"data\": [1, 2");
    FAIL() << "the text parsed";
  } catch (const std::exception& error) {
    EXPECT_EQ(localizedDescription(error),
              "Die Daten konnten nicht gelesen werden, da sie nicht das korrekte Format haben.");
  }
}

TEST(LocalizedDescription, OtherErrorsGiveTheirMessage) {
  EXPECT_EQ(localizedDescription(std::runtime_error("Velkor antwortet mit Fehler 500.")),
            "Velkor antwortet mit Fehler 500.");
  // A JSON error that is not about parsing keeps its own message.
  try {
    [[maybe_unused]] auto element = nlohmann::json::parse("[1]").at(5);
    FAIL() << "no out_of_range";
  } catch (const nlohmann::json::exception& error) {
    EXPECT_EQ(localizedDescription(error), error.what());
  }
}

}  // namespace
}  // namespace platform
