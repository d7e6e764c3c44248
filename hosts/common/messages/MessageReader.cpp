/*
 * Turns the bytes of a mail, or address text typed by a user, into what a compose window and the
 * extension work with. A file is read whole into memory and then takes the same path as bytes from
 * elsewhere: GMime parses them, the address headers become address objects, and the untouched
 * bytes travel along as raw data. The content side parses the bytes again and splits the MIME tree
 * into shown text, a body to keep and attachments. Every way in sets GMime up before parsing.
 * Pointers to parts and mailboxes taken from a parsed message or list are borrowed, so their owner
 * has to outlive them.
 */
#include "hosts/common/messages/MessageReader.h"

#include <gmime/gmime.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/cli/CommandLine.h"
#include "hosts/common/messages/GMimeSupport.h"

using platform::cli::systemErrorText;

namespace hosts {

using platform::mailkit::AddressRef;
using platform::mailkit::makeAddress;

namespace {

// The address as GMime would write it: the fallback when the header's own
// text cannot be lined up with the addresses GMime parsed from it.
std::string formattedAddress(InternetAddress* address) {
  // FALSE asks for the display name unencoded, so the fallback reads like the decoded header text
  // used otherwise. GMime allocates the string, hence the copy and g_free.
  char* text = internet_address_to_string(address, nullptr, FALSE);
  std::string formatted = text != nullptr ? text : "";
  g_free(text);
  return formatted;
}

std::string trimmed(std::string_view text) {
  const auto begin = text.find_first_not_of(" \t");
  if (begin == std::string_view::npos) return {};
  return std::string(text.substr(begin, text.find_last_not_of(" \t") - begin + 1));
}

// The mailboxes of an address header as written, one text each: the value
// unfolded and split at the commas that stand outside quoted strings, angle
// brackets and comments. A group's name ("Team:") and its end (";") belong
// to no mailbox.
std::vector<std::string> writtenMailboxes(std::string_view value) {
  // For example, `"Lang, Eva" <eva@x>, Team: a@x, b@y;` gives three items: the first comma is
  // inside quotes and does not split, the colon throws away "Team", and the semicolon ends b@y. An
  // unclosed quote or comment runs to the end of the value, so the rest becomes one item.
  std::vector<std::string> items;
  std::string current;
  bool quoted = false;
  bool escaped = false;
  int angle = 0;
  int comment = 0;
  auto finish = [&] {
    // Blank items are dropped, so "a@x,,b@y" or a trailing comma yields no empty mailbox. This
    // also matters for the count that addressesOf compares.
    if (auto item = trimmed(current); !item.empty()) items.push_back(std::move(item));
    current.clear();
  };
  for (char c : value) {
    if (c == '\r' || c == '\n') continue;  // unfolding: the line break goes, the white space after it stays
    // The character after a backslash is kept but not interpreted, so an escaped quote or
    // parenthesis does not end the string or comment it stands in.
    if (escaped) {
      escaped = false;
    } else if (quoted) {
      if (c == '\\') escaped = true;
      if (c == '"') quoted = false;
    } else if (comment > 0) {
      if (c == '\\') escaped = true;
      if (c == '(') ++comment;
      if (c == ')') --comment;
    } else if (c == '"') {
      quoted = true;
    } else if (c == '(') {
      ++comment;
    } else if (c == '<') {
      ++angle;
    } else if (c == '>' && angle > 0) {
      --angle;
    } else if (angle == 0 && (c == ',' || c == ';')) {
      finish();
      continue;
    } else if (angle == 0 && c == ':') {
      // Drops the group name collected so far. Inside angle brackets a colon can belong to the
      // address, so there it is kept.
      current.clear();
      continue;
    }
    current += c;
  }
  finish();
  return items;
}

std::string decodedWords(const std::string& text) {
  // The whole mailbox text is decoded, not just the name: `=?utf-8?q?J=C3=BCrgen?= <j@x>` becomes
  // `Jürgen <j@x>`. If GMime returns nothing, the text stays as written.
  char* decoded = g_mime_utils_header_decode_text(nullptr, text.c_str());
  std::string result = decoded != nullptr ? decoded : text;
  g_free(decoded);
  return result;
}

// Flattens the list in its order, descending into groups, which may nest. The pointers put into
// `out` hold no reference of their own, so `list` must stay alive while they are used.
void appendMailboxes(InternetAddressList* list, std::vector<InternetAddress*>& out) {
  if (list == nullptr) return;
  const int count = internet_address_list_length(list);
  for (int i = 0; i < count; ++i) {
    InternetAddress* address = internet_address_list_get_address(list, i);
    if (INTERNET_ADDRESS_IS_GROUP(address)) {
      appendMailboxes(internet_address_group_get_members(INTERNET_ADDRESS_GROUP(address)), out);
    } else if (INTERNET_ADDRESS_IS_MAILBOX(address)) {
      out.push_back(address);
    }
  }
}

// The bare address as it is looked up: a quoted local part whose text needs
// no quotes ("hans.mueller"@x, the same mailbox as hans.mueller@x) without
// them. Nothing for an empty address.
std::optional<std::string> bareAddress(const char* addr) {
  if (addr == nullptr || *addr == '\0') return std::nullopt;
  std::string bare = addr;
  // The last '@' is the separator, because a quoted local part may contain one itself: for
  // `"a@b"@x` the local part is a@b, and since '@' is not allowed in an atom the quotes stay.
  const auto at = bare.rfind('@');
  // With `at` below 2 the opening quote would also be taken for the closing one, and `at - 2`
  // below could wrap around. For `"hans.mueller"@x`, `at` is 14, the closing quote is at 13 and
  // the 12 characters from 1 on are the local part.
  if (bare.front() != '"' || at == std::string::npos || at < 2 || bare[at - 1] != '"') return bare;
  const std::string local = bare.substr(1, at - 2);
  // A dot-atom (RFC 5322 3.2.3): atext runs separated by single dots.
  static constexpr std::string_view kSpecials = "!#$%&'*+-/=?^_`{|}~";
  bool atom = !local.empty() && local.front() != '.' && local.back() != '.' && local.find("..") == std::string::npos;
  for (char c : local) {
    // isalnum is undefined for negative values, which a plain char can have for bytes of UTF-8
    // text. Bytes from 0x80 up count as atom characters, so a local part with umlauts can lose its
    // quotes too.
    const auto u = static_cast<unsigned char>(c);
    if (!(std::isalnum(u) != 0 || c == '.' || kSpecials.find(c) != std::string_view::npos || u >= 0x80)) atom = false;
  }
  return atom ? local + bare.substr(at) : bare;
}

// Mail's address objects for one header: the raw string as the header
// writes it (encoded words decoded) and the bare address GMime parsed.
std::vector<AddressRef> addressesOf(GMimeMessage* message, const char* header, InternetAddressList* parsed) {
  std::vector<InternetAddress*> mailboxes;
  appendMailboxes(parsed, mailboxes);
  std::vector<std::string> written;
  if (GMimeHeader* raw = g_mime_header_list_get_header(g_mime_object_get_header_list(GMIME_OBJECT(message)), header)) {
    if (const char* value = g_mime_header_get_raw_value(raw)) written = writtenMailboxes(value);
  }
  // The two lists come from separate parsers and are paired by index alone. When their lengths
  // differ, every mailbox of the header takes GMime's text, so that no name ends up beside another
  // mailbox's address.
  const bool linedUp = written.size() == mailboxes.size();

  std::vector<AddressRef> addresses;
  for (std::size_t i = 0; i < mailboxes.size(); ++i) {
    const auto bare = bareAddress(internet_address_mailbox_get_addr(INTERNET_ADDRESS_MAILBOX(mailboxes[i])));
    addresses.push_back(makeAddress(linedUp ? decodedWords(written[i]) : formattedAddress(mailboxes[i]), bare));
  }
  return addresses;
}

}  // namespace

// Each piece is parsed by itself, so one that GMime cannot read does not disturb its neighbours. A
// piece that does not yield exactly one mailbox still gets an address object with its typed text,
// but no bare address.
std::vector<AddressRef> addressesFromText(std::string_view typed) {
  initGMime();
  std::vector<AddressRef> addresses;
  for (auto& piece : writtenMailboxes(typed)) {
    std::optional<std::string> bare;
    GObjectPtr<InternetAddressList> parsed(internet_address_list_parse(nullptr, piece.c_str()));
    std::vector<InternetAddress*> mailboxes;
    appendMailboxes(parsed.get(), mailboxes);
    if (mailboxes.size() == 1) {
      bare = bareAddress(internet_address_mailbox_get_addr(INTERNET_ADDRESS_MAILBOX(mailboxes.front())));
    }
    addresses.push_back(makeAddress(std::move(piece), std::move(bare)));
  }
  return addresses;
}

platform::mailkit::MEMessage readMessageFile(const std::string& path) {
  auto cannotRead = [&](const std::string& why) {
    return std::runtime_error("Die Nachricht " + path + " kann nicht gelesen werden: " + why + ".");
  };
  // O_NONBLOCK: a FIFO at the path must not hang the open; it is refused
  // below like every file that is not a regular one.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) throw cannotRead(systemErrorText(errno));
  // Closes the descriptor on every way out, including the throws below.
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};
  struct stat info {};
  if (::fstat(fd, &info) != 0) throw cannotRead(systemErrorText(errno));
  if (!S_ISREG(info.st_mode)) throw cannotRead("keine gewöhnliche Datei (etwa ein Gerät, eine Pipe oder ein Ordner)");
  // Checked before the buffer is allocated, so an oversized file costs no memory.
  if (static_cast<std::uintmax_t>(info.st_size) > kMaxMessageFileSize) {
    throw cannotRead("größer als " + std::to_string(kMaxMessageFileSize / (1024 * 1024)) + " MB");
  }
  // The size is the one fstat saw: bytes appended to the file afterwards are not read.
  std::string bytes(static_cast<std::size_t>(info.st_size), '\0');
  std::size_t got = 0;
  // read() may return fewer bytes than asked for or be interrupted by a signal, so the loop goes
  // on until the buffer is full or the file ends.
  while (got < bytes.size()) {
    const ssize_t n = ::read(fd, bytes.data() + got, bytes.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) throw cannotRead(systemErrorText(errno));
    if (n == 0) break;  // the file shrank while it was read
    got += static_cast<std::size_t>(n);
  }
  // Cuts off what was not filled. If a file of 1000 bytes ended after 600, the message would
  // otherwise carry 400 NUL bytes.
  bytes.resize(got);
  return messageFromBytes(std::move(bytes), "Die Datei " + path);
}

