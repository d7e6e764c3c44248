// Finding a panel's controls the way desktop UI tests do: by their stable
// identifiers (platform/mailkit/MEPanelControls.h, each widget's
// objectName), never by their text, placeholder or title. Each looks at the
// views under `root` that are shown there (not hidden, nor inside a hidden
// view) and gives the first that matches, or null.
#pragma once

#include <QString>

#include <cstddef>
#include <optional>
#include <string_view>

#include "platform/mailkit/MEPanelControls.h"
#include "platform/mailkit/MEPanelModel.h"

class QAbstractButton;
class QWidget;

namespace hosts {

// A button's title as the user reads it: without its mnemonic marks ("&&"
// stands for "&").
[[nodiscard]] QString shownTitle(const QAbstractButton* button);

[[nodiscard]] QWidget* shownControl(const QWidget* root, std::string_view id);
template <class View>
[[nodiscard]] View* shownControl(const QWidget* root, std::string_view id) {
  return qobject_cast<View*>(shownControl(root, id));
}
template <class View>
[[nodiscard]] View* shownControl(const QWidget* root, const platform::mailkit::panel::Control& control) {
  return shownControl<View>(root, control.id);
}

// The index of the first row of `state` for `address`, or nothing.
[[nodiscard]] std::optional<std::size_t> rowOf(const platform::mailkit::MEPanelState& state,
                                               std::string_view address);

// A part of the row of `address` (its first row), as `state` names it.
template <class View>
[[nodiscard]] View* rowControl(const QWidget* root, const platform::mailkit::MEPanelState& state,
                               std::string_view address, platform::mailkit::panel::RowPart part) {
  const auto row = rowOf(state, address);
  return row ? shownControl<View>(root, platform::mailkit::panel::rowId(*row, part)) : nullptr;
}

}  // namespace hosts
