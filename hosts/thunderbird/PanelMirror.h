// The extension's panel for a compose tab, shown offscreen in the host and
// mirrored into the add-on's popup: its views as a JSON model, and the
// popup's clicks and typing played on the panel's own widgets.
//
// The model is a tree of views in the order the panel's stacks arrange them
// (hidden views left out); each view has an "id", the path of its place in
// its stacks ("0.3.1"), which stays the same while the panel shows it:
//
//   {"kind": "stack", "axis": "column"|"row", "views": [ … ]}
//   {"kind": "label", "text": "Bei Velkor anmelden"}
//   {"kind": "field", "placeholder": "E-Mail", "value": "…", "secret": false, "enabled": true}
//   {"kind": "button", "title": "Anmelden", "enabled": true}
//   {"kind": "segment", "title": "Ablegen", "checked": false, "enabled": true}
//   {"kind": "checkbox", "title": "petra@neu.de – …", "checked": true, "enabled": true}
//
// Every view also carries "name", its accessible name, where it has one.
// A secret field's value is never part of the model: it reads as one dot a
// character.
#pragma once

#include <QObject>

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "hosts/common/PanelWindow.h"

namespace hosts::thunderbird {

class PanelMirror final : public QObject {
 public:
  // Shows `panel` offscreen; `changed` is called on the main thread, once
  // for a burst of changes, whenever what the panel shows may have changed.
  PanelMirror(std::shared_ptr<platform::mailkit::MEExtensionViewController> panel, std::function<void()> changed);
  ~PanelMirror() override;

  [[nodiscard]] nlohmann::json model() const;

  enum class Done { done, noSuchView, locked, notTypable };
  // Clicks the view, as a user does.
  Done click(const std::string& view);
  // Puts `text` into the field in place of what it held, through the
  // field's own editing.
  Done type(const std::string& view, const std::string& text);

  // What the panel shows of the mail's state: nothing while it shows no
  // choice (signed out), else whether "Ablegen" (true), "Nicht ablegen"
  // (false) or neither is chosen.
  struct Choice {
    bool shown = false;
    std::optional<bool> decision;
  };
  [[nodiscard]] Choice choice() const;
  // Whether the recipient rows are still being looked up.
  [[nodiscard]] bool rowsPending() const;

  // Writes the panel as a PNG (for looking at it); throws as PanelWindow's.
  void writeScreenshot(const std::string& path) const { window_.writeScreenshot(path); }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  [[nodiscard]] QWidget* viewAt(const std::string& id) const;

  PanelWindow window_;
  std::function<void()> changed_;
  bool scheduled_ = false;
};

}  // namespace hosts::thunderbird
