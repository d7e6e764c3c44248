#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "extension/ResultSentence.h"
#include "extension/WithTimeout.h"
#include "platform/http/URLError.h"
#include "service/VelkorError.h"

using velkor::Outcome;
using velkor::VelkorContact;

namespace {

TEST(ResultSentence, FromTheOutcome) {
  const VelkorContact hans{7, "Hans Müller"}, eva{40, "Eva Lang"}, neu{99, "Petra Neu"};
  struct Row {
    const char* name;
    std::string subject;
    Outcome outcome;
    std::string expected;
  };
  const Row rows[] = {
      {"nothing filed; created and unknown not mentioned", "Hallo", {{}, {}, {"a@b.de"}},
       "\u201EHallo\u201C: kein Empfänger ist Kontakt in Velkor, nichts abgelegt."},
      {"empty subject, two contacts", "", {{hans, eva}, {}, {}},
       "\u201E(ohne Betreff)\u201C abgelegt bei: Hans Müller, Eva Lang"},
      {"created and left out", "Angebot", {{hans, neu}, {neu}, {"x@y.de", "z@y.de"}},
       "\u201EAngebot\u201C abgelegt bei: Hans Müller, Petra Neu (neu angelegt: Petra Neu); nicht abgelegt: x@y.de, "
       "z@y.de"},
      {"subject unchanged, not trimmed", "  <b> ", {{eva}, {}, {}}, "\u201E  <b> \u201C abgelegt bei: Eva Lang"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(velkor::resultSentence(row.subject, row.outcome), row.expected);
  }
}

TEST(ResultSentence, FromTheError) {
  EXPECT_EQ(velkor::failureSentence(velkor::VelkorError(velkor::VelkorError::Code::sessionExpired)),
            "Nicht abgelegt: die Velkor-Anmeldung war abgelaufen. Bitte neu anmelden. Die Mail wurde gesendet.");
  EXPECT_EQ(velkor::failureSentence(velkor::VelkorError::http(502)),
            "Ablage in Velkor fehlgeschlagen (Velkor antwortet mit Fehler 502.). Die Mail wurde trotzdem gesendet.");
  EXPECT_EQ(velkor::failureSentence(platform::http::URLError(platform::http::URLError::Code::cannotConnectToHost)),
            "Ablage in Velkor fehlgeschlagen (Es konnte keine Verbindung zum Server hergestellt werden.). "
            "Die Mail wurde trotzdem gesendet.");
  try {
    const auto parsed = nlohmann::json::parse("{kaputt");
    ADD_FAILURE() << parsed.dump();
  } catch (const nlohmann::json::parse_error& error) {
    EXPECT_EQ(velkor::failureSentence(error),
              "Ablage in Velkor fehlgeschlagen (Die Daten konnten nicht gelesen werden, da sie nicht das korrekte "
              "Format haben.). Die Mail wurde trotzdem gesendet.");
  }
}

TEST(WithTimeout, TheFirstToFinishDecides) {
  using namespace std::chrono_literals;
  EXPECT_EQ(velkor::withTimeout<int>(5, [](std::stop_token) { return 7; }), 7);
  EXPECT_THROW(velkor::withTimeout<int>(5, [](std::stop_token) -> int { throw velkor::VelkorError::http(500); }),
               velkor::VelkorError);

  bool stopSeen = false;
  const auto start = std::chrono::steady_clock::now();
  try {
    (void)velkor::withTimeout<int>(0.05, [&](std::stop_token stop) {
      while (!stop.stop_requested()) std::this_thread::sleep_for(1ms);
      stopSeen = true;
      return 1;  // a value after the deadline does not count
    });
    FAIL() << "expected a time-out";
  } catch (const platform::http::URLError& error) {
    EXPECT_EQ(error.code(), platform::http::URLError::Code::timedOut);
  }
  EXPECT_TRUE(stopSeen) << "the operation is awaited before the time-out is reported";
  EXPECT_GE(std::chrono::steady_clock::now() - start, 50ms);
}

}  // namespace
