// Keys, pressed as a user presses them: the program's windows on the X server of
// scripts/test-env with openbox, keys sent through XTest (xdotool) to the focused window.
// Escape in the main window stops a reading as Stop does; Enter (and the keypad's Enter)
// presses the focused button in both windows; Enter in the dialog's edit box saves nothing;
// the page of keys takes a pressed key, also one the program holds.
#include "forms.FormMain2.h"
#include "forms.FormSettings.h"
#include "forms.FormShortcuts.h"
#include "sv.ActionButton.h"

#include "support/DesktopPrograms.h"
#include "support/TempHome.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>

#include <optional>

namespace {

bool ProcessEventsUntil(const std::function<bool()> &done, int limitMs = 10000) {
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > limitMs) {
            return false;
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

class KeysTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (QGuiApplication::platformName() != QStringLiteral("xcb")) {
            GTEST_SKIP() << "needs an X server (run through scripts/test-env)";
        }
        // No service: the client id request at the first showing fails at once.
        Home.Set("SONAVIK_SERVICE_URL", "https://127.0.0.1:9/");
        Window.emplace();
        Window->show();
        Activate(*Window);
    }

    void TearDown() override {
        if (Window) {
            Window->close();
            Window.reset();
        }
    }

    static void Activate(QWidget &window) {
        Xdotool({QStringLiteral("windowactivate"), QStringLiteral("--sync"),
                 QString::number(window.winId())});
        EXPECT_TRUE(ProcessEventsUntil([&] { return QApplication::activeWindow() == &window; }));
    }

    // Presses and releases the key on the focused window and lets the program handle it.
    static void Press(const char *key) {
        Xdotool({QStringLiteral("key"), QString::fromLatin1(key)});
        QElapsedTimer timer;
        timer.start();
        while (timer.elapsed() < 400) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        }
    }

    static void Focus(QWidget *widget) {
        widget->setFocus(Qt::TabFocusReason);
        EXPECT_TRUE(ProcessEventsUntil([widget] { return widget->hasFocus(); }));
    }

    TempHome Home;
    std::optional<TFormMain2> Window;
};

TEST_F(KeysTest, EscapeInTheMainWindowStopsWhereverTheFocusIs) {
    QSignalSpy stopped(Window->ActionStop, &QAction::triggered);
    for (QWidget *button :
         {static_cast<QWidget *>(Window->btPlay), static_cast<QWidget *>(Window->btConfig)}) {
        Focus(button);
        Press("Escape");
    }
    EXPECT_EQ(stopped.count(), 2);
    EXPECT_EQ(Window->lbStatus->text(), QStringLiteral("KLAR"));
}

TEST_F(KeysTest, EnterPressesTheFocusedButtonInBothWindowsButNotFromAnEditBox) {
    QSignalSpy stopped(Window->ActionStop, &QAction::triggered);
    Focus(Window->btStop);
    Press("Return");
    EXPECT_EQ(stopped.count(), 1);

    Focus(Window->btConfig);
    Press("KP_Enter");
    auto *dialog = Window->SettingsDialog();
    ASSERT_NE(dialog, nullptr) << "Enter on the focused settings button opened no dialog";
    ASSERT_TRUE(ProcessEventsUntil([dialog] { return dialog->isVisible(); }));
    Activate(*dialog);
    QSignalSpy finished(dialog, &QDialog::finished);

    dialog->cbProxy->click(); // the proxy's edit boxes take input only when it is on
    Focus(dialog->edHost);
    Press("Return");
    Press("KP_Enter");
    EXPECT_EQ(finished.count(), 0) << "Enter in an edit box ended the dialog";
    EXPECT_TRUE(dialog->isVisible());

    Focus(dialog->btCancel);
    Press("Return");
    ASSERT_EQ(finished.count(), 1);
    EXPECT_EQ(finished.at(0).at(0).toInt(), TFormSettings::kResultCancel);
}

// The page of keys takes the program's own read key when it is pressed there (the program
// lets its keys go while the page is open); after "&Gem" the new keys are the ones held.
TEST_F(KeysTest, TheKeysPageTakesAPressedKeyAndGemMakesItTheSystemWideKey) {
    QSignalSpy read(Window->ActionReadSelection, &QAction::triggered);
    QSignalSpy paused(Window->ActionPause, &QAction::triggered);
    Window->ActionSettings->trigger();
    TFormSettings *dialog = Window->SettingsDialog();
    ASSERT_NE(dialog, nullptr);
    ASSERT_TRUE(ProcessEventsUntil([dialog] { return dialog->isVisible(); }));
    Activate(*dialog);
    dialog->btShortcuts->click();
    TFormShortcuts *page = dialog->ShortcutsPage();
    ASSERT_NE(page, nullptr);
    ASSERT_TRUE(ProcessEventsUntil([page] { return page->isVisible(); }));
    Activate(*page);

    Focus(page->Rows[1].Edit); // "Pause / fortsæt" gets the read key...
    Press("ctrl+alt+space");
    EXPECT_EQ(page->Rows[1].Edit->Key(), QStringLiteral("Ctrl+Alt+Space"));
    EXPECT_EQ(read.count(), 0) << "the program still held its read key";
    Focus(page->Rows[0].Edit); // ...and the read key becomes Ctrl+Alt+J
    Press("ctrl+alt+j");
    EXPECT_EQ(page->Rows[0].Edit->Key(), QStringLiteral("Ctrl+Alt+J"));
    Press("Tab");
    EXPECT_EQ(page->focusWidget(), page->Rows[0].Remove);
    page->btOk->click();
    ASSERT_TRUE(ProcessEventsUntil([dialog] { return dialog->ShortcutsPage() == nullptr; }));
    dialog->btSave->click();
    ASSERT_TRUE(ProcessEventsUntil([this] { return Window->SettingsDialog() == nullptr; }));
    EXPECT_EQ(Window->Config().Shortcuts[0], QStringLiteral("Ctrl+Alt+J"));
    EXPECT_EQ(Window->Config().Shortcuts[1], QStringLiteral("Ctrl+Alt+Space"));

    Activate(*Window);
    Press("ctrl+alt+space");
    EXPECT_EQ(paused.count(), 1) << "the saved key is not held";
    EXPECT_EQ(read.count(), 0);
}

} // namespace
