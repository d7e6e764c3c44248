// A name field of a new-contact row: edits one member of the draft of one
// recipient, which stays in the window's handler.
#pragma once

#include <QLineEdit>

#include <cstddef>
#include <optional>
#include <string>

#include "platform/mailkit/MEPanelModel.h"

namespace velkor {

class DraftField final : public QLineEdit {
  Q_OBJECT

 public:
  using QLineEdit::QLineEdit;

  // The plain address of the recipient; nothing until the panel sets it.
  std::optional<std::string> address;
  // The row's index in the panel's model.
  std::size_t row = 0;
  // The member edited: firstName, lastName or company.
  std::optional<platform::mailkit::MEDraftField> key;
};

}  // namespace velkor
