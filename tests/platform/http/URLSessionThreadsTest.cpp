// One URLSession shared by many threads: connection reuse across threads,
// concurrent requests, and stops requested from another thread.
#include <gtest/gtest.h>

#include <atomic>
#include <iostream>
#include <thread>
#include <vector>

#include "platform/http/URLError.h"
#include "platform/http/URLSession.h"
#include "tests/platform/http/LoopbackServer.h"

namespace platform::http {
namespace {

using testing::LoopbackServer;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

URLRequest get(std::string url) {
  URLRequest request;
  request.url = std::move(url);
  return request;
}

class URLSessionThreadsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The captured part of the path comes back as the body, so each request can name the answer it
    // expects. The pattern takes letters, digits and underscores only, and tags have to keep to
    // these.
    server.on("GET", R"(/echo/(\w+))", [](const httplib::Request& request, httplib::Response& response) {
      response.set_content(request.matches[1].str(), "text/plain");
    });
    server.on("GET", "/stall", [this](const httplib::Request&, httplib::Response& response) {
      server.holdReply();
      response.set_content("late", "text/plain");
    });
    server.start();
  }

  LoopbackServer server;
  URLSession session;
};

TEST_F(URLSessionThreadsTest, ThreadsOneAfterAnotherShareOneConnection) {
  for (int i = 0; i < 4; ++i) {
    std::string body;
    // Joining at once ends each thread before the next begins and makes the body readable here
    // without a lock. Connections kept per thread would show up as four instead of one.
    std::thread([&] { body = session.send(get(server.url("/echo/t" + std::to_string(i)))).body; }).join();
    EXPECT_EQ(body, "t" + std::to_string(i));
  }
  EXPECT_EQ(server.requests().size(), 4u);
  EXPECT_EQ(server.connectionCount(), 1u);
}

TEST_F(URLSessionThreadsTest, ConcurrentRequestsEachGetTheirOwnAnswer) {
  constexpr int kThreads = 8;
  constexpr int kRequestsPerThread = 25;
  std::atomic<int> wrong{0};
  std::atomic<int> failed{0};
  std::vector<std::jthread> threads;
  for (int t = 0; t < kThreads; ++t) {
    // The loop variable is captured by value because it changes while the threads run.
    threads.emplace_back([&, t] {
      for (int i = 0; i < kRequestsPerThread; ++i) {
        // A tag such as t3r7 occurs once in the whole run, so an answer delivered to the wrong
        // request cannot go unnoticed.
        const std::string tag = "t" + std::to_string(t) + "r" + std::to_string(i);
        try {
          if (session.send(get(server.url("/echo/" + tag))).body != tag) {
            ++wrong;
          }
        } catch (const URLError&) {
          ++failed;
        }
      }
    });
  }
  // Destroying a jthread joins it, so the counters are final from here on.
  threads.clear();

  EXPECT_EQ(wrong.load(), 0);
  EXPECT_EQ(failed.load(), 0);
  EXPECT_EQ(server.requests().size(), static_cast<std::size_t>(kThreads * kRequestsPerThread));
  // At most one connection per request in flight at once, all kept for reuse.
  const std::size_t connections = server.connectionCount();
  EXPECT_LE(connections, static_cast<std::size_t>(kThreads));
  // With no other request running, these ten must all find a kept connection and open no new one.
  for (int i = 0; i < 10; ++i) {
    EXPECT_EQ(session.send(get(server.url("/echo/after"))).body, "after");
  }
  EXPECT_EQ(server.connectionCount(), connections);
}

TEST_F(URLSessionThreadsTest, StopFromAnotherThreadCancelsPromptly) {
  std::stop_source stop;
  std::optional<URLError::Code> code;
  Clock::time_point failedAt;
  // Declared after the variables it writes to, so it is joined before they are destroyed, even
  // when an ASSERT leaves the test early. They need no lock because they are read only after the
  // join.
  std::jthread request([&] {
    try {
      static_cast<void>(session.send(get(server.url("/stall")), stop.get_token()));
    } catch (const URLError& error) {
      code = error.code();
    }
    failedAt = Clock::now();
  });
  // The stop must hit a request that the server already holds. Requested sooner, it could be seen
  // before anything was sent, and the test would measure something else.
  ASSERT_TRUE(server.waitUntilHeld(1));

  const auto stoppedAt = Clock::now();
  stop.request_stop();
  request.join();

  // If the request had succeeded, the optional would be empty and this would fail too.
  ASSERT_EQ(code, URLError::Code::cancelled);
  const auto took = std::chrono::duration_cast<std::chrono::microseconds>(failedAt - stoppedAt);
  std::cout << "cancelled after " << took.count() << " us\n";
  RecordProperty("cancel_microseconds", std::to_string(took.count()));
  // The bound is 50 ms; the test allows more so that a loaded machine does
  // not fail it, and only catches a stop that waits for the server.
  EXPECT_LT(took, 200ms);
}

TEST_F(URLSessionThreadsTest, StoppingConcurrentRequestsLeavesTheSessionUsable) {
  constexpr int kThreads = 4;
  std::stop_source stop;
  std::atomic<int> cancelled{0};
  std::vector<std::jthread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&] {
      try {
        static_cast<void>(session.send(get(server.url("/stall")), stop.get_token()));
      } catch (const URLError& error) {
        // A request that fails with another code is not counted, so the total below falls short.
        cancelled += error.code() == URLError::Code::cancelled ? 1 : 0;
      }
    });
  }
  ASSERT_TRUE(server.waitUntilHeld(kThreads));
  // One source stops all four requests, since each holds a token from it.
  stop.request_stop();
  threads.clear();

  EXPECT_EQ(cancelled.load(), kThreads);
  // The cancelled transfers must not leave anything behind in the session that spoils the next
  // one.
  EXPECT_EQ(session.send(get(server.url("/echo/again"))).body, "again");
}

}  // namespace
}  // namespace platform::http
