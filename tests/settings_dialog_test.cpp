// The settings dialog under the offscreen platform: the mapping to and from the
// settings record, Cancel, the proxy controls, "&Standard", hints, caption, the
// first-show clamp, keyboard use and accessible names; and the main window's
// settings action.
#include "support/Rendering.h"
#include "support/TempHome.h"

#include "forms.FormMain2.h"
#include "forms.FormSettings.h"
#include "forms.FormShortcuts.h"
#include "sv.ActionButton.h"
#include "sv.AppConfig.h"
#include "sv.DmStyles.h"
#include "sv.EditBoxFontService.h"

#include <gtest/gtest.h>

#include <QAccessible>
#include <QAction>
#include <QButtonGroup>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QFontInfo>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QSlider>
#include <QTest>
#include <QWindow>

namespace {

// Only Speed is set, to 5, which is TrackSpeed's designed position; every other field keeps
// TAppConfig's own defaults. Tests start from this value so that an expected record and a saved
// record share one base.
TAppConfig Defaults() {
    TAppConfig config;
    config.Speed = 5;
    return config;
}

// Takes the text by value and removes every '&', so "&Standard" compares as "Standard". Captions
// and accessible names are compared with the mnemonic marks stripped.
QString Stripped(QString text) {
    return text.remove(u'&');
}

// Reads the Name text of the widget's accessibility interface. If Qt gives no interface, it
// returns an empty string, so a missing interface fails the callers' non-empty checks instead of
// dereferencing null.
QString AccessibleName(QWidget *widget) {
    QAccessibleInterface *face = QAccessible::queryAccessibleInterface(widget);
    return face != nullptr ? face->text(QAccessible::Name) : QString();
}

// Members are built in declaration order: Styles exists before Dialog is built and is destroyed
// after it. Dialog has no parent, so each test works on one top-level dialog.
class SettingsDialogTest : public ::testing::Test {
protected:
    TDmStyles Styles;
    TFormSettings Dialog{nullptr};
};

} // namespace

