#include "forms.FormMain2.h"

#include "forms.FormSettings.h"
#include "logfile.h"
#include "sv.ActionButton.h"
#include "sv.AutostartEntry.h"
#include "sv.BlinkerThread.h"
#include "sv.BuildConfig.h"
#include "sv.ButtonKeys.h"
#include "sv.DmStyles.h"
#include "sv.EditBoxFontService.h"
#include "sv.Exceptions.h"
#include "sv.FailureHint.h"
#include "sv.FormSettingsResizer.h"
#include "sv.GetText.h"
#include "sv.GlobalKeys.h"
#include "sv.Guard.h"
#include "sv.HttpCreator.h"
#include "sv.MainThread.h"
#include "sv.OSVersion.h"
#include "sv.ReadingFunctions.h"
#include "sv.RequestsToServer.h"
#include "sv.Retriever.h"
#include "sv.SVKPlayerThread.h"
#include "sv.ScreenPlacement.h"
#include "sv.StatusLabel.h"
#include "sv.SystemFolders.h"
#include "sv.Utils.h"
#include "sv.WindowSession.h"

#include <QAction>
#include <QCheckBox>
#include <QCloseEvent>
#include <QEvent>
#include <QFileInfo>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QScreen>
#include <QWindow>

#include <algorithm>
#include <chrono>

namespace {

constexpr QSize kClientSize(184, 103);
// How long the close waits for cancelled downloads to let go of their files.
constexpr std::chrono::milliseconds kCancelledDownloadsLetGo(1000);

// Blank: nothing left once characters of code 32 and below are taken off both ends.
bool IsBlank(const QString &text) {
    return std::all_of(text.begin(), text.end(), [](QChar ch) { return ch.unicode() <= 32; });
}

QString WithoutAmpersands(QString text) {
    return text.remove(u'&');
}

} // namespace

TFormMain2::TFormMain2(QWidget *parent)
    : QWidget(parent, Qt::Tool | Qt::WindowStaysOnTopHint | Qt::CustomizeWindowHint |
                          Qt::WindowTitleHint | Qt::WindowCloseButtonHint) {
    create_controls();
    FormCreate();
}

TFormMain2::~TFormMain2() {
    FormDestroy();
}

TFormSettings *TFormMain2::SettingsDialog() const {
    return FSettingsDialog;
}

void TFormMain2::create_controls() {
    setWindowTitle(QString::fromUtf8(sv::build::kSiteHost));
    // The style books select the window by this property to paint its background.
    setProperty("svWindow", true);
    setAttribute(Qt::WA_StyledBackground);
    SetDesignedFont(this);
    setFixedSize(kClientSize);
    if (const QScreen *screen = QGuiApplication::primaryScreen()) {
        move(screen->geometry().center() - QPoint(width() / 2, height() / 2));
    }

    lbStatus = new TStatusLabel(this);
    lbStatus->setObjectName(QStringLiteral("lbStatus"));
    lbStatus->setText(QStringLiteral("KLAR"));
    lbStatus->setGeometry(44, 11, 96, 17);
    lbStatus->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    QFont bold = lbStatus->font();
    bold.setBold(true);
    lbStatus->setFont(bold);

    ActionPlay = new QAction(QStringLiteral("&Afspil"), this);
    ActionStop = new QAction(QStringLiteral("Stop"), this);
    ActionSettings = new QAction(QStringLiteral("&Indstillinger"), this);
    connect(ActionPlay, &QAction::triggered, this, &TFormMain2::ActionPlayExecute);
    connect(ActionStop, &QAction::triggered, this, &TFormMain2::ActionStopExecute);
    connect(ActionSettings, &QAction::triggered, this, &TFormMain2::ActionSettingsExecute);
    ActionReadSelection = new QAction(QStringLiteral("Læs markeret tekst"), this);
    ActionPause = new QAction(QStringLiteral("Pause"), this);
    ActionNext = new QAction(QStringLiteral("Næste del"), this);
    ActionPrevious = new QAction(QStringLiteral("Forrige del"), this);
    connect(ActionReadSelection, &QAction::triggered, this,
            &TFormMain2::ActionReadSelectionExecute);
    connect(ActionPause, &QAction::triggered, this, &TFormMain2::ActionPauseExecute);
    connect(ActionNext, &QAction::triggered, this, &TFormMain2::ActionNextExecute);
    ActionQuit = new QAction(QStringLiteral("Afslut"), this);
    connect(ActionQuit, &QAction::triggered, this, &QWidget::close);
    connect(ActionPrevious, &QAction::triggered, this, &TFormMain2::ActionPreviousExecute);

    const auto makeButton = [this](const char *name, QAction *action, QRect geometry) {
        auto *button = new TActionButton(this);
        button->setObjectName(QString::fromLatin1(name));
        button->setGeometry(geometry);
        button->SetAction(action);
        return button;
    };
    btPlay = makeButton("btPlay", ActionPlay, QRect(8, 39, 80, 22));
    btStop = makeButton("btStop", ActionStop, QRect(96, 39, 80, 22));
    btConfig = makeButton("btConfig", ActionSettings, QRect(52, 72, 80, 22));
    for (TActionButton *button : {btPlay, btStop, btConfig}) {
        PressOnEnter(button);
    }
    setTabOrder(btPlay, btStop);
    setTabOrder(btStop, btConfig);
}

