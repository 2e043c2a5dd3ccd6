/*
 * An Enter-key event filter whose QObject parent is the button, so it is deleted with the button.
 * PressOnEnter installs one filter per call.
 */
#include "sv.ButtonKeys.h"

#include <QAbstractButton>
#include <QKeyEvent>

namespace {

class TEnterPressesButton final : public QObject {
public:
    explicit TEnterPressesButton(QAbstractButton *button) : QObject(button), FButton(button) {}

protected:
    bool eventFilter(QObject *watched, QEvent *event) override {
        if (watched == FButton && event->type() == QEvent::KeyPress) {
            const auto *key = static_cast<QKeyEvent *>(event);
            const bool enter = key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter;
            // The keypad's Enter carries KeypadModifier, so that modifier is dropped. Shift+Enter
            // and similar keys still pass through untouched.
            const Qt::KeyboardModifiers others = key->modifiers() & ~Qt::KeypadModifier;
            if (enter && others == Qt::NoModifier && FButton->isEnabled()) {
                FButton->click();
                // Consuming the key keeps it from also reaching a dialog's default button.
                return true;
            }
        }
        return QObject::eventFilter(watched, event);
    }

private:
    QAbstractButton *FButton;
};

} // namespace

void PressOnEnter(QAbstractButton *button) {
    button->installEventFilter(new TEnterPressesButton(button));
}
