// The main window under the offscreen platform: its designed controls and hints,
// first start, restoring and saving the position, closing, settings and temporary
// folders that cannot be made; the
// status indicator's phases and the hand-over to the main thread.
#include "support/TempHome.h"

#include "forms.FormMain2.h"
#include "sv.ActionButton.h"
#include "sv.AppConfig.h"
#include "sv.BlinkerThread.h"
#include "sv.BuildConfig.h"
#include "sv.Exceptions.h"
#include "sv.MainThread.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QDir>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QImage>
#include <QLabel>
#include <QProcess>
#include <QScreen>
#include <QSignalSpy>
#include <QTest>

#include <atomic>
#include <thread>

namespace {

// Runs the event loop until the condition holds (or a generous limit passes).
bool ProcessEventsUntil(const std::function<bool()> &condition) {
    // The condition is read once more after the loop, so the result is its state at return,
    // whether the loop ended because it held or because 10000 ms passed; each pass lets pending
    // events run for up to 20 ms.
    QElapsedTimer timer;
    timer.start();
    while (!condition() && timer.elapsed() < 10000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return condition();
}

// Each test gets its own TempHome member, made before the test body runs; the tests read the
// settings and sound-file folders from it, and the first-start test expects no settings file there
// yet.
class MainWindowTest : public ::testing::Test {
protected:
    TempHome Home;
};

TEST_F(MainWindowTest, DesignedControlsAndHints) {
    TFormMain2 window;
    // The window is never shown here, so only its flags, sizes and texts are checked and no
    // position handling runs.
    EXPECT_TRUE(window.windowFlags().testFlag(Qt::Tool));
    EXPECT_TRUE(window.windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    EXPECT_EQ(window.size(), QSize(184, 103));
    EXPECT_EQ(window.minimumSize(), window.maximumSize()); // not resizable
    // The title comes from the build's site host constant, turned from UTF-8 into a QString.
    EXPECT_EQ(window.windowTitle(), QString::fromUtf8(sv::build::kSiteHost));

    EXPECT_EQ(window.lbStatus->text(), QStringLiteral("KLAR"));
    EXPECT_EQ(window.lbStatus->geometry(), QRect(44, 11, 96, 17));
    EXPECT_TRUE(window.lbStatus->font().bold());
    EXPECT_TRUE(window.lbStatus->alignment().testFlag(Qt::AlignHCenter));

    // One row per button with the action it takes its text from: the text keeps the & that marks
    // the Alt letter, while the hint is the same word without it, e.g. "&Afspil" and "Afspil".
    const struct {
        TActionButton *Button;
        QAction *Action;
        QString Text;
        QString Hint;
        QRect Geometry;
    } buttons[] = {
        {window.btPlay, window.ActionPlay, QStringLiteral("&Afspil"), QStringLiteral("Afspil"),
         QRect(8, 39, 80, 22)},
        {window.btStop, window.ActionStop, QStringLiteral("Stop"), QStringLiteral("Stop"),
         QRect(96, 39, 80, 22)},
        {window.btConfig, window.ActionSettings, QStringLiteral("&Indstillinger"),
         QStringLiteral("Indstillinger"), QRect(52, 72, 80, 22)},
    };
    for (const auto &b : buttons) {
        // Labels each failure with the button's hint, so a mismatch names the button it came from.
        SCOPED_TRACE(qPrintable(b.Hint));
        EXPECT_EQ(b.Action->text(), b.Text);
        EXPECT_EQ(b.Button->text(), b.Text);
        EXPECT_EQ(b.Button->toolTip(), b.Hint);
        EXPECT_EQ(b.Button->geometry(), b.Geometry);
    }
    EXPECT_EQ(window.lbStatus->toolTip(), QStringLiteral("KLAR"));
    // Tab walks Play, then Stop, then Settings.
    EXPECT_EQ(window.btPlay->nextInFocusChain(), window.btStop);
    EXPECT_EQ(window.btStop->nextInFocusChain(), window.btConfig);

    // The buttons take their execution from the actions.
    QSignalSpy triggered(window.ActionStop, &QAction::triggered);
    // A click on the button must fire ActionStop's triggered signal exactly once.
    window.btStop->click();
    EXPECT_EQ(triggered.count(), 1);
}

// Alt and the marked letter trigger the button's action within the key press itself, not
// after Qt's 100 ms press animation; a disabled button's key does nothing.
TEST(ActionButtonKeys, TheKeyTriggersTheActionAtOnce) {
    // A bare window with one TActionButton tests the button apart from the main window; the &
    // before A in the action's text gives Alt+A as its key.
    QWidget window;
    QAction action(QStringLiteral("&Afspil"), &window);
    TActionButton button(&window);
    button.SetAction(&action);
    window.show();
    window.activateWindow();
    // Qt matches Alt shortcuts only for the active window, so the test waits until the window is
    // active.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    QSignalSpy triggered(&action, &QAction::triggered);
    // The count is read right after keyClick returns, with no event loop run in between, so the
    // trigger must happen while the key is handled; the button also takes the focus.
    QTest::keyClick(&window, Qt::Key_A, Qt::AltModifier);
    EXPECT_EQ(triggered.count(), 1);
    EXPECT_EQ(window.focusWidget(), &button);

    action.setEnabled(false);
    QTest::keyClick(&window, Qt::Key_A, Qt::AltModifier);
    // Waiting 200 ms, twice the press animation's 100 ms, gives a late trigger time to show in the
    // count.
    QTest::qWait(200);
    EXPECT_EQ(triggered.count(), 1);
}

TEST_F(MainWindowTest, FirstStartMovesToTheTopLeftAndClosingSavesEverything) {
    // No settings file exists yet, so the window starts as on a first start.
    ASSERT_FALSE(QFile::exists(Home.SettingsFile()));
    {
        TFormMain2 window;
        // Making the window alone creates both folders, before show is called.
        EXPECT_TRUE(QFileInfo(Home.SettingsFolder()).isDir());
        EXPECT_TRUE(QFileInfo(Home.SoundFileFolder()).isDir());
        EXPECT_EQ(window.Config().SettingsPath, Home.SettingsFolder());
        EXPECT_EQ(window.Config().TempFilePath, Home.SoundFileFolder());

        window.show();
        EXPECT_TRUE(window.IsInitialized());
        // The saved position is applied once the window is framed and on the screen.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        const QRect primary = QGuiApplication::primaryScreen()->geometry();
        // On a first start the window sits at the primary screen's top-left corner.
        EXPECT_EQ(window.pos(), primary.topLeft());

        // The offset from the top-left makes the saved position differ from the first-start one,
        // so the check below proves that the moved position was written.
        window.move(primary.topLeft() + QPoint(31, 42));
        QSignalSpy closed(&window, &TFormMain2::Closed);
        EXPECT_TRUE(window.close());
        EXPECT_EQ(closed.count(), 1);
        // After close the status indicator is gone.
        EXPECT_EQ(window.StatusIndicator(), nullptr); // released, its thread ended
    }
    // The file is read after the window's scope has ended; the character counts check the whole
    // written file, while LoadSettings below checks single values.
    const QString text = QString::fromUtf8(ReadBytes(Home.SettingsFile()));
    EXPECT_EQ(text.count(u'['), 2);
    EXPECT_EQ(text.count(u'='), 14);
    const TAppConfig saved =
        TAppConfig::LoadSettings(Home.SettingsFolder(), Home.SoundFileFolder());
    const QRect primary = QGuiApplication::primaryScreen()->geometry();
    // With the primary screen at (0, 0) the saved position is (31, 42).
    EXPECT_EQ(saved.MainFormX, primary.x() + 31);
    EXPECT_EQ(saved.MainFormY, primary.y() + 42);
    // Speed, volume and pitch were never changed, so these are the values the window started with.
    EXPECT_EQ(saved.Speed, 5);
    EXPECT_EQ(saved.SoundVolume, 20);
    EXPECT_EQ(saved.SoundPitch, 2);
}

TEST_F(MainWindowTest, SavedPositionIsRestoredOnlyWhenVisible) {
    const QRect primary = QGuiApplication::primaryScreen()->geometry();
    // In the third case, with width 184 and a screen from x 0 to 1919, x is 1736, so the window's
    // last column is 1919, the screen's last; such a position is expected not to be restored.
    const struct {
        const char *Name;
        QPoint Saved;
        bool Restored;
    } cases[] = {
        {"visible", primary.topLeft() + QPoint(100, 50), true},
        {"on a screen no longer attached", primary.topLeft() + QPoint(5000, 5000), false},
        {"bottom-right on the right edge", QPoint(primary.right() + 1 - 184, primary.y()), false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Name);
        // Only the two position keys are written; the file is rewritten for each case.
        WriteBytes(Home.SettingsFile(), QStringLiteral("[SETTINGS]\nMainFormX=%1\nMainFormY=%2\n")
                                            .arg(c.Saved.x())
                                            .arg(c.Saved.y())
                                            .toUtf8());
        TFormMain2 window;
        // The position before show is kept as the fallback: a rejected saved position must leave
        // the window there.
        const QPoint centred = window.pos();
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        EXPECT_EQ(window.pos(), c.Restored ? c.Saved : centred);
        // Closing saves the settings file, which the next case overwrites before making its
        // window.
        window.close();
    }
}

TEST_F(MainWindowTest, FailedSaveAtCloseStillReleasesEverything) {
    TFormMain2 window;
    window.show();
    // A folder made at the settings file's own path makes the save at close fail, since a file
    // cannot be written where a folder is.
    QFile::remove(Home.SettingsFile());
    ASSERT_TRUE(QDir().mkpath(Home.SettingsFile())); // a folder where the file must go
    QSignalSpy closed(&window, &TFormMain2::Closed);
    // Despite the failed save, close returns true, Closed is emitted once and the status indicator
    // is released.
    EXPECT_TRUE(window.close());
    EXPECT_EQ(closed.count(), 1);
    EXPECT_EQ(window.StatusIndicator(), nullptr);
}

// A settings folder that cannot be made: the window starts with the defaults and
// still makes its reading objects.
TEST_F(MainWindowTest, ASettingsFolderThatCannotBeMadeLeavesReadingOn) {
    const struct {
        const char *Name;
        bool TooLong;
    } cases[] = {{"a path too long", true}, {"a file where the folder must be", false}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Name);
        // Each case makes its own TempHome, so the blocked folder of one case does not carry over
        // to the next.
        TempHome home;
        if (c.TooLong) {
            // A folder name of 5000 characters is longer than file systems allow for one name, so
            // the folder cannot be made.
            home.Set("XDG_CONFIG_HOME",
                     QFile::encodeName(home.Path() + u'/' + QString(5000, u'x')));
        } else {
            // A plain file at config/.svk takes the name the folder would need.
            ASSERT_TRUE(QDir().mkpath(home.Path() + QStringLiteral("/config")));
            WriteBytes(home.Path() + QStringLiteral("/config/.svk"), "a file");
        }
        TFormMain2 window;
        window.show();
        // Speed 5 is the value a first start also has, so the defaults are in use.
        EXPECT_EQ(window.Config().Speed, 5);
        // A player object shows that the reading objects were made despite the failed settings
        // folder.
        EXPECT_NE(window.Player(), nullptr);
        EXPECT_TRUE(window.close());
    }
}

// A temporary folder that cannot be made ends the start: the error on standard
// error, exit status 1.
TEST_F(MainWindowTest, ATemporaryFolderThatCannotBeMadeEndsTheStart) {
    // A plain file at cache/.svk takes the name the temporary folder would need, so the
    // constructor throws.
    ASSERT_TRUE(QDir().mkpath(Home.Path() + QStringLiteral("/cache")));
    WriteBytes(Home.Path() + QStringLiteral("/cache/.svk"), "a file, not a folder");
    try {
        TFormMain2 window;
        FAIL() << "window created";
    } catch (const Exception &error) {
        EXPECT_TRUE(
            error.Message().startsWith(QStringLiteral("Cannot create the temporary folder")))
            << qPrintable(error.Message());
    }

    // The program itself runs in a child process with this process's environment, so it meets the
    // same blocked folder; its exit code and standard error are checked.
    QProcess program;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // The offscreen platform lets the child start without a display.
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    program.setProcessEnvironment(environment);
    program.start(QStringLiteral(SONAVIK_BINARY), {});
    ASSERT_TRUE(program.waitForFinished(30000));
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.exitCode(), 1);
    EXPECT_TRUE(program.readAllStandardError().contains("Cannot create the temporary folder"));
}

// Whether the widget's rendering holds more than one colour: text, not just background.
bool PaintsSomething(QWidget &widget) {
    // Every pixel is compared with the top-left one; a label painted as background only has all
    // pixels equal to pixel (0, 0) and returns false.
    const QImage image = widget.grab().toImage();
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if (image.pixel(x, y) != image.pixel(0, 0)) {
                return true;
            }
        }
    }
    return false;
}

