/*
 * Holds the contacts of all tenants in one vector and their comments in one JSON array, each
 * record marked with a "tenant" member. The endpoint methods check their input first, then take
 * the mutex and work only on records of the tenant passed in. That marker is removed from what
 * they answer, while contacts() and comments() return copies that keep it.
 */
#include "standins/velkor/detail/ContactStore.h"

#include <algorithm>
#include <stdexcept>

#include "standins/velkor/detail/TextMatching.h"

namespace standin::detail {
namespace {

using nlohmann::json;

constexpr std::size_t kMaxPerPage = 100;
constexpr std::size_t kDefaultPerPage = 15;

std::string textMember(const json& record, const char* key) {
  auto it = record.find(key);
  // A missing member and one of another type both read as empty text, so callers need no type
  // checks.
  return it != record.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// "Vorname Name", or whichever of the two there is, else the company.
std::string fullNameOf(const json& record) {
  std::string first = textMember(record, "vorname");
  std::string last = textMember(record, "name");
  std::string joined = first.empty() ? last : (last.empty() ? first : first + " " + last);
  return joined.empty() ? textMember(record, "firma") : joined;
}

json withoutTenant(json record) {
  record.erase("tenant");
  return record;
}

bool belongsTo(const json& record, const std::string& tenant) { return textMember(record, "tenant") == tenant; }

}  // namespace

void ContactStore::reset(std::vector<json> contacts) {
  std::lock_guard lock(mutex_);
  contacts_ = std::move(contacts);
  // Comments and their numbering start over together, so the first comment after a reset has id 1
  // again.
  comments_ = json::array();
  nextCommentId_ = 1;
}

Answer ContactStore::list(const std::string& tenant, const std::multimap<std::string, std::string>& params) const {
  std::vector<std::pair<std::string, std::string>> filters;
  for (const auto& [name, value] : params) {
    // The length test leaves out "filter[]", which is 8 characters long. For "filter[name]", 12
    // long, substr(7, 4) gives "name".
    if (name.size() > 8 && name.starts_with("filter[") && name.back() == ']') {
      filters.emplace_back(name.substr(7, name.size() - 8), caseFolded(value));
    }
  }
  std::size_t perPage = kDefaultPerPage;
  std::size_t page = 1;
  try {
    if (auto it = params.find("per_page"); it != params.end()) {
      // stoul throws on text without a leading number and on one out of range, which the handler
      // below turns into 422. A per_page of 0 becomes 1 and 500 becomes 100.
      perPage = std::clamp<std::size_t>(std::stoul(it->second), 1, kMaxPerPage);
    }
    if (auto it = params.find("page"); it != params.end()) page = std::max<std::size_t>(std::stoul(it->second), 1);
  } catch (const std::exception&) {
    return messageAnswer(422, "per_page and page must be numbers.");
  }
  json data = json::array();
  // Counts matching records, not stored ones: page 3 with 15 per page passes over the first 30
  // matches.
  std::size_t skip = (page - 1) * perPage;
  std::lock_guard lock(mutex_);
  for (const auto& record : contacts_) {
    if (!belongsTo(record, tenant)) continue;
    // All filters must match, and a repeated one counts each time. A record whose member is
    // missing or not a string fails the filter, even when the filter's value is empty.
    bool matches = std::all_of(filters.begin(), filters.end(), [&](const auto& filter) {
      auto it = record.find(filter.first);
      return it != record.end() && it->is_string() &&
             caseFolded(it->template get<std::string>()).find(filter.second) != std::string::npos;
    });
    if (!matches) continue;
    if (skip > 0) {
      --skip;
      continue;
    }
    if (data.size() == perPage) break;
    data.push_back(withoutTenant(record));
  }
  return {200, json{{"data", std::move(data)}}};
}

Answer ContactStore::create(const std::string& tenant, std::string_view bodyText) {
  json body = json::parse(bodyText, nullptr, false);
  // contains comes before operator[], which on a non-const object would insert the missing key.
  if (!body.is_object() || !body.contains("mail") || !body["mail"].is_string()) {
    return messageAnswer(422, "The mail field is required.");
  }
  std::lock_guard lock(mutex_);
  // The id is chosen and the record appended under the same lock, so two simultaneous calls cannot
  // get the same id.
  json record = {{"id", nextContactIdLocked()}, {"tenant", tenant}, {"mail", body["mail"]},
                 {"mail2", ""},                 {"invoice_mail", ""}, {"isfirma", false},
                 {"del", 0},                    {"deleted_at", nullptr}};
  for (const char* key : {"vorname", "name", "firma"}) {
    auto it = body.find(key);
    // These members are stored as text in any case, with "" for a missing or mistyped one, so that
    // list can filter on them.
    record[key] = it != body.end() && it->is_string() ? *it : json("");
  }
  if (auto it = body.find("isfirma"); it != body.end() && it->is_boolean()) record["isfirma"] = *it;
  // Must follow the loop above, which fills in the names it is built from.
  record["full_name"] = fullNameOf(record);
  contacts_.push_back(record);
  return {201, json{{"data", withoutTenant(record)}}};
}

Answer ContactStore::comment(const std::string& tenant, std::string_view bodyText) {
  json body = json::parse(bodyText, nullptr, false);
  if (!body.is_object() || !body.contains("customer_id") || !body["customer_id"].is_number_integer() ||
      !body.contains("comment") || !body["comment"].is_string()) {
    return messageAnswer(422, "The customer id and comment fields are required.");
  }
  auto customer = body["customer_id"].get<std::int64_t>();
  std::lock_guard lock(mutex_);
  // A contact of another tenant counts as unknown, so the answer does not tell whether its id
  // exists elsewhere.
  bool known = std::any_of(contacts_.begin(), contacts_.end(), [&](const json& record) {
    auto id = record.find("id");
    return belongsTo(record, tenant) && id != record.end() && id->is_number_integer() &&
           id->get<std::int64_t>() == customer;
  });
  if (!known) return messageAnswer(404, "No such customer.");
  json stored = body;
  // Set after copying the body, so a posted "id" or "tenant" is overwritten. A refused comment
  // returns earlier and uses up no number.
  stored["id"] = nextCommentId_++;
  stored["tenant"] = tenant;
  comments_.push_back(stored);
  return {201, json{{"data", withoutTenant(stored)}}};
}

json ContactStore::contacts() const {
  std::lock_guard lock(mutex_);
  return json(contacts_);
}

json ContactStore::comments() const {
  std::lock_guard lock(mutex_);
  return comments_;
}

// The caller must hold mutex_; locking it here again would be undefined, as it is not recursive.
// Ids 3 and 7 give 8, and an empty store gives 1.
std::int64_t ContactStore::nextContactIdLocked() const {
  std::int64_t highest = 0;
  for (const auto& record : contacts_) {
    auto it = record.find("id");
    if (it != record.end() && it->is_number_integer()) highest = std::max(highest, it->get<std::int64_t>());
  }
  return highest + 1;
}

}  // namespace standin::detail
