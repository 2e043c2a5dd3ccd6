/*
 * Builds and runs the settings dialog. It is a fixed-size tool window with proxy, colour theme,
 * sound and window size groups and a row of buttons. The constructor lays out every control at
 * design geometry, then FormCreate tags them, creates the resizer and the edit-box font service
 * and sets the tooltips. The constructor then creates the native window so that the dialog can be
 * made window-modal to its owner and can watch its own first exposure. SetValuesToControls fills
 * the controls from a TAppConfig and SaveValuesFromControls writes them back. Theme and size
 * changes restyle the dialog at once through ApplyColorTheme and ApplyWindowSize. Keys edited on
 * the shortcuts page are held in FShortcuts until they are saved, and the dialog ends with
 * kResultSave or kResultCancel.
 */
#include "forms.FormSettings.h"

#include "forms.FormShortcuts.h"
#include "sv.AppConfig.h"
#include "sv.AppVersion.h"
#include "sv.ButtonKeys.h"
#include "sv.DmStyles.h"
#include "sv.EditBoxFontService.h"
#include "sv.FormSettingsResizer.h"
#include "sv.WindowSession.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QShowEvent>
#include <QSlider>
#include <QWindow>

#include <algorithm>
#include <cmath>

namespace {

// Layout tag of rbThemeSystem. The theme buttons carry 20000 to 20004, so a tag minus this gives
// the theme number 0 to 4 that ColorTheme stores. For example, rbThemeDark has tag 20002, which
// gives theme 2.
constexpr int kThemeSystemTag = 20000;

// Removes every '&' in the text, a doubled one included, so the caption "Brug &proxy" becomes
// "Brug proxy" for tooltips and accessible names.
QString WithoutAmpersands(QString text) {
    return text.remove(u'&');
}

// Creates a child of parent, which therefore owns and deletes it, and gives it a name and a fixed
// design geometry. A zero size is allowed when the caller sizes the control afterwards.
template <typename T> T *Make(QWidget *parent, const char *name, QRect geometry) {
    auto *control = new T(parent);
    control->setObjectName(QString::fromLatin1(name));
    control->setGeometry(geometry);
    return control;
}

// For control types that have setText: the same as Make, with the caption set.
template <typename T>
T *MakeCaptioned(QWidget *parent, const char *name, const QString &caption, QRect geometry) {
    T *control = Make<T>(parent, name, geometry);
    control->setText(caption);
    return control;
}

// Single and page steps of 1 make every key press move one notch. The value is set after the
// range, so a design value is kept within minimum..maximum.
QSlider *MakeTrack(QWidget *parent, const char *name, QRect geometry, int minimum, int maximum,
                   int design) {
    auto *track = Make<QSlider>(parent, name, geometry);
    track->setOrientation(Qt::Horizontal);
    track->setRange(minimum, maximum);
    track->setSingleStep(1);
    track->setPageStep(1);
    track->setValue(design);
    return track;
}

} // namespace

// The order matters. FormCreate needs the controls, because the font service reads edHost. winId()
// must run before windowHandle() is used below, or the handle would still be null. The owner is
// stored as its top-level window.
TFormSettings::TFormSettings(QWidget *owner)
    : QDialog(nullptr, Qt::Tool | Qt::WindowStaysOnTopHint | Qt::CustomizeWindowHint |
                           Qt::WindowTitleHint | Qt::WindowCloseButtonHint),
      FOwner(owner != nullptr ? owner->window() : nullptr) {
    create_controls();
    FormCreate();
    winId(); // the native window now, to name its owner and watch its first exposure
    if (FOwner != nullptr) {
        setWindowModality(Qt::WindowModal);
        if (FOwner->windowHandle() != nullptr) {
            windowHandle()->setTransientParent(FOwner->windowHandle());
        }
    }
    windowHandle()->installEventFilter(this);
}

