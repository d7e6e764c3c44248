/*
 * Builds JSON answers and writes them to an HTTP response, with respondText as the common last
 * step that sets status and content type.
 */
#include "standins/velkor/detail/Answer.h"

#include <httplib.h>

namespace standin::detail {

namespace {
constexpr const char* kJSON = "application/json";
}

Answer messageAnswer(int status, std::string_view text) {
  return {status, nlohmann::json{{"message", text}}};
}

void respond(httplib::Response& response, const Answer& answer) {
  // With its default error handler dump would throw on invalid UTF-8.
  respondText(response, answer.status, answer.body.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
}

void respondText(httplib::Response& response, int status, std::string body) {
  response.status = status;
  response.set_content(std::move(body), kJSON);
}

}  // namespace standin::detail