class BlinkerTest : public ::testing::Test {
protected:
    // The label starts with the ready text before the blinker is activated, as in the main window.
    void SetUp() override {
        Label.setText(QStringLiteral("KLAR"));
        Label.show();
        Blinker.Activate();
    }
    void TearDown() override { Blinker.DeActivate(); }

    // Label is declared before Blinker, so it is built first and destroyed last, and the pointer
    // handed to Blinker stays valid for its whole life.
    TStatusLabel Label;
    TStatusBlinker Blinker{&Label};
};

TEST_F(BlinkerTest, FetchingBlinksWithTheTimerAndOtherStatesShow) {
    // OnTimer is called by hand to step the blinking without waiting for the real timer.
    Blinker.SetRetrieving();
    EXPECT_EQ(Label.text(), QStringLiteral("HENTER"));
    EXPECT_TRUE(Label.IsTextShown());
    EXPECT_TRUE(PaintsSomething(Label));
    Blinker.OnTimer();
    EXPECT_FALSE(Label.IsTextShown());
    // The off phase paints nothing, and the label stays shown for assistive technology.
    EXPECT_FALSE(PaintsSomething(Label));
    EXPECT_TRUE(Label.isVisible());
    Blinker.SetRetrieving(); // again: the phase goes on
    EXPECT_FALSE(Label.IsTextShown());
    Blinker.OnTimer();
    EXPECT_TRUE(Label.IsTextShown());
    Blinker.OnTimer();
    EXPECT_FALSE(Label.IsTextShown());

    Blinker.SetPlaying(); // the word changes at once, the label waits for the next tick
    EXPECT_EQ(Label.text(), QStringLiteral("AFSPILLER"));
    EXPECT_FALSE(Label.IsTextShown());
    Blinker.OnTimer();
    EXPECT_TRUE(Label.IsTextShown());
    Blinker.OnTimer();
    EXPECT_TRUE(Label.IsTextShown());

    Blinker.SetReady();
    EXPECT_EQ(Label.text(), QStringLiteral("KLAR"));
    Blinker.OnTimer();
    EXPECT_TRUE(Label.IsTextShown());
}