// FormDestroy: the resizer and the font service go with their owning pointers; a page of
// keys still open goes with the dialog.
TFormSettings::~TFormSettings() {
    // QPointer gives null once the page has already been deleted, and deleting null does nothing.
    delete FShortcutsPage.data();
}

// The fixed size is the design size for the Normal mode. Tab order is set last because it needs
// every control to exist.
void TFormSettings::create_controls() {
    setObjectName(QStringLiteral("FormSettings"));
    setWindowTitle(QStringLiteral("Indstillinger"));
    setProperty("svWindow", true);
    SetDesignedFont(this);
    setFixedSize(519, 373);
    create_connection_box();
    create_theme_box();
    create_sound_box();
    create_size_box();
    create_buttons();
    set_tab_order();
}

void TFormSettings::create_connection_box() {
    grConnection = Make<QGroupBox>(this, "grConnection", QRect(16, 8, 273, 177));
    grConnection->setTitle(QStringLiteral("Forbindelse"));
    cbProxy = MakeCaptioned<QCheckBox>(grConnection, "cbProxy", QStringLiteral("Brug &proxy"),
                                       QRect(24, 24, 0, 0));
    cbProxy->adjustSize(); // the toolkit's default size
    lbHost = MakeCaptioned<QLabel>(grConnection, "lbHost", QStringLiteral("Host"),
                                   QRect(24, 48, 49, 17));
    edHost = Make<QLineEdit>(grConnection, "edHost", QRect(56, 48, 193, 22));
    lbPort = MakeCaptioned<QLabel>(grConnection, "lbPort", QStringLiteral("Port"),
                                   QRect(24, 75, 49, 17));
    edPort = Make<QLineEdit>(grConnection, "edPort", QRect(56, 72, 193, 22));
    cbUseProxyUser =
        MakeCaptioned<QCheckBox>(grConnection, "cbUseProxyUser",
                                 QStringLiteral("Br&ug godkendelse"), QRect(24, 96, 201, 19));
    lbUserName = MakeCaptioned<QLabel>(grConnection, "lbUserName", QStringLiteral("Brugernavn"),
                                       QRect(56, 120, 73, 17));
    edUser = Make<QLineEdit>(grConnection, "edUser", QRect(144, 120, 105, 22));
    lbPassword = MakeCaptioned<QLabel>(grConnection, "lbPassword", QStringLiteral("Kode"),
                                       QRect(56, 146, 49, 17));
    edPassword = Make<QLineEdit>(grConnection, "edPassword", QRect(144, 144, 105, 22));
    edPassword->setEchoMode(QLineEdit::Password);
    // Both check boxes re-run the same check, so toggling either one recomputes the enabled state
    // of all proxy fields.
    connect(cbProxy, &QCheckBox::toggled, this, &TFormSettings::UpdateProxyControls);
    connect(cbUseProxyUser, &QCheckBox::toggled, this, &TFormSettings::UpdateProxyControls);
}

void TFormSettings::create_theme_box() {
    grColorThemes = Make<QGroupBox>(this, "grColorThemes", QRect(296, 8, 209, 177));
    grColorThemes->setTitle(QStringLiteral("Farve tema"));
    // Each theme button reports both its own check and its own uncheck. The handler acts only on
    // the button that becomes checked, so the theme is applied once per change.
    const auto makeTheme = [this](const char *name, const QString &caption, int top) {
        auto *button =
            MakeCaptioned<QRadioButton>(grColorThemes, name, caption, QRect(24, top, 177, 19));
        connect(button, &QRadioButton::toggled, this,
                [this, button](bool checked) { rbThemeSystemChange(button, checked); });
        return button;
    };
    rbThemeSystem = makeTheme("rbThemeSystem", QStringLiteral("&System"), 24);
    rbThemeLight = makeTheme("rbThemeLight", QStringLiteral("&Lys"), 48);
    rbThemeDark = makeTheme("rbThemeDark", QStringLiteral("Mø&rk"), 72);
    rbThemeLightHC = makeTheme("rbThemeLightHC", QStringLiteral("Lys med &høj kontrast"), 118);
    rbThemeDarkHC = makeTheme("rbThemeDarkHC", QStringLiteral("Mørk med høj &kontrast"), 142);
    // Putting the five buttons in one exclusive group means checking one unchecks the previously
    // checked button.
    auto *group = new QButtonGroup(this);
    group->setObjectName(QStringLiteral("ColorTheme"));
    for (QRadioButton *button :
         {rbThemeSystem, rbThemeLight, rbThemeDark, rbThemeLightHC, rbThemeDarkHC}) {
        group->addButton(button);
    }
}

