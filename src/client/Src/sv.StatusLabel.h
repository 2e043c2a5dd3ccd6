// sv.StatusLabel: the main window's status label. It blinks by painting: in its off
// phase it paints nothing but stays a shown widget, so assistive technology always
// finds it. To assistive technology it is a status bar whose name is the status word
// and whose description is the reason of a failure. Announce tells screen readers of a
// change: over AT-SPI a new notification object (word and reason) whose showing state
// turns on, which Orca speaks wherever the focus is; on Windows a UI Automation
// notification besides. Main thread.
#pragma once

#include <QLabel>

class TStatusLabel final : public QLabel {
    Q_OBJECT

public:
    explicit TStatusLabel(QWidget *parent = nullptr);

    // The blink phase: whether the text is painted.
    void SetTextShown(bool shown);
    [[nodiscard]] bool IsTextShown() const { return FTextShown; }

    // Presents the current text and hint to screen readers.
    void Announce();

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    bool FTextShown = true;
};

// Raises the platform's own announcement of text for window, beside the accessibility
// events Qt sends (a file per platform).
void AnnounceToScreenReader(QWidget *window, const QString &text);
