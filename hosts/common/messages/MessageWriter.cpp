/*
 * Builds a GMime message from the fields of a compose window and serialises it into one string.
 * Headers are filled first, then the body is chosen, then it is set directly or wrapped in
 * multipart/mixed together with the attachments. Body and attachments prefer the part an opened
 * message brought along and are built anew only when there is none or it cannot be parsed. The
 * functions that make parts return a reference the caller owns; the container takes its own, so
 * the caller drops its reference after adding.
 */
#include "hosts/common/messages/MessageWriter.h"

#include <gmime/gmime.h>

#include <memory>

#include "hosts/common/messages/GMimeSupport.h"

namespace hosts {

namespace {

// The sender's domain names the Message-ID, as mail programs do; a sender
// without one gets the generic "localhost".
std::string messageIdDomain(const std::string& from) {
  const auto at = from.rfind('@');
  if (at == std::string::npos) return "localhost";
  std::string domain;
  for (char c : from.substr(at + 1)) {
    if (c == '>' || c == ' ' || c == ',' || c == '"') break;
    domain += c;
  }
  return domain.empty() ? "localhost" : domain;
}

void addAddresses(GMimeMessage* message, GMimeAddressType type, const std::string& typed) {
  // A field of nothing but blanks and commas has no address to parse and adds nothing to the
  // message.
  if (typed.find_first_not_of(" \t,") == std::string::npos) return;
  GObjectPtr<InternetAddressList> parsed(internet_address_list_parse(nullptr, typed.c_str()));
  // The list returned by the message is its own and must not be released; appending to it is what
  // fills the header. `parsed` is released here without harm, as the message's list holds
  // references to the addresses.
  if (parsed) internet_address_list_append(g_mime_message_get_addresses(message, type), parsed.get());
}

GMimeObject* textPart(const std::string& body) {
  // The text as it was typed, in UTF-8 (GMime's own text setter would pick
  // the smallest charset that holds it).
  GMimeTextPart* part = g_mime_text_part_new_with_subtype("plain");
  g_mime_object_set_content_type_parameter(GMIME_OBJECT(part), "charset", "utf-8");
  GObjectPtr<GMimeStream> stream(g_mime_stream_mem_new_with_buffer(body.data(), body.size()));
  GObjectPtr<GMimeDataWrapper> content(g_mime_data_wrapper_new_with_stream(stream.get(), GMIME_CONTENT_ENCODING_DEFAULT));
  g_mime_part_set_content(GMIME_PART(part), content.get());
  // Quoted-printable or base64 for 8-bit text and long lines, whichever is
  // shorter, so that the message stays 7-bit clean.
  g_mime_object_encode(GMIME_OBJECT(part), GMIME_ENCODING_CONSTRAINT_7BIT);
  return GMIME_OBJECT(part);
}

// A part as an opened message wrote it, or null when the bytes hold no part.
GMimeObject* keptPart(const std::string& written) {
  GObjectPtr<GMimeStream> stream(g_mime_stream_mem_new_with_buffer(written.data(), written.size()));
  GObjectPtr<GMimeParser> parser(g_mime_parser_new_with_stream(stream.get()));
  // The caller owns the returned part and has to unref it, or handle null.
  return g_mime_parser_construct_part(parser.get(), nullptr);
}

GMimeObject* attachmentPart(const Attachment& attachment) {
  if (!attachment.keptPart.empty()) {
    // Bytes that do not parse as a part fall through to the code below, which builds the
    // attachment from its decoded contents and content type.
    if (GMimeObject* kept = keptPart(attachment.keptPart)) return kept;
  }
  GMimeContentType* type = g_mime_content_type_parse(nullptr, attachment.contentType.c_str());
  GMimePart* part = g_mime_part_new_with_type(g_mime_content_type_get_media_type(type),
                                              g_mime_content_type_get_media_subtype(type));
  // Released only now because the two strings passed above belong to the type object.
  g_object_unref(type);
  g_mime_part_set_filename(part, attachment.fileName.c_str());
  GObjectPtr<GMimeStream> stream(g_mime_stream_mem_new_with_buffer(attachment.bytes.data(), attachment.bytes.size()));
  GObjectPtr<GMimeDataWrapper> content(g_mime_data_wrapper_new_with_stream(stream.get(), GMIME_CONTENT_ENCODING_DEFAULT));
  g_mime_part_set_content(part, content.get());
  // The contents can be any bytes, and base64 keeps them intact in a message made of text lines.
  g_mime_part_set_content_encoding(part, GMIME_CONTENT_ENCODING_BASE64);
  return GMIME_OBJECT(part);
}

}  // namespace

std::string writeMessage(const ComposedMessage& composed) {
  initGMime();
  GObjectPtr<GMimeMessage> message(g_mime_message_new(TRUE));
  addAddresses(message.get(), GMIME_ADDRESS_TYPE_FROM, composed.from);
  addAddresses(message.get(), GMIME_ADDRESS_TYPE_TO, composed.to);
  addAddresses(message.get(), GMIME_ADDRESS_TYPE_CC, composed.cc);
  addAddresses(message.get(), GMIME_ADDRESS_TYPE_BCC, composed.bcc);
  // An empty subject leaves the header out instead of writing an empty one.
  if (!composed.subject.empty()) g_mime_message_set_subject(message.get(), composed.subject.c_str(), "utf-8");

  GDateTime* now = g_date_time_new_now_local();
  g_mime_message_set_date(message.get(), now);
  g_date_time_unref(now);
  char* id = g_mime_utils_generate_message_id(messageIdDomain(composed.from).c_str());
  g_mime_message_set_message_id(message.get(), id);
  g_free(id);

  GMimeObject* text = composed.keptBody.empty() ? nullptr : keptPart(composed.keptBody);
  // Reached with no kept body or an unreadable one, so the message always gets a text part, be it
  // an empty one.
  if (text == nullptr) text = textPart(composed.body);
  if (composed.attachments.empty()) {
    g_mime_message_set_mime_part(message.get(), text);
    g_object_unref(text);
  } else {
    GObjectPtr<GMimeMultipart> mixed(g_mime_multipart_new_with_subtype("mixed"));
    // The body goes in first: readers, messageContent among them, take the first suitable part of
    // a multipart/mixed as the body.
    g_mime_multipart_add(mixed.get(), text);
    g_object_unref(text);
    for (const auto& attachment : composed.attachments) {
      GMimeObject* part = attachmentPart(attachment);
      g_mime_multipart_add(mixed.get(), part);
      g_object_unref(part);
    }
    g_mime_message_set_mime_part(message.get(), GMIME_OBJECT(mixed.get()));
  }

  GMimeFormatOptions* options = g_mime_format_options_new();
  // Mail is sent with CR LF line ends, while the typed body uses "\n" alone.
  g_mime_format_options_set_newline_format(options, GMIME_NEWLINE_FORMAT_DOS);
  GObjectPtr<GMimeStream> out(g_mime_stream_mem_new());
  g_mime_object_write_to_stream(GMIME_OBJECT(message.get()), options, out.get());
  g_mime_format_options_free(options);
  // The byte array belongs to `out`, so its contents are copied into the result before the stream
  // goes. The length is passed along because the data is not a terminated C string.
  GByteArray* bytes = g_mime_stream_mem_get_byte_array(GMIME_STREAM_MEM(out.get()));
  return std::string(reinterpret_cast<const char*>(bytes->data), bytes->len);
}

}  // namespace hosts
