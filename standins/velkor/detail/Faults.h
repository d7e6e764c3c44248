// The faults the stand-in plays, in one registry that both the library's
// member functions and the /_standin/faults control endpoint fill. A fault
// applies to requests whose path (without query) equals its path, and to
// one method when it names one. Safe to call from any thread.
#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace standin::detail {

// What the faults do to one request before the service sees it.
struct FaultEffect {
  std::chrono::milliseconds delay{0};
  // The answer that stands in for the service's (status and body), if any.
  std::optional<int> forcedStatus;
  std::string forcedBody;
};

class Faults {
 public:
  // Every request (or those to `path`) waits this long; the longer of the
  // two applies when both are set.
  void delay(std::chrono::milliseconds duration, std::optional<std::string> path);
  // The next `count` requests (every one when nothing) are answered with
  // `status` and `body`. Of several, the one added last answers.
  void forceStatus(std::string path, std::optional<std::string> method, int status, std::optional<int> count,
                   std::string body);
  // The service's answer keeps its status and gets a body that is not JSON.
  void invalidJSON(std::string path, std::optional<std::string> method);
  void clear();

  // The effect on a request now; counts it against a counted forced status.
  [[nodiscard]] FaultEffect take(std::string_view path, std::string_view method);
  [[nodiscard]] bool garbles(std::string_view path, std::string_view method) const;

 private:
  struct Target {
    std::string path;
    std::optional<std::string> method;
    [[nodiscard]] bool matches(std::string_view path, std::string_view method) const;
  };
  struct Forced {
    Target target;
    int status;
    std::optional<int> remaining;
    std::string body;
  };

  mutable std::mutex mutex_;
  std::optional<std::chrono::milliseconds> delayAll_;
  std::map<std::string, std::chrono::milliseconds, std::less<>> delayPath_;
  std::vector<Forced> forced_;
  std::vector<Target> garbled_;
};

}  // namespace standin::detail