platform::mailkit::MEMessage messageFromBytes(std::string bytes, const std::string& name) {
  initGMime();
  // The memory stream copies the buffer, which is why `bytes` can be moved into the result at the
  // end.
  GObjectPtr<GMimeStream> stream(g_mime_stream_mem_new_with_buffer(bytes.data(), bytes.size()));
  GObjectPtr<GMimeParser> parser(g_mime_parser_new_with_stream(stream.get()));
  GObjectPtr<GMimeMessage> message(g_mime_parser_construct_message(parser.get(), nullptr));
  if (!message) throw std::runtime_error(name + " enthält keine E-Mail.");

  platform::mailkit::MEMessage result;
  const auto from = addressesOf(message.get(), "From", g_mime_message_get_from(message.get()));
  // Only the first mailbox of a From header with several is used; without one, fromAddress keeps
  // its initial value.
  if (!from.empty()) result.fromAddress = from.front();
  result.toAddresses = addressesOf(message.get(), "To", g_mime_message_get_to(message.get()));
  result.ccAddresses = addressesOf(message.get(), "Cc", g_mime_message_get_cc(message.get()));
  result.bccAddresses = addressesOf(message.get(), "Bcc", g_mime_message_get_bcc(message.get()));
  if (const char* subject = g_mime_message_get_subject(message.get())) result.subject = subject;
  result.rawData = std::move(bytes);
  return result;
}

