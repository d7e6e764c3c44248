/*
 * Records delays, forced answers and garbled paths, and works out which of them apply to a
 * request. take is meant to be called once per request, since it uses up counted answers; garbles
 * changes nothing and can be asked repeatedly.
 */
#include "standins/velkor/detail/Faults.h"

#include <algorithm>
#include <iterator>

#include "standins/velkor/detail/TextMatching.h"

namespace standin::detail {

bool Faults::Target::matches(std::string_view requestPath, std::string_view requestMethod) const {
  // The path must be equal, case included; a target without a method fits every method.
  return path == requestPath && (!method || equalsIgnoringASCIICase(*method, requestMethod));
}

void Faults::delay(std::chrono::milliseconds duration, std::optional<std::string> path) {
  std::lock_guard lock(mutex_);
  if (path) {
    // A second delay for the same path replaces the first.
    delayPath_[*path] = duration;
  } else {
    delayAll_ = duration;
  }
}

void Faults::forceStatus(std::string path, std::optional<std::string> method, int status, std::optional<int> count,
                         std::string body) {
  std::lock_guard lock(mutex_);
  forced_.push_back({{std::move(path), std::move(method)}, status, count, std::move(body)});
}

void Faults::invalidJSON(std::string path, std::optional<std::string> method) {
  std::lock_guard lock(mutex_);
  garbled_.push_back({std::move(path), std::move(method)});
}

void Faults::clear() {
  std::lock_guard lock(mutex_);
  delayAll_.reset();
  delayPath_.clear();
  forced_.clear();
  garbled_.clear();
}

FaultEffect Faults::take(std::string_view path, std::string_view method) {
  FaultEffect effect;
  std::lock_guard lock(mutex_);
  if (delayAll_) effect.delay = *delayAll_;
  // With 200 ms for all and 500 ms for this path, the request waits 500 ms, not 700.
  if (auto it = delayPath_.find(path); it != delayPath_.end()) effect.delay = std::max(effect.delay, it->second);
  // Runs from the back, so the newest matching entry wins and older ones keep their counts.
  for (auto it = forced_.rbegin(); it != forced_.rend(); ++it) {
    if (!it->target.matches(path, method)) continue;
    effect.forcedStatus = it->status;
    effect.forcedBody = it->body;
    // next(it).base() is the forward iterator to the element it refers to. With a count of 2, the
    // second request erases the entry, and an older match answers from then on. The erase
    // invalidates it, so the loop must end here.
    if (it->remaining && --*it->remaining <= 0) forced_.erase(std::next(it).base());
    break;
  }
  return effect;
}

bool Faults::garbles(std::string_view path, std::string_view method) const {
  std::lock_guard lock(mutex_);
  return std::any_of(garbled_.begin(), garbled_.end(),
                     [&](const Target& target) { return target.matches(path, method); });
}

}  // namespace standin::detail
