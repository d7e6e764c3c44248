/*
 * Turns a panel's live widget tree into JSON and carries clicks and typed text back to the
 * widgets. describe gives each view an id made of its positions in the nested layouts, and viewAt
 * walks the same positions back, so both must number views through arranged. An event filter on
 * the whole application notices changes in the panel's window and reports them through one queued
 * callback, after which model can be read again. Ids hold only as long as the layouts keep their
 * order.
 */
#include "hosts/thunderbird/PanelMirror.h"

#include <QAbstractButton>
#include <QApplication>
#include <QBoxLayout>
#include <QCheckBox>
#include <QEvent>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QWidget>

#include "hosts/common/ViewFinder.h"

namespace hosts::thunderbird {

namespace {

using nlohmann::json;

// rowsPending recognises a running lookup by this wording alone, so it must stay equal to the
// label the panel shows.
const QString kLookupUnderWay = QStringLiteral("Empfänger werden in Velkor gesucht …");

std::string utf8(const QString& text) { return text.toStdString(); }

// The views `container`'s layout arranges, hidden ones included, so that a
// view keeps its place when another is shown or hidden.
std::vector<QWidget*> arranged(const QWidget* container) {
  std::vector<QWidget*> views;
  const QLayout* layout = container->layout();
  if (layout == nullptr) return views;
  // Spacers and nested layouts have no widget and enter as null; they still take up an index,
  // which callers must check for.
  for (int i = 0; i < layout->count(); ++i) views.push_back(layout->itemAt(i)->widget());
  return views;
}

// Any layout that is not a horizontal box, a grid for instance, counts as a column.
bool isRow(const QWidget* container) {
  const auto* box = qobject_cast<const QBoxLayout*>(container->layout());
  return box != nullptr && (box->direction() == QBoxLayout::LeftToRight || box->direction() == QBoxLayout::RightToLeft);
}

// Describes a view and, through its layout, everything below it; null means there is nothing to
// show and the parent leaves it out. The third view inside the root's second one gets the id
// "1.2". Skipped views still use up their number: with the middle one of three hidden, the ids are
// "0" and "2".
json describe(const QWidget* view, const std::string& id) {
  json node;
  if (view->layout() != nullptr) {
    node = {{"kind", "stack"}, {"axis", isRow(view) ? "row" : "column"}, {"views", json::array()}};
    const auto views = arranged(view);
    for (std::size_t i = 0; i < views.size(); ++i) {
      if (views[i] == nullptr || views[i]->isHidden()) continue;
      json child = describe(views[i], id.empty() ? std::to_string(i) : id + "." + std::to_string(i));
      if (!child.is_null()) node["views"].push_back(std::move(child));
    }
  } else if (const auto* label = qobject_cast<const QLabel*>(view)) {
    if (label->text().isEmpty()) return nullptr;
    node = {{"kind", "label"}, {"text", utf8(label->text())}};
  } else if (const auto* field = qobject_cast<const QLineEdit*>(view)) {
    // In every echo mode but Normal the text is replaced by as many bullets as it has characters,
    // so the content stays in this process.
    const bool secret = field->echoMode() != QLineEdit::Normal;
    node = {{"kind", "field"},
            {"placeholder", utf8(field->placeholderText())},
            {"value", secret ? utf8(QString(field->text().size(), QChar(0x2022))) : utf8(field->text())},
            {"secret", secret}};
  } else if (const auto* checkbox = qobject_cast<const QCheckBox*>(view)) {
    // Has to be tested before QAbstractButton, which QCheckBox derives from; otherwise it would be
    // described as a segment.
    node = {{"kind", "checkbox"}, {"title", utf8(shownTitle(checkbox))}, {"checked", checkbox->isChecked()}};
  } else if (const auto* button = qobject_cast<const QAbstractButton*>(view)) {
    node = {{"kind", button->isCheckable() ? "segment" : "button"}, {"title", utf8(shownTitle(button))}};
    if (button->isCheckable()) node["checked"] = button->isChecked();
  } else {
    return nullptr;
  }
  node["id"] = id;
  if (node["kind"] != "stack" && node["kind"] != "label") node["enabled"] = view->isEnabled();
  if (!view->accessibleName().isEmpty()) node["name"] = utf8(view->accessibleName());
  return node;
}

}  // namespace

PanelMirror::PanelMirror(std::shared_ptr<platform::mailkit::MEExtensionViewController> panel,
                         std::function<void()> changed)
    : window_(std::move(panel)), changed_(std::move(changed)) {
  window_.show();
  // Installed on the application, the filter sees the events of all widgets, including ones added
  // to the panel later.
  qApp->installEventFilter(this);
}

PanelMirror::~PanelMirror() { qApp->removeEventFilter(this); }

bool PanelMirror::eventFilter(QObject* watched, QEvent* event) {
  switch (event->type()) {
    case QEvent::UpdateRequest:
    case QEvent::LayoutRequest:
    case QEvent::Show:
    case QEvent::Hide:
    case QEvent::EnabledChange:
    case QEvent::ChildAdded:
    case QEvent::ChildRemoved:
      break;
    default:
      return false;
  }
  const auto* widget = qobject_cast<const QWidget*>(watched);
  // While a report is queued, further events add nothing to it.
  if (widget == nullptr || widget->window() != window_.window() || scheduled_) return false;
  scheduled_ = true;
  QMetaObject::invokeMethod(
      this,
      [this] {
        // Cleared before the callback, so that a change made during it schedules another report.
        scheduled_ = false;
        if (changed_) changed_();
      },
      Qt::QueuedConnection);
  return false;
}

json PanelMirror::model() const {
  json root = describe(window_.view(), "");
  if (root.is_null()) root = {{"kind", "stack"}, {"axis", "column"}, {"views", json::array()}, {"id", ""}};
  return root;
}

QWidget* PanelMirror::viewAt(const std::string& id) const {
  QWidget* view = window_.view();
  std::size_t at = 0;
  while (view != nullptr && at < id.size()) {
    const std::size_t dot = id.find('.', at);
    const std::string step = id.substr(at, dot == std::string::npos ? std::string::npos : dot - at);
    // Digits only, and at most four of them, so std::stoul below can neither throw nor overflow.
    if (step.empty() || step.size() > 4 || step.find_first_not_of("0123456789") != std::string::npos) return nullptr;
    const auto views = arranged(view);
    const std::size_t index = std::stoul(step);
    if (index >= views.size()) return nullptr;
    view = views[index];
    // Measured against the panel's root: a view inside a hidden container is refused too, whether
    // or not the window itself is on screen.
    if (view == nullptr || !view->isVisibleTo(window_.view())) return nullptr;
    at = dot == std::string::npos ? id.size() : dot + 1;
  }
  // The empty id belongs to the root, which cannot be clicked or typed into.
  return id.empty() ? nullptr : view;
}

PanelMirror::Done PanelMirror::click(const std::string& id) {
  auto* button = qobject_cast<QAbstractButton*>(viewAt(id));
  // The cast gives null for a missing view and for one that is no button, so both end here.
  if (button == nullptr) return Done::noSuchView;
  if (!button->isEnabled()) return Done::locked;
  button->click();
  return Done::done;
}

PanelMirror::Done PanelMirror::type(const std::string& id, const std::string& text) {
  QWidget* view = viewAt(id);
  if (view == nullptr) return Done::noSuchView;
  auto* field = qobject_cast<QLineEdit*>(view);
  if (field == nullptr) return Done::notTypable;
  if (!field->isEnabled()) return Done::locked;
  // With everything selected, insert replaces the old text and, like a user's typing, is subject
  // to the field's validator and maximum length.
  field->selectAll();
  if (text.empty()) {
    field->del();
  } else {
    field->insert(QString::fromStdString(text));
  }
  return Done::done;
}

PanelMirror::Choice PanelMirror::choice() const {
  Choice choice;
  const QAbstractButton* file = buttonTitled(window_.view(), QStringLiteral("Ablegen"));
  const QAbstractButton* noFile = buttonTitled(window_.view(), QStringLiteral("Nicht ablegen"));
  // Without both buttons there is no choice to report: shown and decision keep their defaults.
  // When they are there but neither is checked, shown is true and decision stays unset.
  if (file == nullptr || noFile == nullptr || !file->isCheckable()) return choice;
  choice.shown = true;
  if (file->isChecked()) choice.decision = true;
  if (noFile->isChecked()) choice.decision = false;
  return choice;
}

bool PanelMirror::rowsPending() const { return labelReading(window_.view(), kLookupUnderWay) != nullptr; }

}  // namespace hosts::thunderbird
