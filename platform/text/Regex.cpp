// platform::text::Regex on ICU's regular expressions. ICU matches UTF-16;
// the searched text is converted once, and match positions are mapped back
// to byte offsets in the caller's UTF-8 through checkpoints kept every
// kCheckpointSpacing UTF-16 units.
#include <unicode/regex.h>
#include <unicode/unistr.h>

#include "platform/text/Text.h"
#include "platform/text/detail/Utf8Scan.h"

namespace platform::text {
namespace {

constexpr std::size_t kCheckpointSpacing = 64;

// A UTF-8 text as UTF-16 for ICU (invalid sequences read as U+FFFD, one per
// maximal subpart), with the way back from UTF-16 indexes to byte offsets.
class Utf16Text {
 public:
  explicit Utf16Text(std::string_view utf8) : utf8_(utf8) {
    units_.reserve(utf8.size());
    checkpoints_.reserve(utf8.size() / kCheckpointSpacing + 1);
    std::size_t pos = 0;
    while (pos < utf8.size()) {
      noteCheckpoints(pos);
      const std::size_t run = detail::asciiRun(utf8, pos);
      if (run > 0) {
        // Inside an ASCII run a checkpoint falls on every multiple exactly.
        for (std::size_t i = 0; i < run; ++i) {
          noteCheckpoints(pos + i);
          units_.push_back(static_cast<char16_t>(utf8[pos + i]));
        }
        pos += run;
        continue;
      }
      const detail::Utf8Step step = detail::decodeStep(utf8, pos);
      appendUnits(step.codePoint == detail::kInvalid ? detail::kReplacement : step.codePoint);
      pos += step.length;
    }
    noteCheckpoints(pos);
  }

  // A read-only ICU alias of the units; valid while this object lives.
  [[nodiscard]] icu::UnicodeString alias() const {
    return icu::UnicodeString(false, units_.data(), static_cast<int32_t>(units_.size()));
  }

  // Byte offset in the UTF-8 text of UTF-16 index `index` (a code point
  // boundary; an index inside a surrogate pair maps to the pair's start).
  [[nodiscard]] std::size_t byteOffset(std::size_t index) const {
    std::size_t k = index / kCheckpointSpacing;
    if (k >= checkpoints_.size()) k = checkpoints_.size() - 1;
    while (k > 0 && checkpoints_[k].unit > index) --k;
    std::size_t unit = checkpoints_[k].unit;
    std::size_t pos = checkpoints_[k].byte;
    while (unit < index && pos < utf8_.size()) {
      const detail::Utf8Step step = detail::decodeStep(utf8_, pos);
      const std::size_t width = (step.codePoint != detail::kInvalid && step.codePoint > 0xFFFF) ? 2 : 1;
      if (unit + width > index) break;
      unit += width;
      pos += step.length;
    }
    return pos;
  }

 private:
  struct Checkpoint {
    std::size_t unit;
    std::size_t byte;
  };

  // Records a checkpoint for every multiple of the spacing reached so far;
  // called at code point boundaries only.
  void noteCheckpoints(std::size_t bytePos) {
    while (checkpoints_.size() * kCheckpointSpacing <= units_.size()) {
      checkpoints_.push_back({units_.size(), bytePos});
    }
  }

  void appendUnits(char32_t c) {
    if (c <= 0xFFFF) {
      units_.push_back(static_cast<char16_t>(c));
    } else {
      units_.push_back(static_cast<char16_t>(0xD7C0 + (c >> 10)));
      units_.push_back(static_cast<char16_t>(0xDC00 | (c & 0x3FF)));
    }
  }

  std::string_view utf8_;
  std::u16string units_;
  std::vector<Checkpoint> checkpoints_;
};

icu::UnicodeString toUnicode(std::string_view text) {
  return icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
}

}  // namespace

struct Regex::Impl {
  std::unique_ptr<icu::RegexPattern> pattern;

  // A fresh matcher per call: ICU patterns may be shared between threads,
  // matchers may not.
  [[nodiscard]] std::unique_ptr<icu::RegexMatcher> matcher(const icu::UnicodeString& input) const {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::RegexMatcher> m(pattern->matcher(input, status));
    if (U_FAILURE(status)) m.reset();
    return m;
  }
};

Regex::Regex(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
Regex::Regex(Regex&&) noexcept = default;
Regex& Regex::operator=(Regex&&) noexcept = default;
Regex::~Regex() = default;

std::optional<Regex> Regex::make(std::string_view pattern) {
  UErrorCode status = U_ZERO_ERROR;
  UParseError parseError{};
  std::unique_ptr<icu::RegexPattern> compiled(icu::RegexPattern::compile(toUnicode(pattern), 0, parseError, status));
  if (U_FAILURE(status) || compiled == nullptr) return std::nullopt;
  auto impl = std::make_unique<Impl>();
  impl->pattern = std::move(compiled);
  return Regex(std::move(impl));
}

std::vector<Regex::Match> Regex::findAll(std::string_view text) const {
  std::vector<Match> matches;
  if (impl_ == nullptr) return matches;
  const Utf16Text utf16(text);
  const icu::UnicodeString input = utf16.alias();
  const std::unique_ptr<icu::RegexMatcher> matcher = impl_->matcher(input);
  if (matcher == nullptr) return matches;
  const int32_t groupCount = matcher->groupCount();
  // ICU's find() continues after the previous match and moves past an empty one.
  while (matcher->find()) {
    Match match;
    match.groups.reserve(static_cast<std::size_t>(groupCount) + 1);
    for (int32_t g = 0; g <= groupCount; ++g) {
      UErrorCode status = U_ZERO_ERROR;
      const int32_t start = matcher->start(g, status);
      const int32_t end = matcher->end(g, status);
      if (U_FAILURE(status) || start < 0) {
        match.groups.push_back({std::string_view::npos, 0});
        continue;
      }
      const std::size_t startByte = utf16.byteOffset(static_cast<std::size_t>(start));
      const std::size_t endByte = utf16.byteOffset(static_cast<std::size_t>(end));
      match.groups.push_back({startByte, endByte - startByte});
    }
    matches.push_back(std::move(match));
  }
  return matches;
}

std::string Regex::replaceAll(std::string_view text, std::string_view replacement) const {
  if (impl_ == nullptr) return std::string(text);
  const icu::UnicodeString input = toUnicode(text);
  const std::unique_ptr<icu::RegexMatcher> matcher = impl_->matcher(input);
  if (matcher == nullptr) return std::string(text);
  UErrorCode status = U_ZERO_ERROR;
  const icu::UnicodeString result = matcher->replaceAll(toUnicode(replacement), status);
  std::string out;
  if (U_FAILURE(status)) {
    // A replacement that names a group the pattern lacks changes nothing.
    input.toUTF8String(out);
    return out;
  }
  result.toUTF8String(out);
  return out;
}

bool Regex::matches(std::string_view text) const {
  if (impl_ == nullptr) return false;
  const icu::UnicodeString input = toUnicode(text);
  const std::unique_ptr<icu::RegexMatcher> matcher = impl_->matcher(input);
  if (matcher == nullptr) return false;
  UErrorCode status = U_ZERO_ERROR;
  const bool whole = matcher->matches(status);
  return U_SUCCESS(status) && whole;
}

}  // namespace platform::text
