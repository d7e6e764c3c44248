// A proposal for a new Velkor contact, made for a recipient address that has
// no matching contact, and the rule that builds one from a Mail address and
// the sender's own mail domain.
//
// The rule never fails: whatever cannot be guessed stays empty text.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace platform::mailkit {
struct MEEmailAddress;
}

namespace velkor {

struct ContactDraft {
  // The contact is created when the mail is sent; starts as !isColleague.
  bool create = true;
  std::string firstName;
  std::string lastName;
  // Guessed from the recipient's domain; empty for free-mail domains.
  std::string company;
  // The recipient's domain equals the sender's own; set once at construction.
  bool isColleague = false;

  bool operator==(const ContactDraft&) const = default;

  // The draft for `address` when the sender's own domain is `ownDomain`.
  [[nodiscard]] static ContactDraft make(const platform::mailkit::MEEmailAddress& address,
                                         const std::optional<std::string>& ownDomain);

  // The mail domain of an address, lower-cased: the last non-empty piece
  // between "@" signs ("Anna@Example.DE" -> "example.de"; "anna@" -> "anna";
  // "host" -> "host"); nothing for "" or "@@".
  [[nodiscard]] static std::optional<std::string> domain(std::string_view address);

  // Whether `domain` (lower case) is one of the public mail providers', at
  // which addresses belong to private persons.
  [[nodiscard]] static bool isFreemail(std::string_view domain);
};

// The contact proposals of one compose window, keyed by plain address.
using ContactDrafts = std::map<std::string, ContactDraft>;

}  // namespace velkor