// Checks the dialog as built, before any SetValuesToControls call: caption, stays-on-top flag,
// designed size, slider ranges and a few designed geometries.
TEST_F(SettingsDialogTest, DesignedCaptionControlsAndGroups) {
    EXPECT_EQ(Dialog.windowTitle(), QStringLiteral("Indstillinger 2.0.0.7"));
    EXPECT_TRUE(Dialog.windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    EXPECT_EQ(Dialog.size(), QSize(519, 373));
    EXPECT_EQ(Dialog.edPassword->echoMode(), QLineEdit::Password);
    // Each row gives one slider's range and designed position. Pitch's range of -1 to 1 holds
    // three positions.
    const struct {
        QSlider *Track;
        int Min, Max, Design;
    } tracks[] = {{Dialog.TrackSpeed, 1, 10, 5},
                  {Dialog.TrackVolume, 0, 20, 20},
                  {Dialog.TrackPitch, -1, 1, 0}};
    for (const auto &t : tracks) {
        EXPECT_EQ(t.Track->orientation(), Qt::Horizontal);
        EXPECT_EQ(t.Track->minimum(), t.Min);
        EXPECT_EQ(t.Track->maximum(), t.Max);
        EXPECT_EQ(t.Track->value(), t.Design);
        EXPECT_EQ(t.Track->singleStep(), 1);
    }
    // No radio button is checked until values are set, so any checked button later comes from
    // SetValuesToControls or from the user.
    for (QRadioButton *b : Dialog.findChildren<QRadioButton *>()) {
        EXPECT_FALSE(b->isChecked()) << qPrintable(b->objectName()); // none before the values
    }
    EXPECT_EQ(Dialog.rbSizeLarge->group()->objectName(), QStringLiteral("Size"));
    EXPECT_TRUE(Dialog.rbSizeLarge->group()->exclusive());
    // Theme and size are separate exclusive groups. Checking a size button never unchecks the
    // theme button.
    EXPECT_NE(Dialog.rbThemeDark->group(), Dialog.rbSizeLarge->group());
    EXPECT_EQ(Dialog.edHost->geometry(), QRect(56, 48, 193, 22));
    EXPECT_EQ(Dialog.btCancel->geometry(), QRect(430, 332, 73, 22));
}

// SoundPitch maps to TrackPitch as 1→1, 2→0 and 3→-1, and saving maps back. Other numbers land on
// an edge and are saved as that edge. For example, pitch 0 shows at position 1 and is saved as 1;
// pitch 9 shows at -1 and is saved as 3.
TEST_F(SettingsDialogTest, PitchPositionsAndRangesBothWays) {
    const struct {
        int Pitch;
        int Position;
        int SavedFromPosition;
    } pitches[] = {{2, 0, 2}, {1, 1, 1}, {3, -1, 3}, {0, 1, 1}, {9, -1, 3}};
    for (const auto &c : pitches) {
        SCOPED_TRACE(c.Pitch);
        TFormSettings dialog(nullptr);
        TAppConfig config = Defaults();
        config.SoundPitch = c.Pitch;
        // These are out of range on purpose. QSlider clamps setValue into its range, so speed 40
        // shows as 10 and volume -3 shows as 0, and saving writes the clamped numbers back.
        config.Speed = 40;
        config.SoundVolume = -3;
        dialog.SetValuesToControls(config);
        EXPECT_EQ(dialog.TrackPitch->value(), c.Position);
        EXPECT_EQ(dialog.TrackSpeed->value(), 10);
        EXPECT_EQ(dialog.TrackVolume->value(), 0);
        dialog.SaveValuesFromControls(config);
        EXPECT_EQ(config.SoundPitch, c.SavedFromPosition);
        EXPECT_EQ(config.Speed, 10);
        EXPECT_EQ(config.SoundVolume, 0);
    }
    // Uses the fixture dialog to check the save direction alone, after the slider is moved
    // directly.
    TAppConfig config = Defaults();
    Dialog.SetValuesToControls(config);
    Dialog.TrackPitch->setValue(1); // fully right
    Dialog.SaveValuesFromControls(config);
    EXPECT_EQ(config.SoundPitch, 1);
    Dialog.TrackPitch->setValue(-1); // fully left
    Dialog.SaveValuesFromControls(config);
    EXPECT_EQ(config.SoundPitch, 3);
}

// MainFormX and AppUid have no control. They are seeded equally in both records, so the equality
// below tests only what the controls carry. A port that is not a number still round-trips as text.
TEST_F(SettingsDialogTest, EveryFieldRoundTripsAndUnknownNumbersBecomeSystemAndNormal) {
    TAppConfig config = Defaults();
    config.UseProxy = true;
    config.Proxy_hostname = QStringLiteral("proxy.example");
    config.Proxy_port = QStringLiteral("not a number");
    config.Use_User = true;
    config.Proxy_User = QStringLiteral("anna");
    config.Proxy_Userpass = QStringLiteral("h3mmelig");
    config.Speed = 7;
    config.SoundVolume = 11;
    // Theme 3 selects rbThemeLightHC and size 1 selects rbSizeMiddle, as checked just below.
    config.ColorTheme = 3;
    config.WindowSize = 1;
    config.MainFormX = 99;
    config.AppUid = QStringLiteral("{id}");
    Dialog.SetValuesToControls(config);
    EXPECT_TRUE(Dialog.rbThemeLightHC->isChecked());
    EXPECT_TRUE(Dialog.rbSizeMiddle->isChecked());
    TAppConfig saved = Defaults();
    saved.MainFormX = 99;
    saved.AppUid = QStringLiteral("{id}");
    Dialog.SaveValuesFromControls(saved);
    EXPECT_EQ(saved, config);

    // Theme and size numbers outside the known set show as System and Normal. The dialog keeps its
    // designed size, and saving writes 0 for both.
    const struct { int Theme, Size; } unknown[] = {{9, 7}, {-1, -1}, {5, 3}};
    for (const auto &u : unknown) {
        TFormSettings dialog(nullptr);
        TAppConfig odd = Defaults();
        odd.ColorTheme = u.Theme;
        odd.WindowSize = u.Size;
        dialog.SetValuesToControls(odd);
        EXPECT_TRUE(dialog.rbThemeSystem->isChecked());
        EXPECT_TRUE(dialog.rbSizeNormal->isChecked());
        EXPECT_EQ(dialog.size(), QSize(519, 373));
        dialog.SaveValuesFromControls(odd);
        EXPECT_EQ(odd.ColorTheme, 0);
        EXPECT_EQ(odd.WindowSize, 0);
    }
}

// The host and port boxes follow cbProxy. The authentication checkbox is enabled only with the
// proxy. User and password need both boxes checked. Disabling never clears text, and saving writes
// both flags exactly as checked.
TEST_F(SettingsDialogTest, ProxyControlsFollowTheTwoCheckBoxesAndKeepTheirText) {
    TAppConfig config = Defaults();
    config.UseProxy = true;
    config.Use_User = true;
    config.Proxy_hostname = QStringLiteral("proxy.example");
    config.Proxy_port = QStringLiteral("3128");
    config.Proxy_User = QStringLiteral("anna");
    config.Proxy_Userpass = QStringLiteral("secret");
    Dialog.SetValuesToControls(config);
    // Each row sets the two checkboxes, then gives the enabled state expected of the host/port
    // pair, the authentication checkbox and the user/password pair.
    const struct {
        bool Proxy, User;
        bool HostEnabled, UserCheckEnabled, UserEnabled;
    } states[] = {
        {true, true, true, true, true},
        {true, false, true, true, false},
        {false, true, false, false, false},
        {false, false, false, false, false},
    };
    for (const auto &s : states) {
        Dialog.cbProxy->setChecked(s.Proxy);
        Dialog.cbUseProxyUser->setChecked(s.User);
        EXPECT_EQ(Dialog.edHost->isEnabled(), s.HostEnabled);
        EXPECT_EQ(Dialog.edPort->isEnabled(), s.HostEnabled);
        EXPECT_EQ(Dialog.cbUseProxyUser->isEnabled(), s.UserCheckEnabled);
        EXPECT_EQ(Dialog.edUser->isEnabled(), s.UserEnabled);
        EXPECT_EQ(Dialog.edPassword->isEnabled(), s.UserEnabled);
    }
    // Ends with the proxy off but authentication on, to show that a disabled checkbox still saves
    // its checked state.
    Dialog.cbProxy->setChecked(false);
    Dialog.cbUseProxyUser->setChecked(true);
    TAppConfig saved = config;
    Dialog.SaveValuesFromControls(saved);
    EXPECT_FALSE(saved.UseProxy);
    EXPECT_TRUE(saved.Use_User);
    EXPECT_EQ(saved.Proxy_hostname, QStringLiteral("proxy.example"));
    EXPECT_EQ(saved.Proxy_port, QStringLiteral("3128"));
    EXPECT_EQ(saved.Proxy_User, QStringLiteral("anna"));
    EXPECT_EQ(saved.Proxy_Userpass, QStringLiteral("secret"));
}

// "&Standard" resets the three sliders, the theme and the size. It leaves the proxy checkbox and
// the proxy text alone.
TEST_F(SettingsDialogTest, StandardResetsSoundThemeAndSizeButNotTheProxy) {
    TAppConfig config = Defaults();
    config.UseProxy = true;
    config.Proxy_hostname = QStringLiteral("proxy.example");
    config.Speed = 9;
    config.SoundVolume = 3;
    config.SoundPitch = 1;
    config.ColorTheme = 2;
    config.WindowSize = 2;
    Dialog.SetValuesToControls(config);
    // Size 2 grows the dialog by 72 by 120 pixels over its designed 519 by 373. Theme 2 gives it a
    // non-empty style sheet.
    EXPECT_EQ(Dialog.size(), QSize(519 + 72, 373 + 120));
    EXPECT_FALSE(Dialog.styleSheet().isEmpty());
    Dialog.btDefault->click();
    EXPECT_EQ(Dialog.TrackSpeed->value(), 5);
    EXPECT_EQ(Dialog.TrackVolume->value(), 20);
    EXPECT_EQ(Dialog.TrackPitch->value(), 0);
    EXPECT_TRUE(Dialog.rbThemeSystem->isChecked());
    EXPECT_TRUE(Dialog.rbSizeNormal->isChecked());
    EXPECT_EQ(Dialog.size(), QSize(519, 373)); // shrunk back at once
    EXPECT_TRUE(Dialog.styleSheet().isEmpty());
    EXPECT_TRUE(Dialog.cbProxy->isChecked());
    EXPECT_EQ(Dialog.edHost->text(), QStringLiteral("proxy.example"));
    TAppConfig saved = config;
    Dialog.SaveValuesFromControls(saved);
    EXPECT_EQ(saved.Speed, 5);
    // Position 0 is saved as pitch 2, following the mapping checked in
    // PitchPositionsAndRangesBothWays.
    EXPECT_EQ(saved.SoundPitch, 2);
    EXPECT_EQ(saved.ColorTheme, 0);
    EXPECT_EQ(saved.WindowSize, 0);
    EXPECT_TRUE(saved.UseProxy);
}

// Checking radio buttons restyles the dialog at once, with no save. Dark with Middle selects
// sbDarkMedium, and the edit boxes get fonts two pixels above the designed size, one step for size
// index 1.
TEST_F(SettingsDialogTest, DarkThenMiddleTakesTheMiddleDarkBookAndLargerEditBoxes) {
    Dialog.SetValuesToControls(Defaults());
    Dialog.rbThemeDark->setChecked(true);
    Dialog.rbSizeMiddle->setChecked(true);
    EXPECT_EQ(Dialog.styleSheet(), Styles.sbDarkMedium);
    for (QLineEdit *e : {Dialog.edHost, Dialog.edPort, Dialog.edUser, Dialog.edPassword}) {
        EXPECT_EQ(QFontInfo(e->font()).pixelSize(), kDesignedFontPixelSize + 2);
    }
}

// Each tooltip comes from the control's own caption, or from the label beside it. The password box
// and its label share "Kode".
TEST_F(SettingsDialogTest, HintsFromCaptionsAndLabels) {
    const struct {
        QWidget *Control;
        const char *Hint;
    } hints[] = {
        {Dialog.edPassword, "Kode"},
        {Dialog.lbPassword, "Kode"},
        {Dialog.TrackSpeed, "Læsehastighed"},
        {Dialog.TrackVolume, "Volume"},
        {Dialog.TrackPitch, "Pitch"},
        {Dialog.edHost, "Host"},
        {Dialog.edPort, "Port"},
        {Dialog.edUser, "Brugernavn"},
        {Dialog.rbThemeLightHC, "Lys med høj kontrast"},
        {Dialog.cbUseProxyUser, "Brug godkendelse"},
        {Dialog.btSave, "Gem"},
        {Dialog.rbSizeLarge, "Stor"},
    };
    for (const auto &h : hints) {
        EXPECT_EQ(h.Control->toolTip(), QString::fromUtf8(h.Hint)) << h.Hint;
    }
    // Group boxes get no tooltip.
    for (QGroupBox *box : Dialog.findChildren<QGroupBox *>()) {
        EXPECT_TRUE(box->toolTip().isEmpty());
    }
}

// On the first show the dialog is moved from an off-screen position to (0, 0), and the focus goes
// to cbProxy. The Large size is set so that the enlarged dialog is clamped as well.
TEST_F(SettingsDialogTest, FirstShowPutsTheFocusOnTheProxyBoxAndPullsTheDialogOnScreen) {
    TAppConfig config = Defaults();
    config.WindowSize = 2;
    Dialog.SetValuesToControls(config);
    Dialog.move(-150, -40);
    Dialog.show();
    // Waiting for exposure lets the show handling run before the position and the focus are read.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&Dialog));
    EXPECT_EQ(Dialog.pos(), QPoint(0, 0));
    EXPECT_EQ(Dialog.focusWidget(), Dialog.cbProxy);
    Dialog.hide();
    // After a hide, a second show leaves a negative position as it was.
    Dialog.move(-20, 30); // only the first showing pulls it back
    Dialog.show();
    EXPECT_EQ(Dialog.pos(), QPoint(-20, 30));
}

TEST_F(SettingsDialogTest, KeyboardAloneReachesEveryControlAndAction) {
    Dialog.SetValuesToControls(Defaults());
    Dialog.show();
    Dialog.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&Dialog));

    // Expected tab order: the proxy controls, the five theme buttons, the three sliders, the three
    // size buttons, then the action buttons and the login checkbox.
    const QList<QWidget *> order = {
        Dialog.cbProxy,     Dialog.edHost,         Dialog.edPort,        Dialog.cbUseProxyUser,
        Dialog.edUser,      Dialog.edPassword,     Dialog.rbThemeSystem, Dialog.rbThemeLight,
        Dialog.rbThemeDark, Dialog.rbThemeLightHC, Dialog.rbThemeDarkHC, Dialog.TrackSpeed,
        Dialog.TrackVolume, Dialog.TrackPitch,     Dialog.rbSizeNormal,  Dialog.rbSizeMiddle,
        Dialog.rbSizeLarge, Dialog.btDefault,      Dialog.btShortcuts,   Dialog.cbStartAtLogin,
        Dialog.btSave,      Dialog.btCancel};
    QList<QWidget *> chain;
    // Walks the focus chain from cbProxy and keeps only widgets that accept Tab focus, which drops
    // labels and group boxes. The 100-entry cap ends the loop if the chain never returns to
    // cbProxy.
    QWidget *w = Dialog.cbProxy;
    do {
        if ((w->focusPolicy() & Qt::TabFocus) != 0) {
            chain.append(w);
        }
        w = w->nextInFocusChain();
    } while (w != Dialog.cbProxy && chain.size() < 100);
    EXPECT_EQ(chain, order);

    // Accelerators: Alt + the marked letter (a button clicks itself shortly after).
    const struct {
        Qt::Key Key;
        QAbstractButton *Button;
    } accelerators[] = {{Qt::Key_P, Dialog.cbProxy},       {Qt::Key_R, Dialog.rbThemeDark},
                        {Qt::Key_O, Dialog.rbSizeLarge},   {Qt::Key_L, Dialog.rbThemeLight},
                        {Qt::Key_M, Dialog.rbSizeMiddle},  {Qt::Key_U, Dialog.cbUseProxyUser},
                        {Qt::Key_V, Dialog.cbStartAtLogin}};
    // The click is delayed, so the check is polled for up to 10000 ms. Each accelerator also moves
    // the focus onto its button.
    for (const auto &a : accelerators) {
        QTest::keyClick(&Dialog, a.Key, Qt::AltModifier);
        EXPECT_TRUE(QTest::qWaitFor([&] { return a.Button->isChecked(); }, 10000))
            << qPrintable(a.Button->objectName());
        EXPECT_EQ(Dialog.focusWidget(), a.Button);
    }

    // "&System" and "&Standard" share their letter: Alt+S moves the focus between the
    // two without pressing either; Space then presses the focused one.
    QTest::keyClick(&Dialog, Qt::Key_S, Qt::AltModifier);
    // The order of the two Alt+S stops is not fixed. Comparing sets accepts the focus landing on
    // either widget first, as long as the two presses reach both.
    QWidget *first = Dialog.focusWidget();
    QTest::keyClick(&Dialog, Qt::Key_S, Qt::AltModifier);
    EXPECT_EQ(QSet<QWidget *>({first, Dialog.focusWidget()}),
              QSet<QWidget *>({Dialog.rbThemeSystem, Dialog.btDefault}));
    // Focus is set explicitly so that Space goes to rbThemeSystem and checks it.
    Dialog.rbThemeSystem->setFocus();
    QTest::keyClick(Dialog.rbThemeSystem, Qt::Key_Space);
    EXPECT_TRUE(Dialog.rbThemeSystem->isChecked());

    // The spy collects each end of the dialog in order: index 0 for Esc, 1 for Alt+G and 2 for the
    // Cancel button.
    QSignalSpy finished(&Dialog, &QDialog::finished);
    QTest::keyClick(&Dialog, Qt::Key_Escape);
    ASSERT_EQ(finished.count(), 1);
    EXPECT_EQ(finished.at(0).at(0).toInt(), TFormSettings::kResultCancel);

    Dialog.show();
    Dialog.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&Dialog));
    // Alt+G ends the dialog with kResultSave. The accelerator's click is delayed, so the test
    // waits for the second finished signal.
    QTest::keyClick(&Dialog, Qt::Key_G, Qt::AltModifier);
    ASSERT_TRUE(QTest::qWaitFor([&] { return finished.count() == 2; }, 10000));
    EXPECT_EQ(finished.at(1).at(0).toInt(), TFormSettings::kResultSave);

    Dialog.show();
    // A direct click finishes the dialog at once, so the count is checked without waiting.
    Dialog.btCancel->click();
    ASSERT_EQ(finished.count(), 3);
    EXPECT_EQ(finished.at(2).at(0).toInt(), TFormSettings::kResultCancel);
}

