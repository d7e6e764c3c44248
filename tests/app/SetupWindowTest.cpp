// The setup window as a person sees it: its texts in order with their
// styles, its fixed width and full-height texts, the version from a real
// bundle, and what "Mail öffnen" and the help link ask of the workspace.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QApplication>
#include <QImage>
#include <QLabel>
#include <QLayout>
#include <QPushButton>
#include <QRegularExpression>
#include <QTest>
#include <QTextDocument>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "app/SetupWindow.h"
#include "app/VelkorMailApp.h"
#include "journal/Journal.h"
#include "platform/bundle/Bundle.h"
#include "platform/bundle/Workspace.h"
#include "velkor/BuildSettings.h"

namespace fs = std::filesystem;
using app::SetupWindow;
using app::VelkorMailApp;
using platform::bundle::Bundle;

namespace {

// The workspace as the window sees it, recording what it is asked to open;
// the real workspace's launches are checked in the workspace suite.
class RecordingWorkspace : public platform::bundle::Workspace {
 public:
  // The path is kept in its string form, so a test can compare the record directly with the
  // application path from the build settings.
  void open(const fs::path& path) override { opened.push_back(path.string()); }
  // The view's characters may not outlive the call, so the address is copied into a string of the
  // record's own.
  void openURL(std::string_view url) override { urls.emplace_back(url); }
  std::vector<std::string> opened;
  std::vector<std::string> urls;
};

const app::InstalledHosts kEveryHost{.thunderbird = true, .thunderbirdAddon = true, .mailhost = true, .sendmail = true};

struct Item {
  std::string text;
  std::string style;  // the label's text style; "button" for the button
  // Comparing whole vectors of items checks text, style and position in one EXPECT_EQ; a swapped
  // pair fails just as a wrong text does.
  bool operator==(const Item&) const = default;
};

// googletest finds this operator through Item's namespace and prints a mismatch as "bold:
// Thunderbird: bereit" instead of raw bytes.
std::ostream& operator<<(std::ostream& out, const Item& item) { return out << item.style << ": " << item.text; }

// A label whose format is explicitly rich text is read through a QTextDocument, which drops the
// tags and keeps the words. Other labels give their text unchanged, so markup in a label left on
// automatic format would show up in the comparison.
std::string visibleText(const QLabel& label) {
  if (label.textFormat() != Qt::RichText) return label.text().toStdString();
  QTextDocument document;
  document.setHtml(label.text());
  return document.toPlainText().toStdString();
}

// The window's texts in layout order, nested stacks included.
void collect(QLayout& layout, std::vector<QWidget*>& widgets) {
  // A layout item holds a widget, a nested layout or a spacer; a spacer answers null to both
  // questions and is passed over. Descending at the very place of the nested layout keeps the
  // reading order. A layout inside a child widget is not entered: that widget is listed as one.
  for (int i = 0; i < layout.count(); ++i) {
    QLayoutItem* item = layout.itemAt(i);
    if (item->widget() != nullptr) widgets.push_back(item->widget());
    if (item->layout() != nullptr) collect(*item->layout(), widgets);
  }
}

// Widgets that are neither label nor button are left out. A hidden widget still has its place in
// the layout, so it would be listed too; the window must have a layout, as it is dereferenced
// here.
std::vector<Item> itemsOf(SetupWindow& window) {
  std::vector<QWidget*> widgets;
  collect(*window.layout(), widgets);
  std::vector<Item> items;
  for (QWidget* widget : widgets) {
    if (auto* label = qobject_cast<QLabel*>(widget)) {
      // The style is read from the dynamic property "textStyle"; a label without it gets an empty
      // style and so matches none of the expected items.
      items.push_back({visibleText(*label), label->property("textStyle").toString().toStdString()});
    } else if (auto* button = qobject_cast<QPushButton*>(widget)) {
      items.push_back({button->text().toStdString(), "button"});
    }
  }
  return items;
}

class SetupWindowTest : public ::testing::Test {
 protected:
  // Widgets need a QApplication before the first one is built, and a process may have just one at
  // a time, so the whole suite shares it.
  static void SetUpTestSuite() {
    // QApplication keeps referring to argc and argv for as long as it lives, so they are static
    // and not locals that end with this function.
    static int argc = 1;
    static char name[] = "setup_window_test";
    static char* argv[] = {name, nullptr};
    application_ = std::make_unique<QApplication>(argc, argv);
  }
  // The application ends here, while the process is still fully running, and not during the
  // destruction of static objects.
  static void TearDownTestSuite() { application_.reset(); }

