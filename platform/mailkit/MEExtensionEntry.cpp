/*
 * Loads a plug-in with the dynamic loader, looks up its entry symbol and calls it to get the
 * principal object. When loading fails, the loader's text is matched against known phrases and
 * becomes a German sentence in the std::runtime_error. The library handle is never closed, because
 * the returned object's code, its destructor included, lives in the plug-in.
 */
#include "platform/mailkit/MEExtensionEntry.h"

#include <dlfcn.h>

#include <stdexcept>
#include <string>

namespace platform::mailkit {

namespace {

bool contains(const std::string& text, const char* part) { return text.find(part) != std::string::npos; }

// The loader's English message as what it means, in German. The loader
// writes "FILE: REASON"; a FILE other than the plug-in is a library it
// needs.
std::string loadFailure(const std::string& path, const char* loaderMessage) {
  const std::string message = loaderMessage != nullptr ? loaderMessage : "";
  const std::string prefix = "Die Erweiterung " + path + " konnte nicht geladen werden: ";
  // The first ": " ends the file name: "libfoo.so.1: cannot open shared object file: ..." gives
  // "libfoo.so.1", which differs from path, so a needed library is reported missing. Without a
  // separator file stays empty and the plug-in itself is blamed.
  const auto colon = message.find(": ");
  const std::string file = colon == std::string::npos ? std::string{} : message.substr(0, colon);
  if (contains(message, "cannot open shared object file")) {
    if (!file.empty() && file != path) {
      return prefix + "Eine Bibliothek, die sie braucht, fehlt (" + file + ").";
    }
    if (contains(message, "Permission denied")) return prefix + "Keine Berechtigung.";
    if (contains(message, "Is a directory")) return prefix + "Das ist ein Ordner, keine Erweiterung.";
    return prefix + "Die Datei gibt es nicht.";
  }
  if (contains(message, "invalid ELF header") || contains(message, "file too short") ||
      contains(message, "ET_DYN") || contains(message, "wrong ELF class") || contains(message, "ELF file")) {
    return prefix + "Die Datei ist keine Erweiterung (keine ladbare Bibliothek für diesen Rechner).";
  }
  if (contains(message, "undefined symbol") || contains(message, "version `")) {
    // Keeps what follows the last ": ", so "a.so: undefined symbol: foo" yields "foo".
    return prefix + "Sie passt nicht zu den installierten Bibliotheken (" +
           message.substr(message.rfind(": ") == std::string::npos ? 0 : message.rfind(": ") + 2) + ").";
  }
  return prefix + "Der Lader meldet einen Fehler (" + message + ").";
}

}  // namespace

std::unique_ptr<MEExtension> loadExtension(const char* path) {
  // RTLD_NOW resolves every undefined symbol here, so a mismatched library fails now, not at a
  // later call.
  void* handle = dlopen(path, RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) throw std::runtime_error(loadFailure(path, dlerror()));
  auto create = reinterpret_cast<MEExtensionCreatePrincipalFn>(dlsym(handle, ME_EXTENSION_ENTRY_SYMBOL));
  if (create == nullptr) {
    throw std::runtime_error(std::string("Die Erweiterung ") + path +
                             " konnte nicht geladen werden: Die Datei ist keine Erweiterung für Mail (ihr fehlt der "
                             "Einstiegspunkt).");
  }
  return std::unique_ptr<MEExtension>(create());
}

}  // namespace platform::mailkit
