// Thunderbird's native-messaging framing: every message is a 4-byte length
// in the machine's byte order followed by that many bytes of UTF-8 JSON.
// Thunderbird drops the connection when a message to the add-on exceeds
// 1 MiB; what the add-on sends may be far larger (a raw Sent copy).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace hosts::thunderbird {

// The largest message the host writes: under Thunderbird's limit of 1 MiB.
inline constexpr std::size_t kMaxOutgoingMessage = 1024 * 1024 - 1;
// The largest message the host reads: a Sent copy with large attachments,
// as a binary string in JSON, stays well below it.
inline constexpr std::size_t kMaxIncomingMessage = 64 * 1024 * 1024;

struct Frame {
  enum class Kind {
    message,  // `bytes` holds one message
    end,      // the input ended between two messages
    broken,   // the input cannot be read on; `error` says why
  };
  Kind kind = Kind::end;
  std::string bytes;
  std::string error;
};

// Reads one frame from `fd`, blocking. A length over `limit` is read past
// (its bytes are skipped) and reported as broken only when the input ends
// inside it; otherwise the message comes with kind message and an error set,
// so that the reader can answer it and go on.
[[nodiscard]] Frame readFrame(int fd, std::size_t limit = kMaxIncomingMessage);

// The frame for `json`: its length, then its bytes.
[[nodiscard]] std::string frameOf(std::string_view json);

// Writes all of `bytes` to `fd`; false when the reader has gone.
bool writeAll(int fd, std::string_view bytes);

}  // namespace hosts::thunderbird