// Buttons are named by their caption without '&', labels by their text and group boxes by their
// title. Every other widget must be paired with the label whose text names it.
TEST_F(SettingsDialogTest, EveryControlHasAnAccessibleName) {
    const QMap<QWidget *, QLabel *> paired = {
        {Dialog.edHost, Dialog.lbHost},      {Dialog.edPort, Dialog.lbPort},
        {Dialog.edUser, Dialog.lbUserName},  {Dialog.edPassword, Dialog.lbPassword},
        {Dialog.TrackSpeed, Dialog.lbSpeed}, {Dialog.TrackVolume, Dialog.lbVolume},
        {Dialog.TrackPitch, Dialog.lbPitch}};
    const QList<QWidget *> controls = Dialog.findChildren<QWidget *>();
    // 33 is the count of all the dialog's descendant widgets. Adding a widget changes it, and a
    // new edit box or slider also needs an entry in the map above.
    EXPECT_EQ(controls.size(), 33);
    for (QWidget *control : controls) {
        QString expected;
        if (auto *button = qobject_cast<QAbstractButton *>(control)) {
            expected = Stripped(button->text());
        } else if (auto *label = qobject_cast<QLabel *>(control)) {
            expected = label->text();
        } else if (auto *box = qobject_cast<QGroupBox *>(control)) {
            expected = box->title();
        } else {
            // ASSERT stops the test on an unpaired widget, so paired.value is never read for a
            // missing key.
            ASSERT_TRUE(paired.contains(control)) << qPrintable(control->objectName());
            expected = paired.value(control)->text();
        }
        EXPECT_FALSE(expected.isEmpty()) << qPrintable(control->objectName());
        EXPECT_EQ(AccessibleName(control), expected) << qPrintable(control->objectName());
    }
}

