/*
 * Checks the two builders of German sentences about a filing: one works from the subject and an
 * Outcome, the other from a caught error. Each test walks a table of named rows and compares whole
 * strings, so a changed comma, quotation mark or full stop fails too. The error rows throw for
 * real and hand the caught exception over as its base class.
 */
#include <gtest/gtest.h>

#include <functional>

#include "extension/ResultSentence.h"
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
  // An Outcome is written as filed, created, unknown. A newly created contact stands in the first
  // two lists: Petra Neu is both filed and created, so the expected sentence names her twice.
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

// An expired session has a sentence of its own; every other error is named
// by its user-facing description (whose texts have tests of their own).
TEST(ResultSentence, FromTheError) {
  struct Row {
    const char* name;
    std::function<void()> fail;
    std::string expected;
  };
  // The special sentence depends on the code sessionExpired, not on the HTTP status: a plain error
  // 401 gets the general sentence with its description in brackets.
  const Row rows[] = {
      {"expired session", [] { throw velkor::VelkorError(velkor::VelkorError::Code::sessionExpired); },
       "Nicht abgelegt: die Velkor-Anmeldung war abgelaufen. Bitte neu anmelden. Die Mail wurde gesendet."},
      {"service error", [] { throw velkor::VelkorError::http(401); },
       "Ablage in Velkor fehlgeschlagen (Velkor antwortet mit Fehler 401.). Die Mail wurde trotzdem gesendet."},
      {"platform error", [] { throw platform::http::URLError(platform::http::URLError::Code::timedOut); },
       "Ablage in Velkor fehlgeschlagen (Zeitüberschreitung bei der Anforderung.). Die Mail wurde trotzdem gesendet."},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    // Catching by reference keeps the thrown type, which the sentence depends on; a copy into
    // std::exception would lose it.
    try {
      row.fail();
      ADD_FAILURE() << "no error";
    } catch (const std::exception& error) {
      EXPECT_EQ(velkor::failureSentence(error), row.expected);
    }
  }
}

}  // namespace
