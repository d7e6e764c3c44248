// What can be measured of the panel as a person sees it, in each of its
// states, in a light and a dark palette, at the default font and at 11 pt:
// the selected segment stands out from the other, small text reads on its
// background (4.5:1) and is not smaller than the desktop's smallest size, no
// text is wider than its room, the popup stays inside the screen's available
// area (30 recipients, opened at the right edge), Tab follows the order the
// panel shows its controls in, and every control has an accessible name.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QComboBox>
#include <QFontDatabase>
#include <QGraphicsEffect>
#include <QImage>
#include <QScreen>
#include <QStyle>
#include <QStyleFactory>

#include <ctime>

#include "PanelFixture.h"
#include "extension/DraftCheckbox.h"
#include "hosts/common/panel/PanelWindow.h"
#include "journal/Journal.h"
#include "platform/ui/TextStyle.h"

using namespace platform::mailkit::panel;
using platform::mailkit::MEPanelState;
using platform::mailkit::MESignInOutcome;
using testing_support::PanelTest;
namespace Keychain = velkor::Keychain;

namespace {

// The window text stands about 11.5:1 against the window by the WCAG formula, so a label that
// misses 4.5:1 in the dark looks has taken its colour from somewhere other than these two roles.
// Window is also the background the test measures every label against.
QPalette darkPalette() {
  QPalette p;
  const QColor window(0x2b, 0x2b, 0x2e), text(0xe8, 0xe8, 0xea);
  p.setColor(QPalette::Window, window);
  p.setColor(QPalette::WindowText, text);
  p.setColor(QPalette::Base, QColor(0x1e, 0x1e, 0x20));
  p.setColor(QPalette::Text, text);
  p.setColor(QPalette::Button, QColor(0x3a, 0x3a, 0x3e));
  p.setColor(QPalette::ButtonText, text);
  p.setColor(QPalette::Mid, QColor(0x60, 0x60, 0x66));
  p.setColor(QPalette::Highlight, QColor(0x3d, 0x7a, 0xd6));
  return p;
}

// Whether `view` is drawn dimmed on purpose (a proposal under "Nicht ablegen").
bool dimmed(const QWidget* view, const QWidget* root) {
  // An effect on a container dims everything inside it, so the parents up to `root` count as well.
  // `root` itself is not asked: an effect there would otherwise exempt the whole panel from the
  // contrast check.
  for (const QWidget* at = view; at != nullptr && at != root; at = at->parentWidget()) {
    if (at->graphicsEffect() != nullptr) return true;
  }
  return false;
}

// The descendants of `root` at any depth, without `root` itself, in the order of the object tree.
// That need not be the order on the screen, which is why the Tab check below looks for the topmost
// control itself.
std::vector<QWidget*> shownWidgets(QWidget* root) {
  std::vector<QWidget*> shown;
  for (QWidget* view : root->findChildren<QWidget*>()) {
    // Asks about the ancestors below `root` and not about the screen, so widgets of a hidden face
    // drop out even while the popup's own window is not exposed.
    if (view->isVisibleTo(root)) shown.push_back(view);
  }
  return shown;
}

// The widget's rectangle in the coordinates of `root`.
QRect placed(const QWidget* view, const QWidget* root) { return QRect(view->mapTo(root, QPoint(0, 0)), view->size()); }

// Changes the look of the whole application and puts it back afterwards, because style, palette
// and font are global and would reach the tests that run later in the same program.
class PanelMeasuresTest : public PanelTest {
 protected:
  void SetUp() override {
    PanelTest::SetUp();
    // One fixed style, so that the measures do not vary with the style of the desktop the test
    // runs on. It has to be set before the palette is read, as `light` is that style's own
    // palette. QApplication takes ownership of it.
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    light = QApplication::style()->standardPalette();
    regularFont = QApplication::font();
  }
  void TearDown() override {
    // The popups go first: they hold panels, and PanelTest::TearDown waits for jobs and delivers
    // deferred deletions afterwards. It also spares them the change back to the regular palette
    // and font.
    windows.clear();
    QApplication::setPalette(light);
    QApplication::setFont(regularFont);
    PanelTest::TearDown();
  }

