#include "app/SetupWindow.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/VelkorMailApp.h"
#include "platform/bundle/Workspace.h"
#include "platform/ui/TextStyle.h"
#include "velkor/BuildSettings.h"

namespace app {

using platform::ui::TextStyle;
using platform::ui::applyTextStyle;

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