// The page of system-wide keys, opened from the dialog by "G&enveje…".
class ShortcutsPageTest : public SettingsDialogTest {
protected:
    // Clicks "G&enveje…" and fetches the page the dialog now holds. On failure it records the
    // failure and returns nullptr, so callers ASSERT before using the page.
    TFormShortcuts *OpenPage() {
        Dialog.btShortcuts->click();
        TFormShortcuts *page = Dialog.ShortcutsPage();
        EXPECT_NE(page, nullptr);
        return page;
    }
    // Sends one key press to a row's key box, with Ctrl+Alt unless other modifiers are given.
    static void Press(TFormShortcuts *page, std::size_t row, Qt::Key key,
                      Qt::KeyboardModifiers modifiers = Qt::ControlModifier | Qt::AltModifier) {
        QTest::keyClick(page->Rows.at(row).Edit, key, modifiers);
    }
    // Saves the dialog's controls into a fresh default record and returns only its shortcuts. This
    // shows what the page's OK handed back to the dialog.
    TShortcutKeys Saved() {
        TAppConfig saved = Defaults();
        Dialog.SaveValuesFromControls(saved);
        return saved.Shortcuts;
    }
};

// Row 1 is marked as taken by another program. Opening the page emits shortcutsEditing(true) and
// OK emits shortcutsEditing(false). Only OK keeps edits, while Esc and Cancel drop them.
TEST_F(ShortcutsPageTest, KeysAreSetByPressingThemRemovedAndKeptOnlyByOk) {
    TAppConfig config = Defaults();
    config.Shortcuts[4] = QString(); // "Næste del" off
    Dialog.SetValuesToControls(config);
    Dialog.SetTakenShortcuts({1});
    QSignalSpy editing(&Dialog, &TFormSettings::shortcutsEditing);

    TFormShortcuts *page = OpenPage();
    ASSERT_NE(page, nullptr);
    EXPECT_TRUE(page->isModal());
    EXPECT_EQ(page->parentWidget(), nullptr); // styled by its own book
    ASSERT_EQ(editing.count(), 1);
    EXPECT_TRUE(editing.at(0).at(0).toBool()) << "the program's keys must be let go first";
    // For each row: the key box shows the stored key, and the caption matches the command name
    // from ShortcutInfo. The caption's mnemonic focuses the key box, and the box's accessible name
    // is the caption.
    for (std::size_t i = 0; i < kShortcutCount; ++i) {
        SCOPED_TRACE(i);
        const TFormShortcuts::TRow &row = page->Rows.at(i);
        EXPECT_EQ(row.Edit->Key(), config.Shortcuts.at(i));
        EXPECT_EQ(Stripped(row.Name->text()), QString::fromUtf8(ShortcutInfo(ShortcutAt(i)).Name));
        EXPECT_EQ(row.Name->buddy(), row.Edit);
        EXPECT_EQ(AccessibleName(row.Edit), Stripped(row.Name->text()));
        // Only row 1, the one marked taken, carries a note.
        EXPECT_EQ(row.Note->text().isEmpty(), i != 1);
    }
    EXPECT_EQ(page->Rows[1].Note->text(), QStringLiteral("Optaget af et andet program"));

    // A combination with Ctrl, Alt or the Windows key is taken; a plain key is refused.
    Press(page, 1, Qt::Key_K);
    // A Ctrl+Alt combination is taken as "Ctrl+Alt+K". Because it differs from the taken key, row
    // 1's note clears.
    EXPECT_EQ(page->Rows[1].Edit->Key(), QStringLiteral("Ctrl+Alt+K"));
    EXPECT_TRUE(page->Rows[1].Note->text().isEmpty()) << "the new key is not the taken one";
    // A key with no Ctrl, Alt or Meta is refused. Row 2 keeps the key it had, and lbHint shows a
    // message.
    Press(page, 2, Qt::Key_X, Qt::NoModifier);
    EXPECT_EQ(page->Rows[2].Edit->Key(), QStringLiteral("Ctrl+Alt+S"));
    EXPECT_FALSE(page->lbHint->text().isEmpty());
    // Meta with Shift is accepted, and the hint clears again.
    Press(page, 2, Qt::Key_F5, Qt::MetaModifier | Qt::ShiftModifier);
    EXPECT_EQ(page->Rows[2].Edit->Key(), QStringLiteral("Meta+Shift+F5"));
    EXPECT_TRUE(page->lbHint->text().isEmpty());
    // One key serves one command: giving "Forrige del" the read key takes it from that row.
    Press(page, 3, Qt::Key_Space);
    // Row 0 held Ctrl+Alt+Space. Giving that key to row 3 empties row 0, so no key serves two
    // commands.
    EXPECT_EQ(page->Rows[3].Edit->Key(), QStringLiteral("Ctrl+Alt+Space"));
    EXPECT_TRUE(page->Rows[0].Edit->Key().isEmpty());
    // Backspace and "Fjern" turn a key off.
    Press(page, 3, Qt::Key_Backspace, Qt::NoModifier);
    EXPECT_TRUE(page->Rows[3].Edit->Key().isEmpty());
    // Sets a key on row 4 first, so that "Fjern" has something to remove.
    Press(page, 4, Qt::Key_N);
    page->Rows[4].Remove->click();
    EXPECT_TRUE(page->Rows[4].Edit->Key().isEmpty());

    // OK closes the page, which the dialog then drops, and emits shortcutsEditing(false).
    page->btOk->click();
    EXPECT_EQ(Dialog.ShortcutsPage(), nullptr);
    ASSERT_EQ(editing.count(), 2);
    EXPECT_FALSE(editing.at(1).at(0).toBool());
    // Row 0 lost its key to row 3, row 3 was cleared by Backspace, and row 4 was cleared by
    // "Fjern". That leaves only rows 1 and 2 set.
    const TShortcutKeys kept = {QString(), QStringLiteral("Ctrl+Alt+K"),
                                QStringLiteral("Meta+Shift+F5"), QString(), QString()};
    EXPECT_EQ(Saved(), kept);

    // "&Fortryd" (and Esc) keep nothing; "&Standard" restores every default.
    page = OpenPage();
    // The R press is made before Esc, so keeping nothing is visible: Saved still equals kept.
    Press(page, 0, Qt::Key_R);
    QTest::keyClick(page->Rows[0].Edit, Qt::Key_Escape);
    EXPECT_EQ(Dialog.ShortcutsPage(), nullptr) << "Esc in a key box did not end the page";
    EXPECT_EQ(Saved(), kept);
    page = OpenPage();
    // Standard followed by OK restores every row to DefaultShortcutKeys.
    page->btDefault->click();
    page->btOk->click();
    EXPECT_EQ(Saved(), DefaultShortcutKeys());
}

