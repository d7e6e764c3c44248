// The text styles and font sizes of the project's Qt faces (the compose
// panel and the setup window), written once: the desktop's type scale with
// the application font as the body size, and the platform's system fonts.
// Sizes follow the scale relative to the body font (title 17/13, callout
// 12/13, caption 10/13, small controls 11/13), so that a larger desktop font
// scales every text alike. Secondary text is the window text dimmed.
#pragma once

#include <QFont>

class QLabel;

namespace platform::ui {

// The system font size (the application font's) and the small one of small
// controls, which stands to it as 11 points to 13.
[[nodiscard]] double systemFontSize();
[[nodiscard]] double smallSystemFontSize();
// The application font at `pointSize`, bold if asked.
[[nodiscard]] QFont systemFont(double pointSize, bool bold = false);

enum class TextStyle { title2Bold, body, bold, calloutSecondary, captionSecondary };

// Sets the label's font and text colour for `style` and records the style as
// the label's "textStyle" property (its name, e.g. "calloutSecondary").
void applyTextStyle(QLabel& label, TextStyle style);

}  // namespace platform::ui
