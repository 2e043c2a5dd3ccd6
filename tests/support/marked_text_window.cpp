// A window of another program in which the user has marked text, for the end-to-end tests:
// reads the text (UTF-8) from standard input, shows it marked in a read-only editor, owns
// the primary selection with it and prints "ready". Runs until it is killed.
// With --offer-again it offers the selection again when its window gets the focus and
// after each click in it, as a program under Wayland does (see TOfferAgain).
#include <QApplication>
#include <QClipboard>
#include <QFile>
#include <QPlainTextEdit>
#include <QTimer>
#include <QWindow>

#include <cstdio>
#include <utility>

namespace {

// A Wayland compositor takes a selection only from the program that has the keyboard focus,
// and some (mutter) only with the serial of an input event newer than the one the current
// selection came with: a program there offers its selection when the user marks text, by
// a click or a key. This window offers it again after each click in it (marking the text
// again) and once it has the focus; Qt reports the focus when the compositor marks the
// window active, which may come just before the keyboard focus, hence the short wait.
// Prints "offered" each time.
class TOfferAgain final : public QObject {
public:
    TOfferAgain(QPlainTextEdit &editor, QString text) : FEditor(editor), FText(std::move(text)) {}

    void Offer() {
        FEditor.selectAll();
        QApplication::clipboard()->setText(FText, QClipboard::Selection);
        std::puts("offered");
        std::fflush(stdout);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override {
        if (event->type() == QEvent::MouseButtonRelease) {
            QTimer::singleShot(0, this, [this] { Offer(); });
        }
        return QObject::eventFilter(watched, event);
    }

private:
    QPlainTextEdit &FEditor;
    QString FText;
};

void OfferAgainOnFocusAndClick(QPlainTextEdit &editor, const QString &text) {
    auto *offer = new TOfferAgain(editor, text);
    offer->setParent(&editor);
    editor.viewport()->installEventFilter(offer);
    QObject::connect(qApp, &QGuiApplication::focusWindowChanged, offer, [offer](QWindow *window) {
        if (window != nullptr) {
            QTimer::singleShot(300, offer, [offer] { offer->Offer(); });
        }
    });
}

} // namespace

int main(int argc, char *argv[]) {
    QApplication app(argc, argv);
    QFile input;
    if (!input.open(stdin, QIODevice::ReadOnly)) {
        return 1;
    }
    const QString text = QString::fromUtf8(input.readAll());
    QPlainTextEdit editor;
    editor.setWindowTitle(QStringLiteral("marked text"));
    editor.setReadOnly(true);
    editor.setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    editor.setPlainText(text);
    editor.selectAll();
    editor.resize(420, 300);
    editor.show();
    // The text exactly as given (the editor's own selected text would turn line breaks into
    // paragraph separators).
    QApplication::clipboard()->setText(text, QClipboard::Selection);
    if (QApplication::arguments().contains(QStringLiteral("--offer-again"))) {
        OfferAgainOnFocusAndClick(editor, text);
    }
    QTimer::singleShot(0, [] {
        std::puts("ready");
        std::fflush(stdout);
    });
    return QApplication::exec();
}
