// The checkbox of a new-contact row: whether a contact is created for one
// recipient when the mail is sent. It names the recipient by plain address
// and by its row, and refers to the row's name fields, which follow its
// state; the draft itself stays in the window's handler.
//
// Its title wraps at the width it is given, as a label's does (a long
// address must not run out of the panel); a click on the title ticks it.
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
  explicit DraftCheckbox(const QString& title, QWidget* parent = nullptr);

  // The plain address of the recipient; nothing until the panel sets it.
  std::optional<std::string> address;
  // The row's index in the panel's model.
  std::size_t row = 0;
  // The stack holding the row's three name fields (not owned; null once gone).
  QPointer<QWidget> fields;

  [[nodiscard]] QSize sizeHint() const override;
  [[nodiscard]] QSize minimumSizeHint() const override;
  [[nodiscard]] bool hasHeightForWidth() const override { return true; }
  [[nodiscard]] int heightForWidth(int width) const override;
  // The room the title has at the checkbox's width.
  [[nodiscard]] QRect titleRect() const;

 protected:
  void paintEvent(QPaintEvent* event) override;
  [[nodiscard]] bool hitButton(const QPoint& position) const override;

 private:
  [[nodiscard]] int indicatorRoom() const;
  [[nodiscard]] QString shownText() const;
};

}  // namespace velkor
