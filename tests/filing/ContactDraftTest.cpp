/*
 * Checks the rules that turn a mail address into a proposal for a new contact, without any
 * service. The plain address is the lower-cased form used to identify a recipient, the domain is
 * cut from an address, and the draft combines names, company and the colleague mark from these.
 * Tables pin the order in which the rules apply and the odd inputs, since a different choice would
 * propose another name or company.
 */
#include <gtest/gtest.h>

#include "filing/ContactDraft.h"
#include "filing/PlainAddress.h"
#include "platform/mailkit/MEEmailAddress.h"

using platform::mailkit::MEEmailAddress;
using velkor::ContactDraft;

namespace {

TEST(PlainAddress, FollowsTheFirstRuleThatApplies) {
  struct Row {
    const char* name;
    MEEmailAddress address;
    std::optional<std::string> expected;
  };
  const Row rows[] = {
      {"parsed address wins and is only lower-cased", {"Anna <other@x.de>", "Anna.Berg@Example.DE"}, "anna.berg@example.de"},
      {"bracketed address from the raw string", {"Hans Müller <Hans@Example.DE>", std::nullopt}, "hans@example.de"},
      {"parsed address without @ falls through to the raw string", {"Hans <HANS@x.de>", "hans"}, "hans@x.de"},
      {"bracketed text is not trimmed nor checked for @", {"Team < Büro >", std::nullopt}, " büro "},
      {"empty brackets give the empty text", {"Anna <>", std::nullopt}, ""},
      {"bare address trimmed of spaces and tabs", {" \tAnna@Example.de\u00A0 ", std::nullopt}, "anna@example.de"},
      {"line breaks are not trimmed", {"anna@example.de\n", std::nullopt}, "anna@example.de\n"},
      {"closing bracket before the last opening one", {"a>b@x.de <c", std::nullopt}, "a>b@x.de <c"},
      {"nothing that looks like an address", {"Anna Berg", std::nullopt}, std::nullopt},
      {"non-ASCII letters lower-cased", {"ÄRGER@BÜRO.DE", std::nullopt}, "ärger@büro.de"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(velkor::plainAddress(row.address), row.expected);
  }
  // Empty brackets give an empty text above, which is still a value; this variant turns it into no
  // address at all.
  EXPECT_EQ(velkor::usablePlainAddress({"Anna <>", std::nullopt}), std::nullopt);
}

// The text is split at each @ and empty pieces are dropped, so "anna@" leaves "anna" and "@@"
// leaves nothing. A text without @ is its own last piece.
TEST(ContactDraftDomain, IsTheLastPieceLowerCased) {
  EXPECT_EQ(ContactDraft::domain("Anna@Mueller-Bau.DE"), "mueller-bau.de");
  EXPECT_EQ(ContactDraft::domain("a@b@Host"), "host");
  EXPECT_EQ(ContactDraft::domain("nodomain"), "nodomain");
  EXPECT_EQ(ContactDraft::domain("anna@"), "anna");
  EXPECT_EQ(ContactDraft::domain(""), std::nullopt);
  EXPECT_EQ(ContactDraft::domain("@@"), std::nullopt);
}

struct DraftRow {
  const char* name;
  MEEmailAddress address;
  std::optional<std::string> ownDomain;
  ContactDraft expected;  // create, firstName, lastName, company, isColleague
};

TEST(ContactDraftRule, BuildsNamesAndCompanyFromTheAddress) {
  const std::optional<std::string> own = "velkor.de";
  // Comma pieces are reversed; the last is then the last name and the others are joined with
  // spaces. "Müller, ,Hans" becomes Hans, empty, Müller, which explains the space after "Hans". A
  // piece wholly in capitals or small letters gets one capital at its start, so "hans peter"
  // becomes "Hans peter". For the company, the domain label is split at dashes and pieces of up to
  // three letters are set in capitals: mueller-bau gives "Mueller BAU", acme gives "Acme".
  const DraftRow rows[] = {
      {"quoted display name, source b", {"\"Hans Müller\" <hans@mueller-bau.de>", "hans@mueller-bau.de"}, own,
       {true, "Hans", "Müller", "Mueller BAU", false}},
      {"last name, comma, first name", {"Müller, Hans <h@acme.com>", std::nullopt}, own,
       {true, "Hans", "Müller", "Acme", false}},
      {"single part in capitals becomes the last name", {"MÜLLER <m@abc.de>", std::nullopt}, own,
       {true, "", "Müller", "ABC", false}},
      {"mixed case stays as written", {"Ronald McDonald <r@SchmidtBau.de>", std::nullopt}, own,
       {true, "Ronald", "McDonald", "Schmidtbau", false}},
      {"comma form with a space inside a part", {"MÜLLER, hans peter <hp@firma.de>", std::nullopt}, own,
       {true, "Hans peter", "Müller", "Firma", false}},
      {"a blank piece stays as an empty part", {"Müller, ,Hans <h@x.de>", std::nullopt}, own,
       {true, "Hans ", "Müller", "X", false}},
      {"display name that is an address uses the local part", {"hans.mueller@x.de <hans.mueller@x.de>", std::nullopt},
       own, {true, "Hans", "Mueller", "X", false}},
      {"local part split at dots", {"hans.mueller@example.org", std::nullopt}, own,
       {true, "Hans", "Mueller", "Example", false}},
      {"local part split at dash and underscore", {"anna-lena_schmidt@example.org", std::nullopt}, own,
       {true, "Anna Lena", "Schmidt", "Example", false}},
      {"one-word local part gives no name", {"info@example.org", std::nullopt}, own,
       {true, "", "", "Example", false}},
      {"second-level label under a country code", {"a.b@firma.co.uk", std::nullopt}, own, {true, "A", "B", "CO", false}},
      {"single-label domain has no company", {"a.b@localhost", std::nullopt}, own, {true, "A", "B", "", false}},
      {"free-mail domain has no company but names", {"Erika Mustermann <erika@gmx.de>", std::nullopt}, own,
       {true, "Erika", "Mustermann", "", false}},
      {"colleague starts unselected, company still guessed", {"Kai Weber <KAI@VELKOR.DE>", std::nullopt}, own,
       {false, "Kai", "Weber", "Velkor", true}},
      {"no own domain: never a colleague", {"kai@velkor.de", std::nullopt}, std::nullopt,
       {true, "", "", "Velkor", false}},
      {"empty address", {"", std::nullopt}, own, {true, "", "", "", false}},
      {"tabs in the display name stay", {"\tAnna Berg <a@x.de>", std::nullopt}, own, {true, "\tAnna", "Berg", "X", false}},
      {"grapheme-wise case: combining mark after the first letter", {"E\u0301MILE ZOLA <e@x.de>", std::nullopt}, own,
       {true, "E\u0301mile", "Zola", "X", false}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const ContactDraft draft = ContactDraft::make(row.address, row.ownDomain);
    // Compared field by field, so that a failure names the part of the rule that broke.
    EXPECT_EQ(draft.create, row.expected.create);
    EXPECT_EQ(draft.firstName, row.expected.firstName);
    EXPECT_EQ(draft.lastName, row.expected.lastName);
    EXPECT_EQ(draft.company, row.expected.company);
    EXPECT_EQ(draft.isColleague, row.expected.isColleague);
  }
}

// The match is exact: a subdomain does not count, and the caller must pass lower case, as
// ContactDraft::domain returns it.
TEST(ContactDraftRule, FreemailDomainsMatchAsWholeLowerCaseDomains) {
  for (const char* domain : {"gmail.com", "web.de", "gmx.at", "bluewin.ch", "t-online.de"}) {
    SCOPED_TRACE(domain);
    EXPECT_TRUE(ContactDraft::isFreemail(domain));
  }
  EXPECT_FALSE(ContactDraft::isFreemail("mail.gmail.com"));
  EXPECT_FALSE(ContactDraft::isFreemail("GMAIL.COM"));
}

}  // namespace