namespace {

// Null when GMime finds no message, which callers check. The parts they take from the message
// belong to it, so they hold on to the returned pointer until they are done.
GObjectPtr<GMimeMessage> parsedMessage(const std::string& bytes) {
  initGMime();
  GObjectPtr<GMimeStream> stream(g_mime_stream_mem_new_with_buffer(bytes.data(), bytes.size()));
  GObjectPtr<GMimeParser> parser(g_mime_parser_new_with_stream(stream.get()));
  return GObjectPtr<GMimeMessage>(g_mime_parser_construct_message(parser.get(), nullptr));
}

bool isAttachment(GMimeObject* part) { return GMIME_IS_PART(part) && g_mime_part_is_attachment(GMIME_PART(part)); }

bool hasType(GMimeObject* part, const char* type, const char* subtype) {
  return g_mime_content_type_is_type(g_mime_object_get_content_type(part), type, subtype);
}

// Takes the first text/plain part in the order of the message that is not marked as an attachment.
// Without such a part the result is empty, even if there is HTML.
std::string plainTextOf(GMimeObject* top) {
  if (top == nullptr) return {};
  auto isPlainText = [](GMimeObject* part) {
    return GMIME_IS_TEXT_PART(part) && !isAttachment(part) && hasType(part, "text", "plain");
  };
  GMimeObject* body = isPlainText(top) ? top : nullptr;
  if (body == nullptr && GMIME_IS_MULTIPART(top)) {
    GMimePartIter* parts = g_mime_part_iter_new(top);
    for (bool more = g_mime_part_iter_is_valid(parts); more && body == nullptr; more = g_mime_part_iter_next(parts)) {
      if (GMimeObject* part = g_mime_part_iter_get_current(parts); isPlainText(part)) body = part;
    }
    // Only the iterator is freed; `body` points into the message's own tree and stays valid.
    g_mime_part_iter_free(parts);
  }
  if (body == nullptr) return {};
  // GMime undoes the transfer encoding and converts the part's charset to UTF-8 here.
  char* text = g_mime_text_part_get_text(GMIME_TEXT_PART(body));
  std::string result = text != nullptr ? text : "";
  g_free(text);
  // The window shows lines ended by a line feed alone.
  std::string unix;
  unix.reserve(result.size());
  for (std::size_t i = 0; i < result.size(); ++i) {
    // Skips a carriage return only in front of a line feed: "a\r\nb" becomes "a\nb", while a lone
    // one stays.
    if (result[i] == '\r' && i + 1 < result.size() && result[i + 1] == '\n') continue;
    unix += result[i];
  }
  return unix;
}

// The part as it is written in the message: its headers and its encoded body.
std::string written(GMimeObject* part) {
  char* text = g_mime_object_to_string(part, nullptr);
  std::string result = text != nullptr ? text : "";
  g_free(text);
  return result;
}

// What can stand as a mail's body: its text, the text with its HTML, or
// those with their inline images.
bool isBody(GMimeObject* part) {
  if (isAttachment(part)) return false;
  // Any text subtype will do, so a mail with nothing but HTML has a body as well.
  if (GMIME_IS_PART(part)) return hasType(part, "text", "*");
  return hasType(part, "multipart", "alternative") || hasType(part, "multipart", "related");
}

Attachment keptAttachment(GMimeObject* part) {
  Attachment attachment;
  char* type = g_mime_content_type_get_mime_type(g_mime_object_get_content_type(part));
  attachment.contentType = type != nullptr ? type : "application/octet-stream";
  g_free(type);
  attachment.keptPart = written(part);
  if (GMIME_IS_PART(part)) {
    if (const char* name = g_mime_part_get_filename(GMIME_PART(part)); name != nullptr && *name != '\0') {
      attachment.fileName = name;
    }
    if (GMimeDataWrapper* content = g_mime_part_get_content(GMIME_PART(part))) {
      GObjectPtr<GMimeStream> out(g_mime_stream_mem_new());
      // Writing the wrapper to a stream undoes base64 or quoted-printable, so `bytes` gets the
      // contents while `keptPart` stays encoded.
      g_mime_data_wrapper_write_to_stream(content, out.get());
      GByteArray* bytes = g_mime_stream_mem_get_byte_array(GMIME_STREAM_MEM(out.get()));
      attachment.bytes.assign(reinterpret_cast<const char*>(bytes->data), bytes->len);
    }
  } else if (GMIME_IS_MESSAGE_PART(part)) {
    GMimeMessage* forwarded = g_mime_message_part_get_message(GMIME_MESSAGE_PART(part));
    const char* subject = forwarded != nullptr ? g_mime_message_get_subject(forwarded) : nullptr;
    // A forwarded message is named after its own subject, such as "Angebot.eml".
    attachment.fileName = subject != nullptr && *subject != '\0' ? std::string(subject) + ".eml" : "Nachricht.eml";
    attachment.bytes = attachment.keptPart;
  } else {
    attachment.bytes = attachment.keptPart;
  }
  // Gives unnamed parts something to show, for example "Anhang (image/png)".
  if (attachment.fileName.empty()) attachment.fileName = "Anhang (" + attachment.contentType + ")";
  return attachment;
}

}  // namespace

