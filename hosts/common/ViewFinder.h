// Finding a panel's views the way a user finds them: by what they show.
// Each looks at the views under `root` that are shown there (not hidden,
// nor inside a hidden view) and gives the first that matches, or null.
#pragma once

#include <QString>

class QAbstractButton;
class QLabel;
class QLineEdit;
class QWidget;

namespace hosts {

// A button's title as the user reads it: without its mnemonic marks ("&&"
// stands for "&").
[[nodiscard]] QString shownTitle(const QAbstractButton* button);

[[nodiscard]] QLineEdit* fieldWithPlaceholder(const QWidget* root, const QString& placeholder);
[[nodiscard]] QAbstractButton* buttonTitled(const QWidget* root, const QString& title);
[[nodiscard]] QLabel* labelReading(const QWidget* root, const QString& text);
[[nodiscard]] QLabel* labelStartingWith(const QWidget* root, const QString& prefix);
// The label its stack arranges right after `view` (a form's status line
// under its button).
[[nodiscard]] QLabel* labelAfter(const QWidget* view);

// The checkbox of the new-contact row of `address`: its title is the
// address, " – " and what ticking it does.
[[nodiscard]] QAbstractButton* proposalCheckbox(const QWidget* root, const QString& address);
// The name field with `placeholder` in the new-contact row of `address`.
[[nodiscard]] QLineEdit* proposalField(const QWidget* root, const QString& address, const QString& placeholder);

}  // namespace hosts
