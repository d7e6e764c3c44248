#include "platform/ui/TextStyle.h"

#include <QApplication>
#include <QFont>
#include <QLabel>
#include <QPalette>

namespace platform::ui {

namespace {

// The desktop type scale in points, with the body size as the unit.
constexpr double kBody = 13;
constexpr double kTitle2 = 17;
constexpr double kCallout = 12;
constexpr double kCaption = 10;
// Secondary text: the window text at this opacity.
constexpr int kSecondaryAlpha = 150;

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

// The small controls' size on the same scale.
constexpr double kSmall = 11;

QFont scaled(double points, bool bold) { return systemFont(systemFontSize() * points / kBody, bold); }

}  // namespace

double systemFontSize() { return QApplication::font().pointSizeF(); }

double smallSystemFontSize() { return systemFontSize() * kSmall / kBody; }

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
    dimmed.setAlpha(kSecondaryAlpha);
    palette.setColor(QPalette::WindowText, dimmed);
    label.setPalette(palette);
  }
  label.setProperty("textStyle", nameOf(style));
}

}  // namespace platform::ui
