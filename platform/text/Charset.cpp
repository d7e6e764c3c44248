// Bytes in a declared charset to UTF-8: Windows-1252 by table, every other
// charset through ICU's converters.
#include "platform/text/Text.h"

#include <unicode/ucnv.h>
#include <unicode/ucnv_cb.h>
#include <unicode/unistr.h>

#include <array>

#include "platform/text/detail/Utf8Scan.h"

namespace platform::text {
namespace {

// Code points of the bytes 0x80..0x9F in Windows-1252; 0 marks the five
// bytes the code page leaves undefined. 0xA0..0xFF equal U+00A0..U+00FF.
constexpr std::array<char16_t, 32> kWindows1252High = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,  //
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0,      0x017D, 0,       //
    0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,  //
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178,
};

using detail::Utf8Bytes;

// The UTF-8 form of every byte 0x80..0xFF, built once; length 0 marks an
// undefined byte.
constexpr std::array<Utf8Bytes, 128> makeWindows1252Utf8() {
  std::array<Utf8Bytes, 128> table{};
  for (std::size_t i = 0; i < table.size(); ++i) {
    const char32_t c = i < kWindows1252High.size() ? kWindows1252High[i] : static_cast<char32_t>(0x80 + i);
    table[i] = c == 0 ? Utf8Bytes{{}, 0} : detail::encodeUtf8(c);
  }
  return table;
}

constexpr std::array<Utf8Bytes, 128> kWindows1252Utf8 = makeWindows1252Utf8();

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
  std::string out;
  out.reserve(bytes.size() + bytes.size() / 4);
  std::size_t pos = 0;
  while (pos < bytes.size()) {
    const std::size_t run = detail::asciiRun(bytes, pos);
    out.append(bytes.substr(pos, run));
    pos += run;
    if (pos >= bytes.size()) break;
    const Utf8Bytes& encoded = kWindows1252Utf8[static_cast<unsigned char>(bytes[pos]) - 0x80];
    if (encoded.length == 0) return std::nullopt;
    out.append(encoded.bytes, encoded.length);
    ++pos;
  }
  return out;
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
