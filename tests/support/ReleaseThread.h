// Records the thread on which the last owner let go of an object, for tests
// of where a job's captures are released.
#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <thread>

namespace testing_support {

class ReleaseThread {
 public:
  // A token whose destruction is recorded; share it into the captures under test.
  struct Token {
    explicit Token(ReleaseThread& owner) : owner(owner) {}
    ~Token() { owner.record(); }
    Token(const Token&) = delete;
    Token& operator=(const Token&) = delete;
    ReleaseThread& owner;
  };

  std::shared_ptr<Token> token() { return std::make_shared<Token>(*this); }

  [[nodiscard]] std::optional<std::thread::id> thread() const {
    std::lock_guard lock(mutex_);
    return thread_;
  }

 private:
  void record() {
    std::lock_guard lock(mutex_);
    thread_ = std::this_thread::get_id();
  }

  mutable std::mutex mutex_;
  std::optional<std::thread::id> thread_;
};

}  // namespace testing_support