// Tab leaves a key box as any other (it is never taken as a key), and the page keeps the
// look of the dialog's theme and size, with every caption whole.
TEST_F(ShortcutsPageTest, TabLeavesTheKeyBoxAndThePageTakesTheDialogsLook) {
    // Each row gives a theme, a size and the style book the page should carry. Null means the
    // empty style sheet of the System theme.
    const struct {
        int Theme, Size;
        const QString *Book;
    } looks[] = {{0, 0, nullptr},
                 {2, 2, &Styles.sbDarkLarge},
                 {3, 1, &Styles.sbLightMediumHC},
                 {4, 0, &Styles.sbDarkHC}};
    for (const auto &look : looks) {
        SCOPED_TRACE(testing::Message() << "theme " << look.Theme << " size " << look.Size);
        TAppConfig config = Defaults();
        config.ColorTheme = look.Theme;
        config.WindowSize = look.Size;
        Dialog.SetValuesToControls(config);
        TFormShortcuts *page = OpenPage();
        ASSERT_NE(page, nullptr);
        EXPECT_EQ(page->styleSheet(), look.Book != nullptr ? *look.Book : QString());
        page->show();
        // Each label and push button is at least as wide as its size hint, so no caption is
        // clipped in any look.
        for (QLabel *label : page->findChildren<QLabel *>()) {
            EXPECT_GE(label->width(), label->sizeHint().width()) << qPrintable(label->text());
        }
        for (QWidget *control : page->findChildren<QPushButton *>()) {
            EXPECT_GE(control->width(), control->sizeHint().width());
        }
        // The key box font grows by two pixels per size step. For example, size 2 needs at least
        // kDesignedFontPixelSize + 4.
        EXPECT_GE(QFontInfo(page->Rows[0].Edit->font()).pixelSize(),
                  kDesignedFontPixelSize + 2 * look.Size);
        page->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(page));
        // Tab moves to row 0's Remove button and leaves row 0's key unchanged, so Tab is never
        // recorded as a key.
        page->Rows[0].Edit->setFocus();
        QTest::keyClick(page->Rows[0].Edit, Qt::Key_Tab);
        EXPECT_EQ(page->focusWidget(), page->Rows[0].Remove);
        EXPECT_EQ(page->Rows[0].Edit->Key(), QStringLiteral("Ctrl+Alt+Space"));
        // Cancel closes this page, so the next look opens a fresh one.
        page->btCancel->click();
    }
}

