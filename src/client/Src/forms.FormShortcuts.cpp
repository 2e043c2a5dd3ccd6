/*
 * Turns key presses into system-wide key texts and shows one editable row per command. Each
 * TKeyCaptureEdit emits keyEntered or keyRefused. The page routes keyEntered to key_entered, which
 * empties any other row holding the same key and then refreshes the notes. SetKeys fills the rows
 * and records which commands' keys another program holds; Keys reads the rows back. The owner
 * calls SetKeys before showing the page and Keys after it ends with kResultOk.
 */
#include "forms.FormShortcuts.h"

#include "sv.ButtonKeys.h"
#include "sv.DmStyles.h"
#include "sv.EditBoxFontService.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QKeySequence>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>
#include <QWindow>

#include <algorithm>

namespace {

// The rows' captions, in TShortcut order, each with its own accelerator letter; none is
// taken by the page's buttons ("&Standard", "&OK", "&Fortryd").
constexpr std::array<const char *, kShortcutCount> kCaptions = {
    "&Læs markeret tekst", "&Pause / fortsæt", "S&top", "Fo&rrige del", "&Næste del"};

// The settings dialog's designed button width, and its growth per size step.
constexpr int kButtonWidth = 73;
// Added once per size step: size 0 gives 73, size 1 gives 82, size 2 gives 91.
constexpr int kButtonGrowth = 9;

// Shown beside a row, and given as its edit's accessible description, only while that row still
// has the key another program held when the page opened.
const QString kTakenNote = QStringLiteral("Optaget af et andet program");
const QString kRefusedHint =
    QStringLiteral("Tryk en tast sammen med Ctrl, Alt eller Windows-tasten");

// Keys that cannot end a combination on their own. Their press is swallowed and the box waits for
// the key that completes it; Key_unknown is treated the same, so a key Qt cannot name sets
// nothing.
bool IsModifierKey(int key) {
    switch (key) {
    case Qt::Key_Control:
    case Qt::Key_Alt:
    case Qt::Key_AltGr:
    case Qt::Key_Shift:
    case Qt::Key_Meta:
    case Qt::Key_Super_L:
    case Qt::Key_Super_R:
    case Qt::Key_Hyper_L:
    case Qt::Key_Hyper_R:
    case Qt::Key_CapsLock:
    case Qt::Key_NumLock:
    case Qt::Key_unknown:
        return true;
    default:
        return false;
    }
}

// setAutoDefault(false) keeps a focused button from becoming the page's default button.
QPushButton *MakeButton(QWidget *parent, const char *name, const QString &caption) {
    auto *button = new QPushButton(caption, parent);
    button->setObjectName(QString::fromLatin1(name));
    button->setAutoDefault(false);
    PressOnEnter(button);
    return button;
}

} // namespace

TKeyCaptureEdit::TKeyCaptureEdit(QWidget *parent) : QLineEdit(parent) {
    setReadOnly(true);
    // Shows the text cursor-less box's focus like any edit box of the dialog.
    setFocusPolicy(Qt::StrongFocus);
}

void TKeyCaptureEdit::SetKey(const QString &key) {
    FKey = key;
    setText(QKeySequence::fromString(key, QKeySequence::PortableText)
                .toString(QKeySequence::NativeText));
}

void TKeyCaptureEdit::keyPressEvent(QKeyEvent *event) {
    const int key = event->key();
    // Only these four modifiers are kept, so keypad or group flags never reach the stored text.
    const Qt::KeyboardModifiers modifiers =
        event->modifiers() &
        (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier | Qt::ShiftModifier);
    // Shift alone does not count: Shift+A would block ordinary typing everywhere.
    const bool held = (modifiers & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)) != 0;
    // Holding a combination down would repeat it; only the first press counts.
    if (IsModifierKey(key) || event->isAutoRepeat()) {
        event->accept(); // the combination is not complete yet
        return;
    }
    if (!held) {
        switch (key) {
        case Qt::Key_Return:
        case Qt::Key_Enter:
        case Qt::Key_Escape:
            // Ignored events go on to the dialog, where Enter and Esc act as usual.
            event->ignore(); // the dialog's own keys
            return;
        case Qt::Key_Backspace:
        case Qt::Key_Delete:
            SetKey(QString());
            Q_EMIT keyEntered(FKey);
            event->accept();
            return;
        default:
            Q_EMIT keyRefused();
            event->accept();
            return;
        }
    }
    // For example, Ctrl+Alt with Space gives "Ctrl+Alt+Space"; SetKey then shows it in the
    // platform's own spelling.
    SetKey(QKeySequence(QKeyCombination(modifiers, static_cast<Qt::Key>(key)))
               .toString(QKeySequence::PortableText));
    Q_EMIT keyEntered(FKey);
    event->accept();
}

