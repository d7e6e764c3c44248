// `mailhost compose`: Mail's compose window with the extension's toolbar
// button and panel, for a person or, with a screenshot file, offscreen.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "hosts/common/loading/ExtensionHost.h"

namespace mailhost {

struct ComposeRequest {
  std::optional<std::string> messageFile;  // the message the window opens with
  std::vector<std::string> fromAddresses;
  std::vector<std::string> attachments;
  std::filesystem::path stateDirectory;  // the outbox is below it
  // The filing choice made in the extension's panel as the window opens
  // (true: file it); unset leaves it to the user.
  std::optional<bool> decision;
  // Writes a picture of the window once its annotations are shown, and
  // closes it.
  std::optional<std::string> screenshot;
};

// 0 when the window has closed (sent or not); 1 with a message on stderr
// when the screenshot could not be written.
[[nodiscard]] int compose(hosts::ExtensionHost& host, const ComposeRequest& request);

}  // namespace mailhost
