// Messages written by the compose window's writer, read back by the
// extension's own MIME reader: the typed body and the attachment names
// survive the round trip.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "hosts/common/messages/MessageReader.h"
#include "hosts/common/messages/MessageWriter.h"
#include "mime/MimeText.h"

namespace {

// Line ends are compared as bare line feeds: carriage returns that the writer or the reader brings
// in are dropped from the text read back. The expected body is not stripped, so a case must not
// contain one itself.
std::string withoutCarriageReturns(std::string text) {
  std::erase(text, '\r');
  return text;
}

struct RoundTrip {
  const char* name;
  std::string body;
  std::vector<std::string> attachmentNames;
};

TEST(MessageWriterTest, TheReaderGetsBackTheTypedBodyAndAttachmentNames) {
  // Together with the words around it the line has 6 + 300 + 5 = 311 characters and no blank in
  // its long stretch, so wrapping at blanks cannot shorten it. A break the writer puts inside must
  // vanish again on reading.
  const std::string longLine(300, 'x');
  const RoundTrip cases[] = {
      {"umlauts", "Grüße aus Köln,\nJürgen Weiß", {}},
      {"a line far beyond 76 characters", "Lang: " + longLine + " Ende", {}},
      {"an empty body", "", {}},
      {"a line that looks like a delimiter or escape", "--\n=3D und =\nFrom here", {}},
      {"attachments with non-ASCII names",
       "Anbei.",
       {"Angebot Müller.pdf", "Übersicht 2026 – Preise.xlsx", "日本語.txt"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    hosts::ComposedMessage composed;
    composed.from = "Anna Berg <anna.berg@velkor-demo.de>";
    composed.to = "\"Müller, Hans\" <hans.mueller@mueller-bau.de>";
    composed.subject = "Grüße";
    composed.body = c.body;
    // The content holds control characters and the byte 0xFF, so it cannot stand in a 7-bit
    // message unencoded.
    for (const auto& name : c.attachmentNames) composed.attachments.push_back({name, "%PDF-1.4 \x01\x02\xff"});

    const std::string bytes = hosts::writeMessage(composed);
    // The byte is taken as unsigned: where char is signed, the first byte of an umlaut, 0xC3,
    // would be -61 and pass the comparison.
    for (unsigned char b : bytes) ASSERT_LT(b, 0x80) << "the message is 7-bit clean";

    const auto record = velkor::MimeText::extract(bytes);
    EXPECT_EQ(withoutCarriageReturns(velkor::MimeText::bodyText(record)), c.body);
    EXPECT_EQ(record.attachments, c.attachmentNames);

    // The same bytes go through the hosts' reader as well, which must decode the subject and keep
    // the comma in "Müller, Hans" from splitting one recipient into two.
    const auto message = hosts::messageFromBytes(bytes, "test");
    EXPECT_EQ(message.subject, "Grüße");
    ASSERT_EQ(message.toAddresses.size(), 1u);
    EXPECT_EQ(message.toAddresses[0]->addressString, "hans.mueller@mueller-bau.de");
  }
}

// Messages a compose window opens: what it shows, what it keeps, and the
// same parts again once the window writes the message with them.
TEST(MessageWriterTest, AnOpenedMessagesPartsAreWrittenAgainAsTheyCame) {
  struct Case {
    const char* name;
    std::string message;
    std::string text;
    bool richBody;
    std::vector<std::pair<std::string, std::string>> attachments;  // name, content type
  };
  // The shared head ends after a complete header line, so a case goes on with its own Content-Type
  // and the blank line.
  const std::string head = "From: a@b.de\r\nTo: c@d.de\r\nSubject: x\r\nMIME-Version: 1.0\r\n";
  const Case cases[] = {
      {"plain text only", head + "Content-Type: text/plain; charset=utf-8\r\n\r\nHallo\r\n", "Hallo\n", false, {}},
      {"HTML only: no text to show, the HTML kept",
       head + "Content-Type: text/html; charset=utf-8\r\n\r\n<p>Hallo</p>\r\n", "", true, {}},
      {"only an attachment: no body",
       head + "Content-Type: application/pdf; name=\"a.pdf\"\r\nContent-Disposition: attachment; filename=\"a.pdf\"\r\n"
              "Content-Transfer-Encoding: base64\r\n\r\nJVBERi0=\r\n",
       "", false, {{"a.pdf", "application/pdf"}}},
      {"a forwarded message stays a message, not base64",
       head + "Content-Type: multipart/mixed; boundary=\"B\"\r\n\r\n--B\r\nContent-Type: text/plain\r\n\r\nSiehe unten.\r\n"
              "--B\r\nContent-Type: message/rfc822\r\n\r\nSubject: Alt\r\nFrom: e@f.de\r\n\r\nAlter Text\r\n--B--\r\n",
       "Siehe unten.", false, {{"Alt.eml", "message/rfc822"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto opened = hosts::messageContent(c.message);
    EXPECT_EQ(opened.text, c.text);
    EXPECT_EQ(opened.richBody, c.richBody);
    // Names and types are gathered into one list, so that a single comparison also covers number
    // and order.
    std::vector<std::pair<std::string, std::string>> attachments;
    for (const auto& part : opened.attachments) attachments.emplace_back(part.fileName, part.contentType);
    EXPECT_EQ(attachments, c.attachments);

    hosts::ComposedMessage composed;
    composed.from = "a@b.de";
    composed.body = opened.text;
    // In the HTML-only case the text and the attachments are empty, so the kept body is all that
    // can make richBody true on the second reading.
    composed.keptBody = opened.keptBody;
    composed.attachments = opened.attachments;
    const auto again = hosts::messageContent(hosts::writeMessage(composed));
    EXPECT_EQ(again.text, opened.text);
    EXPECT_EQ(again.richBody, opened.richBody);
    // The sizes must agree before the loop uses one index for both lists.
    ASSERT_EQ(again.attachments.size(), opened.attachments.size());
    for (std::size_t i = 0; i < again.attachments.size(); ++i) {
      EXPECT_EQ(again.attachments[i].contentType, opened.attachments[i].contentType);
      EXPECT_EQ(again.attachments[i].bytes, opened.attachments[i].bytes);
    }
  }
}

TEST(MessageWriterTest, TypedAddressFieldsKeepTheirRawStrings) {
  // Splitting at all four commas would give five pieces. The quoted comma must not split, and the
  // blank rest after the last comma is no address, which leaves three.
  const auto addresses =
      hosts::addressesFromText(" \"Lang, Eva\" <eva.lang@lang-partner.de>, Hans Müller <hans@x.de>,kai@velkor.de, ");
  ASSERT_EQ(addresses.size(), 3u);
  // The raw string keeps its quotes but loses the blank before it.
  EXPECT_EQ(addresses[0]->rawString, "\"Lang, Eva\" <eva.lang@lang-partner.de>");
  EXPECT_EQ(addresses[0]->addressString, "eva.lang@lang-partner.de");
  EXPECT_EQ(addresses[1]->rawString, "Hans Müller <hans@x.de>");
  EXPECT_EQ(addresses[1]->addressString, "hans@x.de");
  EXPECT_EQ(addresses[2]->rawString, "kai@velkor.de");
  EXPECT_EQ(addresses[2]->addressString, "kai@velkor.de");
  EXPECT_TRUE(hosts::addressesFromText("  ").empty());
}

}  // namespace