// No Qt parent, so the owner's style sheet does not cascade in. It is a tool window kept above
// others.
TFormShortcuts::TFormShortcuts(QWidget *owner, int theme, int windowSize)
    : QDialog(nullptr, Qt::Tool | Qt::WindowStaysOnTopHint | Qt::CustomizeWindowHint |
                           Qt::WindowTitleHint | Qt::WindowCloseButtonHint) {
    setObjectName(QStringLiteral("FormShortcuts"));
    setWindowTitle(QStringLiteral("Genveje"));
    setProperty("svWindow", true);
    SetDesignedFont(this);
    auto *layout = new QVBoxLayout(this);
    layout->setSizeConstraint(QLayout::SetFixedSize); // always as large as its contents
    create_rows();
    create_buttons();
    apply_look(theme, windowSize);
    // Creates the native window now, so windowHandle() is not null for setTransientParent below.
    winId();
    if (owner != nullptr && owner->window()->windowHandle() != nullptr) {
        setWindowModality(Qt::WindowModal);
        windowHandle()->setTransientParent(owner->window()->windowHandle());
    }
    // The first row's key box takes focus, so a combination can be pressed at once.
    Rows[0].Edit->setFocus();
}

void TFormShortcuts::create_rows() {
    auto *grid = new QGridLayout;
    grid->setHorizontalSpacing(8);
    for (std::size_t i = 0; i < kShortcutCount; ++i) {
        // The command's own name serves screen readers and tool tips; the visible caption carries
        // the accelerator.
        const QString name = QString::fromUtf8(ShortcutInfo(ShortcutAt(i)).Name);
        TRow &row = Rows.at(i);
        row.Name = new QLabel(QString::fromUtf8(kCaptions.at(i)), this);
        row.Edit = new TKeyCaptureEdit(this);
        row.Edit->setObjectName(QStringLiteral("edKey%1").arg(i));
        row.Edit->setAccessibleName(name);
        row.Edit->setToolTip(name);
        row.Name->setBuddy(row.Edit);
        row.Remove = MakeButton(this, "btRemove", QStringLiteral("Fjern"));
        row.Remove->setAccessibleName(QStringLiteral("Fjern ") + name);
        row.Remove->setToolTip(QStringLiteral("Fjern ") + name);
        row.Note = new QLabel(this);
        const int r = static_cast<int>(i);
        grid->addWidget(row.Name, r, 0);
        grid->addWidget(row.Edit, r, 1);
        grid->addWidget(row.Remove, r, 2);
        grid->addWidget(row.Note, r, 3);
        // i is captured by value, so each connection keeps its own row number.
        connect(row.Edit, &TKeyCaptureEdit::keyEntered, this,
                [this, i](const QString &key) { key_entered(i, key); });
        connect(row.Edit, &TKeyCaptureEdit::keyRefused, this,
                [this] { lbHint->setText(kRefusedHint); });
        connect(row.Remove, &QPushButton::clicked, this, [this, i] {
            Rows.at(i).Edit->SetKey(QString());
            key_entered(i, QString());
        });
    }
    // layout() is the QVBoxLayout made in the constructor, so this must run after it.
    static_cast<QVBoxLayout *>(layout())->addLayout(grid);
    lbHint = new QLabel(this);
    lbHint->setObjectName(QStringLiteral("lbHint"));
    layout()->addWidget(lbHint);
}

void TFormShortcuts::create_buttons() {
    btDefault = MakeButton(this, "btDefault", QStringLiteral("&Standard"));
    btOk = MakeButton(this, "btOk", QStringLiteral("&OK"));
    btCancel = MakeButton(this, "btCancel", QStringLiteral("&Fortryd"));
    auto *row = new QHBoxLayout;
    row->addWidget(btDefault);
    row->addStretch(1);
    row->addWidget(btOk);
    row->addWidget(btCancel);
    static_cast<QVBoxLayout *>(layout())->addLayout(row);
    // The defaults are set directly, without key_entered, so no row is emptied; the hint is
    // cleared and the notes are recomputed.
    connect(btDefault, &QPushButton::clicked, this, [this] {
        const TShortcutKeys defaults = DefaultShortcutKeys();
        for (std::size_t i = 0; i < kShortcutCount; ++i) {
            Rows.at(i).Edit->SetKey(defaults.at(i));
        }
        lbHint->clear();
        update_notes();
    });
    connect(btOk, &QPushButton::clicked, this, [this] { done(kResultOk); });
    connect(btCancel, &QPushButton::clicked, this, [this] { done(kResultCancel); });
}

