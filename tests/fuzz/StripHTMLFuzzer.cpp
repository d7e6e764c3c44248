// Fuzz target: any bytes as HTML through stripHTML. The result must be
// valid UTF-8 and carry no white space or line break at either end.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "mime/MimeText.h"
#include "platform/text/Text.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view html(reinterpret_cast<const char*>(data), size);
  const std::string text = velkor::MimeText::stripHTML(html);
  if (!platform::text::isValidUTF8(text)) std::abort();
  if (platform::text::trimmingWhitespaceAndNewlines(text).size() != text.size()) std::abort();
  return 0;
}
