// Windows-1252 as the Encoding Standard reads it, shared by the label
// decoder and the strict conversion of the text layer.
#pragma once

#include <string>
#include <string_view>

namespace platform::text::detail {

// The five bytes the code page itself leaves undefined; the Encoding
// Standard reads them as the C1 controls of the same value.
[[nodiscard]] constexpr bool isUndefinedInWindows1252(unsigned char byte) {
  return byte == 0x81 || byte == 0x8D || byte == 0x8F || byte == 0x90 || byte == 0x9D;
}

// `bytes` read as windows-1252, the undefined bytes as C1 controls. Never
// fails.
[[nodiscard]] std::string windows1252Text(std::string_view bytes);

}  // namespace platform::text::detail
