// Bytes in a declared charset to UTF-8: Windows-1252 by the shared table, every other
// charset through ICU's converters.
#include "platform/text/Text.h"

#include <unicode/ucnv.h>
#include <unicode/ucnv_cb.h>
#include <unicode/unistr.h>


#include "platform/text/detail/Windows1252.h"

namespace platform::text {
namespace {

// Writes U+FFFD for every invalid or unmappable input sequence. ICU's own
// substitute callback writes U+001A instead for some single-byte charsets.
void substituteReplacementCharacter(const void* /*context*/, UConverterToUnicodeArgs* args, const char* /*codeUnits*/,
                                    int32_t /*length*/, UConverterCallbackReason reason, UErrorCode* status) {
  if (reason > UCNV_IRREGULAR) return;  // reset, close, clone
  *status = U_ZERO_ERROR;
  static const UChar kReplacement = 0xFFFD;
  ucnv_cbToUWriteUChars(args, &kReplacement, 1, 0, status);
}

struct ConverterCloser {
  void operator()(UConverter* converter) const { ucnv_close(converter); }
};

}  // namespace

std::optional<std::string> fromWindows1252(std::string_view bytes) {
  for (const char c : bytes) {
    if (detail::isUndefinedInWindows1252(static_cast<unsigned char>(c))) return std::nullopt;
  }
  return detail::windows1252Text(bytes);
}

std::optional<std::string> decodeCharset(std::string_view bytes, std::string_view charsetName) {
  // ICU opens its default converter for an empty name; that is not a charset.
  if (charsetName.empty() || charsetName.find('\0') != std::string_view::npos) return std::nullopt;
  const std::string name(charsetName);
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<UConverter, ConverterCloser> converter(ucnv_open(name.c_str(), &status));
  if (U_FAILURE(status) || converter == nullptr) return std::nullopt;
  ucnv_setToUCallBack(converter.get(), substituteReplacementCharacter, nullptr, nullptr, nullptr, &status);
  if (U_FAILURE(status)) return std::nullopt;
  if (bytes.empty()) return std::string();
  const icu::UnicodeString text(bytes.data(), static_cast<int32_t>(bytes.size()), converter.get(), status);
  if (U_FAILURE(status)) return std::nullopt;
  std::string out;
  text.toUTF8String(out);
  return out;
}

std::optional<std::string> canonicalCharsetName(std::string_view charsetName) {
  if (charsetName.empty() || charsetName.find('\0') != std::string_view::npos || charsetName.size() > 128) {
    return std::nullopt;
  }
  const std::string zeroTerminated(charsetName);
  UErrorCode status = U_ZERO_ERROR;
  const char* canonical = ucnv_getAlias(zeroTerminated.c_str(), 0, &status);
  if (U_FAILURE(status) || canonical == nullptr || *canonical == '\0') return std::nullopt;
  return std::string(canonical);
}

}  // namespace platform::text
