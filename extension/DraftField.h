// A name field of a new-contact row: edits one member of the draft of one
// recipient, which stays in the window's handler.
#pragma once

#include <QLineEdit>

#include <optional>
#include <string>

#include "extension/ComposePanelActions.h"

namespace velkor {

class DraftField final : public QLineEdit {
  Q_OBJECT

 public:
  using QLineEdit::QLineEdit;

  // The plain address of the recipient; nothing until the panel sets it.
  std::optional<std::string> address;
  // The member edited: firstName, lastName or company.
  std::optional<ComposePanelActions::DraftField> key;
};

}  // namespace velkor
