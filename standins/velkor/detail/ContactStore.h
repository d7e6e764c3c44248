// The contact records and comments of every tenant, with the three
// authorized endpoints that read and write them. The caller has checked the
// token and passes the tenant it belongs to. Safe to call from any thread.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "standins/velkor/detail/Answer.h"

namespace standin::detail {

class ContactStore {
 public:
  // Back to these records (each with "tenant") and no comments.
  void reset(std::vector<nlohmann::json> contacts);

  // GET /v1/contacts: the tenant's records whose filter[KEY] members contain
  // the value case-blind (deleted ones too, as the service answers them),
  // paged by per_page (capped at 100) and page; records without "tenant".
  [[nodiscard]] Answer list(const std::string& tenant, const std::multimap<std::string, std::string>& params) const;
  // POST /v1/contacts: a record with the next id (after the highest of every
  // tenant) and its "full_name"; 422 without a "mail" text.
  [[nodiscard]] Answer create(const std::string& tenant, std::string_view body);
  // POST /v1/comments: stores the comment for a contact of the tenant; 404
  // for an unknown contact, 422 without an integer "customer_id" and a
  // "comment" text.
  [[nodiscard]] Answer comment(const std::string& tenant, std::string_view body);

  // The records with "tenant": the seed's in its order, then the created ones.
  [[nodiscard]] nlohmann::json contacts() const;
  // The comments posted, in order: the posted members plus "id" and "tenant".
  [[nodiscard]] nlohmann::json comments() const;

 private:
  [[nodiscard]] std::int64_t nextContactIdLocked() const;

  mutable std::mutex mutex_;
  std::vector<nlohmann::json> contacts_;
  nlohmann::json comments_ = nlohmann::json::array();
  std::int64_t nextCommentId_ = 1;
};

}  // namespace standin::detail
