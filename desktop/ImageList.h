// The window's image list: state icons of the rules, tray pictures and language flags,
// drawn in code so they scale to any screen.
#pragma once

#include <QIcon>

// The picture of the given number (see RuleIcons.h); an unknown number gives an empty icon.
QIcon ImageListIcon(int index);
