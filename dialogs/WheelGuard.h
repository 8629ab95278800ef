// Keeps the mouse wheel from changing a setting by accident: a list or number box takes the
// wheel only while it has the keyboard focus; otherwise the wheel scrolls what holds it.
#pragma once

// Installs the guard on the application once; later calls do nothing.
void InstallWheelGuard();