  void SetUp() override {
    // The process id keeps runs at the same time apart. What an earlier process with the same id
    // left behind is removed first, and the bundle's folder is made here because an ofstream
    // creates no folders.
    root_ = fs::temp_directory_path() / ("velkor-setup-window-test-" + std::to_string(::getpid()));
    fs::remove_all(root_);
    fs::create_directories(root_ / "VelkorMail.app");
  }
  void TearDown() override { fs::remove_all(root_); }

  Bundle bundleWith(const std::string& info) const {
    // The stream is a temporary, closed at the end of this statement, so the file is complete
    // before the Bundle is built on it. A second call overwrites the earlier Info.json.
    std::ofstream(root_ / "VelkorMail.app/Info.json") << info;
    return Bundle(root_ / "VelkorMail.app");
  }

  // The window of a machine with every host ready (what VelkorMailApp::body
  // finds on this one is checked on its own).
  std::unique_ptr<SetupWindow> shownWindow(const Bundle& bundle, const app::InstalledHosts& hosts = kEveryHost) {
    // The window asks workspace_ of the fixture to open things, so the tests read there what a
    // click did. As a fixture member it outlives the window, which the tests hold in locals.
    auto window = std::make_unique<SetupWindow>(VelkorMailApp::version(bundle), hosts, workspace_);
    window->show();
    // Sizes and positions are read after this point, so the window has to be on screen first.
    // ASSERT_TRUE cannot stand here, since it returns nothing from a function that must return a
    // window.
    EXPECT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    return window;
  }