void TFormSettings::create_sound_box() {
    grSound = Make<QGroupBox>(this, "grSound", QRect(16, 192, 273, 121));
    grSound->setTitle(QStringLiteral("Lyd indstillinger"));
    lbSpeed = MakeCaptioned<QLabel>(grSound, "lbSpeed", QStringLiteral("Læsehastighed"),
                                    QRect(25, 24, 112, 17));
    // Design values: speed 1..10 at 5, volume 0..20 at 20, pitch -1..1 at 0. btDefaultClick
    // restores these same values.
    TrackSpeed = MakeTrack(grSound, "TrackSpeed", QRect(128, 25, 137, 19), 1, 10, 5);
    lbVolume =
        MakeCaptioned<QLabel>(grSound, "lbVolume", QStringLiteral("Volume"), QRect(25, 56, 64, 17));
    TrackVolume = MakeTrack(grSound, "TrackVolume", QRect(128, 57, 121, 19), 0, 20, 20);
    lbPitch =
        MakeCaptioned<QLabel>(grSound, "lbPitch", QStringLiteral("Pitch"), QRect(25, 88, 72, 17));
    TrackPitch = MakeTrack(grSound, "TrackPitch", QRect(128, 89, 121, 19), -1, 1, 0);
}

void TFormSettings::create_size_box() {
    grSize = Make<QGroupBox>(this, "grSize", QRect(296, 192, 209, 121));
    grSize->setTitle(QStringLiteral("Vindue størrelse"));
    rbSizeNormal = MakeCaptioned<QRadioButton>(grSize, "rbSizeNormal", QStringLiteral("&Normal"),
                                               QRect(24, 22, 177, 19));
    rbSizeMiddle = MakeCaptioned<QRadioButton>(grSize, "rbSizeMiddle", QStringLiteral("&Mellem"),
                                               QRect(24, 54, 177, 19));
    rbSizeLarge = MakeCaptioned<QRadioButton>(grSize, "rbSizeLarge", QStringLiteral("St&or"),
                                              QRect(24, 86, 177, 19));
    auto *group = new QButtonGroup(this);
    group->setObjectName(QStringLiteral("Size"));
    // Each size button calls ApplyWindowSize on every toggle, so one change of size can call it
    // more than once. It reads the checked buttons rather than the signal's flag.
    for (QRadioButton *button : {rbSizeNormal, rbSizeMiddle, rbSizeLarge}) {
        group->addButton(button);
        connect(button, &QRadioButton::toggled, this, &TFormSettings::ApplyWindowSize);
    }
}

