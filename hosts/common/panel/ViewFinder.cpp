/*
 * Looks up panel widgets by object name and recipient rows by address.
 */
#include "hosts/common/panel/ViewFinder.h"

#include <QAbstractButton>
#include <QWidget>

namespace hosts {

QString shownTitle(const QAbstractButton* button) {
  QString text;
  const QString raw = button->text();
  for (qsizetype i = 0; i < raw.size(); ++i) {
    // Skips the mark and keeps the character after it: "&An" gives "An", "A && B" gives "A & B". A
    // single "&" at the end stays.
    if (raw[i] == '&' && i + 1 < raw.size()) ++i;
    text += raw[i];
  }
  return text;
}

QWidget* shownControl(const QWidget* root, std::string_view id) {
  if (root == nullptr) return nullptr;
  const QString name = QString::fromUtf8(id.data(), static_cast<qsizetype>(id.size()));
  if (root->objectName() == name) return const_cast<QWidget*>(root);
  for (QWidget* view : root->findChildren<QWidget*>(name)) {
    // Visibility is judged relative to root, so controls are found even while the window itself is
    // not shown.
    if (view->isVisibleTo(root)) return view;
  }
  return nullptr;
}

std::optional<std::size_t> rowOf(const platform::mailkit::MEPanelState& state, std::string_view address) {
  const auto& rows = state.account.rows;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    if (rows[i].address == address) return i;
  }
  return std::nullopt;
}

}  // namespace hosts
