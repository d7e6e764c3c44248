/*
 * Draws a checkbox by hand so that its title can wrap. The style paints only the indicator, and
 * the title is drawn beside it as word-wrapped text. Measuring and painting share the same flags,
 * indicator room and shown text, so a change to one must be made in the other, or the height
 * reserved no longer fits what is drawn.
 */
#include "extension/DraftCheckbox.h"

#include <QFontMetrics>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionButton>
#include <QStylePainter>

#include <algorithm>

namespace velkor {

namespace {

constexpr int kWidestHint = 368;
constexpr int kTextFlags = Qt::TextWordWrap | Qt::AlignLeft | Qt::AlignTop;

}  // namespace

DraftCheckbox::DraftCheckbox(const QString& title, QWidget* parent) : QCheckBox(title, parent) {
  QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
  // Layouts ask heightForWidth() only when the policy says so.
  policy.setHeightForWidth(true);
  setSizePolicy(policy);
  setProperty("wraps", true);
}

QString DraftCheckbox::shownText() const { return text().replace(QStringLiteral("&&"), QStringLiteral("&")); }

int DraftCheckbox::indicatorRoom() const {
  return style()->pixelMetric(QStyle::PM_IndicatorWidth, nullptr, this) +
         style()->pixelMetric(QStyle::PM_CheckBoxLabelSpacing, nullptr, this);
}

QRect DraftCheckbox::titleRect() const {
  const int textWidth = std::max(1, width() - indicatorRoom());
  return QRect(indicatorRoom(), 0, textWidth, height());
}

int DraftCheckbox::heightForWidth(int width) const {
  // At least 1, so that a width smaller than the indicator's room still gives a valid rectangle to
  // wrap in.
  const int textWidth = std::max(1, width - indicatorRoom());
  const QRect needed = fontMetrics().boundingRect(QRect(0, 0, textWidth, 100000), kTextFlags, shownText());
  const int indicator = style()->pixelMetric(QStyle::PM_IndicatorHeight, nullptr, this);
  // The 2 covers the pixel by which paintEvent() lowers the title and one below it: a title 40
  // high beside an indicator of 16 gives 42.
  return std::max(needed.height(), indicator) + 2;
}

QSize DraftCheckbox::sizeHint() const {
  // With 24 for the indicator, a title 100 wide asks for 126; one 600 wide is held at 368 and
  // wraps.
  const int width = std::min(kWidestHint, indicatorRoom() + fontMetrics().horizontalAdvance(shownText()) + 2);
  return {width, heightForWidth(width)};
}

QSize DraftCheckbox::minimumSizeHint() const {
  return {indicatorRoom() + fontMetrics().averageCharWidth() * 8, heightForWidth(kWidestHint)};
}

void DraftCheckbox::paintEvent(QPaintEvent*) {
  QStylePainter painter(this);
  QStyleOptionButton option;
  initStyleOption(&option);
  // Without text the style draws the indicator alone; otherwise the title would appear twice.
  option.text.clear();
  const int indicator = style()->pixelMetric(QStyle::PM_IndicatorHeight, nullptr, this);
  // The box sits beside the title's first line.
  const int firstLine = fontMetrics().height();
  // Centred on the first line, then lowered by 1 like the title: a line of 20 and an indicator of
  // 14 give a top of 4.
  option.rect = QRect(0, std::max(0, (firstLine - indicator) / 2) + 1, indicatorRoom(), indicator);
  // The focus frame is drawn below, around the wrapped title.
  option.state &= ~QStyle::State_HasFocus;
  painter.drawControl(QStyle::CE_CheckBox, option);
  const QPalette::ColorGroup group = isEnabled() ? QPalette::Active : QPalette::Disabled;
  painter.setPen(palette().color(group, foregroundRole()));
  const QRect title = titleRect().adjusted(0, 1, 0, 0);
  painter.drawText(title, kTextFlags, shownText());
  if (hasFocus()) {
    QStyleOptionFocusRect focus;
    focus.initFrom(this);
    focus.rect = fontMetrics().boundingRect(title, kTextFlags, shownText()).adjusted(-2, 0, 2, 1);
    painter.drawPrimitive(QStyle::PE_FrameFocusRect, focus);
  }
}

bool DraftCheckbox::hitButton(const QPoint& position) const { return rect().contains(position); }

}  // namespace velkor