TEST_F(BlinkerTest, FailureShowsSteadyWithItsHintUntilTheNextState) {
    // The label's own hint, which a failure replaces and the next reading brings back.
    Label.setToolTip(QStringLiteral("KLAR"));
    Blinker.SetRetrieving();
    Blinker.OnTimer(); // hidden
    Blinker.SetFailed(QStringLiteral("Ingen forbindelse til taletjenesten"));
    EXPECT_EQ(Label.text(), QStringLiteral("FEJL"));
    EXPECT_EQ(Label.toolTip(), QStringLiteral("Ingen forbindelse til taletjenesten"));
    // Three ticks in a row keep the failure text shown: a failure does not blink.
    for (int tick = 0; tick < 3; ++tick) {
        Blinker.OnTimer();
        EXPECT_TRUE(Label.IsTextShown()) << "tick " << tick;
    }
    Blinker.SetFailed(QStringLiteral("Lydfilerne kunne ikke hentes")); // a second failure
    EXPECT_EQ(Label.toolTip(), QStringLiteral("Lydfilerne kunne ikke hentes"));
    Blinker.SetRetrieving(); // the next reading: the label's own hint again
    EXPECT_EQ(Label.text(), QStringLiteral("HENTER"));
    EXPECT_EQ(Label.toolTip(), QStringLiteral("KLAR"));
}

