// Several compose windows annotating and filing at the same time against one
// service: each gets its own outcome; the shared cache and client hold up.
#include <gtest/gtest.h>

#include <set>

#include "ExtensionFixture.h"

using testing_support::ExtensionTest;

namespace {

using ConcurrentWindows = ExtensionTest;

TEST_F(ConcurrentWindows, AnnotateAndFileAtOnce) {
  constexpr int kWindows = 8;
  std::vector<Window> windows;
  for (int i = 0; i < kWindows; ++i) {
    const std::string stranger = "neu" + std::to_string(i) + "@kunde" + std::to_string(i) + ".de";
    windows.push_back(open(message({"hans@kunde.de", stranger}, {"eva@lang.de"}, "Mail " + std::to_string(i))));
  }

  int annotated = 0;
  for (auto& w : windows) {
    // The counters are plain ints, so this relies on the completions running on the thread that
    // pumps the loop. Each window expects three annotations: hans, its stranger and eva.
    w.handler->annotateAddressesForSession(w.session, [&](auto annotations) {
      EXPECT_EQ(annotations.size(), 3u);
      ++annotated;
    });
  }
  int sent = 0;
  // The filings are started before the loop has run, so they overlap the annotations instead of
  // following them.
  for (auto& w : windows) {
    w.handler->allowMessageSendForSession(w.session, [&](std::exception_ptr error) {
      EXPECT_FALSE(error);
      ++sent;
    });
  }
  ASSERT_TRUE(loop.runUntil([&] { return annotated == kWindows && sent == kWindows; }, std::chrono::seconds(60)));

  // Each window created its own stranger and commented hans (7, 30), eva and the stranger.
  const auto comments = service->comments();
  // 8 windows times 4 comments gives 32.
  EXPECT_EQ(comments.size(), static_cast<std::size_t>(kWindows * 4));
  std::multiset<std::int64_t> byContact;
  for (const auto& c : comments) byContact.insert(c["customer_id"].get<std::int64_t>());
  EXPECT_EQ(byContact.count(7), static_cast<std::size_t>(kWindows));
  EXPECT_EQ(byContact.count(30), static_cast<std::size_t>(kWindows));
  EXPECT_EQ(byContact.count(40), static_cast<std::size_t>(kWindows));
  // One creation per window, 8 in all: annotating the same strangers at the same time must not
  // create them too.
  EXPECT_EQ(requestsTo("POST", "/v1/contacts"), static_cast<std::size_t>(kWindows));

  // Each window's own stranger got exactly that window's comment.
  for (int i = 0; i < kWindows; ++i) {
    SCOPED_TRACE(i);
    const std::string stranger = "neu" + std::to_string(i) + "@kunde" + std::to_string(i) + ".de";
    std::int64_t id = 0;
    for (const auto& contact : service->contacts()) {
      if (contact.value("mail", "") == stranger) id = contact["id"].get<std::int64_t>();
    }
    // Zero stands for "not found" and none of the seeded contacts uses it. Stopping here keeps the
    // comment search from running with a meaningless id.
    ASSERT_NE(id, 0);
    std::vector<std::string> texts;
    for (const auto& c : comments) {
      if (c["customer_id"] == id) texts.push_back(c["comment"]);
    }
    ASSERT_EQ(texts.size(), 1u);
    // The "<" after the number ends the subject, so "Mail 1" would not match "Mail 10" if the
    // number of windows were raised.
    EXPECT_NE(texts[0].find("E-Mail gesendet: Mail " + std::to_string(i) + "<"), std::string::npos);
  }

  // All windows write the same setting and the last one to finish wins, which can be any of them.
  // Only the part common to all is checked: the text up to the stranger's name.
  const auto last = velkor::Settings::defaults().string(velkor::Settings::kLastResult);
  ASSERT_TRUE(last.has_value());
  EXPECT_NE(last->find("abgelegt bei: Hans Müller (privat), Hans Müller, "), std::string::npos) << *last;
}

}  // namespace
