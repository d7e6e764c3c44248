// The setup window: a fixed 500-wide column with 24 of padding, texts that
// wrap and grow the window in height instead of being cut, the steps for
// each host of this machine (Thunderbird, mailhost, velkor-sendmail) with
// whether it is ready, once mails were sent the newest of the filing
// journal and how many filings are open, and a bottom row with "Mail
// öffnen", the help link and the version. The window's size
// follows its content and cannot be changed.
#pragma once

#include <QWidget>

#include <cstddef>
#include <string>

#include "app/InstalledHosts.h"

namespace platform::bundle {
class Workspace;
}

namespace app {

class SetupWindow : public QWidget {
 public:
  static constexpr int kWidth = 500;
  static constexpr int kPadding = 24;
  static constexpr int kSpacing = 14;
  static constexpr int kStepSpacing = 6;
  // How many of the filing journal's newest mails the window shows.
  static constexpr std::size_t kJournalEntriesShown = 3;

  // `version` as VelkorMailApp::version gives it; `hosts` says which hosts
  // the steps name as ready; `workspace` opens Mail and the help page and
  // must outlive the window.
  SetupWindow(const std::string& version, const InstalledHosts& hosts, platform::bundle::Workspace& workspace,
              QWidget* parent = nullptr);

 protected:
  void changeEvent(QEvent* event) override;

 private:
  void openMail();
  void openHelp(const QString& address);
  // Fixes the window at the full width and the height its content needs.
  void fitToContent();

  platform::bundle::Workspace& workspace_;
};

}  // namespace app
