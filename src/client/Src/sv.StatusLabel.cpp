#include "sv.StatusLabel.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QPointer>
#include <QWindow>

#include <deque>
#include <utility>

namespace {

// A status bar, which a screen reader's "read the status bar" command finds; its
// changes reach the reader as announcements (below), since Orca ignores the name
// changes of an object without the focus.
class TStatusLabelAccessible final : public QAccessibleWidget {
public:
    explicit TStatusLabelAccessible(TStatusLabel *label)
        : QAccessibleWidget(label, QAccessible::StatusBar) {}

    [[nodiscard]] QString text(QAccessible::Text t) const override {
        const auto *label = static_cast<const TStatusLabel *>(widget());
        switch (t) {
        case QAccessible::Name:
            return label->text();
        case QAccessible::Description:
            return label->accessibleDescription(); // the reason of "FEJL", else empty
        default:
            return QAccessibleWidget::text(t);
        }
    }
};

// One announcement: a notification with a fixed text, a child of the label that
// assistive technology meets only through its event. A fresh object for every change,
// so that a screen reader reads this text even when the label has changed again
// before it asks, and no cached name of an earlier object is read instead.
class TAnnouncement final : public QAccessibleInterface {
public:
    TAnnouncement(TStatusLabel *label, QString word, QString reason)
        : FLabel(label), FWord(std::move(word)), FReason(std::move(reason)) {}

    [[nodiscard]] bool isValid() const override { return !FLabel.isNull(); }
    [[nodiscard]] QObject *object() const override { return nullptr; }
    [[nodiscard]] QWindow *window() const override {
        return FLabel ? FLabel->window()->windowHandle() : nullptr;
    }
    [[nodiscard]] QAccessibleInterface *parent() const override {
        return FLabel ? QAccessible::queryAccessibleInterface(FLabel.data()) : nullptr;
    }
    [[nodiscard]] QAccessibleInterface *child(int /*index*/) const override { return nullptr; }
    [[nodiscard]] int childCount() const override { return 0; }
    [[nodiscard]] int indexOfChild(const QAccessibleInterface * /*child*/) const override {
        return -1;
    }
    [[nodiscard]] QAccessibleInterface *childAt(int /*x*/, int /*y*/) const override {
        return nullptr;
    }
    [[nodiscard]] QString text(QAccessible::Text t) const override {
        switch (t) {
        case QAccessible::Name:
            return FWord;
        case QAccessible::Description:
            return FReason;
        default:
            return {};
        }
    }
    void setText(QAccessible::Text /*t*/, const QString & /*text*/) override {}
    [[nodiscard]] QRect rect() const override {
        return FLabel ? QRect(FLabel->mapToGlobal(QPoint(0, 0)), FLabel->size()) : QRect();
    }
    [[nodiscard]] QAccessible::Role role() const override { return QAccessible::Notification; }
    [[nodiscard]] QAccessible::State state() const override { return {}; }

private:
    QPointer<TStatusLabel> FLabel;
    QString FWord;
    QString FReason;
};

// The last few announcements stay alive for screen readers still handling their events.
class TAnnouncements final {
public:
    void Raise(TStatusLabel *label) {
        auto *announcement =
            new TAnnouncement(label, label->text(), label->accessibleDescription());
        const QAccessible::Id id = QAccessible::registerAccessibleInterface(announcement);
        FLive.push_back(id);
        QAccessibleEvent shown(announcement, QAccessible::ObjectShow);
        QAccessible::updateAccessibility(&shown);
        while (FLive.size() > kKept) {
            QAccessible::deleteAccessibleInterface(FLive.front());
            FLive.pop_front();
        }
    }

private:
    static constexpr std::size_t kKept = 16;
    std::deque<QAccessible::Id> FLive;
};

QAccessibleInterface *StatusLabelFactory(const QString &className, QObject *object) {
    if (className == QLatin1String(TStatusLabel::staticMetaObject.className())) {
        if (auto *label = qobject_cast<TStatusLabel *>(object)) {
            return new TStatusLabelAccessible(label);
        }
    }
    return nullptr;
}

void InstallFactoryOnce() {
    static const bool installed = [] {
        QAccessible::installFactory(StatusLabelFactory);
        return true;
    }();
    (void)installed;
}

} // namespace

// The factory is in place before the label is: its accessible interface is made at
// the first query, which the empty base label never causes.
TStatusLabel::TStatusLabel(QWidget *parent) : QLabel((InstallFactoryOnce(), parent)) {}

void TStatusLabel::SetTextShown(bool shown) {
    if (FTextShown != shown) {
        FTextShown = shown;
        update();
    }
}

void TStatusLabel::paintEvent(QPaintEvent *event) {
    if (FTextShown) {
        QLabel::paintEvent(event);
    }
}

void TStatusLabel::Announce() {
    if (QAccessible::isActive()) {
        static TAnnouncements announcements; // main thread only
        announcements.Raise(this);
    }
    const QString reason = accessibleDescription();
    AnnounceToScreenReader(window(), reason.isEmpty() ? text() : text() + u' ' + reason);
}