void TFormSettings::create_buttons() {
    btDefault = MakeCaptioned<QPushButton>(this, "btDefault", QStringLiteral("&Standard"),
                                           QRect(16, 332, 73, 22));
    // On the buttons' row after "&Standard": the page of keys, then "Start ved login" (off
    // until the owner sets it).
    btShortcuts = MakeCaptioned<QPushButton>(this, "btShortcuts", QStringLiteral("G&enveje…"),
                                             QRect(98, 332, 73, 22));
    cbStartAtLogin = MakeCaptioned<QCheckBox>(
        this, "cbStartAtLogin", QStringLiteral("Start &ved login"), QRect(180, 333, 140, 20));
    btSave =
        MakeCaptioned<QPushButton>(this, "btSave", QStringLiteral("&Gem"), QRect(341, 332, 73, 22));
    btCancel = MakeCaptioned<QPushButton>(this, "btCancel", QStringLiteral("&Fortryd"),
                                          QRect(430, 332, 73, 22));
    // Enter in an edit box presses no button: each button is pressed by its own
    // accelerator, by Space or Enter when it has the focus, or Esc for "&Fortryd".
    for (QPushButton *button : {btDefault, btShortcuts, btSave, btCancel}) {
        button->setAutoDefault(false);
        PressOnEnter(button);
    }
    connect(btDefault, &QPushButton::clicked, this, &TFormSettings::btDefaultClick);
    connect(btShortcuts, &QPushButton::clicked, this, &TFormSettings::open_shortcuts_page);
    // The owner tells saving from cancelling by these two result codes.
    connect(btSave, &QPushButton::clicked, this, [this] { done(kResultSave); });
    connect(btCancel, &QPushButton::clicked, this, [this] { done(kResultCancel); });
}

void TFormSettings::set_tab_order() {
    QWidget *const order[] = {cbProxy,     edHost,         edPort,        cbUseProxyUser,
                              edUser,      edPassword,     rbThemeSystem, rbThemeLight,
                              rbThemeDark, rbThemeLightHC, rbThemeDarkHC, TrackSpeed,
                              TrackVolume, TrackPitch,     rbSizeNormal,  rbSizeMiddle,
                              rbSizeLarge, btDefault,      btSave,        btCancel};
    // Links each control to the one after it, starting at the second entry, so the 20 entries give
    // 19 links.
    for (std::size_t i = 1; i < std::size(order); ++i) {
        setTabOrder(order[i - 1], order[i]);
    }
    // "G&enveje…" and "Start ved login" sit between "&Standard" and "&Gem" on the bottom row.
    setTabOrder(btDefault, btShortcuts);
    setTabOrder(btShortcuts, cbStartAtLogin);
}

// The version is appended to the designed title. Tags are assigned before the resizer reads the
// dialog. The font service is built from edHost's design pixel size and font family, which serve
// as its base.
void TFormSettings::FormCreate() {
    FShown = false;
    setWindowTitle(windowTitle() + u' ' + GetAppVersion());
    AssignTags();
    FResizer = std::make_unique<TFormSettingsResizer>();
    FResizer->ReadDefaultPositions(this);
    FEditBoxFontService =
        std::make_shared<TEditBoxFontService>(FontPixelSize(edHost), edHost->font().family());
    AssignHints();
}

// Each control gets its layout number through SetLayoutTag. The theme buttons' numbers are also
// read back through LayoutTag to obtain the theme number.
void TFormSettings::AssignTags() {
    const std::pair<QWidget *, int> tags[] = {
        {grConnection, 1260000},  {cbProxy, 10000},        {lbHost, 10001},
        {lbPort, 10002},          {cbUseProxyUser, 10003}, {lbUserName, 10004},
        {lbPassword, 10005},      {edHost, 10101},         {edPort, 10102},
        {edUser, 10104},          {edPassword, 10105},     {grSound, 5230006},
        {lbSpeed, 30000},         {TrackSpeed, 30100},     {lbVolume, 30001},
        {TrackVolume, 30101},     {lbPitch, 30002},        {TrackPitch, 30102},
        {grColorThemes, 6160300}, {rbThemeSystem, 20000},  {rbThemeLight, 20001},
        {rbThemeDark, 20002},     {rbThemeLightHC, 20003}, {rbThemeDarkHC, 20004},
        {grSize, 7130306},        {rbSizeNormal, 40000},   {rbSizeMiddle, 40001},
        {rbSizeLarge, 40002},     {btDefault, 2000009},    {btSave, 3000209},
        {btCancel, 4000309},
    };
    for (const auto &[control, tag] : tags) {
        SetLayoutTag(control, tag);
    }
    // The bottom row, the two columns after "&Standard".
    SetLayoutTag(btShortcuts, 9000109);
    SetLayoutTag(cbStartAtLogin, 8000209);
}