void TFormMain2::FormCreate() {
    LogLine(QStringLiteral("FormCreate.start"));
    FStatusLab = std::make_unique<TStatusBlinker>(lbStatus);
    FStatusLab->Activate();
    FIsInitialized = false;
    assign_tags();
    FResizer = std::make_unique<TFormSettingsResizer>();
    FResizer->ReadDefaultPositions(this);
    FEditBoxFontService =
        std::make_shared<TEditBoxFontService>(FontPixelSize(btPlay), btPlay->font().family());
    FConfig = load_settings();
    FHttpCreator = std::make_shared<THttpCreator>(FConfig);
    // Made once: the downloader keeps these functions, so every later change of the
    // request values has to reach the same holder.
    FFunctions = std::make_unique<TReadingFunctions>(FHttpCreator, ServiceBaseUrl());
    FEditBoxFontService->SetWindowSizeMode(FConfig.WindowSize);
    refresh_view();
    assign_hints();
    apply_shortcuts();
    LogLine(QStringLiteral("FormCreate.end"));
}

void TFormMain2::showEvent(QShowEvent *event) {
    QWidget::showEvent(event);
    if (!event->spontaneous()) {
        FormShow();
    }
}

void TFormMain2::FormShow() {
    LogLine(QStringLiteral("FormShow.start"));
    RunGuarded(QStringLiteral("FormShow"), [this] {
        btPlay->setFocus();
        FOSVer = GetOSDescription();
        publish_request_values();
        if (!FIsInitialized) {
            place_when_framed();
            if (FConfig.AppUid.isEmpty()) {
                // On the task pool, so the window answers at once; a reading started
                // before the answer has come waits for it on its own background task.
                const QPointer<TFormMain2> window(this);
                FFunctions->FetchClientId([window](const QString &id) {
                    MainThread::Queue([window, id] {
                        if (window) {
                            window->store_client_id(id);
                        }
                    });
                });
            }
            create_reading_objects();
            FIsInitialized = true;
        }
    });
    LogLine(QStringLiteral("FormShow.end"));
}

// The settings as far as they can be read. A settings folder that cannot be made
// leaves the defaults (the saves then fail and are logged, and reading still
// works); the temporary folder is needed by every reading, so without it the
// window cannot be made.
TAppConfig TFormMain2::load_settings() {
    const QString settingsPath = SystemFolders::SettingsFolder();
    const QString tempPath = SystemFolders::SoundFileFolder();
    TAppConfig config;
    try {
        config = TAppConfig::LoadSettings(settingsPath, tempPath);
    } catch (const std::exception &error) {
        LogError(error, QStringLiteral("FormCreate"));
        ForceFolder(tempPath);
        config = TAppConfig::ReadSettings(settingsPath, tempPath);
    }
    if (!QFileInfo(tempPath).isDir()) {
        throw Exception(QStringLiteral("Cannot create the temporary folder \"%1\".").arg(tempPath));
    }
    return config;
}

