// The widths of the main window's three columns: editor, rule panel and rule list.
#pragma once

class QWidget;

// Gives the rule panel and the rule list the width they need and the editor the rest (at least
// 40 % of the window); called when the window is built and after a language change.
void FitMainColumns(QWidget& window);
