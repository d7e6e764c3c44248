// The two ways the stand-in compares text: e-mail addresses and filters
// without regard to case (Unicode case folding, as the service does), and
// header names and methods without regard to ASCII case.
#pragma once

#include <string>
#include <string_view>

namespace standin::detail {

// The text case-folded (full Unicode folding), for case-blind comparison.
[[nodiscard]] std::string caseFolded(std::string_view text);

[[nodiscard]] bool equalsIgnoringASCIICase(std::string_view a, std::string_view b);

}  // namespace standin::detail
