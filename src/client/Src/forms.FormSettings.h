// forms.FormSettings: the modal settings dialog. It edits the proxy, reading speed,
// volume, pitch, colour theme and window size of a settings record in memory; a
// theme or size picked in the open dialog restyles and re-lays out the dialog at
// once. Result 1 ("&Gem") means save; 2 ("&Fortryd", Esc, the close box) cancel.
// "Start ved login" (cbStartAtLogin) is set and read by the owner, which keeps that
// state outside the settings record. "G&enveje…" opens the page of system-wide keys
// (forms.FormShortcuts); the keys it keeps are saved into the record with the rest. The dialog
// writes no file. Created for one use and destroyed after it. It has no Qt parent, so that its
// owner's style sheet never cascades into it: it is styled by its own book alone. It is modal and
// transient for its owner instead, and kept on the owner's display. Main thread.
#pragma once

#include "forms.FormShortcuts.h"
#include "sv.Shortcuts.h"

#include <QDialog>
#include <QList>
#include <QPointer>

#include <memory>

class QCheckBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QSlider;
class QButtonGroup;
class TEditBoxFontService;
class TFormSettingsResizer;
struct TAppConfig;

class TFormSettings final : public QDialog {
    Q_OBJECT

public:
    // Raises when the program's version cannot be read.
    explicit TFormSettings(QWidget *owner);
    ~TFormSettings() override;

    TFormSettings(const TFormSettings &) = delete;
    TFormSettings &operator=(const TFormSettings &) = delete;

    static constexpr int kResultSave = 1;
    static constexpr int kResultCancel = 2;

    void SetValuesToControls(const TAppConfig &config);
    void SaveValuesFromControls(TAppConfig &dest) const;
    // The commands (TShortcut numbers) whose key another program holds, for the page.
    void SetTakenShortcuts(const QList<int> &taken) { FTakenShortcuts = taken; }
    // The page of keys while it is open (none otherwise).
    [[nodiscard]] TFormShortcuts *ShortcutsPage() const { return FShortcutsPage; }

    QGroupBox *grConnection = nullptr;
    QCheckBox *cbProxy = nullptr;
    QLabel *lbHost = nullptr;
    QLineEdit *edHost = nullptr;
    QLabel *lbPort = nullptr;
    QLineEdit *edPort = nullptr;
    QCheckBox *cbUseProxyUser = nullptr;
    QLabel *lbUserName = nullptr;
    QLineEdit *edUser = nullptr;
    QLabel *lbPassword = nullptr;
    QLineEdit *edPassword = nullptr;
    QGroupBox *grColorThemes = nullptr;
    QRadioButton *rbThemeSystem = nullptr;
    QRadioButton *rbThemeLight = nullptr;
    QRadioButton *rbThemeDark = nullptr;
    QRadioButton *rbThemeLightHC = nullptr;
    QRadioButton *rbThemeDarkHC = nullptr;
    QGroupBox *grSound = nullptr;
    QLabel *lbSpeed = nullptr;
    QSlider *TrackSpeed = nullptr;
    QLabel *lbVolume = nullptr;
    QSlider *TrackVolume = nullptr;
    QLabel *lbPitch = nullptr;
    QSlider *TrackPitch = nullptr;
    QGroupBox *grSize = nullptr;
    QRadioButton *rbSizeNormal = nullptr;
    QRadioButton *rbSizeMiddle = nullptr;
    QRadioButton *rbSizeLarge = nullptr;
    QPushButton *btDefault = nullptr;
    QPushButton *btShortcuts = nullptr;
    QCheckBox *cbStartAtLogin = nullptr;
    QPushButton *btSave = nullptr;
    QPushButton *btCancel = nullptr;

Q_SIGNALS:
    // The page of keys opens (true) or ends (false): while it is open the program's own
    // system-wide keys must be let go, or pressing one of them could not set it again.
    void shortcutsEditing(bool open);

public Q_SLOTS:
    // Esc and the close box end the dialog like "&Fortryd".
    void reject() override;

protected:
    void showEvent(QShowEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void create_controls();
    void create_connection_box();
    void create_theme_box();
    void create_sound_box();
    void create_size_box();
    void create_buttons();
    void set_tab_order();
    void FormCreate();
    void FormShow();
    void AssignTags();
    void AssignHints();
    void UpdateProxyControls();
    void rbThemeSystemChange(QRadioButton *button, bool checked);
    void ApplyColorTheme(int themeTag);
    void ApplyWindowSize();
    [[nodiscard]] int GetCheckedWindowSize() const;
    [[nodiscard]] int GetCheckedThemeTag() const;
    void btDefaultClick();
    void keep_on_owner_display();
    void open_shortcuts_page();
    void shortcuts_page_finished(int result);

    std::unique_ptr<TFormSettingsResizer> FResizer;
    std::shared_ptr<TEditBoxFontService> FEditBoxFontService;
    bool FShown = false;
    // The window the dialog belongs to (none in the dialog's own tests).
    QPointer<QWidget> FOwner;
    // Set until the dialog is first on the screen, framed by the window manager.
    bool FAwaitingFrame = true;
    TShortcutKeys FShortcuts = DefaultShortcutKeys();
    QList<int> FTakenShortcuts;
    QPointer<TFormShortcuts> FShortcutsPage;
};
