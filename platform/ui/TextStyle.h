// The text styles, font sizes and colours of the project's Qt faces (the
// compose panel and the setup window), written once: the desktop's type
// scale with the application font as the body size, the platform's system
// fonts, and colours picked from the palette so that they read in light and
// dark palettes alike.
// Sizes follow the scale relative to the body font (title 17/13, callout
// 12/13, caption 10/13, small controls 11/13), so that a larger desktop font
// scales every text alike; the panel's small text is never smaller than the
// desktop's smallest readable size. The setup window's secondary text is the
// window text dimmed; the panel's tones keep a contrast of 4.5:1 to the
// window.
#pragma once

#include <QColor>
#include <QFont>
#include <QPalette>

class QLabel;

namespace platform::ui {

// The system font size (the application font's) and the small one of small
// controls, which stands to it as 11 points to 13, never below the
// desktop's smallest readable size (unless that is larger than the body).
[[nodiscard]] double systemFontSize();
[[nodiscard]] double smallSystemFontSize();
// The application font at `pointSize`, bold if asked.
[[nodiscard]] QFont systemFont(double pointSize, bool bold = false);

enum class TextStyle { title2Bold, body, bold, calloutSecondary, captionSecondary };

// Sets the label's font and text colour for `style` and records the style as
// the label's "textStyle" property (its name, e.g. "calloutSecondary").
void applyTextStyle(QLabel& label, TextStyle style);

// The contrast ratio of two opaque colours as WCAG 2 defines it (1 to 21).
[[nodiscard]] double contrastRatio(const QColor& a, const QColor& b);
// Whether the palette's window is dark.
[[nodiscard]] bool isDark(const QPalette& palette);

// What a text tells, and the colour it takes on the palette's window: each
// keeps at least 4.5:1 to the window colour.
enum class Tone { primary, secondary, success, notice, error };
[[nodiscard]] QColor toneColor(const QPalette& palette, Tone tone);
// The accent of a selected choice and the text on it (at least 4.5:1).
[[nodiscard]] QColor accentColor(const QPalette& palette);
[[nodiscard]] QColor onAccentColor(const QPalette& palette);

// Colours `label`'s text for `tone` (its WindowText) and records the tone as
// its "tone" property ("error", …).
void applyTone(QLabel& label, Tone tone);

}  // namespace platform::ui
