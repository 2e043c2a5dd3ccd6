// Windows: the system ends a windowed program by closing its windows (WM_CLOSE, and
// WM_QUERYENDSESSION at log-off), which Qt turns into the window's close already.
#include "sv.TerminationSignals.h"

void CloseOnTerminationSignals(QWidget * /*window*/) {}