  // The panel of `w` in the popup a host shows it in, opened under a button
  // at the screen's right edge.
  hosts::PanelWindow& popUp(const Window& w) {
    // Replaces the widget that earlier popups were given as their parent, so `windows` must be
    // empty when this is called. The test sees to that by clearing both after each state.
    parent = std::make_unique<QWidget>();
    parent->show();
    auto window = std::make_unique<hosts::PanelWindow>(Panel::make(w.handler, w.session), parent.get());
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    // Only 60 pixels are left to the right of this position. With a screen 1920 wide that starts
    // at 0, right() is 1919 and the popup is put at 1859; any panel wider than that has to be
    // shifted by PanelWindow itself to pass the check of its place.
    window->window()->move(screen.right() - 60, screen.top() + 40);
    window->show();
    windows.push_back(std::move(window));
    // The reference stays good when `windows` grows, since the vector moves the pointers and not
    // the popups; it ends with windows.clear().
    return *windows.back();
  }

  // Read anew on every call, so a wait that uses it sees what the model holds at that moment.
  static const MEPanelState& modelState(hosts::PanelWindow& window) {
    return window.panel().representedObject()->state();
  }
  // Waits for the account face as well as for the end of the lookups. If the session ends
  // meanwhile, the form shows instead and this returns false after the 10 s of waitFor.
  bool rowsShown(hosts::PanelWindow& window) {
    return waitFor([&] {
      return modelState(window).face == MEPanelState::Face::account &&
             modelState(window).account.rowsPhase != MEPanelState::Account::Rows::lookingUp;
    });
  }

