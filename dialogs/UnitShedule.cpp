/*
 * Edits a time schedule: a list of entries such as "Monday 07:00:00 19:00:00", optionally prefixed
 * with "!", plus a flag for days missing from the list. The stored schedule is one string.
 * SplitScheduleText turns it into list entries for SetSchedule, and JoinScheduleText rebuilds it
 * for Schedule() by enclosing each entry in "|" and separating the entries with ";". ScheduleEntry
 * builds entries from the day box, the Not box and the two time pickers. The pickers turn red
 * while the until time is not after the from time, and a context menu or Ctrl+Up/Down reorders the
 * entries.
 */
#include "dialogs/UnitShedule.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeySequence>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QTimeEdit>
#include <QVBoxLayout>

#include "dialogs/DialogWidgets.h"

namespace {

using DialogWidgets::Button;
using DialogWidgets::ButtonRow;
using DialogWidgets::Check;
using DialogWidgets::Label;

constexpr QChar kQuote = QLatin1Char('|');
constexpr QChar kDelimiter = QLatin1Char(';');
const QString kTimeFormat = QStringLiteral("HH:mm:ss");

// The space and every control character count as blank, both between entries and before an entry
// starts.
bool IsBlank(QChar c) { return c.unicode() <= ' '; }

// The order matches the day box's items, so the selected index picks the English name for an
// entry.
const char* const kDays[] = {"Sunday",   "Monday", "Tuesday", "Wednesday",
                             "Thursday", "Friday", "Saturday"};

QTimeEdit* TimePicker(const char* name, const QTime& initial) {
    auto* picker = new QTimeEdit(initial);
    picker->setObjectName(QString::fromLatin1(name));
    picker->setDisplayFormat(kTimeFormat);
    return picker;
}

}  // namespace

// Blanks and ";" between entries are skipped; an entry is either enclosed in "|" or runs up to the
// next ";" or "|". For example, "|Mon||x|; Tue  07:00:00 19:00:00" gives {"Mon|x", "Tue 07:00:00
// 19:00:00"}.
QStringList SplitScheduleText(const QString& text) {
    QStringList pieces;
    const qsizetype size = text.size();
    qsizetype at = 0;
    while (at < size) {
        const QChar c = text.at(at);
        if (IsBlank(c) || c == kDelimiter) {
            ++at;
            continue;
        }
        QString piece;
        if (c == kQuote) {
            // Up to the closing "|"; "||" inside stands for one "|".
            ++at;
            // If the closing "|" is missing, the rest of the text becomes the entry.
            while (at < size) {
                if (text.at(at) == kQuote) {
                    if (at + 1 < size && text.at(at + 1) == kQuote) {
                        piece += kQuote;
                        at += 2;
                        continue;
                    }
                    ++at;
                    break;
                }
                piece += text.at(at++);
            }
        } else {
            // Not enclosed: up to the next ";", so an entry written by hand ("Monday 07:00:00
            // 19:00:00;...") stays one entry, as the schedule test reads it.
            while (at < size && text.at(at) != kDelimiter && text.at(at) != kQuote)
                piece += text.at(at++);
            // Only unenclosed pieces are simplified, collapsing inner runs of blanks to one space;
            // enclosed pieces keep their spaces.
            piece = piece.simplified();
        }
        // Empty pieces, such as a leading "||" or a run of blanks, are dropped, so an empty entry
        // does not survive a join followed by a split.
        if (!piece.isEmpty()) pieces << piece;
    }
    return pieces;
}

QString JoinScheduleText(const QStringList& entries) {
    QStringList quoted;
    // Each "|" inside an entry is doubled before enclosing, which SplitScheduleText undoes. For
    // example, "a|b" becomes "|a||b|", and {"x", "y"} joins to "|x|;|y|".
    for (QString entry : entries) {
        entry.replace(kQuote, QStringLiteral("||"));
        quoted << kQuote + entry + kQuote;
    }
    return quoted.join(kDelimiter);
}

// For example, "Monday" with invert, 07:00 and 19:00 gives "!Monday 07:00:00 19:00:00"; the day is
// trimmed and seconds always appear.
QString ScheduleEntry(const QString& day, bool invert, const QTime& from, const QTime& until) {
    return (invert ? QStringLiteral("!") : QString()) + day.trimmed() + QLatin1Char(' ') +
           from.toString(kTimeFormat) + QLatin1Char(' ') + until.toString(kTimeFormat);
}