// The main window's side of the settings.
class SettingsActionTest : public ::testing::Test {
protected:
    // trigger returns while the dialog is still open and modal, so the dialog can be driven from
    // here. The pointer is also kept in Opened to watch for its destruction.
    TFormSettings *OpenDialog(TFormMain2 &window) {
        window.ActionSettings->trigger();
        Opened = window.SettingsDialog();
        EXPECT_NE(Opened, nullptr);
        return Opened;
    }
    // The dialog is destroyed after it ends.
    bool Gone(TFormMain2 &window) {
        // Delivers pending deferred deletions now. Without this, a dialog deleted later would
        // still exist when the checks run.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        // The window must have dropped its pointer, and Opened must be null, which it becomes only
        // once the dialog object is destroyed.
        return window.SettingsDialog() == nullptr && Opened.isNull();
    }

    // QPointer clears itself when the dialog is deleted, which is how Gone detects destruction.
    QPointer<TFormSettings> Opened;

    // Home supplies the settings file, the settings and sound folders, and the config paths that
    // the tests read and write.
    TempHome Home;
    TDmStyles Styles;
};

// Save applies theme, size and speed to the main window at once. The settings file stays as it was
// until the window closes.
TEST_F(SettingsActionTest, SaveAppliesSizeAndThemeAtOnceAndTheFileWaitsForTheClose) {
    TFormMain2 window;
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window)); // placed
    // Writes the current settings first, so fileBefore is a baseline that can be compared after
    // the save.
    TAppConfig::SaveSettings(window.Config());
    const QByteArray fileBefore = ReadBytes(Home.SettingsFile());
    const QPoint corner = window.pos();

    TFormSettings *dialog = OpenDialog(window);
    ASSERT_NE(dialog, nullptr);
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_TRUE(dialog->isModal());
    // Not a child, so the main window's style sheet does not cascade into it.
    EXPECT_EQ(dialog->parentWidget(), nullptr);
    EXPECT_EQ(dialog->windowHandle()->transientParent(), window.windowHandle());
    dialog->rbThemeDarkHC->setChecked(true);
    dialog->rbSizeLarge->setChecked(true);
    dialog->TrackSpeed->setValue(8);
    // 184 by 103 is the main window's designed size. It must not change while the dialog is still
    // open.
    EXPECT_EQ(window.size(), QSize(184, 103)); // the main window follows only after a save
    dialog->btSave->click();
    EXPECT_TRUE(Gone(window));

    EXPECT_EQ(window.Config().ColorTheme, 4);
    EXPECT_EQ(window.Config().WindowSize, 2);
    EXPECT_EQ(window.Config().Speed, 8);
    // The Large size grows the main window by 54 by 36 while its top-left corner stays fixed.
    EXPECT_EQ(window.size(), QSize(184 + 54, 103 + 36));
    EXPECT_EQ(window.pos(), corner); // grows to the right and downwards
    EXPECT_EQ(window.styleSheet(), Styles.sbDarkLargeHC);
    EXPECT_EQ(QFontInfo(window.btPlay->font()).pixelSize(), 16);
    // The file is byte for byte unchanged after Save.
    EXPECT_EQ(ReadBytes(Home.SettingsFile()), fileBefore);

    // Closing the window writes the file, and loading it back returns the saved values.
    window.close();
    const TAppConfig saved =
        TAppConfig::LoadSettings(Home.SettingsFolder(), Home.SoundFileFolder());
    EXPECT_EQ(saved.ColorTheme, 4);
    EXPECT_EQ(saved.WindowSize, 2);
    EXPECT_EQ(saved.Speed, 8);
}

