/*
 * Turns a plug-in path into its principal object: dlopen, entry symbol lookup, one call.
 */
#include "platform/mailkit/MEExtensionEntry.h"

#include <dlfcn.h>

#include <stdexcept>
#include <string>

namespace platform::mailkit {

std::unique_ptr<MEExtension> loadExtension(const char* path) {
  // RTLD_NOW makes unresolved symbols fail here, not mid-call later; the handle stays open because
  // the object's code lives there.
  void* handle = dlopen(path, RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    const char* why = dlerror();
    throw std::runtime_error(std::string("Die Erweiterung konnte nicht geladen werden: ") +
                             (why != nullptr ? why : path));
  }
  auto create = reinterpret_cast<MEExtensionCreatePrincipalFn>(dlsym(handle, ME_EXTENSION_ENTRY_SYMBOL));
  if (create == nullptr) {
    throw std::runtime_error(std::string("Die Erweiterung hat keinen Einstiegspunkt: ") + path);
  }
  // A null from the entry gives an empty pointer, no exception.
  return std::unique_ptr<MEExtension>(create());
}

}  // namespace platform::mailkit
