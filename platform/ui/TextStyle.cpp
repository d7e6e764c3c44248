/*
 * Turns the application font and a palette into the fonts and colours that labels wear. Sizes are
 * ratios to the application font's point size, and text colours start from the palette's window
 * text or a preset, which is then blended towards the window text until its contrast is
 * sufficient. applyTextStyle and applyTone write the result into a label and leave its name there
 * as a property. Nothing is cached, so a label styled before a font or palette change needs
 * another call.
 */
#include "platform/ui/TextStyle.h"

#include <QApplication>
#include <QFont>
#include <QFontDatabase>
#include <QLabel>
#include <QPalette>

#include <algorithm>
#include <cmath>

namespace platform::ui {

namespace {

// The desktop type scale in points, with the body size as the unit.
constexpr double kBody = 13;
constexpr double kTitle2 = 17;
constexpr double kCallout = 12;
constexpr double kCaption = 10;
// The small controls' size on the same scale.
constexpr double kSmall = 11;
// The least contrast of any text to its background.
constexpr double kTextContrast = 4.5;

// The return after the switch covers a value outside the enumerators.
const char* nameOf(TextStyle style) {
  switch (style) {
    case TextStyle::title2Bold: return "title2Bold";
    case TextStyle::body: return "body";
    case TextStyle::bold: return "bold";
    case TextStyle::calloutSecondary: return "calloutSecondary";
    case TextStyle::captionSecondary: return "captionSecondary";
  }
  return "body";
}

const char* nameOf(Tone tone) {
  switch (tone) {
    case Tone::primary: return "primary";
    case Tone::secondary: return "secondary";
    case Tone::success: return "success";
    case Tone::notice: return "notice";
    case Tone::error: return "error";
  }
  return "primary";
}

double smallestReadable() { return QFontDatabase::systemFont(QFontDatabase::SmallestReadableFont).pointSizeF(); }

// With a 10-point application font, a 17-point title becomes 10 * 17 / 13, about 13.1 points.
QFont scaled(double points, bool bold) { return systemFont(systemFontSize() * points / kBody, bold); }
// The setup window's secondary text: the window text at this opacity.
constexpr int kSecondaryAlpha = 150;

// Undoes the sRGB transfer curve, since luminance has to be summed over linear light: 0.5 becomes
// about 0.214.
double channel(double value) {
  const double c = value;
  return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

// The weights add up to 1, so black gives 0 and white gives 1. Alpha is ignored.
double luminance(const QColor& color) {
  return 0.2126 * channel(color.redF()) + 0.7152 * channel(color.greenF()) + 0.0722 * channel(color.blueF());
}

// `amount` is the share of `over`: 1 yields `over`, 0 yields `under`. The result is opaque
// whatever the alpha of the inputs.
QColor mixed(const QColor& over, const QColor& under, double amount) {
  return QColor::fromRgbF(static_cast<float>(over.redF() * amount + under.redF() * (1 - amount)),
                          static_cast<float>(over.greenF() * amount + under.greenF() * (1 - amount)),
                          static_cast<float>(over.blueF() * amount + under.blueF() * (1 - amount)));
}

// `wanted` moved towards the window text until it reads on the window.
QColor readable(const QColor& wanted, const QPalette& palette) {
  const QColor background = palette.color(QPalette::Window);
  const QColor text = palette.color(QPalette::WindowText);
  QColor color = wanted;
  // Each pass blends from `wanted` again, so the shares do not compound. The tenth and last blend
  // is practically the window text, which ends the search even if the contrast is still lower.
  for (double amount = 0.1; contrastRatio(color, background) < kTextContrast + 0.05 && amount <= 1.0; amount += 0.1) {
    color = mixed(text, wanted, amount);
  }
  return color;
}

}  // namespace

double systemFontSize() { return QApplication::font().pointSizeF(); }

// Never below the desktop's smallest readable size, nor above the body size
// (a desktop may call a size readable that is larger than its body font).
double smallSystemFontSize() {
  // With a body of 10 and a smallest readable size of 9, 11/13 gives 8.5 and the floor lifts it to
  // 9; a readable size of 12 would be capped at 10.
  return std::max(systemFontSize() * kSmall / kBody, std::min(smallestReadable(), systemFontSize()));
}

QFont systemFont(double pointSize, bool bold) {
  QFont font = QApplication::font();
  font.setPointSizeF(pointSize);
  font.setBold(bold);
  return font;
}

void applyTextStyle(QLabel& label, TextStyle style) {
  bool secondary = false;
  switch (style) {
    case TextStyle::title2Bold: label.setFont(scaled(kTitle2, true)); break;
    case TextStyle::body: label.setFont(scaled(kBody, false)); break;
    case TextStyle::bold: label.setFont(scaled(kBody, true)); break;
    case TextStyle::calloutSecondary:
      label.setFont(scaled(kCallout, false));
      secondary = true;
      break;
    case TextStyle::captionSecondary:
      label.setFont(scaled(kCaption, false));
      secondary = true;
      break;
  }
  if (secondary) {
    QPalette palette = label.palette();
    QColor dimmed = palette.color(QPalette::WindowText);
    // Setting the alpha replaces the old one, so applying a secondary style twice does not dim the
    // text further.
    dimmed.setAlpha(kSecondaryAlpha);
    palette.setColor(QPalette::WindowText, dimmed);
    label.setPalette(palette);
  }
  label.setProperty("textStyle", nameOf(style));
}

// The order of the arguments does not matter. Black on white gives 1.05 / 0.05 = 21.
double contrastRatio(const QColor& a, const QColor& b) {
  const double la = luminance(a);
  const double lb = luminance(b);
  return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

bool isDark(const QPalette& palette) { return luminance(palette.color(QPalette::Window)) < 0.2; }

QColor toneColor(const QPalette& palette, Tone tone) {
  const bool dark = isDark(palette);
  const QColor text = palette.color(QPalette::WindowText);
  switch (tone) {
    case Tone::primary: return text;
    // Black on white mixes to the grey 0x66, whose contrast of about 5.7 passes unchanged.
    case Tone::secondary: return readable(mixed(text, palette.color(QPalette::Window), 0.6), palette);
    case Tone::success: return readable(dark ? QColor(0x7f, 0xd6, 0x8a) : QColor(0x1b, 0x6e, 0x2a), palette);
    case Tone::notice: return readable(dark ? QColor(0x8a, 0xb8, 0xff) : QColor(0x1a, 0x4f, 0xa0), palette);
    case Tone::error: return readable(dark ? QColor(0xff, 0x8a, 0x80) : QColor(0xb0, 0x1e, 0x1e), palette);
  }
  return text;
}

// Shares the isDark test with onAccentColor; the two presets for each case belong together and
// must change together.
QColor accentColor(const QPalette& palette) {
  return isDark(palette) ? QColor(0x7c, 0xb0, 0xf0) : QColor(0x1a, 0x5f, 0xb4);
}

QColor onAccentColor(const QPalette& palette) {
  return isDark(palette) ? QColor(0x0d, 0x17, 0x26) : QColor(0xff, 0xff, 0xff);
}

void applyTone(QLabel& label, Tone tone) {
  QPalette palette = label.palette();
  // The tone comes from the application's palette, not the label's, so a tone set earlier does not
  // influence the new one.
  palette.setColor(QPalette::WindowText, toneColor(QApplication::palette(), tone));
  label.setPalette(palette);
  // Makes the label draw with the role just coloured, even if it was given another one before.
  label.setForegroundRole(QPalette::WindowText);
  label.setProperty("tone", nameOf(tone));
}

}  // namespace platform::ui
