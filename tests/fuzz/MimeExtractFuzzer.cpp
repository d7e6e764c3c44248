// Fuzz target: any bytes as a whole message through extract and bodyText.
// Besides the sanitizers' findings, every text that comes out must be
// valid UTF-8.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "mime/MimeText.h"
#include "platform/text/Text.h"

namespace {

void requireText(std::string_view text) {
  if (!platform::text::isValidUTF8(text)) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view raw(reinterpret_cast<const char*>(data), size);
  const velkor::MimeText record = velkor::MimeText::extract(raw);
  if (record.plain) requireText(*record.plain);
  if (record.html) requireText(*record.html);
  for (const std::string& name : record.attachments) requireText(name);
  requireText(velkor::MimeText::bodyText(record));
  return 0;
}
