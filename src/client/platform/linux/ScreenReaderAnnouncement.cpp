// Linux: AT-SPI has what the status label's accessibility events say; nothing more to raise.
#include "sv.StatusLabel.h"

void AnnounceToScreenReader(QWidget * /*window*/, const QString & /*text*/) {}
