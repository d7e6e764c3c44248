// The client of the Velkor web service: contact lookup, sign-in, contact
// creation and comments, all JSON over HTTPS below the base URL (path /v1).
//
// Every operation that reaches the network blocks its calling thread until
// the answer is in, observes its stop token (URLError::cancelled), and either
// returns its result or throws: a VelkorError, a platform::http::URLError for
// transport failures and time-outs, nlohmann::json::parse_error for an answer
// that is not JSON where one is needed, and nlohmann::json::type_error for a
// request body that cannot be serialised (text that is not UTF-8; nothing is
// sent then). Errors never hold the token, the password or a part of them;
// platform::localizedDescription gives the text the user sees of each.
//
// Authorised requests load the stored session afresh each time (Keychain.h),
// so signing in or out takes effect with the next request. The client holds
// no mutable state: one instance serves any number of threads at once, and
// its connections are reused across requests.
//
// Reading the service's loosely typed JSON: text is only a JSON string and a
// number only a JSON number (text is never converted). An "id" is read as a
// signed 64-bit integer: integer values, and floating-point values that are
// whole numbers in range (7.0 reads as 7); 7.5 or 1e30 are not ids. A boolean
// test accepts true and false and the numbers 1 and 0 (also as 1.0 and 0.0).
#pragma once

#include <cstdint>
#include <initializer_list>
#include <map>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/http/URLSession.h"
#include "service/NewContact.h"
#include "service/VelkorContact.h"
#include "service/VelkorSession.h"

namespace velkor {

class VelkorAPI {
 public:
  // The one client of the process, made on first use with the service's
  // address as the user or the machine set it, else the one fixed at build
  // time (platform/http/ServiceAddress.h), or the one given to
  // configureShared before. An address that is not allowed fails every
  // request with URLError::badURL, whose text says why. A stored session
  // signed in at another address than the one in effect is deleted first
  // (login records the address in the user default "sessionService").
  static VelkorAPI& shared();
  // Test seam: sets what shared() is made with. Only before its first use;
  // throws std::logic_error after.
  static void configureShared(std::string baseURL, platform::http::SessionOptions options = {});

  // A client of the service at `baseURL` (e.g. "https://app.velkor.de/v1";
  // http only to a loopback host, which the URL session checks). The
  // session's idle time-out is options.idleTimeout (15 s by default); every
  // request may take 60 s at most. Tests make their own; the extension uses
  // shared().
  explicit VelkorAPI(std::string baseURL, platform::http::SessionOptions options = {});
  VelkorAPI(const VelkorAPI&) = delete;
  VelkorAPI& operator=(const VelkorAPI&) = delete;

  [[nodiscard]] const std::string& baseURL() const noexcept { return baseURL_; }

  // The contacts whose "mail", else "mail2", else "invoice_mail" equals the
  // address in lower case (after lower-casing and trimming spaces and tabs of
  // the record's field): one GET per field, stopping at the first field with a
  // match. Skips records without a numeric id, with "del" true or with a
  // "deleted_at" string. Sorted by id ascending; a later record with the same
  // id replaces an earlier one. Fails as soon as one request fails (no
  // partial result); notSignedIn before anything is sent.
  [[nodiscard]] std::vector<VelkorContact> contactsForAddress(std::string_view address, std::stop_token stop = {});

  // Signs in and stores the new session (replacing any stored one); returns
  // it. A code, trimmed of spaces and tabs, is sent as "code" when it has 1 to
  // 6 characters and as "recovery_code" when it has more. E-mail, password or
  // code that is not valid UTF-8: unreadableEmail, unreadablePassword,
  // unreadableCode, before anything is sent. Answer 400: wrongTwoFactor when a
  // code was sent, else needsTwoFactor; 401, 403, 422: wrongCredentials;
  // another failing status: http. A success without a token or tenant, or
  // with one holding CR, LF or NUL: invalidResponse. A session the keychain
  // does not store: sessionNotStored. A failed sign-in leaves the stored
  // session as it was (sessionNotStored: none may be left).
  [[nodiscard]] VelkorSession login(std::string_view email, std::string_view password,
                                    std::optional<std::string_view> code, std::stop_token stop = {});

  // Creates a contact for `mail` from the non-empty names and company of
  // `contact` (sent unchanged, "isfirma" false) and returns it as the service
  // answered it. invalidResponse when the answer's "data" has no numeric id
  // (the contact may exist nevertheless).
  [[nodiscard]] VelkorContact createContact(std::string_view mail, const NewContact& contact,
                                            std::stop_token stop = {});

  // Posts the HTML comment `text` at the contact, stamped with the current
  // local time ("yyyy-MM-dd HH:mm:ss", 24-hour clock). Any success status
  // means posted; the answer's body, often the whole comment echoed back, is
  // not read, so no size of it turns a stored comment into a failure.
  void createComment(std::int64_t customerId, std::string_view text, std::stop_token stop = {});

  // --- Reading records --------------------------------------------------------

  // The first value under one of `keys`, looked up in the object itself, then
  // in its member objects "data", "user" and "result" (all keys on one object
  // before the next): a non-empty string as it is, a number as its decimal
  // text ("7"; a whole floating-point number without fraction, 7.0 -> "7").
  // Nothing when no candidate yields one.
  [[nodiscard]] static std::optional<std::string> firstValueForKeys(const nlohmann::json& object,
                                                                    std::initializer_list<std::string_view> keys);
  // A contact record's display name: a non-empty "full_name"; else the
  // non-empty of "vorname" and "name" joined by a space; else "firma" (even
  // empty); else "Kontakt".
  [[nodiscard]] static std::string displayName(const nlohmann::json& record);

 private:
  // A client whose address was set but is not allowed (addressProblem).
  VelkorAPI(std::string baseURL, platform::http::SessionOptions options, std::string addressProblem);

  // --- Transport -------------------------------------------------------------

  // A request to `url` carrying the stored session: Accept JSON, the bearer
  // token and "X-Tenant"; 60 s time-out. notSignedIn when no session is stored.
  [[nodiscard]] static platform::http::URLRequest authorized(std::string url, std::string method);
  // GET of `path` below the base URL with the query (names and values
  // percent-encoded by platform::http::percentEncodeQueryComponent, so a "+"
  // arrives as a plus, not a space). The "data" list of the answer when it is
  // a list of objects, else an empty list; parse_error when the answer is not
  // JSON.
  [[nodiscard]] std::vector<nlohmann::json> getList(std::string_view path, const std::map<std::string, std::string>& query,
                                                    std::stop_token stop = {});
  // Sends `body` as compact JSON with `method` to `path` below the base URL.
  // The answer when it is a JSON object, else an empty object (a success is
  // never turned into a failure by its body).
  [[nodiscard]] nlohmann::json sendJSON(std::string_view method, std::string_view path, const nlohmann::json& body,
                                        std::stop_token stop = {});
  // Throws unless the status is a success: 401: sessionExpired; 200 to 299:
  // nothing; anything else: http(status).
  static void checkStatus(const platform::http::HTTPResponse& response);

  [[nodiscard]] std::string endpointURL(std::string_view path) const;
  // The authorised JSON request of sendJSON, not yet sent.
  [[nodiscard]] platform::http::URLRequest jsonRequest(std::string_view method, std::string_view path,
                                                       const nlohmann::json& body) const;

  std::string baseURL_;
  // Why the address set for the service is not allowed; empty when it is.
  std::string addressProblem_;
  platform::http::URLSession urlSession_;
};

}  // namespace velkor
