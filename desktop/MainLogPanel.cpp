// The run-time log panel with its menu, printing, and the rule log's viewer and clearing.
#include <QAction>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFontDatabase>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QMenu>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPrinter>
#include <QPushButton>
#include <QVBoxLayout>

#include "desktop/MainUnit.h"
#include "engine/UnitDMDrovix.h"
#include "platform/AppLog.h"
#include "toolkit/RunTimeLog.h"
#include "toolkit/Trace.h"

namespace {

// Returns the same pointer it was given, so a widget can be created, named and stored in a field
// in one expression.
template <class TObject>
TObject* Named(TObject* object, const char* name) {
    object->setObjectName(QString::fromLatin1(name));
    return object;
}

// The log's text as the memo shows it: newest line first, no empty line after the last.
QString MemoText(const TThreadStringList& log) {
    QString text = QString::fromStdString(log.Text());
    // Windows line ends become single newlines, so the text matches what
    // QPlainTextEdit::toPlainText gives back and the comparison in UpdateRunTimeLogPanel can see
    // equal text as equal.
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    // Only one trailing newline is removed: "b\r\na\r\n" becomes "b\na".
    if (text.endsWith(u'\n'))
        text.chop(1);
    return text;
}

}  // namespace

// Stores the memo and menu pointers that the handlers below dereference, so the panel has to be
// built before any of those handlers can run.
QWidget* TMainForm::BuildLogPanel() {
    mmRunTimeLog = Named(new QPlainTextEdit, "mmRunTimeLog");
    mmRunTimeLog->setReadOnly(true);
    mmRunTimeLog->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // Long paths wrap (anywhere when they must) instead of running out of sight.
    mmRunTimeLog->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    mmRunTimeLog->setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    // The same fixed-pitch font is used again by PrintRunTimeLog, so printed columns line up as
    // they do on screen.
    mmRunTimeLog->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    // With a custom policy the memo emits customContextMenuRequested instead of showing its own
    // menu; the connection below pops up pmnRTLog in its place.
    mmRunTimeLog->setContextMenuPolicy(Qt::CustomContextMenu);
    mmRunTimeLog->setMinimumHeight(90);

    pmnRTLog = Named(new QMenu(this), "pmnRTLog");
    SavebeforeExit1 =
        Named(pmnRTLog->addAction(QStringLiteral("Save before Exit")), "SavebeforeExit1");
    SavebeforeExit1->setCheckable(true);
    // The plain caption is kept in rtLogMaxLinesCaption_ because ShowRunTimeLogMenu and
    // MaxLinesClick rebuild the title from it plus the count, so the number never piles up.
    RTLogMaxLines = Named(new QMenu(rtLogMaxLinesCaption_, pmnRTLog), "RTLogMaxLines");
    pmnRTLog->addMenu(RTLogMaxLines);
    // Holds pointers to the five fields, so the loop below can fill MaxLines100 through
    // MaxLines500 in order.
    QAction** entries[] = {&MaxLines100, &MaxLines200, &MaxLines300, &MaxLines400, &MaxLines500};
    for (int step = 1; step <= 5; ++step) {
        const int lines = step * 100;
        QAction* entry = RTLogMaxLines->addAction(QString::number(lines));
        entry->setObjectName(QStringLiteral("MaxLines%1").arg(lines));
        connect(entry, &QAction::triggered, this, [this, lines] { MaxLinesClick(lines); });
        *entries[step - 1] = entry;
    }
    pmnRTLog->addSeparator();
    Print1 = Named(pmnRTLog->addAction(QStringLiteral("Print RunTime Log")), "Print1");
    Clear1 = Named(pmnRTLog->addAction(QStringLiteral("Clear RunTime Log")), "Clear1");

    // The mark follows the rule, not the click: the handler sets it.
    connect(SavebeforeExit1, &QAction::triggered, this, [this] { SavebeforeExit1Click(); });
    connect(Print1, &QAction::triggered, this, [this] { Print1Click(); });
    connect(Clear1, &QAction::triggered, this, [this] { Clear1Click(); });
    connect(mmRunTimeLog, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& at) { pmnRTLog->popup(mmRunTimeLog->mapToGlobal(at)); });
    auto* panel = Named(new QGroupBox(QStringLiteral(" Run-time Log ")), "grpbxRunTimeLog");
    panel->setToolTip(QStringLiteral("The selected rule's run-time log, newest line first"));
    auto* layout = new QVBoxLayout(panel);
    layout->setContentsMargins(4, 4, 4, 4);
    layout->addWidget(mmRunTimeLog);
    return panel;
}