// The look of the settings dialog: its theme's book for the size, or for the system
// theme the toolkit's look with the size's font.
void TFormShortcuts::apply_look(int theme, int windowSize) {
    // Only themes 1 to 4 have a book; theme 0, or no DmStyles, falls back to the toolkit's look.
    const QString book = DmStyles != nullptr && theme >= 1 && theme <= 4
                             ? DmStyles->GetStyleBook(theme, windowSize)
                             : QString();
    TEditBoxFontService fonts(static_cast<float>(kDesignedFontPixelSize), font().family());
    fonts.SetWindowSizeMode(windowSize);
    if (!book.isEmpty()) {
        TEditBoxFontService::SetSystemThemeOFF(this);
        setStyleSheet(book);
    } else {
        TEditBoxFontService::SetSystemThemeON(this, fonts);
    }
    // The buttons as wide as the settings dialog's in the same size, and never narrower
    // than their caption with a margin (the books give buttons no side padding).
    const int width = kButtonWidth + kButtonGrowth * std::clamp(windowSize, 0, 2);
    for (QPushButton *button : findChildren<QPushButton *>()) {
        // Polishing first makes fontMetrics use the book's font and not the default one.
        button->ensurePolished(); // the book's font size first
        button->setMinimumWidth(std::max(
            width, button->fontMetrics().horizontalAdvance(button->text().remove(u'&')) + 16));
    }
    for (TRow &row : Rows) {
        QFont edit = row.Edit->font();
        edit.setPixelSize(static_cast<int>(fonts.GetDefaultFontSize()));
        row.Edit->setFont(edit);
        // Wide enough for a long combination plus a margin, whatever the font size.
        row.Edit->setMinimumWidth(
            QFontMetrics(edit).horizontalAdvance(QStringLiteral("Ctrl+Alt+Shift+Space")) + 16);
    }
}

void TFormShortcuts::SetKeys(const TShortcutKeys &keys, const QList<int> &taken) {
    // Reset so marks from an earlier call do not stay.
    FTakenKeys = {};
    for (std::size_t i = 0; i < kShortcutCount; ++i) {
        Rows.at(i).Edit->SetKey(keys.at(i));
        // taken holds command numbers, which match the row indices.
        if (taken.contains(static_cast<int>(i))) {
            FTakenKeys.at(i) = keys.at(i);
        }
    }
    update_notes();
}

TShortcutKeys TFormShortcuts::Keys() const {
    TShortcutKeys keys;
    for (std::size_t i = 0; i < kShortcutCount; ++i) {
        keys.at(i) = Rows.at(i).Edit->Key();
    }
    return keys;
}

// Esc and the close box return kResultCancel (2), not QDialog's Rejected (0).
void TFormShortcuts::reject() {
    done(kResultCancel);
}

// One key serves one command: a key given to this row leaves any other row that had it.
void TFormShortcuts::key_entered(std::size_t row, const QString &key) {
    // A valid press or a removal clears any earlier "press with a modifier" hint.
    lbHint->clear();
    if (!key.isEmpty()) {
        for (std::size_t i = 0; i < kShortcutCount; ++i) {
            // If row 0 gets Ctrl+Alt+Space while row 2 has it, row 2 is emptied. An empty key
            // skips this loop, so several rows may be off at once.
            if (i != row && Rows.at(i).Edit->Key() == key) {
                Rows.at(i).Edit->SetKey(QString());
            }
        }
    }
    update_notes();
}

void TFormShortcuts::update_notes() {
    for (std::size_t i = 0; i < kShortcutCount; ++i) {
        const QString &taken = FTakenKeys.at(i);
        // The mark follows the key, not the row. Once the row gets another key, or has its key
        // removed, the note disappears; restoring the same key brings it back.
        const bool marked = !taken.isEmpty() && Rows.at(i).Edit->Key() == taken;
        Rows.at(i).Note->setText(marked ? kTakenNote : QString());
        Rows.at(i).Edit->setAccessibleDescription(marked ? kTakenNote : QString());
    }
}
