// sv.ButtonKeys: Enter (Return or the keypad's Enter) presses the focused button, as
// Space does, as on Windows. Qt presses a focused button on Enter only in a dialog
// whose buttons are auto-default, which also lets Enter in an edit box press the
// default button; this presses only the button that has the focus. Main thread.
#pragma once

class QAbstractButton;

void PressOnEnter(QAbstractButton *button);