TfrmShedule::TfrmShedule(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("frmShedule"));
    setWindowTitle(QStringLiteral(" Time Schedule"));

    cmbxDay = new QComboBox;
    cmbxDay->setObjectName(QStringLiteral("cmbxDay"));
    for (const char* day : kDays) cmbxDay->addItem(QString::fromLatin1(day));
    cmbxDay->setPlaceholderText(QStringLiteral("Select day"));
    // No day is selected at first, so the placeholder shows and Add does nothing until a day is
    // chosen.
    cmbxDay->setCurrentIndex(-1);
    cbxInvert = Check("cbxInvert", "Not", "Invert Time Schedule");
    dtpTimeFrom = TimePicker("dtpTimeFrom", QTime(0, 0, 0));
    dtpTimeUntil = TimePicker("dtpTimeUntil", QTime(23, 59, 0));
    auto* lblFrom = Label("lblFrom", "&From", dtpTimeFrom);
    auto* lblUntil = Label("lblUntil", "&Until", dtpTimeUntil);

    LBTimeSchedule = new QListWidget;
    LBTimeSchedule->setObjectName(QStringLiteral("LBTimeSchedule"));
    LBTimeSchedule->setToolTip(QStringLiteral("Time Shedule List"));
    LBTimeSchedule->setContextMenuPolicy(Qt::CustomContextMenu);
    LBTimeSchedule->setMinimumSize(300, 160);
    pmnTimeSchedule = new QMenu(this);
    pmnTimeSchedule->setObjectName(QStringLiteral("pmnTimeSchedule"));
    Up1 = pmnTimeSchedule->addAction(QStringLiteral("Up"));
    Up1->setObjectName(QStringLiteral("Up1"));
    Down1 = pmnTimeSchedule->addAction(QStringLiteral("Down"));
    Down1->setObjectName(QStringLiteral("Down1"));
    // The same moves from the keyboard while the list has the focus.
    Up1->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Up));
    Down1->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Down));
    for (QAction* action : {Up1, Down1}) {
        // Each action is also added to the list, since a widget-context shortcut fires only for a
        // widget that the action belongs to.
        action->setShortcutContext(Qt::WidgetShortcut);
        LBTimeSchedule->addAction(action);
    }

    btnAdd = Button("btnAdd", "Add Schedule", "Add Schedule to List");
    btnDel = Button("btnDel", "Del Schedule", "Delete Schedule from List");
    cbxEnableOtherDays =
        Check("cbxEnableOtherDays", "Enable days not available in the Time Schedule list");
    btnSave = Button("btnSave", " &Save", "Save Time Schedule");
    btnSave->setDefault(true);
    btnClose = Button("btnClose", " &Close", "Close Time Schedule");

    auto* layout = new QVBoxLayout(this);
    auto* entry = new QGridLayout;
    entry->addWidget(cmbxDay, 0, 0);
    entry->addWidget(cbxInvert, 0, 1);
    entry->addWidget(lblFrom, 0, 2);
    entry->addWidget(dtpTimeFrom, 0, 3);
    entry->addWidget(lblUntil, 0, 4);
    entry->addWidget(dtpTimeUntil, 0, 5);
    entry->setColumnStretch(0, 1);
    layout->addLayout(entry);
    auto* list = new QHBoxLayout;
    list->addWidget(LBTimeSchedule, 1);
    auto* listButtons = new QVBoxLayout;
    listButtons->addWidget(btnAdd);
    listButtons->addWidget(btnDel);
    listButtons->addStretch(1);
    list->addLayout(listButtons);
    layout->addLayout(list, 1);
    layout->addWidget(cbxEnableOtherDays);
    layout->addLayout(ButtonRow({btnSave, btnClose}));

    setTabOrder(cmbxDay, cbxInvert);
    setTabOrder(cbxInvert, dtpTimeFrom);
    setTabOrder(dtpTimeFrom, dtpTimeUntil);
    setTabOrder(dtpTimeUntil, btnAdd);
    setTabOrder(btnAdd, LBTimeSchedule);
    setTabOrder(LBTimeSchedule, btnDel);
    setTabOrder(btnDel, cbxEnableOtherDays);
    setTabOrder(cbxEnableOtherDays, btnSave);
    setTabOrder(btnSave, btnClose);

    connect(dtpTimeFrom, &QTimeEdit::timeChanged, this, [this] { CheckTimes(); });
    connect(dtpTimeUntil, &QTimeEdit::timeChanged, this, [this] { CheckTimes(); });
    connect(btnAdd, &QPushButton::clicked, this, [this] { btnAddClick(); });
    connect(btnDel, &QPushButton::clicked, this, [this] { btnDelClick(); });
    connect(Up1, &QAction::triggered, this, [this] { MoveEntry(-1); });
    connect(Down1, &QAction::triggered, this, [this] { MoveEntry(1); });
    connect(LBTimeSchedule, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& at) { pmnTimeSchedule->popup(LBTimeSchedule->mapToGlobal(at)); });
    connect(btnSave, &QPushButton::clicked, this, &QDialog::accept);
    connect(btnClose, &QPushButton::clicked, this, &QDialog::reject);
    // Applies the picker colours once for the starting times 00:00:00 and 23:59:00, which form a
    // valid pair.
    CheckTimes();
}

