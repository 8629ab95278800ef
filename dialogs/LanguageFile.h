// Language files: one XML file per language in the program folder, read whenever a form is
// shown in that language. Layout (every element optional, unknown ones ignored):
//
//   <language name="English">
//     <form name="MainForm">                    form's object name, cut before its first "_"
//       <control name="btnAdd" caption="&amp;Add" hint="Add a rule"/>
//       <control name="cmbxBackup"><item>None</item><item>Daily</item></control>
//     </form>
//     <texts>                                   the translation texts of the main window
//       <text key="SrvNone">No service found</text>
//     </texts>
//   </language>
//
// "caption" sets a label's, button's, check box's, group box's or tab's text (a tab page's
// control name is the page's object name), "hint" its tool tip, <item> the entries of a combo
// box, list or radio group. Several <texts> elements may appear; later keys win.
// More: a "caption" on the <form> element sets the window title, and so does a control named
// like the form itself (it wins when both are given); <item>
// of a menu names its entries in order (separators skipped), of a table its column headers.
// A label with no name of its own that is a form row's label or has a buddy is addressed as
// "lbl" + its field's name without the lower-case type prefix ("edtHttpBoundIp" gives
// "lblHttpBoundIp"). A caption never changes what a box holds: values stay as they are.
//
// In the source tree each language is a folder languages/<Language>/ holding one fragment per
// form (<form> element alone, file named after the form) and any number of <texts> fragments;
// the build joins them into <Language>.xml for the program folder.
#pragma once

#include <QHash>
#include <QString>
#include <QStringList>

class QWidget;

// Applies the file's element for this form to the form's controls. A file that is missing or
// cannot be read is ignored (the form keeps its built-in texts): returns false then.
bool ApplyLanguageFile(QWidget& form, const QString& fileName);

// The names the file's element for this form gives that the form does not have (empty when
// the file cannot be read or has no element for the form).
QStringList MissingLanguageControls(QWidget& form, const QString& fileName);

// Adds the translation texts of every <texts> element to texts (by key). False when the file
// is missing or cannot be read; texts is then unchanged.
bool ReadLanguageTexts(const QString& fileName, QHash<QString, QString>& texts);

// The element name a form is found by: its object name cut before its first "_".
QString LanguageFormName(const QWidget& form);
