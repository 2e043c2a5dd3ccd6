// sv.TerminationSignals: closes the main window when the system asks the program to
// end (SIGTERM, SIGINT and SIGHUP on Linux), so that the program ends as it does on
// Alt+F4: settings saved, threads ended, the temporary folder emptied, exit status 0.
// One file per platform. Main thread; on Linux the signal handler only writes a byte
// into a pipe, and the window is closed from the event loop when the pipe is readable.
#pragma once

class QWidget;

// Installs the handling once; each signal closes the window if it is still open.
void CloseOnTerminationSignals(QWidget *window);
