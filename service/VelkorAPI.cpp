#include "service/VelkorAPI.h"

#include <cmath>
#include <ctime>
#include <limits>
#include <mutex>
#include <stdexcept>
#include <utility>

#include "platform/defaults/UserDefaults.h"
#include "platform/http/ServiceAddress.h"
#include "platform/http/URLError.h"
#include "platform/text/Text.h"
#include "service/Keychain.h"
#include "service/VelkorError.h"
#include "velkor/BuildSettings.h"

namespace velkor {
namespace {

using nlohmann::json;
using platform::http::HTTPResponse;
using platform::http::SessionOptions;
using platform::http::URLRequest;

constexpr std::chrono::milliseconds kRequestTimeout{60'000};
constexpr const char* kJSONType = "application/json";
constexpr const char* kDeviceName = "apple-mail";
// A code of this many characters or more is a recovery code.
constexpr std::size_t kRecoveryCodeLength = 7;
constexpr const char* kLookupFields[] = {"mail", "mail2", "invoice_mail"};
// The user default that names the base URL the stored session was signed in at.
constexpr const char* kSessionServiceKey = "sessionService";

// State shared by configureShared and shared(). The mutex guards both other members; `made` goes
// from false to true once and is never reset, and from then on `configured` no longer changes.
struct SharedConfig {
  std::mutex mutex;
  std::optional<std::pair<std::string, SessionOptions>> configured;
  bool made = false;
};

// A function-local static is built on first call, so the configuration can be used even from the
// initialisers of other static objects.
SharedConfig& sharedConfig() {
  static SharedConfig config;
  return config;
}

// A JSON number as a signed 64-bit integer: integers in range and whole
// floating-point values in range.
std::optional<std::int64_t> integerValue(const json& value) {
  // is_number_integer holds for signed and unsigned values alike. Only an unsigned one can exceed
  // the signed range: 9223372036854775807 passes, 9223372036854775808 gives nothing.
  if (value.is_number_integer()) {
    if (value.is_number_unsigned() &&
        value.get<std::uint64_t>() > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
      return std::nullopt;
    }
    return value.get<std::int64_t>();
  }
  if (value.is_number_float()) {
    // 42.0 gives 42 and 1.5 gives nothing. NaN fails too, as it is unequal to its own truncation.
    // The range test must come before the cast, because casting an out-of-range double is
    // undefined behaviour.
    double number = value.get<double>();
    // -2^63 is exact as a double; 2^63 is the first value out of range.
    if (std::trunc(number) != number || number < -9223372036854775808.0 || number >= 9223372036854775808.0) {
      return std::nullopt;
    }
    return static_cast<std::int64_t>(number);
  }
  return std::nullopt;
}

// A JSON boolean, or the number 0 or 1.
std::optional<bool> booleanValue(const json& value) {
  if (value.is_boolean()) return value.get<bool>();
  if (value.is_number()) {
    // 1 and 1.0 both read as true. Any other number, such as 2, gives nothing rather than true, so
    // callers must tell "false" from "not a flag".
    double number = value.get<double>();
    if (number == 0) return false;
    if (number == 1) return true;
  }
  return std::nullopt;
}

// A member that is a JSON string, else nothing.
const std::string* stringMember(const json& object, std::string_view key) {
  // The pointer refers into `object` and is valid only while that value lives unchanged. A JSON
  // null counts as absent, like any other type that is not a string.
  auto it = object.find(key);
  if (it == object.end() || !it->is_string()) return nullptr;
  return it->get_ptr<const std::string*>();
}

// The decimal text of a JSON number.
std::string numberText(const json& value) {
  if (value.is_number_float()) {
    // Whole floating-point values lose their fraction: 17.0 becomes "17", where dump() would give
    // "17.0". Values such as 1.5 fall through to dump().
    if (auto whole = integerValue(value)) return std::to_string(*whole);
  }
  return value.dump();
}

// The explicit length 3 is needed: built from the bare literal, the view would end at the NUL and
// the search would miss that byte.
bool holdsLineBreakOrNul(std::string_view text) { return text.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos; }

// The current local time as "yyyy-MM-dd HH:mm:ss" (Gregorian, 24-hour,
// ASCII digits, no zone), whatever the user's locale.
std::string localTimestamp() {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  {
    // tzset() picks up a change of the system's time zone since the last
    // comment; it rewrites the C library's zone state, so calls of it from
    // concurrent posts are kept apart.
    static std::mutex zoneMutex;
    std::lock_guard lock(zoneMutex);
    tzset();
    localtime_r(&now, &local);
  }
  char text[32];
  // All fields are numeric, so the C locale has no influence. A four-digit year gives 19
  // characters, well within the buffer; strftime's return value excludes the terminating NUL.
  std::size_t length = std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
  return std::string(text, length);
}

}  // namespace

// --- The shared instance --------------------------------------------------------

VelkorAPI& VelkorAPI::shared() {
  static VelkorAPI instance = [] {
    auto& config = sharedConfig();
    std::lock_guard lock(config.mutex);
    config.made = true;
    if (config.configured) return VelkorAPI(config.configured->first, config.configured->second);
    // The service's address is a setting of the user or the machine; one
    // that is not allowed fails every request with why, never falling back
    // to another service.
    const platform::http::ChosenAddress chosen = platform::http::chooseServiceAddress(
        platform::defaults::UserDefaults::standard().string(platform::http::kServiceHostDefault),
        platform::http::kMachineSettingsFile, build::kBaseURL);
    // A session belongs to the service it was signed in at: when the address
    // changed since (an administrator's file, a setting edited by hand), its
    // token must not go to the new one.
    auto& defaults = platform::defaults::UserDefaults::standard();
    const auto boundTo = defaults.string(kSessionServiceKey);
    std::string problem = chosen.address.problem;
    if (chosen.address && boundTo && *boundTo != chosen.address.baseURL) {
      Keychain::deleteSession();
      if (!Keychain::loadSession()) {
        (void)defaults.remove(kSessionServiceKey);
      } else {
        // Still there: no request may carry it to the new address.
        problem = "Die gespeicherte Anmeldung gilt für " + *boundTo + " und kann nicht gelöscht werden; bitte abmelden.";
      }
    }
    return VelkorAPI(chosen.address.baseURL, {}, problem);
  }();
  return instance;
}

// Must run before the first call of shared(); afterwards it throws std::logic_error. Until then it
// may be called repeatedly, and the last call wins because emplace replaces the earlier pair.
void VelkorAPI::configureShared(std::string baseURL, SessionOptions options) {
  auto& config = sharedConfig();
  std::lock_guard lock(config.mutex);
  if (config.made) throw std::logic_error("VelkorAPI::shared() is in use already");
  config.configured.emplace(std::move(baseURL), std::move(options));
}

VelkorAPI::VelkorAPI(std::string baseURL, SessionOptions options)
    : baseURL_(std::move(baseURL)), urlSession_(std::move(options)) {}

VelkorAPI::VelkorAPI(std::string baseURL, SessionOptions options, std::string addressProblem)
    : baseURL_(std::move(baseURL)), addressProblem_(std::move(addressProblem)), urlSession_(std::move(options)) {}

std::string VelkorAPI::endpointURL(std::string_view path) const {
  if (!addressProblem_.empty()) throw platform::http::URLError(platform::http::URLError::Code::badURL, addressProblem_);
  std::string url = baseURL_;
  if (url.empty() || url.back() != '/') url += '/';
  url += path;
  return url;
}

// --- Transport ---------------------------------------------------------------------

URLRequest VelkorAPI::authorized(std::string url, std::string method) {
  // The session is read anew for each request, so a sign-in or sign-out takes effect with the next
  // one. Without a session this throws before anything is sent.
  auto session = Keychain::loadSession();
  if (!session) throw VelkorError(VelkorError::Code::notSignedIn);
  URLRequest request;
  request.url = std::move(url);
  request.method = std::move(method);
  request.timeout = kRequestTimeout;
  request.headers = {{"Accept", kJSONType},
                     {"Authorization", "Bearer " + session->token},
                     {"X-Tenant", session->tenant}};
  return request;
}

// Sends a GET and returns the objects in the answer's "data" array. Valid JSON of another shape
// gives an empty list, while a body that is not JSON throws json::parse_error, unlike in sendJSON.
// The map keeps its names sorted, so equal queries give equal URLs.
std::vector<json> VelkorAPI::getList(std::string_view path, const std::map<std::string, std::string>& query,
                                     std::stop_token stop) {
  std::string encoded;
  for (const auto& [name, value] : query) {
    if (!encoded.empty()) encoded += '&';
    encoded += platform::http::percentEncodeQueryComponent(name);
    encoded += '=';
    encoded += platform::http::percentEncodeQueryComponent(value);
  }
  std::string url = endpointURL(path);
  if (!encoded.empty()) url += "?" + encoded;

  URLRequest request = authorized(std::move(url), "GET");
  HTTPResponse response = urlSession_.send(request, stop);
  checkStatus(response);
  json answer = json::parse(response.body);
  if (!answer.is_object()) return {};
  auto data = answer.find("data");
  if (data == answer.end() || !data->is_array()) return {};
  std::vector<json> records;
  records.reserve(data->size());
  for (const auto& record : *data) {
    // Only a list made entirely of objects is a list of records.
    if (!record.is_object()) return {};
    records.push_back(record);
  }
  return records;
}

// dump() throws json::type_error when a string in the body is not valid UTF-8, so such text fails
// here, before the request is sent.
URLRequest VelkorAPI::jsonRequest(std::string_view method, std::string_view path, const json& body) const {
  URLRequest request = authorized(endpointURL(path), std::string(method));
  request.headers.emplace_back("Content-Type", kJSONType);
  request.body = body.dump();
  return request;
}

// Parsing runs with exceptions off: an empty, broken or non-object answer becomes an empty object.
// Callers can look up members without checking the type first, but must treat a missing member as
// a bad answer.
json VelkorAPI::sendJSON(std::string_view method, std::string_view path, const json& body, std::stop_token stop) {
  HTTPResponse response = urlSession_.send(jsonRequest(method, path, body), stop);
  checkStatus(response);
  json answer = json::parse(response.body, nullptr, false);
  if (!answer.is_object()) return json::object();
  return answer;
}

// For requests that carry a session: 401 means the service no longer accepts the token. The stored
// session is left in place here. Everything else outside 200 to 299, redirects included, becomes
// an HTTP error.
void VelkorAPI::checkStatus(const HTTPResponse& response) {
  if (response.status == 401) throw VelkorError(VelkorError::Code::sessionExpired);
  if (response.status >= 200 && response.status <= 299) return;
  throw VelkorError::http(response.status);
}

// --- Reading records ------------------------------------------------------------------

std::optional<std::string> VelkorAPI::firstValueForKeys(const json& object,
                                                        std::initializer_list<std::string_view> keys) {
  if (!object.is_object()) return std::nullopt;
  // Holds pointers into `object`, the object itself first and then those of its nested members
  // that are objects, in the order listed.
  std::vector<const json*> candidates{&object};
  for (const char* nested : {"data", "user", "result"}) {
    auto it = object.find(nested);
    if (it != object.end() && it->is_object()) candidates.push_back(&*it);
  }
  // Nesting outranks key order: every key is tried on the outer object before any nested one. With
  // keys "api_token" and "token", {"token": "a", "data": {"api_token": "b"}} gives "a". Empty
  // strings and values that are neither string nor number are passed over; a number is returned as
  // text, so 12 gives "12".
  for (const json* candidate : candidates) {
    for (std::string_view key : keys) {
      auto it = candidate->find(key);
      if (it == candidate->end()) continue;
      if (it->is_string() && !it->get_ref<const std::string&>().empty()) return it->get<std::string>();
      if (it->is_number()) return numberText(*it);
    }
  }
  return std::nullopt;
}

// Tries the full name, then the name parts, then the company, and ends with a fixed word. Empty
// parts are skipped before the space is added, so "vorname" "Anna" with an empty "name" gives
// "Anna" without a trailing space.
std::string VelkorAPI::displayName(const json& record) {
  if (!record.is_object()) return "Kontakt";
  if (const auto* full = stringMember(record, "full_name"); full != nullptr && !full->empty()) return *full;
  std::string joined;
  for (const char* key : {"vorname", "name"}) {
    const auto* part = stringMember(record, key);
    if (part == nullptr || part->empty()) continue;
    if (!joined.empty()) joined += ' ';
    joined += *part;
  }
  if (!joined.empty()) return joined;
  if (const auto* company = stringMember(record, "firma")) return *company;
  return "Kontakt";
}

// --- Contact lookup ----------------------------------------------------------------------

std::vector<VelkorContact> VelkorAPI::contactsForAddress(std::string_view address, std::stop_token stop) {
  const std::string wanted = platform::text::lowercased(address);
  std::map<std::int64_t, VelkorContact> found;
  for (const char* field : kLookupFields) {
    auto records = getList("contacts",
                           {{std::string("filter[") + field + "]", wanted}, {"per_page", "100"}, {"skip_total", "1"}},
                           stop);
    for (const auto& record : records) {
      auto idMember = record.find("id");
      if (idMember == record.end()) continue;
      auto id = integerValue(*idMember);
      if (!id) continue;
      if (auto del = record.find("del"); del != record.end() && booleanValue(*del) == true) continue;
      if (stringMember(record, "deleted_at") != nullptr) continue;
      std::string candidate;
      if (const auto* value = stringMember(record, field)) {
        const std::string lowered = platform::text::lowercased(*value);
        candidate = platform::text::trimmingWhitespace(lowered);
      }
      // The service's filter matches loosely; only this comparison decides.
      if (!platform::text::canonicallyEqual(candidate, wanted)) continue;
      const auto* company = stringMember(record, "firma");
      found.insert_or_assign(*id, VelkorContact{*id, displayName(record), company != nullptr ? *company : ""});
    }
    if (!found.empty()) break;
  }
  std::vector<VelkorContact> contacts;
  contacts.reserve(found.size());
  for (auto& [id, contact] : found) contacts.push_back(std::move(contact));
  return contacts;
}

// --- Sign-in ---------------------------------------------------------------------------------

VelkorSession VelkorAPI::login(std::string_view email, std::string_view password, std::optional<std::string_view> code,
                               std::stop_token stop) {
  // JSON cannot carry such text, and the serialiser's error would quote the
  // position and a byte of it: part of the password.
  if (!platform::text::isValidUTF8(email)) throw VelkorError(VelkorError::Code::unreadableEmail);
  if (!platform::text::isValidUTF8(password)) throw VelkorError(VelkorError::Code::unreadablePassword);
  if (code && !platform::text::isValidUTF8(*code)) throw VelkorError(VelkorError::Code::unreadableCode);
  json body = {{"email", email}, {"password", password}, {"device_name", kDeviceName}};
  const std::string_view trimmedCode = platform::text::trimmingWhitespace(code.value_or(std::string_view()));
  const bool codeSent = !trimmedCode.empty();
  if (codeSent) {
    const char* key = platform::text::characterCount(trimmedCode) < kRecoveryCodeLength ? "code" : "recovery_code";
    body[key] = trimmedCode;
  }

  URLRequest request;
  request.url = endpointURL("auth/user");
  request.method = "POST";
  request.timeout = kRequestTimeout;
  request.headers = {{"Accept", kJSONType}, {"Content-Type", kJSONType}};
  request.body = body.dump();
  HTTPResponse response = urlSession_.send(request, stop);

  const int status = response.status;
  if (status == 400) throw VelkorError(codeSent ? VelkorError::Code::wrongTwoFactor : VelkorError::Code::needsTwoFactor);
  if (status == 401 || status == 403 || status == 422) throw VelkorError(VelkorError::Code::wrongCredentials);
  if (status < 200 || status > 299) throw VelkorError::http(status);

  json answer;
  try {
    answer = json::parse(response.body);
  } catch (const json::parse_error& error) {
    // The parser quotes the text it read last, which in a sign-in answer can
    // be part of the token; the error keeps its kind and position only.
    throw json::parse_error::create(error.id, error.byte, "the sign-in answer is not valid JSON", nullptr);
  }
  if (!answer.is_object()) throw VelkorError(VelkorError::Code::invalidResponse);
  auto token = firstValueForKeys(answer, {"api_token", "token", "access_token"});
  if (!token) throw VelkorError(VelkorError::Code::invalidResponse);
  auto tenant = firstValueForKeys(answer, {"tenant_identifier", "tenant", "mandant_identifier"});
  if (!tenant) throw VelkorError(VelkorError::Code::invalidResponse);
  // Both travel in request headers later; a line break there would let the
  // service's answer add headers of its own.
  if (holdsLineBreakOrNul(*token) || holdsLineBreakOrNul(*tenant)) throw VelkorError(VelkorError::Code::invalidResponse);

  VelkorSession session{std::move(*token), std::move(*tenant), std::string(email)};
  if (!Keychain::saveSession(session)) throw VelkorError(VelkorError::Code::sessionNotStored);
  // What shared() checks the session against (a failed write only leaves
  // the session unbound, as one of an older version).
  (void)platform::defaults::UserDefaults::standard().set(kSessionServiceKey, baseURL_);
  return session;
}

// --- Contacts and comments ------------------------------------------------------------------

VelkorContact VelkorAPI::createContact(std::string_view mail, const NewContact& contact, std::stop_token stop) {
  // Optional names are left out rather than sent empty. The new contact's id and display name come
  // from the answer's "data" object, not from the input.
  json body = {{"mail", mail}, {"isfirma", false}};
  if (!contact.firstName.empty()) body["vorname"] = contact.firstName;
  if (!contact.lastName.empty()) body["name"] = contact.lastName;
  if (!contact.company.empty()) body["firma"] = contact.company;
  json answer = sendJSON("POST", "contacts", body, stop);
  auto data = answer.find("data");
  if (data == answer.end() || !data->is_object()) throw VelkorError(VelkorError::Code::invalidResponse);
  auto idMember = data->find("id");
  std::optional<std::int64_t> id = idMember == data->end() ? std::nullopt : integerValue(*idMember);
  // The service has already reported success here, so the contact may exist although this throws.
  if (!id) throw VelkorError(VelkorError::Code::invalidResponse);
  return VelkorContact{*id, displayName(*data)};
}

// Posts the comment stamped with this machine's local time, which carries no zone. Success is
// judged by the status alone, so the answer's body is discarded and never parsed.
void VelkorAPI::createComment(std::int64_t customerId, std::string_view text, std::stop_token stop) {
  json body = {{"customer_id", customerId},
               {"comment", text},
               {"time", localTimestamp()},
               {"is_private", false},
               {"kss_visible", 0}};
  URLRequest request = jsonRequest("POST", "comments", body);
  request.discardResponseBody = true;
  checkStatus(urlSession_.send(request, stop));
}

}  // namespace velkor
