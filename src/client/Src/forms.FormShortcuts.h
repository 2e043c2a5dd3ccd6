// forms.FormShortcuts: the settings dialog's page of system-wide keys ("Genveje"). One row
// per command: its name, the key (set by pressing the new combination in the key box),
// "Fjern" that turns the key off, and a note when another program holds the key.
// "&Standard" restores the defaults, "&OK" keeps the keys for the settings dialog (they
// are saved with its "&Gem"), "&Fortryd", Esc and the close box drop the changes. Styled
// by the book of the settings dialog's theme and size; like that dialog it has no Qt
// parent and is modal and transient for its owner. Main thread.
#pragma once

#include "sv.Shortcuts.h"

#include <QDialog>
#include <QLineEdit>
#include <QList>
#include <QPointer>

#include <array>

class QLabel;
class QPushButton;

// A read-only box that shows a key and takes a new one when a combination with Ctrl,
// Alt or the Windows key is pressed in it. Tab, Shift+Tab, Enter and Esc keep their
// usual meaning (no keyboard trap); Backspace and Delete turn the key off.
class TKeyCaptureEdit final : public QLineEdit {
    Q_OBJECT

public:
    explicit TKeyCaptureEdit(QWidget *parent);

    // Portable text ("Ctrl+Alt+Space"); empty when off.
    [[nodiscard]] QString Key() const { return FKey; }
    void SetKey(const QString &key);

Q_SIGNALS:
    // The user pressed a new key (or turned it off) in the box.
    void keyEntered(const QString &key);
    // The user pressed a key that cannot be a system-wide key (no modifier).
    void keyRefused();

protected:
    void keyPressEvent(QKeyEvent *event) override;

private:
    QString FKey;
};

class TFormShortcuts final : public QDialog {
    Q_OBJECT

public:
    // theme 0..4 and windowSize 0..2 as in the settings record.
    TFormShortcuts(QWidget *owner, int theme, int windowSize);

    static constexpr int kResultOk = 1;
    static constexpr int kResultCancel = 2;

    // The keys to show; taken: the commands (TShortcut numbers) whose key another
    // program holds, marked while their key is unchanged.
    void SetKeys(const TShortcutKeys &keys, const QList<int> &taken);
    [[nodiscard]] TShortcutKeys Keys() const;

    struct TRow {
        QLabel *Name = nullptr;
        TKeyCaptureEdit *Edit = nullptr;
        QPushButton *Remove = nullptr;
        QLabel *Note = nullptr;
    };
    std::array<TRow, kShortcutCount> Rows;
    QLabel *lbHint = nullptr;
    QPushButton *btDefault = nullptr;
    QPushButton *btOk = nullptr;
    QPushButton *btCancel = nullptr;

public Q_SLOTS:
    void reject() override;

private:
    void create_rows();
    void create_buttons();
    void apply_look(int theme, int windowSize);
    void key_entered(std::size_t row, const QString &key);
    void update_notes();

    TShortcutKeys FTakenKeys; // the key each taken command had when the page opened
};
