#include "app/SetupWindow.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include <filesystem>
#include <string>

#include "app/TextStyle.h"
#include "app/VelkorMailApp.h"
#include "journal/Journal.h"
#include "platform/bundle/Workspace.h"
#include "velkor/BuildSettings.h"

namespace app {

namespace {

QLabel* makeLabel(const QString& text, TextStyle style, const char* name, bool wraps) {
  auto* label = new QLabel(text);
  label->setObjectName(name);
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
  if (path.empty() || !std::filesystem::is_regular_file(path, error)) return;
  const auto journal = Journal::open(path).journal;
  if (!journal) return;
  const auto newest = journal->entries(false, SetupWindow::kJournalEntriesShown);
  if (newest.empty()) return;
  auto* section = new QVBoxLayout;
  section->setSpacing(SetupWindow::kStepSpacing);
  section->addWidget(makeLabel(QStringLiteral("Zuletzt gesendet"), TextStyle::bold, "journalHeading", true));
  int shown = 0;
  for (const auto& entry : newest) {
    QString line = QString::fromStdString(entry.sentence);
    // The sentences of mails sent without a filing do not name the mail.
    if (!line.startsWith(QStringLiteral("„"))) {
      const QString subject =
          entry.subject.empty() ? QStringLiteral("(ohne Betreff)") : QString::fromStdString(entry.subject);
      line = QStringLiteral("„") + subject + QStringLiteral("“: ") + line;
    }
    const std::string name = "journalEntry" + std::to_string(shown++);
    section->addWidget(makeLabel(line, TextStyle::calloutSecondary, name.c_str(), true));
  }
  if (const std::size_t open = journal->openCount(); open > 0) {
    section->addWidget(makeLabel(QStringLiteral("Offene Ablagen: %1 – erneut ablegen mit „mailhost refile "
                                                "--all-failed“ oder „velkor-sendmail refile --all-failed“")
                                     .arg(open),
                                 TextStyle::body, "journalOpen", true));
  }
  stack.addLayout(section);
}

}  // namespace

SetupWindow::SetupWindow(const std::string& version, platform::bundle::Workspace& workspace, QWidget* parent)
    : QWidget(parent), workspace_(workspace) {
  setWindowTitle(QStringLiteral("Velkor Mail"));

  auto* stack = new QVBoxLayout(this);
  stack->setContentsMargins(kPadding, kPadding, kPadding, kPadding);
  stack->setSpacing(kSpacing);
  stack->setAlignment(Qt::AlignLeading | Qt::AlignTop);

  stack->addWidget(makeLabel(QStringLiteral("Velkor für Apple Mail"), TextStyle::title2Bold, "title", true));
  stack->addWidget(makeLabel(
      QStringLiteral("Gesendete E-Mails landen als Kommentar beim Kontakt in Velkor. Der Kontakt wird über die "
                     "Empfängeradresse gefunden; ist er noch nicht in Velkor, wird er angelegt."),
      TextStyle::body, "intro", true));

  auto* steps = new QVBoxLayout;
  steps->setSpacing(kStepSpacing);
  steps->addWidget(makeLabel(QStringLiteral("So schalten Sie es ein"), TextStyle::bold, "stepsHeading", true));
  steps->addWidget(makeLabel(QStringLiteral("1. Mail öffnen → Mail → Einstellungen → Erweiterungen"), TextStyle::body,
                             "step1", true));
  steps->addWidget(makeLabel(QStringLiteral("2. Haken bei „Velkor“ setzen"), TextStyle::body, "step2", true));
  steps->addWidget(makeLabel(QStringLiteral("3. Neue E-Mail → auf das Erweiterungs-Symbol (Velkor) in der Symbolleiste "
                                            "klicken und mit Ihrem Velkor-Konto anmelden"),
                             TextStyle::body, "step3", true));
  steps->addWidget(makeLabel(QStringLiteral("4. Bei jeder E-Mail „Ablegen“ oder „Nicht ablegen“ wählen"),
                             TextStyle::body, "step4", true));
  stack->addLayout(steps);

  stack->addWidget(makeLabel(
      QStringLiteral("War Mail beim Installieren schon offen, Mail einmal beenden (⌘Q) und neu öffnen."),
      TextStyle::calloutSecondary, "hint", true));
  addJournalSection(*stack);

  auto* row = new QHBoxLayout;
  auto* openMailButton = new QPushButton(QStringLiteral("Mail öffnen"));
  openMailButton->setObjectName("openMail");
  // As on the desktop the extension comes from: a click does not take focus.
  openMailButton->setFocusPolicy(Qt::TabFocus);
  connect(openMailButton, &QPushButton::clicked, this, [this] { openMail(); });
  row->addWidget(openMailButton, 0, Qt::AlignVCenter);

  const QString host = QString::fromUtf8(velkor::build::kHelpHost);
  auto* help = new QLabel(QStringLiteral("<a href=\"%1\">%2</a>")
                              .arg(QString::fromStdString(VelkorMailApp::helpAddress()).toHtmlEscaped(),
                                   (QStringLiteral("Hilfe auf ") + host).toHtmlEscaped()));
  help->setObjectName("help");
  help->setTextFormat(Qt::RichText);
  help->setTextInteractionFlags(Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
  help->setOpenExternalLinks(false);
  applyTextStyle(*help, TextStyle::body);
  connect(help, &QLabel::linkActivated, this, [this](const QString& address) { openHelp(address); });
  row->addWidget(help, 0, Qt::AlignVCenter);

  row->addStretch(1);
  row->addWidget(makeLabel(QStringLiteral("Version ") + QString::fromStdString(version), TextStyle::captionSecondary,
                           "version", false),
                 0, Qt::AlignVCenter);
  stack->addLayout(row);

  fitToContent();
}

void SetupWindow::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  if (event->type() == QEvent::StyleChange || event->type() == QEvent::FontChange) fitToContent();
}

void SetupWindow::openMail() { workspace_.open(velkor::build::kMailApplication); }

void SetupWindow::openHelp(const QString& address) { workspace_.openURL(address.toStdString()); }

void SetupWindow::fitToContent() {
  setFixedWidth(kWidth);
  layout()->activate();
  setFixedHeight(heightForWidth(kWidth));
}

}  // namespace app
