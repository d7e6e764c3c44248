// The plug-in's entry: the one C symbol Mail looks up after loading the
// plug-in, which makes the extension's principal object.
#pragma once

#include <memory>

#include "platform/mailkit/MEComposeSessionHandler.h"

#define ME_EXTENSION_ENTRY_SYMBOL "MEExtensionCreatePrincipal"

extern "C" {
// Returns a new principal object, owned by the caller (delete it with the
// plug-in still loaded).
using MEExtensionCreatePrincipalFn = platform::mailkit::MEExtension* (*)();
}

namespace platform::mailkit {

// Loads the plug-in at `path` and makes its principal object. The plug-in
// stays loaded for the life of the process. Throws std::runtime_error with a
// German message when the file cannot be loaded or lacks the entry.
[[nodiscard]] std::unique_ptr<MEExtension> loadExtension(const char* path);

}  // namespace platform::mailkit
