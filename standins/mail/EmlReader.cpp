/*
 * Loads a message file whole, lets GMime parse it and copies addresses and subject into the
 * message object the host gives to the extension. Address lists are flattened on the way, so the
 * members of a group become ordinary recipients in their written order. The raw bytes are handed
 * over last, after parsing and copying are done.
 */
#include "standins/mail/EmlReader.h"

#include <gmime/gmime.h>

#include <fstream>
#include <iterator>
#include <mutex>
#include <sstream>
#include <stdexcept>

namespace mailhost {

using platform::mailkit::AddressRef;
using platform::mailkit::makeAddress;

namespace {

// GMime has to be initialised before its other functions are used; call_once keeps this to a
// single run even with concurrent readers.
void initGMime() {
  static std::once_flag once;
  std::call_once(once, [] { g_mime_init(); });
}

// Only for objects whose reference the caller owns. The address lists and strings got from a
// message are borrowed from it and must not be wrapped.
template <class T>
struct GObjectDeleter {
  void operator()(T* object) const {
    if (object != nullptr) g_object_unref(object);
  }
};
template <class T>
using GObjectPtr = std::unique_ptr<T, GObjectDeleter<T>>;

// The address as a person would have written it: the display name (decoded,
// quoted where it needs quotes) and the address in angle brackets.
std::string rawStringOf(InternetAddress* address) {
  // The returned text belongs to the caller and comes from GLib's allocator, hence g_free, which
  // also accepts null.
  char* text = internet_address_to_string(address, nullptr, FALSE);
  std::string raw = text != nullptr ? text : "";
  g_free(text);
  return raw;
}

void appendMailboxes(InternetAddressList* list, std::vector<AddressRef>& out) {
  if (list == nullptr) return;
  const int count = internet_address_list_length(list);
  for (int i = 0; i < count; ++i) {
    InternetAddress* address = internet_address_list_get_address(list, i);
    if (INTERNET_ADDRESS_IS_GROUP(address)) {
      appendMailboxes(internet_address_group_get_members(INTERNET_ADDRESS_GROUP(address)), out);
      continue;
    }
    if (!INTERNET_ADDRESS_IS_MAILBOX(address)) continue;
    const char* addr = internet_address_mailbox_get_addr(INTERNET_ADDRESS_MAILBOX(address));
    std::optional<std::string> parsed;
    // A mailbox with an empty address is still listed: it keeps its raw text and has no parsed
    // address.
    if (addr != nullptr && *addr != '\0') parsed = addr;
    out.push_back(makeAddress(rawStringOf(address), parsed));
  }
}

}  // namespace

platform::mailkit::MEMessage readEml(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  if (!file) throw std::runtime_error("Die Nachricht " + path + " kann nicht gelesen werden.");
  std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());

  initGMime();
  GObjectPtr<GMimeStream> stream(g_mime_stream_mem_new_with_buffer(bytes.data(), bytes.size()));
  GObjectPtr<GMimeParser> parser(g_mime_parser_new_with_stream(stream.get()));
  GObjectPtr<GMimeMessage> message(g_mime_parser_construct_message(parser.get(), nullptr));
  if (!message) throw std::runtime_error("Die Datei " + path + " enthält keine E-Mail.");

  platform::mailkit::MEMessage result;
  std::vector<AddressRef> from;
  appendMailboxes(g_mime_message_get_from(message.get()), from);
  if (!from.empty()) result.fromAddress = from.front();
  appendMailboxes(g_mime_message_get_to(message.get()), result.toAddresses);
  appendMailboxes(g_mime_message_get_cc(message.get()), result.ccAddresses);
  appendMailboxes(g_mime_message_get_bcc(message.get()), result.bccAddresses);
  if (const char* subject = g_mime_message_get_subject(message.get())) result.subject = subject;
  result.rawData = std::move(bytes);
  return result;
}

}  // namespace mailhost
