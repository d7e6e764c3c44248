// The one German sentence that records a filing attempt under "lastResult".
#pragma once

#include <exception>
#include <string>
#include <string_view>

#include "filing/Outcome.h"

namespace velkor {

// „Subject“ abgelegt bei: A, B (neu angelegt: B); nicht abgelegt: x@y.de
// or, with nothing filed: „Subject“: kein Empfänger ist Kontakt in Velkor, nichts abgelegt.
[[nodiscard]] std::string resultSentence(std::string_view subject, const Outcome& outcome);

// The sentence for a filing that failed with `error`; an expired session
// has a sentence of its own.
[[nodiscard]] std::string failureSentence(const std::exception& error);

}  // namespace velkor
