// The outbox: the folder where a host keeps every message it sent, one file
// each. A message is written to a temporary file in the folder, flushed to
// disk and renamed to a name no other process holds, so that concurrent
// sends never meet, and a kill or a full disk never leaves a partial message
// under a final name.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace hosts {

// Keeps `bytes` in `folder` (created 0700 when missing) under a new name
// made of the time, `name` and a number where needed, and returns it. Throws
// std::runtime_error with a German message when the message cannot be kept;
// nothing is left under a final name then. Temporary files that a send
// killed while writing left behind (hidden, older than an hour) are removed
// first; finished mails are never touched.
[[nodiscard]] std::filesystem::path keepInOutbox(const std::filesystem::path& folder, std::string_view name,
                                                 std::string_view bytes);

}  // namespace hosts
