/*
 * Turns JSON text into accounts and contact records and gives up at the first fault it meets.
 * readSeedFile reads the bytes and hands them to parseSeed, which walks the two top-level lists;
 * either may be absent and then stays empty. Accounts are converted field by field, while contacts
 * remain raw JSON once their tenant has been checked. Faults in the data are raised through fail
 * as std::runtime_error, which readSeedFile catches to put the path in front.
 */
#include "standins/velkor/detail/Seed.h"

#include <fstream>
#include <sstream>
#include <stdexcept>

namespace standin::detail {
namespace {

using nlohmann::json;

[[noreturn]] void fail(const std::string& what) { throw std::runtime_error(what); }

std::string requiredString(const json& object, const char* key, const char* what) {
  auto it = object.find(key);
  if (it == object.end() || !it->is_string()) fail(std::string(what) + " hat keinen Text „" + key + "“");
  return it->get<std::string>();
}

// An absent key gives nullptr, which callers skip; a key present with null or another type is an
// error. The pointer refers into object and lives no longer than it does.
const json* listMember(const json& object, const char* key) {
  auto it = object.find(key);
  if (it == object.end()) return nullptr;
  if (!it->is_array()) fail(std::string("„") + key + "“ ist keine Liste");
  return &*it;
}

Account parseAccount(const json& entry) {
  if (!entry.is_object()) fail("ein Konto ist kein Objekt");
  Account account;
  account.email = requiredString(entry, "email", "ein Konto");
  account.password = requiredString(entry, "password", "ein Konto");
  account.tenant = requiredString(entry, "tenant", "ein Konto");
  account.token = requiredString(entry, "token", "ein Konto");
  // A name that is not text is ignored and stays empty, while two_factor_code below tolerates only
  // null.
  if (auto name = entry.find("name"); name != entry.end() && name->is_string()) account.name = *name;
  if (auto code = entry.find("two_factor_code"); code != entry.end() && !code->is_null()) {
    if (!code->is_string()) fail("„two_factor_code“ ist kein Text");
    account.twoFactorCode = code->get<std::string>();
  }
  if (const json* codes = listMember(entry, "recovery_codes")) {
    for (const auto& code : *codes) {
      if (!code.is_string()) fail("ein Wiederherstellungscode ist kein Text");
      account.recoveryCodes.push_back(code.get<std::string>());
    }
  }
  return account;
}

}  // namespace

Seed parseSeed(std::string_view jsonText) {
  json document;
  try {
    document = json::parse(jsonText);
  } catch (const json::parse_error& error) {
    // json::parse_error does not derive from std::runtime_error, so without this conversion
    // readSeedFile's catch would miss it and the path would be lost.
    fail("die Seed-Daten sind kein gültiges JSON (Fehler bei Byte " + std::to_string(error.byte) + ")");
  }
  if (!document.is_object()) fail("die Seed-Daten sind kein JSON-Objekt");
  Seed seed;
  if (const json* accounts = listMember(document, "accounts")) {
    for (const auto& entry : *accounts) seed.accounts.push_back(parseAccount(entry));
  }
  if (const json* contacts = listMember(document, "contacts")) {
    for (const auto& entry : *contacts) {
      if (!entry.is_object()) fail("ein Kontakt ist kein Objekt");
      (void)requiredString(entry, "tenant", "ein Kontakt");
      seed.contacts.push_back(entry);
    }
  }
  return seed;
}

Seed readSeedFile(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) fail(file.string() + ": die Seed-Datei lässt sich nicht lesen");
  std::ostringstream text;
  text << in.rdbuf();
  try {
    return parseSeed(text.str());
  } catch (const std::runtime_error& error) {
    fail(file.string() + ": " + error.what());
  }
}

}  // namespace standin::detail
