// The checkbox of a new-contact row: whether a contact is created for one
// recipient when the mail is sent. It names the recipient by plain address
// and by its row, and refers to the row's name fields, which follow its
// state; the draft itself stays in the window's handler.
#pragma once

#include <QCheckBox>
#include <QPointer>

#include <cstddef>
#include <optional>
#include <string>

namespace velkor {

class DraftCheckbox final : public QCheckBox {
  Q_OBJECT

 public:
  using QCheckBox::QCheckBox;

  // The plain address of the recipient; nothing until the panel sets it.
  std::optional<std::string> address;
  // The row's index in the panel's model.
  std::size_t row = 0;
  // The stack holding the row's three name fields (not owned; null once gone).
  QPointer<QWidget> fields;
};

}  // namespace velkor