// The stretch after the two buttons keeps them packed at the left of the row.
QHBoxLayout* TMainForm::BuildRuleLogButtons() {
    btnShowLog = Named(new QPushButton(QStringLiteral("Show")), "btnShowLog");
    btnShowLog->setToolTip(QStringLiteral("Show Log File"));
    btnClearLog = Named(new QPushButton(QStringLiteral("Clear")), "btnClearLog");
    btnClearLog->setToolTip(QStringLiteral("Clear Log File"));
    connect(btnShowLog, &QPushButton::clicked, this, [this] { btnShowLogClick(); });
    connect(btnClearLog, &QPushButton::clicked, this, [this] { btnClearLogClick(); });
    auto* row = new QHBoxLayout;
    row->addWidget(btnShowLog);
    row->addWidget(btnClearLog);
    row->addStretch(1);
    return row;
}

// With always false, a log of zero lines leaves the memo untouched; passing true refreshes even
// then, which empties the memo once the log has been cleared.
void TMainForm::UpdateRunTimeLogPanel(bool always) {
    TCycleWorker* worker = Worker(selectedRule_);
    if (worker == nullptr)
        return;
    // Count and text are two locked reads; a line added between them shows next time.
    if (!always && worker->RunTimeLog().Count() == 0)
        return;
    const QString text = MemoText(worker->RunTimeLog());
    // Unchanged text is not set again, so the reader's place in the memo stays.
    if (text != mmRunTimeLog->toPlainText())
        mmRunTimeLog->setPlainText(text);
}

// Brings the menu in line with the selected rule before it is shown; for example, with LogMaxCnt
// 300 the submenu reads the caption followed by " 300".
void TMainForm::ShowRunTimeLogMenu() {
    const TDMDrovix* engine = SelectedEngine();
    if (engine == nullptr)
        return;
    const auto s = engine->Settings();
    SavebeforeExit1->setChecked(s->SaveRTLog);
    RTLogMaxLines->setTitle(rtLogMaxLinesCaption_ + ' ' + QString::number(s->LogMaxCnt));
}

void TMainForm::SavebeforeExit1Click() {
    TDMDrovix* engine = SelectedEngine();
    if (engine == nullptr)
        return;
    // The new value is the negation of the stored setting, not the action's own checked state, so
    // the mark and the setting cannot drift apart.
    const bool save = !engine->Settings()->SaveRTLog;
    engine->ChangeSettings([save](TRuleSettings& s) { s.SaveRTLog = save; });
    SavebeforeExit1->setChecked(save);
    // While a rule is loading, the setting changes in memory only and no key is written.
    if (!loadingRule_)
        (void)WriteRuleKey("Common", "SaveRTLog", save);
}

void TMainForm::MaxLinesClick(int lines) {
    TDMDrovix* engine = SelectedEngine();
    if (engine == nullptr)
        return;
    // Lines beyond the new maximum go when the rule next adds one.
    engine->ChangeSettings([lines](TRuleSettings& s) { s.LogMaxCnt = lines; });
    RTLogMaxLines->setTitle(rtLogMaxLinesCaption_ + ' ' + QString::number(lines));
    if (!loadingRule_)
        (void)WriteRuleKey("Common", "LogMaxCnt", lines);
}

void TMainForm::Print1Click() {
    QPrinter printer;  // the default printer, no dialog
    // A painter that cannot begin on the default printer is reported both in the application log
    // and in the status bar.
    if (!PrintRunTimeLog(printer)) {
        const std::string report = "Print RunTime Log: no printer to print to";
        AppLog().Add(report);
        SetStatusText(report);
    }
}