// The client id fetched at the first showing: kept and saved. A save that fails is
// logged; reading goes on.
void TFormMain2::store_client_id(const QString &id) {
    if (FClosing) {
        return;
    }
    RunGuarded(QStringLiteral("FormShow"), [this, &id] {
        FConfig.AppUid = id;
        publish_request_values();
        TAppConfig::SaveSettings(FConfig);
    });
}

// Downloader, retriever and player. What an earlier failed attempt made is released
// first, so a repeated attempt never leaves a second player thread.
void TFormMain2::create_reading_objects() {
    FRetriever.reset();
    if (FPlayer) {
        FPlayer->DeActivate();
        FPlayer.reset();
    }
    auto downloader = std::make_shared<TDownloader>(
        FConfig.TempFilePath, FFunctions->SendTextFunction(), FFunctions->GetSoundFileFunction());
    FRetriever = std::make_unique<TRetriever>(
        downloader,
        [this](TRetriever::TActionKind action, const QString &text, TReadingNumber reading) {
            process_retriever_command(static_cast<int>(action), text, reading);
        });
    FPlayer = std::make_unique<TSVKPLayer>();
    FPlayer->Activate();
    FPlayer->SetOnReadyForNewFile([this](QObject *) { ReadyToPlay(); });
    apply_volume();
}

// The values the send-text function reads on pool threads, handed over whole.
void TFormMain2::publish_request_values() {
    FFunctions->SetRequestValues({FConfig.AppUid, FConfig.SoundPitch, FOSVer});
}

void TFormMain2::apply_volume() {
    FPlayer->SetSoundVolume(static_cast<float>(FConfig.SoundVolume) / 20.0F);
}

// Called on the thread the retriever reports from: only posts the report.
void TFormMain2::process_retriever_command(int action, const QString &data,
                                           TReadingNumber reading) {
    LogLine(QStringLiteral("process_retriever_command: ") + QString::number(action) + u' ' + data);
    MainThread::Queue(
        [this, action, data, reading] { handle_retriever_command(action, data, reading); }, this);
}

void TFormMain2::handle_retriever_command(int action, const QString &data, TReadingNumber reading) {
    if (FClosing) {
        return;
    }
    if (reading != FReading) {
        // Posted before a later Play: that reading is over, whatever it reports.
        LogLine(QStringLiteral("process_retriever_command: late report of reading ") +
                QString::number(reading) + QStringLiteral(" dropped"));
        return;
    }
    const QString context =
        QStringLiteral("process_retriever_command: ") + QString::number(action) + u' ' + data;
    const bool playFile = action == static_cast<int>(TRetriever::TActionKind::PLAY_FILE);
    const bool handled = RunGuarded(context, [this, action, playFile, data, reading] {
        if (playFile) {
            if (QFileInfo::exists(data)) {
                FPlayerReading = reading;
                if (FPlayer->Status() == TSVKPLayer::Paused) {
                    FPlayer->Stop(); // a paused part of an earlier reading never resumes here
                }
                FPlayer->SetFile(data);
                FPartPlayed = true;
                if (FPauseWanted) {
                    FPartHeld = true; // played from its start at the resume
                } else {
                    FPlayer->Play();
                    FStatusLab->SetPlaying();
                }
            }
        } else {
            FReadingActive = false;
            clear_pause_wanted();
            FPlayer->Stop();
            show_reading_end(action, data);
        }
    });
    if (!handled && playFile) {
        RunGuarded(context, [this] { FRetriever->StartToPlayNextFile(); }); // skip that file
    }
    refresh_pause_action();
}

// A reading that failed ends in "FEJL" with the reason as the label's hint, never in
// "KLAR": an error report, or the end of a reading of which no part could be played.
void TFormMain2::show_reading_end(int action, const QString &data) {
    if (action == static_cast<int>(TRetriever::TActionKind::ERROR)) {
        FStatusLab->SetFailed(FailureHint::ForError(data));
    } else if (!FPartPlayed) {
        FStatusLab->SetFailed(FailureHint::NothingPlayed());
    } else {
        FStatusLab->SetReady();
    }
}

void TFormMain2::ReadyToPlay() {
    if (FClosing) {
        return;
    }
    LogLine(QStringLiteral("ReadyToPlay.start"));
    RunGuarded(QStringLiteral("ReadyToPlay"), [this] {
        if (FPlayerReading == FReading) {
            FRetriever->StartToPlayNextFile();
        }
    });
    LogLine(QStringLiteral("ReadyToPlay.end"));
}

