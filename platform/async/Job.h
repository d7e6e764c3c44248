// Background jobs: work that may block (the network, a keychain that hangs)
// runs on a thread of its own, observes a stop token, and hands its result —
// a value or the exception it threw — to a continuation on the main thread.
//
// Jobs keep what they capture alive until they end, and the process joins
// every job before it exits: the host calls stopAndJoinAllJobs before it
// removes its main thread, and static destruction joins what is left. The
// work and the continuation, and all they captured, are released on the main
// thread; a job that ends while no main thread is installed has its
// continuation dropped (and released on the job's thread).
#pragma once

#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <chrono>
#include <stop_token>
#include <type_traits>
#include <utility>
#include <variant>

#include "platform/async/MainThread.h"

namespace platform::async {

// The outcome of a job: its value, or the exception it ended with.
template <class T>
class Result {
 public:
  explicit Result(T value) : state_(std::in_place_index<0>, std::move(value)) {}
  explicit Result(std::exception_ptr error) : state_(std::in_place_index<1>, std::move(error)) {}

  [[nodiscard]] bool ok() const { return state_.index() == 0; }
  // The value; rethrows the job's exception when there is none.
  T& value() {
    if (!ok()) std::rethrow_exception(std::get<1>(state_));
    return std::get<0>(state_);
  }
  [[nodiscard]] std::exception_ptr error() const { return ok() ? nullptr : std::get<1>(state_); }

 private:
  std::variant<T, std::exception_ptr> state_;
};

struct Unit {};

// A started job. Dropping the handle does not stop the job.
class JobHandle {
 public:
  JobHandle() = default;
  explicit JobHandle(std::stop_source stop) : stop_(std::move(stop)) {}
  void cancel() { stop_.request_stop(); }

 private:
  std::stop_source stop_;
};

namespace detail {
// Runs `body(stop)` on a new registered thread.
void spawn(std::stop_source stop, std::function<void(std::stop_token)> body);
}  // namespace detail

// Runs `work(stop)` on a background thread and then `done(result)` on the
// main thread. `work` returning void delivers Result<Unit>.
template <class Work, class Done>
JobHandle startJob(Work work, Done done) {
  using Raw = std::invoke_result_t<Work&, std::stop_token>;
  using T = std::conditional_t<std::is_void_v<Raw>, Unit, Raw>;
  std::stop_source stop;
  // The work and the continuation travel together and are released on the
  // main thread after the continuation ran: what they hold (a panel, say)
  // must never be destroyed on the job's thread.
  struct Payload {
    Work work;
    Done done;
  };
  auto payload = std::make_shared<Payload>(Payload{std::move(work), std::move(done)});
  detail::spawn(stop, [payload = std::move(payload)](std::stop_token token) mutable {
    std::optional<Result<T>> result;
    try {
      if constexpr (std::is_void_v<Raw>) {
        payload->work(token);
        result.emplace(Unit{});
      } else {
        result.emplace(payload->work(token));
      }
    } catch (...) {
      result.emplace(std::current_exception());
    }
    auto shared = std::make_shared<Result<T>>(std::move(*result));
    mainThread().post([payload = std::move(payload), shared]() mutable { payload->done(std::move(*shared)); });
  });
  return JobHandle(stop);
}

// Requests stop of every running job and waits for all of them to end,
// including jobs that they start while they wind down. Hosts call it before
// they remove the main thread; the continuations of the stopped jobs are
// left queued on the main thread (see MainThread.h).
void stopAndJoinAllJobs();
// Waits for every running job to end, without requesting stop.
void waitForAllJobs();

// Sleeps for `duration` or until a stop is requested. Returns false when stopped.
bool sleepFor(std::chrono::nanoseconds duration, std::stop_token stop);

}  // namespace platform::async
