// A bounded wait: an operation that may block (a request to a service that
// stalls, a D-Bus call that never returns) runs on a thread of its own while
// the caller waits for it up to a deadline. At the deadline the caller
// requests stop on the operation's token and then either waits for the
// operation to wind down, or waits a little and leaves it to end on its own.
//
// Used by withTimeout (the filing's time limit: awaits the wind-down) and by
// the Secret Service keychain (a hung call is abandoned after a short grace).
#pragma once

#include <chrono>
#include <condition_variable>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <thread>
#include <type_traits>
#include <utility>

namespace platform::async {

// What the caller does once the deadline has passed and stop was requested.
struct WindDown {
  // Waits as long as the operation takes to end.
  static WindDown untilEnded() { return WindDown{}; }
  // Waits at most `grace`; an operation still running then is abandoned: its
  // thread ends when the operation does, and its outcome is dropped.
  static WindDown atMost(std::chrono::nanoseconds grace) { return WindDown{grace}; }

  std::optional<std::chrono::nanoseconds> grace;
};

// How a bounded wait ended.
template <class T>
struct Bounded {
  // Whether the operation ended before the deadline.
  bool inTime = false;
  // Whether the operation ended at all, before the deadline or during its
  // wind-down; false only for an abandoned operation.
  bool ended = false;
  // The operation's value, or the exception it threw, when it ended.
  std::optional<T> value;
  std::exception_ptr error;
};

// Runs `operation(stop)` on a new thread and waits until it ends or `limit`
// passes. At the deadline a stop is requested on the operation's token, and
// the wait goes on as `windDown` says. A stop requested on `outer` is passed
// on to the operation (it does not end the wait). The operation owns what it
// captures; an abandoned one keeps it alive until it ends. Throws
// std::system_error when no thread can be started.
//
//   auto r = runWithDeadline(2s, WindDown::atMost(500ms), [](std::stop_token s) { return ask(s); });
//   if (!r.inTime) ...;
template <class Operation>
[[nodiscard]] auto runWithDeadline(std::chrono::nanoseconds limit, WindDown windDown, Operation operation,
                                   std::stop_token outer = {})
    -> Bounded<std::invoke_result_t<Operation&, std::stop_token>> {
  using T = std::invoke_result_t<Operation&, std::stop_token>;
  static_assert(!std::is_void_v<T>, "the operation delivers a value");

  // Shared with the thread, which may outlive the caller when abandoned.
  struct State {
    std::mutex mutex;
    std::condition_variable changed;
    std::stop_source stop;
    bool ended = false;
    std::optional<T> value;
    std::exception_ptr error;
  };
  auto state = std::make_shared<State>();
  std::stop_callback forward(outer, [&state] { state->stop.request_stop(); });

  std::thread worker([state, operation = std::move(operation)]() mutable {
    std::optional<T> value;
    std::exception_ptr error;
    try {
      value.emplace(operation(state->stop.get_token()));
    } catch (...) {
      error = std::current_exception();
    }
    std::lock_guard lock(state->mutex);
    state->value = std::move(value);
    state->error = error;
    state->ended = true;
    state->changed.notify_all();
  });

  const auto ended = [&] { return state->ended; };
  Bounded<T> outcome;
  std::unique_lock lock(state->mutex);
  outcome.inTime = state->changed.wait_for(lock, limit, ended);
  if (!outcome.inTime) {
    lock.unlock();
    state->stop.request_stop();
    lock.lock();
    if (windDown.grace) {
      state->changed.wait_for(lock, *windDown.grace, ended);
    } else {
      state->changed.wait(lock, ended);
    }
  }
  outcome.ended = state->ended;
  if (outcome.ended) {
    outcome.value = std::move(state->value);
    outcome.error = state->error;
  }
  lock.unlock();

  if (outcome.ended) {
    worker.join();
  } else {
    worker.detach();
  }
  return outcome;
}

}  // namespace platform::async