// The saved position is the frame's top-left, and whether it is visible depends on the
// outer size with the frame. Both are known once the window manager has framed the
// window, which it has done when the window is first exposed: the position is applied
// then (safe_set_form_x_y), from the event loop.
void TFormMain2::place_when_framed() {
    if (!CanPlaceWindows() || windowHandle() == nullptr) {
        return;
    }
    FAwaitingFrame = true;
    windowHandle()->installEventFilter(this);
}

bool TFormMain2::eventFilter(QObject *watched, QEvent *event) {
    if (FAwaitingFrame && watched == windowHandle() && event->type() == QEvent::Expose &&
        windowHandle()->isExposed()) {
        FAwaitingFrame = false;
        windowHandle()->removeEventFilter(this);
        RunGuarded(QStringLiteral("FormShow"),
                   [this] { safe_set_form_x_y(FConfig.MainFormX, FConfig.MainFormY); });
    }
    return QWidget::eventFilter(watched, event);
}

// Moves the frame's top-left to (x, y) when the whole frame would then be visible.
void TFormMain2::safe_set_form_x_y(int x, int y) {
    LogLine(QStringLiteral("safe_set_form_x_y:%1 %2").arg(x).arg(y));
    if (!CanPlaceWindows()) {
        return;
    }
    QList<QRect> screens;
    for (const QScreen *screen : QGuiApplication::screens()) {
        screens.append(screen->geometry());
    }
    if (IsPlacementVisible(QPoint(x, y), frameGeometry().size(), screens)) {
        move(x, y);
    }
}

void TFormMain2::assign_hints() {
    for (QAction *action : {ActionPlay, ActionStop, ActionSettings}) {
        action->setToolTip(WithoutAmpersands(action->text()));
    }
    lbStatus->setToolTip(WithoutAmpersands(lbStatus->text()));
}

// Escape stops a reading, as Stop does, wherever the focus is in the window.
void TFormMain2::keyPressEvent(QKeyEvent *event) {
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        ActionStop->trigger();
        return;
    }
    QWidget::keyPressEvent(event);
}

void TFormMain2::closeEvent(QCloseEvent *event) {
    bool canClose = true;
    FormCloseQuery(canClose);
    event->setAccepted(canClose);
    if (canClose) {
        Q_EMIT Closed();
    }
}

void TFormMain2::FormCloseQuery(bool &canClose) {
    RunGuarded(QStringLiteral("FormCloseQuery"), [this] {
        if (CanPlaceWindows()) {
            // The frame's top-left, the point the next start moves the frame to.
            const QPoint frame = frameGeometry().topLeft();
            FConfig.MainFormX = frame.x();
            FConfig.MainFormY = frame.y();
        }
        TAppConfig::SaveSettings(FConfig);
    });
    // The releases run even when the save failed, so that no thread outlives the window.
    release_objects();
    canClose = true;
}

// Each release runs in a guard of its own, so one failing never keeps a thread alive.
void TFormMain2::release_objects() {
    FClosing = true;
    const QString context = QStringLiteral("FormCloseQuery");
    RunGuarded(context, [this] { FGlobalKeys.reset(); });
    RunGuarded(context, [this] {
        if (FStatusLab) {
            FStatusLab->DeActivate();
            FStatusLab.reset();
        }
    });
    RunGuarded(context, [this] { FRetriever.reset(); });
    RunGuarded(context, [this] {
        if (FPlayer) {
            FPlayer->DeActivate();
            FPlayer.reset();
        }
    });
    // The retriever has cancelled its downloads; they let go of their files within a
    // second, and no sound file outlives the program.
    RunGuarded(context, [this] {
        DeleteFilesInFolderWithin(FConfig.TempFilePath, kCancelledDownloadsLetGo);
    });
}

void TFormMain2::FormDestroy() {
    LogLine(QStringLiteral("FormDestroy.start"));
    delete FSettingsDialog.data(); // not a child: it goes with its owner
    FResizer.reset();
    FHttpCreator.reset();
    LogLine(QStringLiteral("FormDestroy.end"));
}

