/*
 * Builds the whole window once, in the constructor, from the hosts it is given and the journal on
 * disk; later changes to either do not show in an open window. Sections are stacked from top to
 * bottom in one layout, and fitToContent then derives the height from the wrapped texts. It runs
 * again when the style or font changes, since both alter how the texts wrap. Clicks on the button
 * and the help link go out through the workspace reference.
 */
#include "app/SetupWindow.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include <filesystem>
#include <string>

#include "app/VelkorMailApp.h"
#include "journal/HistoryText.h"
#include "journal/Journal.h"
#include "platform/bundle/Workspace.h"
#include "platform/ui/TextStyle.h"
#include "velkor/BuildSettings.h"

namespace app {

using platform::ui::TextStyle;
using platform::ui::applyTextStyle;

namespace {

// The label is made without a parent; the caller must add it to a layout, which hands it to the
// window. `name` may point into a temporary string, because the object name is kept as a QString
// of its own.
QLabel* makeLabel(const QString& text, TextStyle style, const char* name, bool wraps) {
  auto* label = new QLabel(text);
  label->setObjectName(name);
  // Plain text keeps a mail subject such as "<b>Angebot</b>" from being read as markup in the
  // journal rows.
  label->setTextFormat(Qt::PlainText);
  label->setAlignment(Qt::AlignLeading | Qt::AlignTop);
  label->setWordWrap(wraps);
  applyTextStyle(*label, style);
  return label;
}

// The newest mails of the filing journal and how many filings are open;
// nothing while there is no journal (it is not made here).
void addJournalSection(QVBoxLayout& stack) {
  using velkor::journal::Journal;
  const auto path = Journal::defaultPath();
  std::error_code error;
  // The error_code overload turns a path that cannot be examined into an early return instead of
  // an exception in the constructor.
  if (path.empty() || !std::filesystem::is_regular_file(path, error)) return;
  const auto journal = Journal::open(path).journal;
  if (!journal) return;
  const auto newest = journal->entries(false, SetupWindow::kJournalEntriesShown);
  // Leaving before the section is made avoids a heading with nothing below it.
  if (newest.empty()) return;
  auto* section = new QVBoxLayout;
  section->setSpacing(SetupWindow::kStepSpacing);
  section->addWidget(makeLabel(QStringLiteral("Zuletzt gesendet"), TextStyle::bold, "journalHeading", true));
  int shown = 0;
  for (const auto& entry : newest) {
    const QString line = QString::fromStdString(velkor::journal::summaryLine(entry));
    // The rows are named journalEntry0, journalEntry1 and so on, counted from zero, unlike the
    // host steps, which start at 1.
    const std::string name = "journalEntry" + std::to_string(shown++);
    section->addWidget(makeLabel(line, TextStyle::calloutSecondary, name.c_str(), true));
  }
  // The number is asked of the journal, not counted from the rows above, so it can be larger than
  // kJournalEntriesShown.
  if (const std::size_t open = journal->openCount(); open > 0) {
    section->addWidget(makeLabel(QStringLiteral("Offene Ablagen: %1 – erneut ablegen mit „mailhost refile "
                                                "--all-failed“ oder „velkor-sendmail refile --all-failed“")
                                     .arg(open),
                                 TextStyle::body, "journalOpen", true));
  }
  stack.addLayout(section);
}

}  // namespace

// The order of the addWidget and addLayout calls is the order on screen. Child layouts are created
// without a parent and belong to the window once they are added to the stack.
SetupWindow::SetupWindow(const std::string& version, const InstalledHosts& hosts, platform::bundle::Workspace& workspace,
                         QWidget* parent)
    : QWidget(parent), workspace_(workspace) {
  setWindowTitle(QStringLiteral("Velkor Mail"));

  // Passing `this` installs the stack as the window's layout, which fitToContent later reaches
  // through layout().
  auto* stack = new QVBoxLayout(this);
  stack->setContentsMargins(kPadding, kPadding, kPadding, kPadding);
  stack->setSpacing(kSpacing);
  stack->setAlignment(Qt::AlignLeading | Qt::AlignTop);

  stack->addWidget(makeLabel(QStringLiteral("Velkor für Ihr Mailprogramm"), TextStyle::title2Bold, "title", true));
  stack->addWidget(makeLabel(
      QStringLiteral("Gesendete E-Mails landen als Kommentar beim Kontakt in Velkor. Der Kontakt wird über die "
                     "Empfängeradresse gefunden; ist er noch nicht in Velkor, wird er angelegt."),
      TextStyle::body, "intro", true));

  // Each host of this machine: whether it is ready, and how to switch the
  // extension on in it.
  auto* steps = new QVBoxLayout;
  steps->setSpacing(kStepSpacing);
  steps->addWidget(makeLabel(QStringLiteral("So schalten Sie es ein"), TextStyle::bold, "stepsHeading", true));
  // The name is the stem of the object names: "thunderbird" with two lines gives
  // thunderbirdStatus, thunderbirdStep1 and thunderbirdStep2. The lambda captures locals by
  // reference and is used only inside the constructor.
  auto addHost = [&](const char* name, const QString& status, const QStringList& lines) {
    auto* host = new QVBoxLayout;
    host->setSpacing(kStepSpacing);
    // The top margin adds to the spacing of `steps`, so 6 + 6 = 12 pixels separate one host from
    // the next, while lines within a host stay 6 apart.
    host->setContentsMargins(0, kStepSpacing, 0, 0);
    host->addWidget(makeLabel(status, TextStyle::bold, (std::string(name) + "Status").c_str(), true));
    for (int i = 0; i < lines.size(); ++i) {
      host->addWidget(makeLabel(lines[i], TextStyle::body, (std::string(name) + "Step" + std::to_string(i + 1)).c_str(), true));
    }
    steps->addLayout(host);
  };
  // Three cases from two flags: the add-on counts only together with the program. If the add-on's
  // files are there but Thunderbird is not, the last branch applies and asks for Thunderbird
  // alone.
  if (hosts.thunderbird && hosts.thunderbirdAddon) {
    addHost("thunderbird", QStringLiteral("Thunderbird: bereit"),
            {QStringLiteral("1. Thunderbird öffnen → Verfassen → in der Symbolleiste auf „Velkor“ klicken und mit Ihrem "
                            "Velkor-Konto anmelden"),
             QStringLiteral("2. Bei jeder E-Mail „Ablegen“ oder „Nicht ablegen“ wählen")});
  } else if (hosts.thunderbird) {
    addHost("thunderbird", QStringLiteral("Thunderbird: das Add-on fehlt"),
            {QStringLiteral("Das Paket velkor-mail neu installieren (sudo apt install --reinstall velkor-mail); danach "
                            "ist das Add-on in jedem Thunderbird-Profil eingeschaltet.")});
  } else {
    addHost("thunderbird", QStringLiteral("Thunderbird: nicht installiert"),
            {QStringLiteral("Thunderbird installieren (sudo apt install thunderbird); das Add-on ist danach in jedem "
                            "Profil eingeschaltet.")});
  }
  addHost("mailhost", hosts.mailhost ? QStringLiteral("mailhost: bereit") : QStringLiteral("mailhost: nicht installiert"),
          {hosts.mailhost ? QStringLiteral("„Mail öffnen“ → auf „Velkor“ in der Symbolleiste klicken und anmelden")
                          : QStringLiteral("Kommt mit dem Paket velkor-mail.")});
  addHost("sendmail",
          hosts.sendmail ? QStringLiteral("velkor-sendmail: bereit") : QStringLiteral("velkor-sendmail: nicht installiert"),
          {hosts.sendmail
               ? QStringLiteral("Im Mailprogramm (neomutt, mutt, git send-email) velkor-sendmail als sendmail eintragen, "
                                "etwa „set sendmail=\"velkor-sendmail --decision file\"“, und einmal "
                                "„velkor-sendmail login --email ADRESSE“ aufrufen")
               : QStringLiteral("Kommt mit dem Paket velkor-mail.")});
  stack->addLayout(steps);

  stack->addWidget(makeLabel(
      QStringLiteral("War Thunderbird beim Installieren schon offen, Thunderbird einmal beenden (Strg+Q) und neu öffnen."),
      TextStyle::calloutSecondary, "hint", true));
  addJournalSection(*stack);

  auto* row = new QHBoxLayout;
  auto* openMailButton = new QPushButton(QStringLiteral("Mail öffnen"));
  openMailButton->setObjectName("openMail");
  // As on the desktop the extension comes from: a click does not take focus.
  openMailButton->setFocusPolicy(Qt::TabFocus);
  // With `this` as context the connection ends with the window, so the lambda cannot run on a
  // destroyed one.
  connect(openMailButton, &QPushButton::clicked, this, [this] { openMail(); });
  row->addWidget(openMailButton, 0, Qt::AlignVCenter);

  const QString host = QString::fromUtf8(velkor::build::kHelpHost);
  // Both parts are escaped because the label is rich text. Giving them to one arg call fills %1
  // and %2 in a single pass, so a percent sign in the address is not taken for a placeholder.
  auto* help = new QLabel(QStringLiteral("<a href=\"%1\">%2</a>")
                              .arg(QString::fromStdString(VelkorMailApp::helpAddress()).toHtmlEscaped(),
                                   (QStringLiteral("Hilfe auf ") + host).toHtmlEscaped()));
  help->setObjectName("help");
  help->setTextFormat(Qt::RichText);
  help->setTextInteractionFlags(Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
  // QLabel would otherwise open the link by itself and not emit linkActivated, bypassing the
  // workspace.
  help->setOpenExternalLinks(false);
  applyTextStyle(*help, TextStyle::body);
  connect(help, &QLabel::linkActivated, this, [this](const QString& address) { openHelp(address); });
  row->addWidget(help, 0, Qt::AlignVCenter);

  // The stretch takes the spare width and pushes the version to the right edge.
  row->addStretch(1);
  row->addWidget(makeLabel(QStringLiteral("Version ") + QString::fromStdString(version), TextStyle::captionSecondary,
                           "version", false),
                 0, Qt::AlignVCenter);
  stack->addLayout(row);

  // This has to come last: a widget added after it would not be counted in the fixed height.
  fitToContent();
}

void SetupWindow::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  // Other changes, such as a new window title or activation, leave the text metrics alone and need
  // no new size.
  if (event->type() == QEvent::StyleChange || event->type() == QEvent::FontChange) fitToContent();
}

void SetupWindow::openMail() { workspace_.open(velkor::build::kMailApplication); }

void SetupWindow::openHelp(const QString& address) { workspace_.openURL(address.toStdString()); }

// Width comes first, because the height depends on where the texts wrap: 500 less 24 on either
// side leaves 452 for them. Activating the layout applies pending changes before the height is
// read. heightForWidth gives a usable value only while the layout contains something whose height
// depends on its width, here the wrapping labels; without them it would return -1.
void SetupWindow::fitToContent() {
  setFixedWidth(kWidth);
  layout()->activate();
  setFixedHeight(heightForWidth(kWidth));
}

}  // namespace app
