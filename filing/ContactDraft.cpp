/*
 * Guesses a contact's names and company from a Mail address. The names come from the display name
 * if it is usable, else from the part before the "@"; the company comes from the domain. Each
 * guess passes through the same case rule, and what yields no guess stays empty.
 */
#include "filing/ContactDraft.h"

#include <algorithm>
#include <array>
#include <span>
#include <vector>

#include "filing/PlainAddress.h"
#include "platform/mailkit/MEEmailAddress.h"
#include "platform/text/Text.h"

namespace velkor {

namespace text = platform::text;

namespace {

// Public mail providers: international web mail and the large consumer
// providers of Germany, Austria and Switzerland. Lower case, whole domains.
constexpr std::array<std::string_view, 24> kFreemailDomains = {
    "gmail.com",   "googlemail.com", "yahoo.com",   "yahoo.de",   "outlook.com", "outlook.de",
    "hotmail.com", "hotmail.de",     "live.com",    "live.de",    "msn.com",     "icloud.com",
    "me.com",      "aol.com",        "gmx.de",      "gmx.net",    "gmx.at",      "gmx.ch",
    "web.de",      "t-online.de",    "freenet.de",  "posteo.de",  "aon.at",      "bluewin.ch",
};

// A name part written entirely in capitals or in small letters (or without
// letters) becomes "First rest"; a part in mixed case stays as written.
std::string normalisedPart(std::string_view part) {
  // "McDonald" differs from both its forms and is kept; "HANS" equals its upper-case form and goes
  // on to become "Hans".
  if (!text::canonicallyEqual(part, text::uppercased(part)) &&
      !text::canonicallyEqual(part, text::lowercased(part))) {
    return std::string(part);
  }
  // The first character may take several bytes, as "ö" does in UTF-8, so the rest is cut at its
  // size and not at one.
  const std::string_view first = text::firstCharacter(part);
  return text::uppercased(first) + text::lowercased(part.substr(first.size()));
}

// Returns the parts in the order first names, then last name, which make() relies on. A display
// name containing "@" is treated as an address and not as a name.
std::vector<std::string> nameParts(std::string_view displayName, std::string_view addressText) {
  std::vector<std::string> parts;
  const bool usable = !displayName.empty() && displayName.find('@') == std::string_view::npos;
  if (usable && displayName.find(',') != std::string_view::npos) {
    // "Müller, Hans": last name first.
    const auto pieces = text::split(displayName, ",");
    // Walked backwards, so "Müller, Hans" gives "Hans" and then "Müller".
    for (auto it = pieces.rbegin(); it != pieces.rend(); ++it) {
      parts.emplace_back(text::trimmingWhitespace(*it));
    }
  } else if (usable) {
    for (auto piece : text::split(displayName, " ")) parts.emplace_back(piece);
  } else {
    const auto atPieces = text::split(addressText, "@");
    const std::string_view localPart = atPieces.empty() ? std::string_view{} : atPieces.front();
    const auto pieces = text::splitAny(localPart, ".-_");
    // "anna.schmidt" gives two parts. A single piece such as "info" does not show whether it is a
    // name, so both names stay empty.
    if (pieces.size() >= 2) {
      for (auto piece : pieces) parts.emplace_back(piece);
    }
  }
  return parts;
}

std::string companyGuess(std::string_view domain) {
  if (domain.empty() || ContactDraft::isFreemail(domain)) return {};
  const auto labels = text::split(domain, ".");
  if (labels.size() < 2) return {};
  std::vector<std::string> pieces;
  // The label before the last one is used: "mail.acme-bau.de" gives "acme-bau". Pieces of up to
  // three characters are taken for abbreviations and capitalised, so the result is "Acme BAU".
  for (auto piece : text::split(labels[labels.size() - 2], "-")) {
    pieces.push_back(text::characterCount(piece) > 3 ? normalisedPart(piece) : text::uppercased(piece));
  }
  return text::joined(pieces, " ");
}

}  // namespace

std::optional<std::string> ContactDraft::domain(std::string_view address) {
  const auto pieces = text::split(address, "@");
  if (pieces.empty()) return std::nullopt;
  return text::lowercased(pieces.back());
}

bool ContactDraft::isFreemail(std::string_view domain) {
  return std::find(kFreemailDomains.begin(), kFreemailDomains.end(), domain) != kFreemailDomains.end();
}

ContactDraft ContactDraft::make(const platform::mailkit::MEEmailAddress& address,
                                const std::optional<std::string>& ownDomain) {
  const std::optional<std::string> plain = plainAddress(address);
  // Without a plain address the raw text serves instead, so a draft is still made.
  const std::string addressText = plain ? *plain : address.rawString;
  const std::string domainText = domain(addressText).value_or("");

  ContactDraft draft;
  // When the sender's own domain is not known nobody counts as a colleague, and the draft starts
  // with create set.
  draft.isColleague = ownDomain && !domainText.empty() && text::canonicallyEqual(domainText, *ownDomain);
  draft.create = !draft.isColleague;

  std::string_view displayName;
  // The last "<" opens the address, so an earlier one stays part of the name. Without any "<" the
  // display name is empty and the names come from the address.
  const auto lastOpen = address.rawString.rfind('<');
  if (lastOpen != std::string::npos) {
    displayName = text::trimmingCharacters(std::string_view(address.rawString).substr(0, lastOpen), " \"");
  }

  std::vector<std::string> parts = nameParts(displayName, addressText);
  for (auto& part : parts) part = normalisedPart(part);
  if (parts.size() >= 2) {
    // All parts but the last are first names: "Anna Maria Schmidt" gives "Anna Maria" and
    // "Schmidt".
    draft.firstName = text::joined(std::span(parts).first(parts.size() - 1), " ");
    draft.lastName = parts.back();
  } else if (parts.size() == 1) {
    // A lone part counts as the last name.
    draft.lastName = parts.front();
  }

  draft.company = companyGuess(domainText);
  return draft;
}

}  // namespace velkor