void TFormMain2::ActionPlayExecute() {
    LogLine(QStringLiteral("ActionPlayExecute.start"));
    QString text;
    RunGuarded(QStringLiteral("ActionPlayExecute"), [this, &text] {
        if (!FTextCapture) {
            FTextCapture = CreateTextCapture();
        }
        text = FTextCapture->GetSelectedText();
        start_reading(text);
    });
    LogLine(QStringLiteral("ActionPlayExecute.end ") + text);
}

// A blank text starts nothing; any other starts a reading of the text as captured,
// untrimmed.
void TFormMain2::start_reading(const QString &text) {
    if (IsBlank(text)) {
        return;
    }
    if (!FRetriever) {
        throw Exception(QStringLiteral("The reading objects were not created"));
    }
    FStatusLab->SetRetrieving();
    FPartPlayed = false;
    FReadingActive = true;
    clear_pause_wanted();
    FReading = FRetriever->Start(text, FConfig.Speed);
}

// Next and previous move within a reading once its first part has come: before that
// the new playlist is not there to move in.
bool TFormMain2::can_skip() const {
    return FReadingActive && FPlayerReading == FReading && FPlayer && FRetriever;
}

// Stops the part that plays and plays the following one; after the last part the
// reading ends, as at its natural end.
void TFormMain2::ActionNextExecute() {
    LogLine(QStringLiteral("ActionNextExecute.start"));
    RunGuarded(QStringLiteral("ActionNextExecute"), [this] {
        if (!can_skip()) {
            return;
        }
        clear_pause_wanted(); // a skip plays, as from a paused part
        FPlayer->Stop();
        FRetriever->StartToPlayNextFile();
    });
    refresh_pause_action();
    LogLine(QStringLiteral("ActionNextExecute.end"));
}

// Within the first 2 s of a part: the part before it (at the first part: that part from
// its start); later: the same part from its start.
void TFormMain2::ActionPreviousExecute() {
    LogLine(QStringLiteral("ActionPreviousExecute.start"));
    RunGuarded(QStringLiteral("ActionPreviousExecute"), [this] {
        if (!can_skip()) {
            return;
        }
        constexpr std::int64_t kRestartAfter = 2 * 10'000'000; // 2 s in 100 ns units
        const IMediaPlayer *media = FPlayer->MediaPlayer();
        const bool restart = media != nullptr && media->CurrentTime() >= kRestartAfter;
        clear_pause_wanted();
        FPlayer->Stop();
        FRetriever->StartToPlayEarlierFile(restart ? 0 : 1);
    });
    refresh_pause_action();
    LogLine(QStringLiteral("ActionPreviousExecute.end"));
}

// Reads what is marked in the program that has the focus, without switching to it:
// the focus never left it.
void TFormMain2::ActionReadSelectionExecute() {
    LogLine(QStringLiteral("ActionReadSelectionExecute.start"));
    QString text;
    RunGuarded(QStringLiteral("ActionReadSelectionExecute"), [this, &text] {
        if (!FTextCapture) {
            FTextCapture = CreateTextCapture();
        }
        text = FTextCapture->GetMarkedTextInPlace();
        start_reading(text);
    });
    LogLine(QStringLiteral("ActionReadSelectionExecute.end ") + text);
}

// Pauses the part that plays, or resumes a paused one where it stopped.
void TFormMain2::ActionPauseExecute() {
    LogLine(QStringLiteral("ActionPauseExecute.start"));
    RunGuarded(QStringLiteral("ActionPauseExecute"), [this] {
        if (!FPlayer) {
            throw Exception(QStringLiteral("The player was not created"));
        }
        if (FPlayer->Status() == TSVKPLayer::Playing) {
            FPlayer->Pause();
            FStatusLab->SetPaused();
        } else if (FPlayer->Status() == TSVKPLayer::Paused) {
            FPlayer->Play();
            FStatusLab->SetPlaying();
        } else if (FReadingActive) {
            toggle_pause_between_parts();
        }
    });
    refresh_pause_action();
    LogLine(QStringLiteral("ActionPauseExecute.end"));
}