std::string plainTextBody(const std::string& bytes) {
  const auto message = parsedMessage(bytes);
  return message ? plainTextOf(g_mime_message_get_mime_part(message.get())) : std::string{};
}

MessageContent messageContent(const std::string& bytes) {
  MessageContent content;
  const auto message = parsedMessage(bytes);
  if (!message) return content;
  GMimeObject* top = g_mime_message_get_mime_part(message.get());
  if (top == nullptr) return content;
  content.text = plainTextOf(top);

  GMimeObject* body = nullptr;
  if (GMIME_IS_MULTIPART(top) && hasType(top, "multipart", "mixed")) {
    const int count = g_mime_multipart_get_count(GMIME_MULTIPART(top));
    for (int i = 0; i < count; ++i) {
      GMimeObject* part = g_mime_multipart_get_part(GMIME_MULTIPART(top), i);
      // Only the first part that can be a body becomes it; later ones are attachments even if they
      // are text. For a text/plain, a PDF and a text/html part, the body is the first and the
      // other two are attachments.
      if (body == nullptr && isBody(part)) {
        body = part;
      } else {
        content.attachments.push_back(keptAttachment(part));
      }
    }
  } else if (isBody(top) || GMIME_IS_MULTIPART(top)) {
    // Multiparts other than mixed, multipart/signed for example, are kept whole, since taking them
    // apart would lose how their parts belong together.
    body = top;
  } else {
    content.attachments.push_back(keptAttachment(top));
  }
  if (body != nullptr) {
    content.keptBody = written(body);
    // Anything but a single text/plain part counts as rich, including a body of HTML alone.
    content.richBody = !(GMIME_IS_TEXT_PART(body) && hasType(body, "text", "plain"));
  }
  return content;
}

std::vector<AddressRef> addressesFromList(const std::string& text) {
  initGMime();
  std::vector<AddressRef> addresses;
  GObjectPtr<InternetAddressList> list(internet_address_list_parse(nullptr, text.c_str()));
  std::vector<InternetAddress*> mailboxes;
  appendMailboxes(list.get(), mailboxes);
  // The raw text comes from GMime and not from the input, because a mailbox found inside a group
  // has no typed text of its own at hand.
  for (InternetAddress* mailbox : mailboxes) {
    auto bare = bareAddress(internet_address_mailbox_get_addr(INTERNET_ADDRESS_MAILBOX(mailbox)));
    if (!bare) continue;
    addresses.push_back(makeAddress(formattedAddress(mailbox), std::move(*bare)));
  }
  return addresses;
}

}  // namespace hosts
