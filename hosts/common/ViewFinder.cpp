/*
 * Finds a view in a widget tree by the text a user reads on it. The text searches share one
 * template, which walks the views below `root` and applies a test for the wanted kind of view. The
 * search for a row's field builds on the one for its checkbox, whose parent then limits where the
 * field may be.
 */
#include "hosts/common/ViewFinder.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QWidget>

namespace hosts {

namespace {

template <class View, class Matches>
View* firstShown(const QWidget* root, Matches matches) {
  if (root == nullptr) return nullptr;
  // findChildren goes down through all levels but leaves out `root` itself. isVisibleTo(root) asks
  // whether a view would show if `root` did, so a panel that is not on screen can be searched too.
  for (View* view : root->findChildren<View*>()) {
    if (view->isVisibleTo(root) && matches(view)) return view;
  }
  return nullptr;
}

}  // namespace

QString shownTitle(const QAbstractButton* button) {
  QString text;
  const QString raw = button->text();
  for (qsizetype i = 0; i < raw.size(); ++i) {
    // Skips the mark and takes the next character as it is: "&Senden" gives "Senden", "A && B"
    // gives "A & B". An "&" at the very end marks nothing and stays.
    if (raw[i] == '&' && i + 1 < raw.size()) ++i;
    text += raw[i];
  }
  return text;
}

QLineEdit* fieldWithPlaceholder(const QWidget* root, const QString& placeholder) {
  return firstShown<QLineEdit>(root, [&](const QLineEdit* field) { return field->placeholderText() == placeholder; });
}

QAbstractButton* buttonTitled(const QWidget* root, const QString& title) {
  return firstShown<QAbstractButton>(root, [&](const QAbstractButton* button) { return shownTitle(button) == title; });
}

QLabel* labelReading(const QWidget* root, const QString& text) {
  return firstShown<QLabel>(root, [&](const QLabel* label) { return label->text() == text; });
}

QLabel* labelStartingWith(const QWidget* root, const QString& prefix) {
  return firstShown<QLabel>(root, [&](const QLabel* label) { return label->text().startsWith(prefix); });
}

QLabel* labelAfter(const QWidget* view) {
  const QWidget* stack = view != nullptr ? view->parentWidget() : nullptr;
  const QLayout* layout = stack != nullptr ? stack->layout() : nullptr;
  if (layout == nullptr) return nullptr;
  const int index = layout->indexOf(view);
  // indexOf gives -1 for a view the layout does not hold directly. A next item that is a spacer or
  // a nested layout has no widget, and the cast below then gives null.
  if (index < 0 || index + 1 >= layout->count()) return nullptr;
  return qobject_cast<QLabel*>(layout->itemAt(index + 1)->widget());
}

QAbstractButton* proposalCheckbox(const QWidget* root, const QString& address) {
  return firstShown<QAbstractButton>(root, [&](const QAbstractButton* button) {
    return qobject_cast<const QCheckBox*>(button) != nullptr && shownTitle(button).startsWith(address + " – ");
  });
}

QLineEdit* proposalField(const QWidget* root, const QString& address, const QString& placeholder) {
  const QAbstractButton* checkbox = proposalCheckbox(root, address);
  // The row is the checkbox's stack: the checkbox and its name line.
  return checkbox != nullptr ? fieldWithPlaceholder(checkbox->parentWidget(), placeholder) : nullptr;
}

}  // namespace hosts
