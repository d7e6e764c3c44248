/*
 * Maps HTTP requests under /_standin/ to calls on the VelkorStandin passed in. The GET endpoints
 * wrap its current state in a 200 answer, with the request list masked first; the POST endpoints
 * reset it or add and remove faults. A fault command is parsed, its "action" is looked up in a
 * table, and the entry found reads the other members and calls the service. No state is kept here
 * besides that constant table.
 */
#include "standins/velkor/detail/ControlEndpoints.h"

#include <functional>
#include <map>
#include <stdexcept>
#include <string>
#include <string_view>

#include <httplib.h>

#include "standins/velkor/VelkorStandin.h"
#include "standins/velkor/detail/Answer.h"
#include "standins/velkor/detail/RequestLog.h"

namespace standin::detail {
namespace {

using nlohmann::json;

// Only an absent member means nothing. One that is present with another type, null included, makes
// get throw, which applyFault answers with 400.
std::optional<std::string> optionalString(const json& command, const char* key) {
  if (!command.contains(key)) return std::nullopt;
  return command[key].get<std::string>();
}

std::optional<int> optionalInt(const json& command, const char* key) {
  if (!command.contains(key)) return std::nullopt;
  return command[key].get<int>();
}

// The actions of POST /_standin/faults, each the member function of the same
// name; a missing or mistyped member throws, which answers 400.
using FaultAction = std::function<void(VelkorStandin&, const json&)>;
const std::map<std::string, FaultAction, std::less<>>& faultActions() {
  // Built on the first call and shared afterwards; the language makes that initialization safe
  // between threads.
  static const std::map<std::string, FaultAction, std::less<>> actions = {
      {"delay",
       [](VelkorStandin& service, const json& command) {
         // Without "path" the delay is for all requests: {"action":"delay","ms":200} holds up each
         // by 200 ms.
         service.delay(std::chrono::milliseconds(command.at("ms").get<std::int64_t>()), optionalString(command, "path"));
       }},
      {"status",
       [](VelkorStandin& service, const json& command) {
         service.forceStatus(command.at("path").get<std::string>(), command.at("status").get<int>(),
                             optionalInt(command, "count"), command.value("body", std::string(kForcedStatusBody)),
                             optionalString(command, "method"));
       }},
      {"invalid_json",
       [](VelkorStandin& service, const json& command) {
         service.invalidJSON(command.at("path").get<std::string>(), optionalString(command, "method"));
       }},
      {"expire_tokens", [](VelkorStandin& service, const json&) { service.expireTokens(); }},
      {"clear", [](VelkorStandin& service, const json&) { service.clearFaults(); }},
  };
  return actions;
}

Answer applyFault(VelkorStandin& service, std::string_view body) {
  try {
    // Malformed JSON, a command that is not an object and a missing or mistyped member all throw
    // types derived from json::exception, so the one handler below covers them.
    json command = json::parse(body);
    std::string action = command.at("action").get<std::string>();
    auto it = faultActions().find(action);
    if (it == faultActions().end()) return messageAnswer(400, "unknown action: " + action);
    it->second(service, command);
    return {200, json{{"ok", true}}};
  } catch (const json::exception& error) {
    return messageAnswer(400, error.what());
  }
}

}  // namespace

void installControlEndpoints(httplib::Server& server, VelkorStandin& service) {
  // The handler takes its own copy of answer, because the server calls it long after this function
  // has returned.
  auto get = [&](const char* path, std::function<Answer()> answer) {
    server.Get(path, [answer](const httplib::Request&, httplib::Response& res) { respond(res, answer()); });
  };
  get("/_standin/requests", [&service] { return Answer{200, maskedJSON(service.requests())}; });
  get("/_standin/contacts", [&service] { return Answer{200, service.contacts()}; });
  get("/_standin/comments", [&service] { return Answer{200, service.comments()}; });
  get("/_standin/stats", [&service] {
    return Answer{200, json{{"connections", service.connectionCount()}, {"requests", service.requests().size()}}};
  });
  server.Post("/_standin/reset", [&service](const httplib::Request&, httplib::Response& res) {
    service.reset();
    respond(res, {200, json{{"ok", true}}});
  });
  server.Post("/_standin/faults", [&service](const httplib::Request& req, httplib::Response& res) {
    respond(res, applyFault(service, req.body));
  });
}

}  // namespace standin::detail