// Every button and check box shows its own caption, without the accelerator mark, as its tooltip.
void TFormSettings::AssignHints() {
    for (QAbstractButton *button : std::initializer_list<QAbstractButton *>{
             btDefault, btShortcuts, btSave, btCancel, cbProxy, cbUseProxyUser, rbThemeSystem,
             rbThemeLight, rbThemeDark, rbThemeLightHC, rbThemeDarkHC, rbSizeNormal, rbSizeMiddle,
             rbSizeLarge, cbStartAtLogin}) {
        button->setToolTip(WithoutAmpersands(button->text()));
    }
    const std::pair<QLabel *, QWidget *> pairs[] = {
        {lbHost, edHost},         {lbPort, edPort},        {lbUserName, edUser},
        {lbPassword, edPassword}, {lbVolume, TrackVolume}, {lbSpeed, TrackSpeed},
        {lbPitch, TrackPitch},
    };
    // Each label and the control it names share one caption, used for tooltip, buddy and
    // accessible name.
    for (const auto &[label, control] : pairs) {
        const QString caption = WithoutAmpersands(label->text());
        label->setToolTip(caption);
        control->setToolTip(caption);
        // A screen reader announces the control by the label that names it.
        label->setBuddy(control);
        control->setAccessibleName(caption);
    }
}

void TFormSettings::showEvent(QShowEvent *event) {
    QDialog::showEvent(event);
    // QDialog shows again on each showing, but FormShow runs only the first time, so focus is
    // placed on cbProxy just once.
    if (!FShown) {
        FormShow();
    }
}

void TFormSettings::FormShow() {
    cbProxy->setFocus();
    FShown = true;
}

// A dialog enlarged for Middle or Large and centred over the main window may stick out
// of the screen. Once it is first on the screen, framed by the window manager, its
// whole frame is brought onto the available area of the display that holds its owner.
bool TFormSettings::eventFilter(QObject *watched, QEvent *event) {
    // This acts only while FAwaitingFrame is set and only when the native window becomes exposed.
    // The filter then removes itself, so later exposures never move the dialog.
    if (FAwaitingFrame && watched == windowHandle() && event->type() == QEvent::Expose &&
        windowHandle()->isExposed()) {
        FAwaitingFrame = false;
        windowHandle()->removeEventFilter(this);
        keep_on_owner_display();
    }
    return QDialog::eventFilter(watched, event);
}

// Clamps the frame into the available area. Example: area x 0 and width 1920, frame x 1700 and
// width 400 gives min(1700, 1520) = 1520, then max(1520, 0) = 1520. With a frame width of 2000,
// min(1700, -80) = -80 and max(-80, 0) = 0, so the left edge wins.
void TFormSettings::keep_on_owner_display() {
    if (!CanPlaceWindows()) {
        return;
    }
    // The owner's screen is used when there is an owner, otherwise the dialog's own screen. With
    // no screen, the dialog stays where it is.
    const QScreen *display = FOwner != nullptr ? FOwner->screen() : screen();
    if (display == nullptr) {
        return;
    }
    const QRect area = display->availableGeometry();
    const QRect frame = frameGeometry();
    // The top-left wins when the frame is larger than the area: the title bar stays reachable.
    const int x = std::max(std::min(frame.x(), area.x() + area.width() - frame.width()), area.x());
    const int y =
        std::max(std::min(frame.y(), area.y() + area.height() - frame.height()), area.y());
    // move() places the frame's top-left corner, matching frameGeometry(), and it is skipped when
    // the position already fits.
    if (QPoint(x, y) != frame.topLeft()) {
        move(x, y);
    }
}

