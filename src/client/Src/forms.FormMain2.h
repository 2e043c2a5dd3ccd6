// forms.FormMain2: the program's one window. A small tool window that stays on top
// with the status label and the Play, Stop and Settings buttons. It owns every
// long-lived object and fixes the order of every start-up and shut-down step:
// FormCreate (constructor), FormShow (each showing), FormCloseQuery (closing),
// FormDestroy (destructor). Main thread only.
#pragma once

#include "sv.AppConfig.h"
#include "sv.CommandLine.h"
#include "sv.Downloader.h"
#include "sv.StatusLabel.h"

#include <QPointer>
#include <QWidget>

#include <memory>

class QAction;
class TActionButton;
class ITextCapture;
class IGlobalKeys;
class THttpCreator;
class TReadingFunctions;
class TRetriever;
class TStatusBlinker;
class TSVKPLayer;
class TEditBoxFontService;
class TFormSettings;
class TFormSettingsResizer;

class TFormMain2 final : public QWidget {
    Q_OBJECT

public:
    // Runs FormCreate; raises when the settings folders cannot be made.
    explicit TFormMain2(QWidget *parent = nullptr);
    ~TFormMain2() override;

    TFormMain2(const TFormMain2 &) = delete;
    TFormMain2 &operator=(const TFormMain2 &) = delete;

    [[nodiscard]] const TAppConfig &Config() const { return FConfig; }
    [[nodiscard]] bool IsInitialized() const { return FIsInitialized; }
    [[nodiscard]] TStatusBlinker *StatusIndicator() const { return FStatusLab.get(); }
    [[nodiscard]] TSVKPLayer *Player() const { return FPlayer.get(); }
    // The open settings dialog, or none.
    [[nodiscard]] TFormSettings *SettingsDialog() const;
    // The system-wide keys that another program holds (TShortcut numbers), for the report.
    [[nodiscard]] const QList<int> &TakenShortcuts() const { return FTakenShortcuts; }

    TStatusLabel *lbStatus = nullptr;
    TActionButton *btPlay = nullptr;
    TActionButton *btStop = nullptr;
    TActionButton *btConfig = nullptr;
    QAction *ActionPlay = nullptr;
    QAction *ActionStop = nullptr;
    QAction *ActionSettings = nullptr;
    // Actions without a button: for the remote, the tray and the system-wide keys.
    QAction *ActionReadSelection = nullptr;
    QAction *ActionPause = nullptr;
    QAction *ActionNext = nullptr;
    QAction *ActionPrevious = nullptr;
    // Closes the window, as its close box does.
    QAction *ActionQuit = nullptr;

    // A command of a later start (the single-instance remote).
    void RemoteCommand(TRemoteCommand command);

Q_SIGNALS:
    // The window has closed: the program ends.
    void Closed();

protected:
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    void create_controls();
    void FormCreate();
    void FormShow();
    void FormCloseQuery(bool &canClose);
    void FormDestroy();
    void ActionPlayExecute();
    void ActionStopExecute();
    void ActionSettingsExecute();
    void ActionReadSelectionExecute();
    void ActionPauseExecute();
    void ActionNextExecute();
    void ActionPreviousExecute();
    [[nodiscard]] bool can_skip() const;
    void refresh_pause_action();
    void apply_shortcuts();
    void shortcut_pressed(int shortcut);
    void shortcuts_editing(bool open);
    void toggle_pause_between_parts();
    void clear_pause_wanted();
    void start_reading(const QString &text);
    void bring_to_front();
    void assign_hints();
    void safe_set_form_x_y(int x, int y);
    void place_when_framed();
    void release_objects();
    void assign_tags();
    void refresh_view();
    void settings_dialog_finished(int result);
    void apply_start_at_login(bool on);
    void create_reading_objects();
    [[nodiscard]] static TAppConfig load_settings();
    void store_client_id(const QString &id);
    void publish_request_values();
    void process_retriever_command(int action, const QString &data, TReadingNumber reading);
    void handle_retriever_command(int action, const QString &data, TReadingNumber reading);
    void show_reading_end(int action, const QString &data);
    void ReadyToPlay();
    void apply_volume();

    std::unique_ptr<TStatusBlinker> FStatusLab;
    std::unique_ptr<TRetriever> FRetriever;
    std::unique_ptr<TSVKPLayer> FPlayer;
    bool FIsInitialized = false;
    TAppConfig FConfig;
    QString FOSVer;
    std::unique_ptr<TFormSettingsResizer> FResizer;
    std::shared_ptr<TEditBoxFontService> FEditBoxFontService;
    // The open settings dialog, until it has ended.
    QPointer<TFormSettings> FSettingsDialog;
    // Shared with the functions handed to pool threads, so that a late download
    // never meets a destroyed factory.
    std::shared_ptr<THttpCreator> FHttpCreator;
    std::unique_ptr<TReadingFunctions> FFunctions;
    std::unique_ptr<ITextCapture> FTextCapture;
    std::unique_ptr<IGlobalKeys> FGlobalKeys;
    QList<int> FTakenShortcuts;
    // Set at the first showing until the window is on the screen, framed by the window
    // manager: only then is its outer size known, and the saved position is applied.
    bool FAwaitingFrame = false;
    // Set once closing has begun releasing: late notifications and reports do nothing.
    bool FClosing = false;
    // The reading begun last: reports of any other reading are late and dropped.
    TReadingNumber FReading = 0;
    // The reading whose file the player was given last. Until the new reading's first
    // file has been given, the old file's end asks for no next file, so it cannot
    // take the new reading's first part out of turn.
    TReadingNumber FPlayerReading = 0;
    // Whether a part of the current reading has started to play.
    bool FPartPlayed = false;
    // From the start of a reading until it is done, fails or is stopped: next and
    // previous part move within it.
    bool FReadingActive = false;
    // A pause asked for while no part played (before the first part, or between two):
    // the next part that comes is given to the player but held at its start.
    bool FPauseWanted = false;
    // The held part is with the player, waiting for the resume.
    bool FPartHeld = false;
};