// "Start ved login": the box shows whether the autostart entry is there; "&Gem"
// adds or removes the entry, any other end leaves it; the settings file learns
// nothing of it; an entry that cannot be written leaves the other settings applied.
TEST_F(SettingsActionTest, StartAtLoginAddsAndRemovesTheAutostartEntry) {
    // The autostart desktop entry lives in the temporary home's config folder.
    const QString entry =
        Home.Path() + QStringLiteral("/config/autostart/dk.sonavik.Sonavik.desktop");
    TFormMain2 window;
    window.show();

    TFormSettings *dialog = OpenDialog(window);
    ASSERT_NE(dialog, nullptr);
    EXPECT_FALSE(dialog->cbStartAtLogin->isChecked()); // off by default
    dialog->cbStartAtLogin->setChecked(true);
    dialog->btSave->click();
    ASSERT_TRUE(Gone(window));
    ASSERT_TRUE(QFile::exists(entry));
    // The Exec line must hold the running binary's path in double quotes, on a line of its own.
    EXPECT_TRUE(ReadBytes(entry).contains(
        "\nExec=\"" + QFile::encodeName(QCoreApplication::applicationFilePath()) + "\"\n"));

    dialog = OpenDialog(window);
    ASSERT_NE(dialog, nullptr);
    EXPECT_TRUE(dialog->cbStartAtLogin->isChecked());
    dialog->cbStartAtLogin->setChecked(false);
    // Cancel keeps the entry even though the box was unchecked.
    dialog->btCancel->click();
    ASSERT_TRUE(Gone(window));
    EXPECT_TRUE(QFile::exists(entry));

    dialog = OpenDialog(window);
    ASSERT_NE(dialog, nullptr);
    dialog->cbStartAtLogin->setChecked(false);
    dialog->btSave->click();
    ASSERT_TRUE(Gone(window));
    EXPECT_FALSE(QFile::exists(entry));

    // The autostart folder is a file: the entry cannot be written, the rest applies.
    ASSERT_TRUE(QDir(Home.Path() + QStringLiteral("/config/autostart")).removeRecursively());
    WriteBytes(Home.Path() + QStringLiteral("/config/autostart"), "not a folder");
    dialog = OpenDialog(window);
    ASSERT_NE(dialog, nullptr);
    dialog->cbStartAtLogin->setChecked(true);
    dialog->rbThemeDark->setChecked(true);
    dialog->btSave->click();
    ASSERT_TRUE(Gone(window));
    EXPECT_EQ(window.Config().ColorTheme, 2);

    window.close();
    const QByteArray settings = ReadBytes(Home.SettingsFile());
    EXPECT_FALSE(settings.isEmpty());
    // The settings file is checked in lower case, so no spelling of "autostart" or "login" may
    // appear in it.
    EXPECT_FALSE(settings.toLower().contains("autostart"));
    EXPECT_FALSE(settings.toLower().contains("login"));
}