// Esc and the close box end with kResultCancel rather than QDialog's own Rejected, so the owner
// sees a single cancel code.
void TFormSettings::reject() {
    done(kResultCancel);
}

// Host, port and the authentication box are enabled only with the proxy on. User and password also
// need authentication checked, so proxy on with authentication off leaves those two disabled.
void TFormSettings::UpdateProxyControls() {
    const bool proxy = cbProxy->isChecked();
    edHost->setEnabled(proxy);
    edPort->setEnabled(proxy);
    cbUseProxyUser->setEnabled(proxy);
    const bool user = proxy && cbUseProxyUser->isChecked();
    edUser->setEnabled(user);
    edPassword->setEnabled(user);
}

void TFormSettings::rbThemeSystemChange(QRadioButton *button, bool checked) {
    if (checked) {
        ApplyColorTheme(LayoutTag(button));
    }
}

// The system theme is switched off and the style sheet cleared first, so no earlier book survives.
// Example: rbThemeLightHC has tag 20003, which gives theme 3 and the call GetStyleBook(3, size).
// System (0), a missing DmStyles or an empty book falls back to the system theme with the font
// service.
void TFormSettings::ApplyColorTheme(int themeTag) {
    TEditBoxFontService::SetSystemThemeOFF(this);
    setStyleSheet(QString());
    const int theme = themeTag - kThemeSystemTag;
    const QString book = DmStyles != nullptr && theme >= 1 && theme <= 4
                             ? DmStyles->GetStyleBook(theme, GetCheckedWindowSize())
                             : QString();
    if (!book.isEmpty()) {
        setStyleSheet(book);
    } else {
        TEditBoxFontService::SetSystemThemeON(this, *FEditBoxFontService);
    }
}

// The resizer and the font service both take the new mode. The edit boxes get the service's
// default size rounded to whole pixels. The theme is applied again afterwards because the style
// book depends on the size.
void TFormSettings::ApplyWindowSize() {
    const int mode = GetCheckedWindowSize();
    FResizer->SetControlsSize(this, mode);
    FEditBoxFontService->SetWindowSizeMode(GetCheckedWindowSize());
    const int size = static_cast<int>(std::lround(FEditBoxFontService->GetDefaultFontSize()));
    for (QLineEdit *edit : {edHost, edPort, edPassword, edUser}) {
        QFont font = edit->font();
        font.setPixelSize(size);
        edit->setFont(font);
    }
    ApplyColorTheme(GetCheckedThemeTag());
}

// Large gives 2 and Middle gives 1. Normal, or no button checked, gives 0.
int TFormSettings::GetCheckedWindowSize() const {
    if (rbSizeLarge->isChecked()) {
        return 2;
    }
    return rbSizeMiddle->isChecked() ? 1 : 0;
}

// System is not tested: when none of the other four is checked, the result is the System tag.
int TFormSettings::GetCheckedThemeTag() const {
    for (const QRadioButton *button : {rbThemeLight, rbThemeDark, rbThemeLightHC, rbThemeDarkHC}) {
        if (button->isChecked()) {
            return LayoutTag(button);
        }
    }
    return kThemeSystemTag;
}