  QPalette light;
  QFont regularFont;
  std::unique_ptr<QWidget> parent;
  // Declared after `parent`, so the popups are destroyed before the widget they were opened under.
  std::vector<std::unique_ptr<hosts::PanelWindow>> windows;
};

// One way to bring a fresh popup into a state. `reach` runs once per look, four times in all, so
// it may not count on anything an earlier run left behind or used up.
struct State {
  const char* name;
  // Brings the panel into the state; false when it did not get there.
  std::function<bool(hosts::PanelWindow*&)> reach;
};

// Four looks times ten states give 40 passes, each with a popup of its own. The EXPECT checks let
// a pass go on and gather its findings; a failed ASSERT ends the whole test, because later passes
// rely on the clean-up at the end of this one.
TEST_F(PanelMeasuresTest, EveryStateReadsAndFitsInBothPalettesAndAtElevenPoints) {
  std::vector<std::string> thirty;
  // Number 7 becomes "Kundin Nummer 7 <kundin.nummer-7@sehr-lange-firmenbezeichnung-7.de>". The
  // number is in the domain too, so no two recipients share an address or a domain.
  for (int i = 0; i < 30; ++i) {
    thirty.push_back("Kundin Nummer " + std::to_string(i) + " <kundin.nummer-" + std::to_string(i) +
                     "@sehr-lange-firmenbezeichnung-" + std::to_string(i) + ".de>");
  }
  // Removes the session that the loop has just stored, since the panel opens with the form only
  // when there is none. Three other states build on this one.
  auto signInForm = [&](hosts::PanelWindow*& shown) {
    Keychain::deleteSession();
    shown = &popUp(open(message({"eva@lang.de"})));
    return true;
  };
  // Goes through real key and mouse events, so the fields and the button must already be shown.
  // The password picks the outcome: "geheim" is right and leads to the demand for a code, "falsch"
  // is refused.
  auto typeAndSignIn = [](hosts::PanelWindow& window, const char* password) {
    QTest::keyClicks(hosts::shownControl<QLineEdit>(window.view(), kEmailField), "anna@velkor.de");
    QTest::keyClicks(hosts::shownControl<QLineEdit>(window.view(), kPasswordField), password);
    QTest::mouseClick(hosts::shownControl<QAbstractButton>(window.view(), kSignInButton), Qt::LeftButton);
  };
  const std::vector<State> states = {
      {"sign-in form", signInForm},
      {"code demanded",
       [&](hosts::PanelWindow*& shown) {
         signInForm(shown);
         typeAndSignIn(*shown, "geheim");
         // The answer arrives from a job, so the outcome is read while Qt's loop runs and not
         // right after the click.
         return waitFor([&] { return modelState(*shown).form.outcome == MESignInOutcome::codeDemanded; });
       }},
      {"wrong password",
       [&](hosts::PanelWindow*& shown) {
         signInForm(shown);
         typeAndSignIn(*shown, "falsch");
         return waitFor([&] { return modelState(*shown).form.outcome == MESignInOutcome::wrongCredentials; });
       }},
      {"a two-line error: no connection",
       [&](hosts::PanelWindow*& shown) {
         bool failed = false;
         withServiceGone([&] {
           signInForm(shown);
           typeAndSignIn(*shown, "geheim");
           // Waits inside the lambda: the attempt has to end while the service is still gone.
           failed = waitFor([&] { return modelState(*shown).form.outcome == MESignInOutcome::failed; });
         });
         return failed;
       }},
      {"service unreachable",
       [&](hosts::PanelWindow*& shown) {
         bool filled = false;
         withServiceGone([&] {
           shown = &popUp(open(message({"eva@lang.de", "Petra Neu <petra@neu-gmbh.de>"}), true));
           // The order of the two conditions matters: the sentence about the unreachable service
           // is read once the lookups have ended.
           filled = rowsShown(*shown) && modelState(*shown).account.unreachable.has_value();
         });
         return filled;
       }},
      {"session ended",
       [&](hosts::PanelWindow*& shown) {
         // Comes before the popup opens, so that its first lookup already meets the expired token.
         service->expireTokens();
         shown = &popUp(open(message({"eva@lang.de"})));
         const bool ended = waitFor([&] { return modelState(*shown).form.sessionEnded; });
         service->reset();  // every token valid again
         return ended;
       }},
      {"rows of every kind, Ablegen",
       [&](hosts::PanelWindow*& shown) {
         // One GET is answered with 503. Recipients are looked up in turn, so it hits eva, the
         // first; the others are answered normally and give the found contact and the proposals.
         service->forceStatus("/v1/contacts", 503, 1, R"({})", "GET");
         shown = &popUp(open(message({"eva@lang.de", "hans@kunde.de", "Kai Sommer <kai@velkor.de>"},
                                         {"Petra Neu <petra@neu-gmbh.de>"}),
                                 true));
         return rowsShown(*shown);
       }},
      {"Nicht ablegen, proposals dimmed",
       [&](hosts::PanelWindow*& shown) {
         // The decision `false` is what dims the proposals. Their labels are then left out of the
         // contrast check by dimmed(), but still have to pass those of size and room.
         shown = &popUp(open(message({"Petra Neu <petra@neu-gmbh.de>", "eva@lang.de"}), false));
         return rowsShown(*shown);
       }},
      {"the journal's mails and an open filing",
       [&](hosts::PanelWindow*& shown) {
         // Written once; the later looks find it.
         auto journal = velkor::journal::Journal::open(velkor::journal::Journal::defaultPath()).journal;
         if (!journal) return false;
         // The file outlives the popup, and this state is reached once for each look. Without the
         // test for an empty journal every look would add two more mails.
         if (journal->entries().empty()) {
           velkor::journal::Entry filed;
           filed.time = static_cast<std::int64_t>(std::time(nullptr));
           filed.subject = "Angebot für die Lagerhalle am Hafen";
           filed.sentence =
               "„Angebot für die Lagerhalle am Hafen“ abgelegt bei: Maximiliane von Hohenzollern-Sigmaringen";
           velkor::journal::Entry failed = filed;
           failed.sentence = "Ablage in Velkor fehlgeschlagen (Es konnte keine Verbindung zum Server hergestellt "
                             "werden.). Die Mail wurde trotzdem gesendet.";
           // Marks the filing as still to be done, which brings up the section's second part, the
           // note on open filings.
           failed.open = true;
           if (!journal->add(filed) || !journal->add(failed)) return false;
         }
         shown = &popUp(open(message({"eva@lang.de"}), true));
         return rowsShown(*shown) && modelState(*shown).account.journal.has_value();
       }},
      {"30 new recipients with long addresses",
       [&](hosts::PanelWindow*& shown) {
         shown = &popUp(open(message(thirty), true));
         // The rows must need more room than the screen has, or the check
         // of the popup's place shows nothing.
         return rowsShown(*shown) && shown->panel().preferredContentSize().height() >
                                         QGuiApplication::primaryScreen()->availableGeometry().height();
       }},
  };
  const struct {
    const char* name;
    bool dark;
    double points;  // 0: the default font
  } looks[] = {{"light", false, 0}, {"dark", true, 0}, {"light, 11 pt", false, 11}, {"dark, 11 pt", true, 11}};

  for (const auto& look : looks) {
    for (const auto& state : states) {
      SCOPED_TRACE(std::string(look.name) + ": " + state.name);
      // Palette and font are set before the popup is built, so the panel is laid out with them
      // from the start. The font starts from regularFont each time, so 11 pt does not carry over
      // into a look with 0 points.
      QApplication::setPalette(look.dark ? darkPalette() : light);
      QFont font = regularFont;
      if (look.points > 0) font.setPointSizeF(look.points);
      QApplication::setFont(font);
      // Some states delete the session or let it end, so each pass starts signed in again.
      ASSERT_TRUE(Keychain::saveSession({"tok-anna", "t1", "anna@velkor.de"}));
      // Filer::shared() outlives the popups and remembers answers. With eva cached from the state
      // before, a lookup would send no request and so would meet neither the forced 503 nor the
      // missing service.
      velkor::Filer::shared().clearCache();
      hosts::PanelWindow* shown = nullptr;
      // `shown` is still null when a state gives up before it opens a popup, so nothing below may
      // run in that case.
      ASSERT_TRUE(state.reach(shown));
      // Delivers layout and move events still in the queue, so that the sizes measured below are
      // the final ones.
      QCoreApplication::processEvents();
      QWidget* root = shown->view();
      const QPalette palette = QApplication::palette();
      const QColor window = palette.color(QPalette::Window);

      // The popup stays inside the screen's available area.
      const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
      // frameGeometry counts the window's frame too, where geometry would leave it out.
      EXPECT_TRUE(screen.contains(shown->window()->frameGeometry()))
          << "popup at " << shown->window()->frameGeometry().x() << "," << shown->window()->frameGeometry().y() << " "
          << shown->window()->frameGeometry().width() << "×" << shown->window()->frameGeometry().height() << " on "
          << screen.x() << "," << screen.y() << " " << screen.width() << "×" << screen.height() << ", geometry "
          << shown->window()->geometry().y() << " " << shown->window()->geometry().height();

      // The application's font can itself be smaller than the desktop's smallest readable one; the
      // panel is then not asked for more than the application uses. With 8 pt as the smallest and
      // 11 pt for the application the limit is 8.
      const double smallest = std::min(QFontDatabase::systemFont(QFontDatabase::SmallestReadableFont).pointSizeF(),
                                       QApplication::font().pointSizeF());
      for (QWidget* view : shownWidgets(root)) {
        const std::string id = view->objectName().toStdString();
        // Texts: readable on the window, not too small, not wider than their room.
        if (auto* label = qobject_cast<QLabel*>(view); label != nullptr && !label->text().isEmpty()) {
          if (!dimmed(label, root)) {
            // Asks for the role the label really draws with, so a label with a foreground role or
            // palette of its own is measured by the colour seen.
            const QColor ink = label->palette().color(label->foregroundRole());
            EXPECT_GE(platform::ui::contrastRatio(ink, window), 4.5) << id << ": " << label->text().toStdString();
          }
          // The 0.01 absorbs rounding when sizes are computed as fractions of a point.
          EXPECT_GE(label->font().pointSizeF(), smallest - 0.01) << id;
          const QRect room = label->contentsRect();
          if (label->wordWrap()) {
            // A wrapped text is cut at the bottom, not at the side: the height it needs at its
            // present width is compared with the height it has. One pixel is allowed for rounding.
            EXPECT_LE(label->heightForWidth(room.width()), room.height() + 1)
                << id << " is cut at " << room.width() << "×" << room.height() << ": " << label->text().toStdString();
          } else {
            EXPECT_LE(label->fontMetrics().horizontalAdvance(label->text()), room.width()) << id << " is cut";
          }
        }
        // Taken before the other buttons because its title may run over several lines, so its
        // height is checked at the width it has. The general case below would demand room for the
        // title on one line.
        if (auto* checkbox = qobject_cast<velkor::DraftCheckbox*>(view)) {
          EXPECT_LE(checkbox->heightForWidth(checkbox->width()), checkbox->height()) << id << " is cut";
          EXPECT_LE(checkbox->x() + checkbox->width(), checkbox->parentWidget()->width()) << id;
        } else if (auto* button = qobject_cast<QAbstractButton*>(view)) {
          // Title and icon without any padding: the least a button needs. A button narrower than
          // this surely cuts something off.
          const int needed = button->fontMetrics().horizontalAdvance(hosts::shownTitle(button)) +
                             (button->icon().isNull() ? 0 : button->iconSize().width());
          EXPECT_LE(needed, button->width()) << id << " is cut";
        }
        // Whatever Tab reaches has an accessible name.
        if (view->focusPolicy() & Qt::TabFocus) {
          EXPECT_FALSE(view->accessibleName().isEmpty()) << id << " has no accessible name";
        }
        // Nothing leaves the panel's width.
        EXPECT_LE(placed(view, root).right(), root->width()) << id;
      }

      // Tab follows the visual order: each next control is below the one
      // before, or beside it to the right on the same line.
      std::vector<QWidget*> chain;
      for (QWidget* view : shownWidgets(root)) {
        // Disabled controls, such as the name fields of an unticked proposal, are passed over by
        // Tab and would spoil the count.
        if ((view->focusPolicy() & Qt::TabFocus) && view->isEnabled()) chain.push_back(view);
      }
      if (!chain.empty()) {
        QWidget* first = chain.front();
        for (QWidget* view : chain) {
          // The strict comparison keeps the earlier widget when two share the same top.
          if (placed(view, root).top() < placed(first, root).top()) first = view;
        }
        std::size_t visited = 1;
        QWidget* at = first;
        // The focus chain is a ring through the window's widgets, including ones that take no
        // focus, which are skipped. The walk ends back at `first`, or sooner when all of `chain`
        // has been visited.
        for (QWidget* next = at->nextInFocusChain(); next != first && visited < chain.size();
             next = next->nextInFocusChain()) {
          if (std::find(chain.begin(), chain.end(), next) == chain.end()) continue;
          const QRect a = placed(at, root), b = placed(next, root);
          // Two pixels of overlap still count as below. A control at top 10 with height 20 has
          // bottom 29, so the next may start at 27.
          const bool below = b.top() >= a.bottom() - 2;
          // The first two conditions say that the controls overlap in height, so they share a
          // line; the last one says that the next starts where this one ends, again with two
          // pixels to spare.
          const bool besideRight = b.top() < a.bottom() && a.top() < b.bottom() && b.left() >= a.right() - 2;
          EXPECT_TRUE(below || besideRight) << at->objectName().toStdString() << " → " << next->objectName().toStdString();
          at = next;
          ++visited;
        }
        EXPECT_EQ(visited, chain.size()) << "Tab reaches every control";
      }

      // The selected segment stands out from the other: its face against
      // the other's, and its text against its face.
      if (modelState(*shown).face == MEPanelState::Face::account && modelState(*shown).account.decision) {
        auto* chosen = hosts::shownControl<QAbstractButton>(root, *modelState(*shown).account.decision ? kChoiceFile
                                                                                                         : kChoiceNoFile);
        auto* other = hosts::shownControl<QAbstractButton>(root, *modelState(*shown).account.decision ? kChoiceNoFile
                                                                                                        : kChoiceFile);
        ASSERT_TRUE(chosen != nullptr && other != nullptr);
        EXPECT_TRUE(chosen->isChecked());
        EXPECT_FALSE(chosen->icon().isNull()) << "the selected segment carries a tick";
        EXPECT_TRUE(other->icon().isNull());
        EXPECT_TRUE(chosen->font().bold() || chosen->styleSheet().contains("bold"));
        const QImage chosenFace = chosen->grab().toImage();
        const QImage otherFace = other->grab().toImage();
        // The same spot in both pictures, near the left edge at half height, to meet the face and
        // not the title. A segment of 120×30 is read at (10, 15).
        const QPoint inside(chosenFace.width() / 12, chosenFace.height() / 2);
        const double faces = platform::ui::contrastRatio(chosenFace.pixelColor(inside), otherFace.pixelColor(inside));
        EXPECT_GE(faces, 3.0) << "selected against unselected";
        // Compares the two colours the palette yields for the text on the selected face and for
        // the face, not pixels, since smoothed letters have no single colour.
        EXPECT_GE(platform::ui::contrastRatio(platform::ui::onAccentColor(palette), platform::ui::accentColor(palette)),
                  4.5);
        // The choice is one group for a screen reader.
        EXPECT_EQ(chosen->parentWidget(), other->parentWidget());
        EXPECT_EQ(chosen->parentWidget()->accessibleName(), "Ablage dieser Mail");
      }
      // The popup before its parent, and both before the next pass changes palette and font.
      windows.clear();
      parent.reset();
    }
  }
}

// The e-mail field takes the first keystrokes when the form opens.
TEST_F(PanelMeasuresTest, TheEmailFieldHasTheFocusWhenTheFormOpens) {
  Keychain::deleteSession();
  auto panel = show(open(message({})));
  // Asks the window for its focus widget, not the application, so the result does not depend on
  // whether the desktop has made the window active.
  EXPECT_EQ(panel->view()->window()->focusWidget(), control(*panel, kEmailField));
  // Types into whatever has the focus; the address reaches the model only if that is the e-mail
  // field and its edits are passed on.
  QTest::keyClicks(panel->view()->window()->focusWidget(), "anna@velkor.de");
  EXPECT_EQ(state(*panel).form.email, "anna@velkor.de");
}

}  // namespace
