// One client used from several threads at once: lookups and posts overlap
// freely and each gets its own, correct answer.
#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "tests/service/ServiceTestSupport.h"

namespace velkor::testing {
namespace {

using nlohmann::json;

class ConcurrentUseTest : public ServiceTest {};

TEST_F(ConcurrentUseTest, ThreadsShareOneClient) {
  constexpr int kThreads = 8;
  constexpr int kRounds = 12;
  json contacts = json::array();
  for (int i = 0; i < kThreads; ++i) {
    contacts.push_back({{"id", 100 + i}, {"full_name", "Kontakt " + std::to_string(i)},
                        // Half are found in "mail", half only in "invoice_mail" (three requests).
                        {i % 2 == 0 ? "mail" : "invoice_mail", "person" + std::to_string(i) + "@example.de"}});
  }
  seedContacts(contacts);

  std::atomic<int> wrong{0};
  std::atomic<int> failed{0};
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i) {
    threads.emplace_back([&, i] {
      for (int round = 0; round < kRounds; ++round) {
        try {
          auto found = api.contactsForAddress("Person" + std::to_string(i) + "@example.de");
          if (found != std::vector<VelkorContact>{{100 + i, "Kontakt " + std::to_string(i)}}) ++wrong;
          api.createComment(100 + i, "<p>" + std::to_string(i) + "/" + std::to_string(round) + "</p>");
        } catch (const std::exception&) {
          ++failed;
        }
      }
    });
  }
  for (auto& thread : threads) thread.join();

  EXPECT_EQ(wrong.load(), 0);
  EXPECT_EQ(failed.load(), 0);
  json comments = service.comments();
  ASSERT_EQ(comments.size(), static_cast<std::size_t>(kThreads * kRounds));
  std::vector<int> perContact(kThreads, 0);
  for (const auto& comment : comments) {
    int i = comment["customer_id"].get<int>() - 100;
    ASSERT_GE(i, 0);
    ASSERT_LT(i, kThreads);
    EXPECT_EQ(comment["comment"].get<std::string>().rfind("<p>" + std::to_string(i) + "/", 0), 0u);
    ++perContact[i];
  }
  for (int count : perContact) EXPECT_EQ(count, kRounds);
  // Connections are reused across requests and threads: far fewer than requests.
  EXPECT_LT(service.connectionCount(), service.requests().size());
}

}  // namespace
}  // namespace velkor::testing