// No part plays: the reading is being fetched or is between two parts. The pause is kept
// for the next part, which then waits at its start; pressed again, it resumes: the held
// part plays, or the label shows again what the reading does.
void TFormMain2::toggle_pause_between_parts() {
    if (!FPauseWanted) {
        FPauseWanted = true;
        FStatusLab->SetPaused();
        return;
    }
    const bool held = FPartHeld;
    clear_pause_wanted();
    if (held) {
        FPlayer->Play();
        FStatusLab->SetPlaying();
    } else if (FPartPlayed) {
        FStatusLab->SetPlaying();
    } else {
        FStatusLab->SetRetrieving();
    }
}

void TFormMain2::clear_pause_wanted() {
    FPauseWanted = false;
    FPartHeld = false;
}

// Takes the system-wide keys of FConfig (again, after the settings dialog). A key that
// another program holds is logged and kept for the settings dialog's report.
void TFormMain2::apply_shortcuts() {
    RunGuarded(QStringLiteral("apply_shortcuts"), [this] {
        if (!FGlobalKeys) {
            FGlobalKeys = CreateGlobalKeys([this](int shortcut) { shortcut_pressed(shortcut); });
        }
        QList<TGlobalKey> keys;
        for (std::size_t i = 0; i < kShortcutCount; ++i) {
            keys.append(
                {static_cast<int>(i),
                 QKeySequence::fromString(FConfig.Shortcuts[i], QKeySequence::PortableText)});
        }
        FTakenShortcuts = FGlobalKeys->SetKeys(keys);
        for (const int taken : FTakenShortcuts) {
            LogLine(QStringLiteral("apply_shortcuts: key not available: %1 %2")
                        .arg(QString::fromLatin1(ShortcutInfo(ShortcutAt(taken)).IniKey),
                             FConfig.Shortcuts.at(static_cast<std::size_t>(taken))));
        }
    });
}

// While the page of keys is open the program holds none of its keys, so that the user
// can press any of them there; afterwards the saved keys are taken again.
void TFormMain2::shortcuts_editing(bool open) {
    if (!open) {
        apply_shortcuts();
        return;
    }
    RunGuarded(QStringLiteral("shortcuts_editing"), [this] {
        if (FGlobalKeys) {
            FGlobalKeys->SetKeys({});
        }
    });
}

// A system-wide key runs what the same command runs in the window.
void TFormMain2::shortcut_pressed(int shortcut) {
    if (FClosing) {
        return;
    }
    LogLine(QStringLiteral("shortcut_pressed: %1").arg(shortcut));
    QAction *const actions[] = {ActionReadSelection, ActionPause, ActionStop, ActionPrevious,
                                ActionNext};
    if (shortcut >= 0 && static_cast<std::size_t>(shortcut) < std::size(actions)) {
        actions[shortcut]->trigger();
    }
}

// "Fortsæt" while the player is paused, else "Pause".
void TFormMain2::refresh_pause_action() {
    const bool paused = FPauseWanted || (FPlayer && FPlayer->Status() == TSVKPLayer::Paused);
    ActionPause->setText(paused ? QStringLiteral("Fortsæt") : QStringLiteral("Pause"));
}

void TFormMain2::RemoteCommand(TRemoteCommand command) {
    LogLine(QStringLiteral("RemoteCommand:") + RemoteCommandName(command));
    switch (command) {
    case TRemoteCommand::RAISE:
        bring_to_front();
        break;
    case TRemoteCommand::PLAY:
        ActionReadSelection->trigger();
        break;
    case TRemoteCommand::PAUSE:
        ActionPause->trigger();
        break;
    case TRemoteCommand::STOP:
        ActionStop->trigger();
        break;
    case TRemoteCommand::NEXT:
        ActionNext->trigger();
        break;
    case TRemoteCommand::PREVIOUS:
        ActionPrevious->trigger();
        break;
    }
}

void TFormMain2::bring_to_front() {
    show();
    raise();
    activateWindow();
}

