// Ends the desktop program cleanly on SIGTERM and SIGINT (logout, Ctrl+C in a terminal).
#pragma once

class QObject;

// From now on either signal asks the application's loop to quit, so the shutdown sequence
// runs (rules finish their current file). GUI thread; call once, after the application exists.
void QuitOnTerminationSignals(QObject* parent);