// Changing a check or a value here fires the same signals as the user does, so size, theme and
// proxy states update. UpdateProxyControls runs at the end anyway, because setChecked emits
// nothing when the state is already the wanted one.
void TFormSettings::SetValuesToControls(const TAppConfig &config) {
    cbProxy->setChecked(config.UseProxy);
    edHost->setText(config.Proxy_hostname);
    edPort->setText(config.Proxy_port);
    cbUseProxyUser->setChecked(config.Use_User);
    edUser->setText(config.Proxy_User);
    edPassword->setText(config.Proxy_Userpass);
    // The track bars keep their ranges: a value outside lands on the nearest end.
    TrackSpeed->setValue(config.Speed);
    TrackVolume->setValue(config.SoundVolume);
    // Config pitch 1..3 maps to track -1..1, reversed: SoundPitch 3 gives -1, 2 gives 0 and 1
    // gives 1.
    TrackPitch->setValue(2 - config.SoundPitch);
    // Size before theme, so that the theme's book is the one of the final size.
    QRadioButton *sizes[] = {rbSizeNormal, rbSizeMiddle, rbSizeLarge};
    // Any size other than 1 or 2 falls back to Normal, and any theme outside 1..4 falls back to
    // System.
    const int size = config.WindowSize == 1 || config.WindowSize == 2 ? config.WindowSize : 0;
    sizes[size]->setChecked(true);
    QRadioButton *themes[] = {rbThemeSystem, rbThemeLight, rbThemeDark, rbThemeLightHC,
                              rbThemeDarkHC};
    const int theme = config.ColorTheme >= 1 && config.ColorTheme <= 4 ? config.ColorTheme : 0;
    themes[theme]->setChecked(true);
    // A copy of the keys: the page edits this copy, and the config changes only through
    // SaveValuesFromControls.
    FShortcuts = config.Shortcuts;
    UpdateProxyControls();
}

void TFormSettings::SaveValuesFromControls(TAppConfig &dest) const {
    dest.UseProxy = cbProxy->isChecked();
    dest.Proxy_hostname = edHost->text();
    dest.Proxy_port = edPort->text();
    dest.Use_User = cbUseProxyUser->isChecked();
    dest.Proxy_User = edUser->text();
    dest.Proxy_Userpass = edPassword->text();
    dest.Speed = TrackSpeed->value();
    dest.SoundVolume = TrackVolume->value();
    // The inverse of the mapping in SetValuesToControls: track -1 stores 3.
    dest.SoundPitch = 2 - TrackPitch->value();
    dest.WindowSize = GetCheckedWindowSize();
    // A theme number from 0 to 4, derived from the checked button's tag.
    dest.ColorTheme = GetCheckedThemeTag() - kThemeSystemTag;
    dest.Shortcuts = FShortcuts;
}

// The page opens modal to this dialog, in its current theme and size; its "&OK" keeps the
// keys here until "&Gem".
void TFormSettings::open_shortcuts_page() {
    // A second press only activates the open page, so at most one page exists at a time.
    if (FShortcutsPage != nullptr) {
        FShortcutsPage->activateWindow();
        return;
    }
    FShortcutsPage =
        new TFormShortcuts(this, GetCheckedThemeTag() - kThemeSystemTag, GetCheckedWindowSize());
    FShortcutsPage->SetKeys(FShortcuts, FTakenShortcuts);
    connect(FShortcutsPage, &QDialog::finished, this, &TFormSettings::shortcuts_page_finished);
    // shortcutsEditing(true) is emitted before the page opens and shortcutsEditing(false) once it
    // has finished, so the listener sees a matching pair.
    Q_EMIT shortcutsEditing(true);
    FShortcutsPage->open();
}

void TFormSettings::shortcuts_page_finished(int result) {
    // The pointer is cleared first, so a new page can be opened even while this one is still being
    // deleted.
    TFormShortcuts *page = FShortcutsPage;
    FShortcutsPage = nullptr;
    if (page == nullptr) {
        return;
    }
    // Only the page's OK copies its keys. Any other result leaves FShortcuts as it was.
    if (result == TFormShortcuts::kResultOk) {
        FShortcuts = page->Keys();
    }
    page->deleteLater(); // it is still emitting finished
    Q_EMIT shortcutsEditing(false);
}

// Resets sound, theme and size to their design values. Proxy fields, shortcuts and "Start ved
// login" are left unchanged. Checking the buttons re-applies theme and size through their signals.
void TFormSettings::btDefaultClick() {
    TrackSpeed->setValue(5);
    TrackVolume->setValue(20);
    TrackPitch->setValue(0);
    rbThemeSystem->setChecked(true);
    rbSizeNormal->setChecked(true);
}
