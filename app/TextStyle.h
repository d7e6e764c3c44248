// The text styles of the setup window, named after the roles the desktop's
// type scale gives them. Sizes follow that scale relative to the body font
// (the application font): title 17/13, callout 12/13, caption 10/13.
// Secondary text is the window text dimmed.
#pragma once

class QLabel;

namespace app {

enum class TextStyle { title2Bold, body, bold, calloutSecondary, captionSecondary };

// Sets the label's font and text colour for `style` and records the style as
// the label's "textStyle" property (its name, e.g. "calloutSecondary").
void applyTextStyle(QLabel& label, TextStyle style);

}  // namespace app