TEST_F(BlinkerTest, PausedShowsPauseWithoutBlinking) {
    Blinker.SetRetrieving();
    Blinker.OnTimer(); // hidden
    Blinker.SetPaused();
    EXPECT_EQ(Label.text(), QStringLiteral("PAUSE"));
    Blinker.OnTimer();
    EXPECT_TRUE(Label.IsTextShown());
    Blinker.OnTimer();
    EXPECT_TRUE(Label.IsTextShown());
    Blinker.SetPlaying();
    EXPECT_EQ(Label.text(), QStringLiteral("AFSPILLER"));
}

// The three waits see the text hidden, shown and hidden again by the real timer alone.
TEST_F(BlinkerTest, TheRealTimerBlinksAndStopsAtDeActivate) {
    Blinker.SetRetrieving();
    EXPECT_TRUE(ProcessEventsUntil([this] { return !Label.IsTextShown(); }));
    EXPECT_TRUE(ProcessEventsUntil([this] { return Label.IsTextShown(); }));
    EXPECT_TRUE(ProcessEventsUntil([this] { return !Label.IsTextShown(); }));
    Blinker.DeActivate(); // keeps the last visibility and text
    // Events run again, so a timer tick still due would change the label before it is checked.
    QCoreApplication::processEvents(QEventLoop::AllEvents, 1200);
    EXPECT_FALSE(Label.IsTextShown());
    EXPECT_EQ(Label.text(), QStringLiteral("HENTER"));
    Blinker.Activate(); // TearDown deactivates again
}

