#include "hosts/common/panel/ViewText.h"

#include <QAbstractButton>
#include <QBoxLayout>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QWidget>

#include "hosts/common/panel/ViewFinder.h"

namespace hosts {

namespace {

std::string utf8(const QString& text) { return text.toStdString(); }

// The text of one view that is no container; empty when it shows none.
std::string leafText(const QWidget* view) {
  std::string text;
  if (const auto* label = qobject_cast<const QLabel*>(view)) {
    text = utf8(label->text().simplified());
  } else if (const auto* field = qobject_cast<const QLineEdit*>(view)) {
    const QString value =
        field->echoMode() == QLineEdit::Normal ? field->text() : QString(field->text().size(), QChar(0x2022));
    text = "[" + utf8(field->placeholderText()) + ": " + utf8(value) + "]";
  } else if (const auto* checkbox = qobject_cast<const QCheckBox*>(view)) {
    text = std::string(checkbox->isChecked() ? "[x] " : "[ ] ") + utf8(shownTitle(checkbox));
  } else if (const auto* button = qobject_cast<const QAbstractButton*>(view)) {
    text = button->isCheckable() ? std::string(button->isChecked() ? "(x) " : "( ) ") + utf8(shownTitle(button))
                                 : "[" + utf8(shownTitle(button)) + "]";
  }
  if (!text.empty() && !view->isEnabled()) text += " (gesperrt)";
  return text;
}

// The views `container` arranges, in order, without the hidden ones.
std::vector<const QWidget*> arrangedViews(const QWidget* container) {
  std::vector<const QWidget*> views;
  const QLayout* layout = container->layout();
  if (layout == nullptr) return views;
  for (int i = 0; i < layout->count(); ++i) {
    const QWidget* view = layout->itemAt(i)->widget();
    if (view != nullptr && !view->isHidden()) views.push_back(view);
  }
  return views;
}

bool sideBySide(const QWidget* container) {
  const auto* box = qobject_cast<const QBoxLayout*>(container->layout());
  return box != nullptr && (box->direction() == QBoxLayout::LeftToRight || box->direction() == QBoxLayout::RightToLeft);
}

// Everything in `view` on one line.
std::string oneLine(const QWidget* view) {
  if (view->layout() == nullptr) return leafText(view);
  std::string line;
  for (const QWidget* part : arrangedViews(view)) {
    const std::string text = oneLine(part);
    if (text.empty()) continue;
    if (!line.empty()) line += "  ";
    line += text;
  }
  return line;
}

// The outermost stack of several views gives no indent; each stack inside
// it indents its views by two more spaces. A container of a single view
// (the root around the panel's stack) adds no level of its own.
void describe(const QWidget* view, const std::string& indent, bool outermost, std::vector<std::string>& lines) {
  if (view->layout() == nullptr || sideBySide(view)) {
    const std::string text = oneLine(view);
    if (!text.empty()) lines.push_back(indent + text);
    return;
  }
  const auto views = arrangedViews(view);
  if (outermost && views.size() == 1) {
    describe(views.front(), indent, outermost, lines);
    return;
  }
  for (const QWidget* part : views) describe(part, outermost ? indent : indent + "  ", false, lines);
}

}  // namespace

std::vector<std::string> viewText(const QWidget* root) {
  std::vector<std::string> lines;
  if (root != nullptr) describe(root, "", true, lines);
  return lines;
}

}  // namespace hosts