bool TMainForm::PrintRunTimeLog(QPrinter& printer) {
    QPainter painter;
    if (!painter.begin(&printer))
        return false;
    // Building the font against the printer scales it to the printer's resolution, so the metrics
    // below are in printer pixels.
    painter.setFont(QFont(mmRunTimeLog->font(), &printer));
    const QFontMetrics metrics = painter.fontMetrics();
    // The page rectangle is taken in device pixels at the same resolution, so its height can be
    // compared with lineSpacing directly.
    const QRect page = printer.pageLayout().paintRectPixels(printer.resolution());
    const int lineHeight = metrics.lineSpacing();
    int y = 0;
    const QStringList lines = mmRunTimeLog->toPlainText().split(u'\n');
    for (const QString& line : lines) {
        if (y + lineHeight > page.height() && y > 0) {
            printer.newPage();
            y = 0;
        }
        // A line too long for the page is cut, as a text printer would.
        painter.drawText(QRect(0, y, page.width(), lineHeight), Qt::AlignLeft | Qt::TextSingleLine,
                         line);
        y += lineHeight;
    }
    // The result reports whether painting finished on the printer.
    return painter.end();
}

// Clears the in-memory log and deletes its file, then empties the memo directly, because
// UpdateRunTimeLogPanel without always skips an empty log.
void TMainForm::Clear1Click() {
    TCycleWorker* worker = Worker(selectedRule_);
    if (worker == nullptr)
        return;
    worker->RunTimeLog().Clear();
    // A missing file is no error; one that cannot be deleted is not reported either.
    Trace(worker->Debug(), worker->DisplayName() + " Clear RunTime Log");
    (void)DelRunTimeLog(worker->Debug(), worker->FileId(), host_->Context.ProgramFolder,
                        host_->Context.BaseName);
    mmRunTimeLog->clear();
}

void TMainForm::btnShowLogClick() {
    TDMDrovix* engine = SelectedEngine();
    if (engine == nullptr)
        return;
    TRuleLog& log = engine->DMLogFile();
    // The dialog lives on the stack; the layout, memo and button box are its children and go with
    // it when the method returns.
    QDialog viewer(this);
    viewer.setObjectName(QStringLiteral("frmShowLog"));
    viewer.setWindowTitle(QString::fromStdString(log.FileName()));
    auto* layout = new QVBoxLayout(&viewer);
    auto* records = Named(new QPlainTextEdit, "mmLogRecords");
    records->setReadOnly(true);
    records->setLineWrapMode(QPlainTextEdit::NoWrap);
    records->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    QString text;
    for (const TRuleLogLine& line : log.Lines()) {
        QString record = QString::fromStdString(TRuleLog::FormatLine(line));
        // Every CR and LF at the end is removed before exactly one newline is added, so "x\r\n"
        // and "x" both become "x\n".
        while (record.endsWith(u'\n') || record.endsWith(u'\r'))
            record.chop(1);
        text += record + u'\n';
    }
    records->setPlainText(text);
    layout->addWidget(records, 1);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, &viewer);
    // The Close button emits rejected, which closes the dialog.
    connect(buttons, &QDialogButtonBox::rejected, &viewer, &QDialog::reject);
    layout->addWidget(buttons);
    viewer.resize(760, 420);
    RunDialog(viewer);
}

void TMainForm::btnClearLogClick() {
    TDMDrovix* engine = SelectedEngine();
    if (engine == nullptr)
        return;
    // Nothing is cleared unless the user answers yes.
    if (!Ask(Variables_.Text(QStringLiteral("AreYouSure"))))
        return;
    TRuleLog& log = engine->DMLogFile();
    log.Clear();
    // The cleared log is written out only when it saves automatically; a failed write shows in the
    // status bar.
    if (log.AutoSave() && !log.Save())
        SetStatusText("Cannot write " + log.FileName());
}

bool TMainForm::Ask(const QString& question) {
    // When the options hold an Ask function, its answer takes the place of the message box.
    if (options_.Ask)
        return options_.Ask(question);
    return QMessageBox::question(this, QStringLiteral("Drovix2"), question,
                                 QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes;
}
