// What an endpoint of the stand-in answers: a status and a JSON body, kept
// apart from the HTTP server so that the service's rules read without it.
#pragma once

#include <string_view>

#include <nlohmann/json.hpp>

namespace httplib {
struct Response;
}

namespace standin::detail {

struct Answer {
  int status = 200;
  nlohmann::json body;
};

// {"message": text}, as the service words its errors.
[[nodiscard]] Answer messageAnswer(int status, std::string_view text);

// Writes the answer as JSON. Bytes in its strings that are not UTF-8 (a
// request's header or query as received) are written as U+FFFD.
void respond(httplib::Response& response, const Answer& answer);

// The same for a body that is text already (a forced answer, a garbled one).
void respondText(httplib::Response& response, int status, std::string body);

}  // namespace standin::detail