TEST_F(BlinkerTest, StateOperationFromAnotherThreadChangesTheLabelOnTheMainThread) {
    std::atomic<bool> done{false};
    // SetPlaying runs on a worker thread while the main thread runs its event loop below.
    std::thread worker([&] {
        Blinker.SetPlaying();
        done = true;
    });
    // done is set only after SetPlaying has returned, and the label is read after the join.
    EXPECT_TRUE(ProcessEventsUntil([&] { return done.load(); }));
    worker.join();
    EXPECT_EQ(Label.text(), QStringLiteral("AFSPILLER"));
}

TEST(MainThreadHandOver, SynchronizeRaisesTheStepsErrorInTheCaller) {
    std::atomic<bool> raised{false};
    std::thread worker([&] {
        try {
            // The step throws on the main thread; Synchronize must rethrow the exception in this
            // worker's catch.
            MainThread::Synchronize([] { throw Exception(QStringLiteral("boom")); });
        } catch (const Exception &error) {
            raised = error.Message() == QStringLiteral("boom");
        }
    });
    // The main thread runs its event loop so that the step handed to it can run.
    while (!raised.load() && worker.joinable()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        if (raised.load()) {
            break;
        }
    }
    worker.join();
    EXPECT_TRUE(raised.load());
}

TEST(MainThreadHandOver, AbandonedSynchronizeNeverRunsItsStep) {
    std::atomic<bool> stop{false};
    std::atomic<bool> ran{false};
    // delivered starts true, so a false value after the join can only come from Synchronize's
    // result.
    std::atomic<bool> delivered{true};
    // The main thread does not run its loop here, as when it waits for the thread to end.
    std::thread worker([&] {
        // The second lambda is the stop test; stop turns true while the main thread runs no loop.
        delivered = MainThread::Synchronize([&] { ran = true; }, [&] { return stop.load(); });
    });
    stop = true;
    worker.join();
    // Events run after the worker has ended, so a step still queued would run now and set ran.
    QCoreApplication::processEvents(QEventLoop::AllEvents, 100);
    EXPECT_FALSE(delivered.load());
    EXPECT_FALSE(ran.load());
}

TEST(MainThreadHandOver, QueueRunsInPostingOrderAndAtOnceOnTheMainThread) {
    std::vector<int> order;
    // Called on the main thread, Queue runs the step at once: order holds {0} before any event
    // loop runs.
    MainThread::Queue([&] { order.push_back(0); });
    EXPECT_EQ(order, std::vector<int>{0});
    std::thread worker([&] {
        for (int i = 1; i <= 5; ++i) {
            // i is captured by value and order by reference; each step is posted from the worker
            // thread.
            MainThread::Queue([&order, i] { order.push_back(i); });
        }
    });
    worker.join();
    // The posted steps run only when the main thread runs its event loop, and must run in posting
    // order.
    EXPECT_TRUE(ProcessEventsUntil([&] { return order.size() == 6; }));
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 4, 5}));
}

} // namespace