// Cancel, reject and close each leave the config, the window size and the window's style sheet as
// they were before the dialog, despite the edits made in it.
TEST_F(SettingsActionTest, AnyOtherEndChangesNothing) {
    TFormMain2 window;
    window.show();
    const TAppConfig before = window.Config();
    const auto cancels = std::initializer_list<std::function<void(TFormSettings *)>>{
        [](TFormSettings *d) { d->btCancel->click(); },
        [](TFormSettings *d) { d->reject(); },
        [](TFormSettings *d) { d->close(); },
    };
    for (const auto &cancel : cancels) {
        TFormSettings *dialog = OpenDialog(window);
        ASSERT_NE(dialog, nullptr);
        dialog->rbThemeDark->setChecked(true);
        dialog->rbSizeMiddle->setChecked(true);
        dialog->TrackSpeed->setValue(2);
        dialog->cbProxy->setChecked(true);
        dialog->edHost->setText(QStringLiteral("proxy.example"));
        // Every edit above must be discarded by this end.
        cancel(dialog);
        EXPECT_TRUE(Gone(window));
        EXPECT_EQ(window.Config(), before);
        EXPECT_EQ(window.size(), QSize(184, 103));
        EXPECT_TRUE(window.styleSheet().isEmpty());
    }
}

// Each case writes only the [VIEW] keys and builds a new window from them. Unknown theme numbers
// get no style book. Without a book, captions grow by two pixels per size step. With a book, the
// cases expect 12 for Dark at an unknown size and 16 for Light at Large.
TEST_F(SettingsActionTest, UnknownThemeShowsSystemAndUnknownSizeNormal) {
    const struct {
        int Theme, Size;
        bool Book;
        int CaptionSize;
    } cases[] = {
        {9, 1, false, kDesignedFontPixelSize + 2},
        {-3, 0, false, kDesignedFontPixelSize},
        {2, 7, true, 12},
        {1, 2, true, 16},
        {0, 2, false, kDesignedFontPixelSize + 4},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Theme);
        WriteBytes(Home.SettingsFile(), QStringLiteral("[VIEW]\nColorTheme=%1\nWinSize=%2\n")
                                            .arg(c.Theme)
                                            .arg(c.Size)
                                            .toUtf8());
        TFormMain2 window;
        EXPECT_EQ(!window.styleSheet().isEmpty(), c.Book);
        for (QWidget *caption : std::initializer_list<QWidget *>{window.lbStatus, window.btPlay,
                                                                 window.btStop, window.btConfig}) {
            EXPECT_EQ(QFontInfo(caption->font()).pixelSize(), c.CaptionSize);
        }
        // The status caption stays bold in every case.
        EXPECT_TRUE(window.lbStatus->font().bold());
    }
}

TEST_F(SettingsActionTest, MainWindowControlsHaveNamesAndTheSettingsOpenFromTheKeyboard) {
    TFormMain2 window;
    // Every descendant widget of the main window must have a non-empty accessible name.
    for (QWidget *control : window.findChildren<QWidget *>()) {
        EXPECT_FALSE(AccessibleName(control).isEmpty()) << qPrintable(control->objectName());
    }
    EXPECT_EQ(AccessibleName(window.btConfig), QStringLiteral("Indstillinger"));
    EXPECT_EQ(AccessibleName(window.lbStatus), QStringLiteral("KLAR"));
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    QTest::keyClick(&window, Qt::Key_I, Qt::AltModifier);
    ASSERT_TRUE(QTest::qWaitFor([&] { return window.SettingsDialog() != nullptr; }, 10000));
    // The dialog is opened without OpenDialog, so Opened is set here to let Gone watch for its
    // destruction.
    Opened = window.SettingsDialog();
    TFormSettings *dialog = Opened;
    ASSERT_NE(dialog, nullptr);
    dialog->reject();
    EXPECT_TRUE(Gone(window));
}

// Each window is styled by its own book: the dialog opened from a Dark main window shows
// the toolkit's own look with "System" (as a dialog of its own does) and the light book,
// readable, with "Light".
TEST_F(SettingsActionTest, TheDialogOpenedFromADarkWindowIsStyledByItsOwnBookOnly) {
    // Theme 2 gives the main window a non-empty style book, checked below.
    WriteBytes(Home.SettingsFile(), "[VIEW]\nColorTheme=2\n");
    TFormMain2 window;
    window.show();
    ASSERT_FALSE(window.styleSheet().isEmpty());
    TFormSettings *dialog = OpenDialog(window);
    ASSERT_NE(dialog, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog));

    // A dialog of its own, with no parent, gives the look that the opened dialog must match once
    // it is set to System.
    TFormSettings alone(nullptr);
    alone.SetValuesToControls(window.Config());
    alone.rbThemeSystem->setChecked(true);
    alone.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&alone));
    dialog->rbThemeSystem->setChecked(true);
    const QPoint face(4, 4); // the dialog's own face, outside every control
    // Equal pixel colours show that the Dark window's style sheet does not reach the dialog.
    EXPECT_EQ(PixelOf(dialog, face).name().toStdString(),
              PixelOf(&alone, face).name().toStdString());
    const TTextContrast system = MeasureTextContrast(dialog->lbSpeed, dialog->lbSpeed->rect());
    // 4.5 is the WCAG AA contrast ratio for normal text.
    EXPECT_GE(system.Ratio, 4.5);

    dialog->rbThemeLight->setChecked(true);
    const TTextContrast light = MeasureTextContrast(dialog->lbSpeed, dialog->lbSpeed->rect());
    // A lightness above 200 on Qt's 0–255 scale confirms that the Light book paints a light
    // background, and the ratio keeps its text readable on it.
    EXPECT_GT(light.Background.lightness(), 200) << light.Background.name().toStdString();
    EXPECT_GE(light.Ratio, 4.5) << light.Text.name().toStdString() << " on "
                                << light.Background.name().toStdString();
    dialog->reject();
    EXPECT_TRUE(Gone(window));
}
