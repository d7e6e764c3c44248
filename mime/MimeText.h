// MimeText: the readable content of a raw RFC 822 message.
//
// The comment that files a sent mail needs the message's body text and the
// names of its attachments. MimeText is a small, forgiving reader for exactly
// that: it follows multipart bodies, decodes the first "text/plain" and the
// first "text/html" part (transfer encoding, then declared charset), collects
// attachment names and skips everything else. Every operation is a pure
// function that never fails and never throws: malformed input only yields
// less text, U+FFFD or the stated defaults. Every operation is linear in its
// input, so no message can make the reader hang, and multipart nesting is
// followed only kMaxNestingDepth levels deep.
//
// The reader works on the message's bytes. A header line is read as UTF-8,
// or as windows-1252 when it is not valid UTF-8; a body is decoded from its
// own bytes, so an 8-bit Latin-1 body reads as its letters.
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velkor {

struct MimeText {
  // Decoded content of the first "text/plain" part in walk order.
  std::optional<std::string> plain;
  // Decoded content of the first "text/html" part in walk order.
  std::optional<std::string> html;
  // File names of the attachments in walk order, encoded words decoded;
  // a name that occurs twice is listed twice.
  std::vector<std::string> attachments;

  bool operator==(const MimeText&) const = default;

  // Header name, lower-cased and in canonical (NFC) form, to its value; one
  // value per name, the last one written wins.
  using Headers = std::map<std::string, std::string, std::less<>>;

  // One entity split into its header map and its body (bytes, LF line ends).
  struct Entity {
    Headers headers;
    std::string body;
  };

  // Multipart entities nested deeper than this are not opened; such an
  // entity is read like any other non-text part.
  static constexpr int kMaxNestingDepth = 64;

  // Reads a whole message. Never fails.
  [[nodiscard]] static MimeText extract(std::string_view rawData);

  // The body text for the comment: `plain` trimmed of white space and line
  // breaks when that is not empty, else `stripHTML(html)`, else empty text.
  [[nodiscard]] static std::string bodyText(const MimeText& record);
  // The same text, taken out of the record: a plain body is trimmed in its
  // own buffer instead of copied, so a large body exists once. The record's
  // texts are left empty; its attachment names stay.
  [[nodiscard]] static std::string bodyText(MimeText&& record);

  // Processes one entity (a whole message or one body part) and updates the
  // record in place: the first plain and HTML bodies are kept, attachment
  // names are appended. Multipart bodies are walked depth first.
  static void walk(std::string_view entity, MimeText& into);

  // Separates an entity's header block from its body at the first empty
  // line, after turning every CR LF into LF; an empty line right at the
  // start ends an empty header block. Continuation lines (starting with a
  // space or tab) are joined to the header before with one space. Without
  // an empty line the body is empty.
  [[nodiscard]] static Entity splitEntity(std::string_view entity);

  // One parameter of a structured header value such as
  // `text/plain; charset="utf-8"`, its key matched whole and without regard
  // to case; ";" inside double quotes does not split. RFC 2231 forms are
  // decoded and preferred: `name*=charset'lang'%XX…` (charset and
  // percent-decoding) and the sections `name*0`, `name*1*`, … joined in
  // order. Otherwise the value of the first `name=` piece, surrounding
  // double quotes removed. Absent when the header is absent, has no
  // parameters or none matches.
  // param("a/b; name*=utf-8''%C3%A4", "name") == "ä".
  [[nodiscard]] static std::optional<std::string> param(std::optional<std::string_view> header, std::string_view name);

  // A part body to text: transfer encoding by its token (comments and
  // surrounding white space removed, case ignored: "base64" decoded
  // leniently, "quoted-printable", "x-uuencode"; anything else read as
  // is), then the declared charset (UTF-8 when absent; labels as the WHATWG
  // Encoding Standard reads them). Invalid sequences become U+FFFD.
  [[nodiscard]] static std::string decode(std::string_view body, std::optional<std::string_view> encoding,
                                          std::optional<std::string_view> charset);

  // Quoted-printable to bytes: soft line breaks removed, "=" and two
  // hexadecimal digits decoded, every other "=" copied through literally.
  [[nodiscard]] static std::string quotedPrintable(std::string_view text);

  // Decodes every RFC 2047 encoded word ("=?charset?B|Q?payload?=") in a
  // header text. White space between two encoded words is dropped, and the
  // bytes of adjacent words in one charset are decoded together, so that a
  // character split across them is whole; white space between a word and
  // other text stays. Text without a complete encoded word comes back
  // unchanged.
  [[nodiscard]] static std::string decodeEncodedWords(std::string_view text);

  // HTML to plain text by a fixed sequence of substitutions: comments,
  // script, style and head elements dropped, line breaks for break tags and
  // the ends of block elements, all other tags removed, the HTML5 named and
  // the numeric character references decoded, runs of empty lines
  // shortened to one, the ends trimmed. Not an HTML parser: no tree, no
  // CSS, no tables.
  [[nodiscard]] static std::string stripHTML(std::string_view html);
};

}  // namespace velkor
