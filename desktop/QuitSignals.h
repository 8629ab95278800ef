// Ends the desktop program cleanly on SIGTERM and SIGINT (logout, Ctrl+C in a terminal).
#pragma once

class QObject;

// From now on either signal ends every event loop of the GUI thread, a modal box's included, so
// the shutdown sequence runs (rules finish their current file). GUI thread; call once, after the
// application exists.
void QuitOnTerminationSignals(QObject* parent);

// A signal came: the program ends (also when it came before the main loop ran).
bool TerminationRequested();