// Stop does not reach the retriever: a reading still being fetched goes on.
void TFormMain2::ActionStopExecute() {
    LogLine(QStringLiteral("ActionStopExecute.start"));
    RunGuarded(QStringLiteral("ActionStopExecute"), [this] {
        if (!FPlayer) {
            throw Exception(QStringLiteral("The player was not created"));
        }
        FReadingActive = false;
        clear_pause_wanted();
        FPlayer->Stop();
        FStatusLab->SetReady();
        DeleteFilesInFolder(FConfig.TempFilePath);
    });
    refresh_pause_action();
    LogLine(QStringLiteral("ActionStopExecute.end"));
}

void TFormMain2::assign_tags() {
    LogLine(QStringLiteral("assign_tags"));
    SetLayoutTag(lbStatus, 990100);
    SetLayoutTag(btPlay, 990001);
    SetLayoutTag(btStop, 990201);
    SetLayoutTag(btConfig, 990102);
}

// Lays the window out for FConfig's window size, then gives it the style book of
// FConfig's theme and size. An unknown theme shows the System look; an unknown size
// lays out and styles as Normal. A window grown past the screen's edge stays where it
// is: the next start's position check brings it back.
void TFormMain2::refresh_view() {
    LogLine(QStringLiteral("refresh_view"));
    FResizer->SetControlsSize(this, FConfig.WindowSize);
    const QString book = DmStyles != nullptr
                             ? DmStyles->GetStyleBook(FConfig.ColorTheme, FConfig.WindowSize)
                             : QString();
    if (!book.isEmpty()) {
        setStyleSheet(book);
        TEditBoxFontService::SetSystemThemeOFF(this);
    } else {
        setStyleSheet(QString());
        TEditBoxFontService::SetSystemThemeON(this, *FEditBoxFontService);
    }
}

// Opens the settings dialog, modal to this window, without waiting for it here: the
// rest runs in settings_dialog_finished when the dialog ends.
void TFormMain2::ActionSettingsExecute() {
    LogLine(QStringLiteral("ActionSettingsExecute.start"));
    if (FSettingsDialog != nullptr) {
        FSettingsDialog->activateWindow();
        return;
    }
    const bool opened = RunGuarded(QStringLiteral("ActionSettingsExecute"), [this] {
        auto dialog = std::make_unique<TFormSettings>(this);
        dialog->SetValuesToControls(FConfig);
        dialog->cbStartAtLogin->setChecked(AutostartEntry::IsOn());
        dialog->SetTakenShortcuts(FTakenShortcuts);
        connect(dialog.get(), &QDialog::finished, this, &TFormMain2::settings_dialog_finished);
        connect(dialog.get(), &TFormSettings::shortcutsEditing, this,
                &TFormMain2::shortcuts_editing);
        FSettingsDialog = dialog.release();
        FSettingsDialog->open();
    });
    if (!opened) {
        LogLine(QStringLiteral("ActionSettingsExecute.end"));
    }
}

// "Start ved login": the autostart entry changes only when the box was changed, so
// that an entry the user edited by hand is left alone otherwise. A failure is logged
// and changes nothing else.
void TFormMain2::apply_start_at_login(bool on) {
    RunGuarded(QStringLiteral("StartAtLogin"), [on] {
        if (on != AutostartEntry::IsOn()) {
            AutostartEntry::SetOn(on, QCoreApplication::applicationFilePath());
        }
    });
}

// Only "&Gem" (result 1) changes anything: the dialog writes into FConfig, which
// reaches the file when the window closes. The dialog goes whatever the result.
void TFormMain2::settings_dialog_finished(int result) {
    TFormSettings *dialog = FSettingsDialog;
    FSettingsDialog = nullptr;
    if (dialog == nullptr) {
        return;
    }
    RunGuarded(QStringLiteral("ActionSettingsExecute"), [this, dialog, result] {
        if (result != TFormSettings::kResultSave) {
            return;
        }
        dialog->SaveValuesFromControls(FConfig);
        FHttpCreator->UpdateConfig(FConfig);
        publish_request_values();
        FEditBoxFontService->SetWindowSizeMode(FConfig.WindowSize);
        refresh_view();
        if (FPlayer) {
            apply_volume();
        }
        apply_shortcuts();
    });
    if (result == TFormSettings::kResultSave) {
        apply_start_at_login(dialog->cbStartAtLogin->isChecked());
    }
    dialog->deleteLater(); // it is still emitting finished
    LogLine(QStringLiteral("ActionSettingsExecute.end"));
}
