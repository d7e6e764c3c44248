// What the user is shown of each kind of error the system meets.
#include "platform/http/LocalizedDescription.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>

#include "platform/http/URLError.h"

namespace platform {
namespace {

using http::URLError;

// Catching by reference keeps the error's real type, so localizedDescription can tell a URLError
// or a JSON error from any other. If nothing is thrown, the test is marked as failed but goes on
// with an empty text.
std::string shownFor(const std::function<void()>& fail) {
  try {
    fail();
  } catch (const std::exception& error) {
    return localizedDescription(error);
  }
  ADD_FAILURE() << "nothing was thrown";
  return {};
}

// The two texts differ only in direction: the first is for JSON that cannot be read, the second
// for a value that cannot be turned into JSON.
const char* const kNotReadable = "Die Daten konnten nicht gelesen werden, da sie nicht das korrekte Format haben.";
const char* const kNotWritable =
    "Die Daten konnten nicht geschrieben werden, da sie nicht das korrekte Format haben.";

TEST(LocalizedDescription, EachErrorShowsItsGermanText) {
  struct Case {
    const char* name;
    std::function<void()> fail;
    std::string shown;
  };
  // The JSON cases let the library throw its own errors: a parse error for the unclosed list, a
  // type error for the text "7" read as an int, and an out-of-range error for the missing member.
  // All three must show the same text.
  const Case cases[] = {
      {"time-out", [] { throw URLError(URLError::Code::timedOut); }, "Zeitüberschreitung bei der Anforderung."},
      {"no connection", [] { throw URLError(URLError::Code::cannotConnectToHost); },
       "Es konnte keine Verbindung zum Server hergestellt werden."},
      {"unknown host", [] { throw URLError(URLError::Code::cannotFindHost); },
       "Es wurde kein Server mit dem angegebenen Hostnamen gefunden."},
      {"TLS", [] { throw URLError(URLError::Code::secureConnectionFailed); },
       "Ein SSL-Fehler ist aufgetreten und eine sichere Verbindung zum Server kann nicht hergestellt werden."},
      {"cancelled", [] { throw URLError(URLError::Code::cancelled); }, "abgebrochen"},
      {"answer not JSON", [] { [[maybe_unused]] auto parsed = nlohmann::json::parse(R"({"data": [1, 2)"); },
       kNotReadable},
      {"a member of the wrong type", [] { [[maybe_unused]] int id = nlohmann::json{{"id", "7"}}.at("id").get<int>(); },
       kNotReadable},
      {"a member that is missing", [] { [[maybe_unused]] auto id = nlohmann::json::object().at("id"); },
       kNotReadable},
      {"any other error keeps its message", [] { throw std::runtime_error("Velkor antwortet mit Fehler 500."); },
       "Velkor antwortet mit Fehler 500."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(shownFor(c.fail), c.shown);
  }
}

// A password that is not UTF-8 in a request body: the library's message
// names the position and the byte that follows, a piece of the secret.
TEST(LocalizedDescription, TextThatJSONCannotHoldShowsNothingOfIt) {
  // The byte 0xE4 opens a three-byte UTF-8 sequence, but the P after it, 0x50, cannot continue
  // one. So dump throws, and its message would name that byte.
  const std::string shown =
      shownFor([] { [[maybe_unused]] auto text = nlohmann::json{{"password", "Geheim\xe4Passwort"}}.dump(); });
  EXPECT_EQ(shown, kNotWritable);
  EXPECT_THAT(shown, ::testing::Not(::testing::HasSubstr("0x50")));
}

}  // namespace
}  // namespace platform