  static inline std::unique_ptr<QApplication> application_;
  fs::path root_;
  RecordingWorkspace workspace_;
};

// Both parts are given as JSON text, which the version line joins as "1.2 (7)".
const char* const kFullInfo = R"({"CFBundleShortVersionString": "1.2", "CFBundleVersion": "7"})";
// The host comes from the build settings, so the expected link text and address follow a change
// there.
const std::string kHost = velkor::build::kHelpHost;

TEST_F(SetupWindowTest, ShowsEveryTextInItsOrderAndStyle) {
  auto window = shownWindow(bundleWith(kFullInfo));
  EXPECT_EQ(window->windowTitle().toStdString(), "Velkor Mail");
  // This is the complete window: a text added anywhere needs its line here. There is no "Zuletzt
  // gesendet" section in it, so the journal the window reads must have nothing to show.
  const std::vector<Item> expected = {
      {"Velkor für Ihr Mailprogramm", "title2Bold"},
      {"Gesendete E-Mails landen als Kommentar beim Kontakt in Velkor. Der Kontakt wird über die Empfängeradresse "
       "gefunden; ist er noch nicht in Velkor, wird er angelegt.",
       "body"},
      {"So schalten Sie es ein", "bold"},
      {"Thunderbird: bereit", "bold"},
      {"1. Thunderbird öffnen → Verfassen → in der Symbolleiste auf „Velkor“ klicken und mit Ihrem Velkor-Konto "
       "anmelden",
       "body"},
      {"2. Bei jeder E-Mail „Ablegen“ oder „Nicht ablegen“ wählen", "body"},
      {"mailhost: bereit", "bold"},
      {"„Mail öffnen“ → auf „Velkor“ in der Symbolleiste klicken und anmelden", "body"},
      {"velkor-sendmail: bereit", "bold"},
      {"Im Mailprogramm (neomutt, mutt, git send-email) velkor-sendmail als sendmail eintragen, etwa „set "
       "sendmail=\"velkor-sendmail --decision file\"“, und einmal „velkor-sendmail login --email ADRESSE“ aufrufen",
       "body"},
      {"War Thunderbird beim Installieren schon offen, Thunderbird einmal beenden (Strg+Q) und neu öffnen.",
       "calloutSecondary"},
      {"Mail öffnen", "button"},
      {"Hilfe auf " + kHost, "body"},
      {"Version 1.2 (7)", "captionSecondary"},
  };
  EXPECT_EQ(itemsOf(*window), expected);
}

// What each host's status line says, and the first step under it, for the
// machines the window may meet.
TEST_F(SetupWindowTest, StepsNameTheHostsThisMachineHas) {
  // statuses is compared in full, in the order Thunderbird, mailhost, velkor-sendmail;
  // thunderbirdStep is just the beginning of the first step's text.
  struct Case {
    const char* name;
    app::InstalledHosts hosts;
    std::vector<std::string> statuses;
    std::string thunderbirdStep;
  };
  // The last case has the add-on but no Thunderbird and still expects "nicht installiert": the
  // missing program is reported before the state of its add-on is looked at.
  const Case cases[] = {
      {"every host", kEveryHost, {"Thunderbird: bereit", "mailhost: bereit", "velkor-sendmail: bereit"},
       "1. Thunderbird öffnen"},
      {"Thunderbird without the add-on", {.thunderbird = true, .mailhost = true, .sendmail = true},
       {"Thunderbird: das Add-on fehlt", "mailhost: bereit", "velkor-sendmail: bereit"}, "Das Paket velkor-mail neu"},
      {"no Thunderbird, no velkor-sendmail", {.thunderbirdAddon = true, .mailhost = true},
       {"Thunderbird: nicht installiert", "mailhost: bereit", "velkor-sendmail: nicht installiert"},
       "Thunderbird installieren (sudo apt install thunderbird)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto window = shownWindow(bundleWith(kFullInfo), c.hosts);
    std::vector<std::string> statuses;
    for (const char* name : {"thunderbirdStatus", "mailhostStatus", "sendmailStatus"}) {
      // Labels are found by the object names the window gives them, so renaming one there means
      // renaming it here.
      statuses.push_back(window->findChild<QLabel*>(name)->text().toStdString());
    }
    EXPECT_EQ(statuses, c.statuses);
    // rfind with position 0 can match nowhere but at the start, so the result is 0 exactly when
    // the step begins with the expected words.
    EXPECT_EQ(window->findChild<QLabel*>("thunderbirdStep1")->text().toStdString().rfind(c.thunderbirdStep, 0), 0u);
  }
}

// The hosts are found where the package and Thunderbird put them: programs
// that can be run, the add-on together with its host's manifest.
TEST_F(SetupWindowTest, FindsTheInstalledHosts) {
  const fs::path bin = root_ / "bin", addon = root_ / "velkor-mail@velkor.de.xpi", manifest = root_ / "de.velkor.mail.json";
  fs::create_directories(bin);
  auto program = [&](const char* name, fs::perms perms) {
    std::ofstream(bin / name) << "#!/bin/sh\n";
    // The permissions replace those the file was created with, so the result does not depend on
    // the umask of the process.
    fs::permissions(bin / name, perms);
  };
  program("thunderbird", fs::perms::owner_all);
  program("mailhost", fs::perms::owner_read | fs::perms::owner_write);  // not runnable
  fs::create_directories(bin / "velkor-sendmail");                          // a folder, no program
  // The program and manifest lists begin with a place that does not exist, so the search has to go
  // on past a missing entry to reach the one set up above.
  const app::HostPlaces places{{root_ / "nothing", bin}, {addon}, {root_ / "missing.json", manifest}};

  // Thunderbird is a runnable file and is found; mailhost lacks the execute bits and
  // velkor-sendmail is a folder, so neither counts although both names exist in bin.
  auto found = app::findInstalledHosts(places);
  EXPECT_TRUE(found.thunderbird);
  EXPECT_FALSE(found.thunderbirdAddon);
  EXPECT_FALSE(found.mailhost);
  EXPECT_FALSE(found.sendmail);

  std::ofstream(addon) << "PK";
  EXPECT_FALSE(app::findInstalledHosts(places).thunderbirdAddon);  // no manifest yet
  std::ofstream(manifest) << "{}";
  // With the add-on file written first and the manifest second, the answer changes at the second
  // step: each of them alone is not enough.
  EXPECT_TRUE(app::findInstalledHosts(places).thunderbirdAddon);
}

TEST_F(SetupWindowTest, ShowsTheNewestMailsOfTheFilingJournalAndTheOpenFilings) {
  using namespace velkor::journal;
  // A data folder of this process's own (the offscreen and the X suite run
  // at once), given back when the test ends.
  struct DataHome {
    std::string saved;
    // The old value is copied before the constructor's body changes the environment, since the
    // pointer getenv gives need not survive a setenv.
    explicit DataHome(const fs::path& dir) : saved(std::getenv("XDG_DATA_HOME") ? std::getenv("XDG_DATA_HOME") : "") {
      setenv("XDG_DATA_HOME", dir.c_str(), 1);
    }
    // A variable that was unset comes back as an empty one, which the XDG rules for base
    // directories treat like an unset one.
    ~DataHome() { setenv("XDG_DATA_HOME", saved.c_str(), 1); }
  } dataHome{root_ / "data"};
  // The path is asked for after dataHome has set the variable; earlier, it would point to the
  // user's own data folder.
  const fs::path path = Journal::defaultPath();
  {
    // This journal object ends with the block, before the window is built. The window is handed no
    // journal, so what it shows was read back from the file.
    auto journal = Journal::open(path).journal;
    ASSERT_TRUE(journal);
    // An ASSERT inside a lambda leaves the lambda and not the test, and it needs one that returns
    // void.
    const auto add = [&](std::int64_t time, std::string subject, std::string sentence, bool open) {
      Entry entry;
      entry.time = time;
      entry.subject = std::move(subject);
      entry.sentence = std::move(sentence);
      entry.open = open;
      ASSERT_TRUE(journal->add(entry, 36500));
    };
    // Four mails go in, 100 seconds apart, and three are expected below, the newest first, so this
    // oldest one must drop out.
    add(1'798'000'000, "Ältestes", "„Ältestes“ abgelegt bei: Hans Müller", false);
    add(1'798'000'100, "Rechnung",
        "Ablage in Velkor fehlgeschlagen (Zeitüberschreitung bei der Anforderung.). Die Mail wurde trotzdem gesendet.",
        true);
    add(1'798'000'200, "", "Nicht abgelegt: „Nicht ablegen“ gewählt.", false);
    add(1'798'000'300, "Angebot", "„Angebot“ abgelegt bei: Hans Müller, Dr. Eva Lang", false);
  }
  auto window = shownWindow(bundleWith(kFullInfo));
  const auto items = itemsOf(*window);
  const auto heading = std::find_if(items.begin(), items.end(), [](const Item& item) { return item.text == "Zuletzt gesendet"; });
  // Eight is the section's five items (heading, three mails, the open filings) and the three after
  // it: button, help link and version.
  ASSERT_LE(std::distance(heading, items.end()), 8) << "the journal's section comes just before the bottom row";
  const std::vector<Item> journalItems(heading, std::min(heading + 5, items.end()));
  // The sentence for "Angebot" already names its subject and stands as it is. The failed filing
  // does not, so „Rechnung“ is put before it, and the empty subject becomes „(ohne Betreff)“. One
  // of the four entries is open, which gives the 1 in the last line.
  const std::vector<Item> expected = {
      {"Zuletzt gesendet", "bold"},
      {"„Angebot“ abgelegt bei: Hans Müller, Dr. Eva Lang", "calloutSecondary"},
      {"„(ohne Betreff)“: Nicht abgelegt: „Nicht ablegen“ gewählt.", "calloutSecondary"},
      {"„Rechnung“: Ablage in Velkor fehlgeschlagen (Zeitüberschreitung bei der Anforderung.). Die Mail wurde "
       "trotzdem gesendet.",
       "calloutSecondary"},
      {"Offene Ablagen: 1 – erneut ablegen mit „mailhost refile --all-failed“ oder „velkor-sendmail refile "
       "--all-failed“",
       "body"},
  };
  EXPECT_EQ(journalItems, expected);
  for (const char* name : {"journalEntry2", "journalOpen"}) {
    auto* label = window->findChild<QLabel*>(name);
    ASSERT_NE(label, nullptr) << name;
    EXPECT_GE(label->height(), label->heightForWidth(label->width())) << name << " is shown whole";
  }
  // A picture is written just when the variable names a folder; the folder has to exist, as saving
  // does not create it.
  if (const char* shots = std::getenv("VELKOR_SCREENSHOT_DIR")) {
    window->grab().save(QString::fromLocal8Bit(shots) + "/setup-window-journal.png");
  }
}

TEST_F(SetupWindowTest, StylesAreTheirFontsAndColours) {
  auto window = shownWindow(bundleWith(kFullInfo));
  auto label = [&](const char* name) { return window->findChild<QLabel*>(name); };
  // The intro's font is the yardstick. Sizes are compared with each other and not with fixed
  // numbers, so the test holds for the desktop's own font size: title above body, steps heading
  // equal to it, hint below it, version below the hint.
  const QFont body = label("intro")->font();
  EXPECT_FALSE(body.bold());
  EXPECT_TRUE(label("title")->font().bold());
  EXPECT_GT(label("title")->font().pointSizeF(), body.pointSizeF());
  EXPECT_TRUE(label("stepsHeading")->font().bold());
  EXPECT_EQ(label("stepsHeading")->font().pointSizeF(), body.pointSizeF());
  EXPECT_LT(label("hint")->font().pointSizeF(), body.pointSizeF());
  EXPECT_LT(label("version")->font().pointSizeF(), label("hint")->font().pointSizeF());
  // Secondary text is the window text, dimmed.
  const QColor text = label("intro")->palette().color(QPalette::WindowText);
  EXPECT_EQ(text.alpha(), 255);
  for (const char* secondary : {"hint", "version"}) {
    SCOPED_TRACE(secondary);
    const QColor dimmed = label(secondary)->palette().color(QPalette::WindowText);
    EXPECT_LT(dimmed.alpha(), 255);
    // rgb() leaves the alpha out, so this compares the colour itself while the line above checks
    // the dimming.
    EXPECT_EQ(dimmed.rgb(), text.rgb());
  }
}

TEST_F(SetupWindowTest, Is500WideNotResizableAndShowsLongTextsWhole) {
  auto window = shownWindow(bundleWith(kFullInfo));
  EXPECT_EQ(window->width(), 500);
  // Equal minimum and maximum sizes are what makes the window fixed: the resize to 800 by 1000
  // below is clamped back to them.
  EXPECT_EQ(window->minimumSize(), window->maximumSize());
  EXPECT_EQ(window->size(), window->minimumSize());
  const QSize fixed = window->size();
  window->resize(800, 1000);
  EXPECT_EQ(window->size(), fixed);

  for (auto* label : window->findChildren<QLabel*>()) {
    SCOPED_TRACE(visibleText(*label));
    // A label's position is relative to its parent, so it is mapped into window coordinates before
    // the margins are checked.
    const QRect box(label->mapTo(window.get(), QPoint(0, 0)), label->size());
    EXPECT_GE(box.left(), 24);
    // QRect's right() is the last pixel inside. A label at 24 and 452 wide ends at 475; adding 1
    // gives 476, which is 500 - 24. The same holds for bottom().
    EXPECT_LE(box.right() + 1, 500 - 24);
    EXPECT_LE(box.bottom() + 1, window->height() - 24);
    // Nothing cut: the label is as tall as its text at its width needs.
    const int needed = label->wordWrap() ? label->heightForWidth(label->width()) : label->sizeHint().height();
    EXPECT_GE(label->height(), needed);
  }
  // The long texts fill the stack's 452 and wrap onto further lines.
  for (const char* name : {"intro", "thunderbirdStep1", "hint"}) {
    SCOPED_TRACE(name);
    auto* label = window->findChild<QLabel*>(name);
    // 452 is the window's 500 less a margin of 24 on both sides. Two line spacings in height then
    // prove that the text wrapped.
    EXPECT_EQ(label->width(), 452);
    EXPECT_GE(label->height(), 2 * label->fontMetrics().lineSpacing());
  }
}

TEST_F(SetupWindowTest, VersionComesFromTheBundleWithAQuestionMarkForEachMissingPart) {
  struct Case {
    const char* name;
    // No value means that Info.json does not exist at all, unlike a file that exists and cannot be
    // parsed.
    std::optional<std::string> info;
    std::string version;
  };
  // The two parts fail independently: a build given as the number 7 instead of the text "7" counts
  // as missing, yet the short version stays, while a broken file loses both.
  const Case cases[] = {
      {"short version and build", kFullInfo, "1.2 (7)"},
      {"no build", R"({"CFBundleShortVersionString": "1.2"})", "1.2 (?)"},
      {"build not text", R"({"CFBundleShortVersionString": "1.2", "CFBundleVersion": 7})", "1.2 (?)"},
      {"no short version", R"({"CFBundleVersion": "7"})", "? (7)"},
      {"unreadable file", "{", "? (?)"},
      {"no info dictionary", std::nullopt, "? (?)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The cases share one bundle folder. Without this, the case with no file would read the one
    // written by the case before it.
    fs::remove(root_ / "VelkorMail.app/Info.json");
    const Bundle bundle = c.info ? bundleWith(*c.info) : Bundle(root_ / "VelkorMail.app");
    EXPECT_EQ(VelkorMailApp::version(bundle), c.version);
    // body() looks for the hosts of the machine the test runs on, so nothing but the version label
    // is checked here.
    auto window = VelkorMailApp::body(bundle, workspace_);
    EXPECT_EQ(window->findChild<QLabel*>("version")->text().toStdString(), "Version " + c.version);
  }
}

TEST_F(SetupWindowTest, MailOpensAtTheFixedPathAndTheWindowStaysAsItWas) {
  auto window = shownWindow(bundleWith(kFullInfo));
  // Picture, texts and size are taken before the click, as the comparison below needs the
  // untouched state.
  const QImage before = window->grab().toImage();
  const auto itemsBefore = itemsOf(*window);
  const QSize sizeBefore = window->size();

  QTest::mouseClick(window->findChild<QPushButton*>("openMail"), Qt::LeftButton);
  // Repaints and other posted events are delivered first, so a late change of the window would
  // show in the comparison.
  QApplication::processEvents();

  // Comparing with a list of one element also checks that a single click opens Mail once and not
  // twice.
  EXPECT_EQ(workspace_.opened, std::vector<std::string>{velkor::build::kMailApplication});
  EXPECT_TRUE(workspace_.urls.empty());
  EXPECT_EQ(itemsOf(*window), itemsBefore);
  EXPECT_EQ(window->size(), sizeBefore);
  EXPECT_TRUE(window->grab().toImage() == before);
}

TEST_F(SetupWindowTest, TheHelpLinkOpensTheHelpPageInTheBrowser) {
  const std::string address = "https://" + kHost + "/plattform/plugins/apple-mail/";
  EXPECT_EQ(VelkorMailApp::helpAddress(), address);
  auto window = shownWindow(bundleWith(kFullInfo));
  auto* help = window->findChild<QLabel*>("help");
  // The address is taken from the href inside the label's markup; group 1 is what stands between
  // the quotes.
  const auto href = QRegularExpression("href=\"([^\"]*)\"").match(help->text()).captured(1);
  EXPECT_EQ(href.toStdString(), address);

  // The click goes to the left edge, where the link's text begins. The default is the label's
  // centre, which can lie beyond the end of a short text.
  QTest::mouseClick(help, Qt::LeftButton, {}, QPoint(4, help->height() / 2));
  QApplication::processEvents();
  EXPECT_EQ(workspace_.urls, std::vector<std::string>{address});
  EXPECT_TRUE(workspace_.opened.empty());
}

}  // namespace