void TfrmShedule::SetSchedule(const std::string& text, bool enableOtherDays) {
    LBTimeSchedule->clear();
    LBTimeSchedule->addItems(SplitScheduleText(QString::fromStdString(text)));
    cbxEnableOtherDays->setChecked(enableOtherDays);
    // Replacing the day names (language file) may have selected one.
    cmbxDay->setCurrentIndex(-1);
}

QStringList TfrmShedule::Entries() const {
    QStringList entries;
    for (int row = 0; row < LBTimeSchedule->count(); ++row)
        entries << LBTimeSchedule->item(row)->text();
    return entries;
}

std::string TfrmShedule::Schedule() const { return JoinScheduleText(Entries()).toStdString(); }
bool TfrmShedule::EnableOtherDays() const { return cbxEnableOtherDays->isChecked(); }

// The until time must be strictly later: 08:00:00 to 08:00:00 is invalid, and so is 22:00:00 to
// 02:00:00, because times do not wrap past midnight.
bool TfrmShedule::TimesValid() const { return dtpTimeUntil->time() > dtpTimeFrom->time(); }

void TfrmShedule::CheckTimes() {
    for (QTimeEdit* picker : {dtpTimeFrom, dtpTimeUntil}) {
        // Starting from the dialog's palette each time lets a valid pair drop the red again; both
        // pickers always get the same colours.
        QPalette colours = palette();
        if (!TimesValid()) colours.setColor(QPalette::Base, Qt::red);
        picker->setPalette(colours);
    }
}

void TfrmShedule::btnAddClick() {
    // Nothing is added without a day or while the times are invalid.
    if (cmbxDay->currentIndex() < 0 || !TimesValid()) return;
    // A language file may show other names; entries keep the English ones by position,
    // which are what the schedule test reads.
    const int day = cmbxDay->currentIndex();
    // An index past the seven known days takes the shown text instead.
    const QString name = day < 7 ? QString::fromLatin1(kDays[day]) : cmbxDay->currentText();
    const QString entry = ScheduleEntry(name, cbxInvert->isChecked(), dtpTimeFrom->time(),
                                        dtpTimeUntil->time());
    // An identical entry is not added twice; the same day with other times, or with Not, is a
    // different entry.
    if (!Entries().contains(entry)) LBTimeSchedule->addItem(entry);
}

void TfrmShedule::btnDelClick() {
    const int row = LBTimeSchedule->currentRow();
    // takeItem gives up ownership of the item, so it is deleted here.
    if (row >= 0) delete LBTimeSchedule->takeItem(row);
}

void TfrmShedule::MoveEntry(int step) {
    const int row = LBTimeSchedule->currentRow();
    const int target = row + step;
    // Nothing moves when no row is selected or when the move would pass an end of the list, such
    // as Up on row 0.
    if (row < 0 || target < 0 || target >= LBTimeSchedule->count()) return;
    QListWidgetItem* item = LBTimeSchedule->takeItem(row);
    LBTimeSchedule->insertItem(target, item);
    // Reselecting the moved item lets repeated presses keep moving it: row 2 moved Down goes to 3,
    // then to 4.
    LBTimeSchedule->setCurrentRow(target);
}
