/*
 * Edits a rule's rename list of regular expressions and replacements on a private copy of the
 * given dataset, shows it in a grid and tries it on a typed example file name. Edits to the grid
 * are written into the copy cell by cell, and each change reruns the check. After every check the
 * grid is refilled from the copy, so it always shows what the list holds. The filling_ flag stops
 * the cellChanged signals raised by these refills from being written back as edits. In read-only
 * mode the list can be tried but not changed.
 */
#include "dialogs/UnitFileRename.h"

#include <QCheckBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QStatusBar>
#include <QTableWidget>
#include <QVBoxLayout>

#include "dialogs/FtpEntry.h"
#include "dialogs/UnitCommandPar.h"
#include "platform/FileDate.h"
#include "toolkit/Rename.h"
#include "toolkit/Templates.h"

namespace {

constexpr int kColumns = 4;

// Buttons are never auto-default, so focusing one does not take Enter away from Check RegEx.
QPushButton* Button(const char* name, const char* caption, const char* hint) {
    auto* button = new QPushButton(QString::fromLatin1(caption));
    button->setObjectName(QString::fromLatin1(name));
    button->setToolTip(QString::fromLatin1(hint));
    button->setAutoDefault(false);
    return button;
}

// The object name is "cbx" plus the caption; for example, "CaseLess" gives "cbxCaseLess".
QCheckBox* Option(const char* name) {
    auto* box = new QCheckBox(QString::fromLatin1(name));
    box->setObjectName(QStringLiteral("cbx") + QString::fromLatin1(name));
    return box;
}

}  // namespace

TfrmFileRename::TfrmFileRename(const TXmlDataset& list, const QString& fileName, bool readOnly,
                               QWidget* parent)
    : QDialog(parent),
      list_(RenameListFields()),
      engine_(std::make_unique<TRegExEngine>()),
      readOnly_(readOnly) {
    setObjectName(QStringLiteral("frmFileRename"));
    setWindowTitle(QStringLiteral(" File Rename"));
    // The list is opened before the copy, so an inactive source still leaves an open, empty list;
    // the caller's dataset is only read, through its XML.
    list_.OpenInMemory();
    if (list.Active())
        (void)list_.FromXml(list.ToXml());

    grdRegEx = new QTableWidget(0, kColumns);
    grdRegEx->setObjectName(QStringLiteral("grdRegEx"));
    grdRegEx->setHorizontalHeaderLabels({QStringLiteral("RegularExpression"),
                                         QStringLiteral("Replacement"), QStringLiteral("Result"),
                                         QStringLiteral("Options")});
    grdRegEx->setAlternatingRowColors(true);
    grdRegEx->setTabKeyNavigation(false);  // Tab leaves the grid; arrows move inside it
    grdRegEx->setSelectionMode(QAbstractItemView::SingleSelection);
    grdRegEx->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Stretch);
    grdRegEx->horizontalHeader()->setSectionResizeMode(1, QHeaderView::Stretch);
    grdRegEx->horizontalHeader()->setSectionResizeMode(2, QHeaderView::Stretch);
    grdRegEx->horizontalHeader()->setSectionResizeMode(3, QHeaderView::ResizeToContents);
    // In read-only mode the grid takes no edits; the editing buttons below are disabled too,
    // leaving only Check RegEx and Close usable.
    if (readOnly_)
        grdRegEx->setEditTriggers(QAbstractItemView::NoEditTriggers);

    btnInsertRegEx = Button("btnInsertRegEx", "Insert RegEx", "Insert Regular Expression");
    btnAddRegEx = Button("btnAddRegEx", "Add RegEx", "Add Regular Expression");
    btnDelRegEx = Button("btnDelRegEx", "Del RegEx", "Delete Regular Expression");
    btnCheckRegEx = Button("btnCheckRegEx", "Check RegEx", "Check Regular Expressions");
    btnReplacementParameters = Button("btnReplacementParameters", "Replacement Parameters",
                                      "Show possible Replacement parameters");
    for (QPushButton* button : {btnInsertRegEx, btnAddRegEx, btnDelRegEx, btnReplacementParameters})
        button->setEnabled(!readOnly_);
    // Enter in the example box tries the list.
    btnCheckRegEx->setDefault(true);
    btnClose = Button("btnClose", " &Close", "Close File Rename");

    // Matching is always caseless and extended; the other options do not apply.
    cbxCaseLess = Option("CaseLess");
    cbxExtended = Option("Extended");
    cbxAnchored = Option("Anchored");
    cbxUngreedy = Option("Ungreedy");
    cbxReplaceAll = Option("ReplaceAll");
    for (QCheckBox* box : {cbxCaseLess, cbxExtended}) {
        box->setChecked(true);
        box->setEnabled(false);
    }
    for (QCheckBox* box : {cbxAnchored, cbxUngreedy, cbxReplaceAll})
        box->hide();

    edtInputFilename = new QLineEdit;
    edtInputFilename->setObjectName(QStringLiteral("edtInputFilename"));
    edtInputFilename->setToolTip(QStringLiteral("Input Filename to Check Regular Expression with"));
    edtOutputFilename = new QLineEdit;
    edtOutputFilename->setObjectName(QStringLiteral("edtOutputFilename"));
    edtOutputFilename->setToolTip(QStringLiteral("Output Filename Result"));
    edtOutputFilename->setReadOnly(true);
    // Click-only focus keeps Tab off the result box, and the stylesheet gives it the window
    // background so it reads as display only.
    edtOutputFilename->setFocusPolicy(Qt::ClickFocus);
    edtOutputFilename->setStyleSheet(
        QStringLiteral("QLineEdit:read-only { background: palette(window); }"));

    sttsbarFileRename = new QStatusBar;
    sttsbarFileRename->setObjectName(QStringLiteral("sttsbarFileRename"));
    sttsbarFileRename->setSizeGripEnabled(false);
    sttsbarFileRename->setToolTip(QStringLiteral("RegEx Settings: ") + fileName);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(grdRegEx, 1);
    auto* buttons = new QHBoxLayout;
    for (QPushButton* button :
         {btnInsertRegEx, btnAddRegEx, btnDelRegEx, btnCheckRegEx, btnReplacementParameters})
        buttons->addWidget(button);
    buttons->addStretch(1);
    layout->addLayout(buttons);
    auto* options = new QHBoxLayout;
    for (QCheckBox* box : {cbxCaseLess, cbxExtended, cbxAnchored, cbxUngreedy, cbxReplaceAll})
        options->addWidget(box);
    options->addStretch(1);
    layout->addLayout(options);
    auto* sample = new QFormLayout;
    auto* inputLabel = new QLabel(QStringLiteral("Input Filename Example:"));
    inputLabel->setObjectName(QStringLiteral("lblInputFilename"));
    auto* outputLabel = new QLabel(QStringLiteral("Output Filename Result:"));
    outputLabel->setObjectName(QStringLiteral("lblOutputFilename"));
    sample->addRow(inputLabel, edtInputFilename);
    sample->addRow(outputLabel, edtOutputFilename);
    layout->addLayout(sample);
    auto* bottom = new QHBoxLayout;
    bottom->addStretch(1);
    bottom->addWidget(btnClose);
    layout->addLayout(bottom);
    layout->addWidget(sttsbarFileRename);
    resize(760, 460);

    // The tab order follows the layout and leaves out the result box.
    setTabOrder(grdRegEx, btnInsertRegEx);
    setTabOrder(btnInsertRegEx, btnAddRegEx);
    setTabOrder(btnAddRegEx, btnDelRegEx);
    setTabOrder(btnDelRegEx, btnCheckRegEx);
    setTabOrder(btnCheckRegEx, btnReplacementParameters);
    setTabOrder(btnReplacementParameters, edtInputFilename);
    setTabOrder(edtInputFilename, btnClose);

    // statusText_ is what the status bar returns to whenever a check finds no errors: the
    // read-only explanation, or nothing.
    statusText_ = readOnly_ ? QStringLiteral(
                                  "The rule is running: the list can be tried, not "
                                  "changed.")
                            : QString();
    ShowStatus(statusText_, false);
    // The grid is filled before cellChanged is connected, so the first fill cannot be taken for
    // edits.
    FillGrid();

    connect(grdRegEx, &QTableWidget::cellChanged, this,
            [this](int row, int column) { CellEdited(row, column); });
    connect(btnInsertRegEx, &QPushButton::clicked, this, [this] {
        // Insert places the new row above the current row, or at the top when no row is current;
        // Add appends after the last row.
        const int current = grdRegEx->currentRow();
        InsertRow(current < 0 ? 0 : static_cast<std::size_t>(current));
    });
    connect(btnAddRegEx, &QPushButton::clicked, this, [this] { InsertRow(list_.RowCount()); });
    connect(btnDelRegEx, &QPushButton::clicked, this, [this] { DeleteCurrentRow(); });
    connect(btnCheckRegEx, &QPushButton::clicked, this, [this] { btnCheckRegExClick(); });
    connect(btnReplacementParameters, &QPushButton::clicked, this,
            [this] { btnReplacementParametersClick(); });
    // Every change to the example reruns the check quietly, so errors show only in the status bar.
    connect(edtInputFilename, &QLineEdit::textChanged, this, [this] { Test(false); });
    connect(btnClose, &QPushButton::clicked, this, &QDialog::reject);
}

TfrmFileRename::~TfrmFileRename() = default;

QString TfrmFileRename::Sample() const {
    return edtInputFilename->text();
}

void TfrmFileRename::SetSample(const QString& sample) {
    edtInputFilename->setText(sample);
    Test(false);  // also when the text did not change
}

void TfrmFileRename::SetNote(const QString& note) {
    statusText_ = note;
    ShowStatus(statusText_, false);
}

QString TfrmFileRename::Result() const {
    return edtOutputFilename->text();
}

// The grid's row count follows the list, then each row is filled while filling_ is set, so the
// resulting cellChanged signals are ignored.
void TfrmFileRename::FillGrid() {
    filling_ = true;
    grdRegEx->setRowCount(static_cast<int>(list_.RowCount()));
    for (int row = 0; row < grdRegEx->rowCount(); ++row)
        FillRow(row);
    filling_ = false;
}

void TfrmFileRename::FillRow(int row) {
    // Saves and restores filling_ instead of clearing it, so a call from FillGrid or InsertRow
    // does not end their guard early.
    const bool wasFilling = filling_;
    filling_ = true;
    for (int column = 0; column < kColumns; ++column) {
        const QString text = QString::fromStdString(
            list_.Text(static_cast<std::size_t>(row), static_cast<std::size_t>(column)));
        // Each cell's item is created once and then reused; items in columns 2 and 3 lose the
        // editable flag when they are created.
        QTableWidgetItem* item = grdRegEx->item(row, column);
        if (item == nullptr) {
            item = new QTableWidgetItem;
            // "Result" and "Options" are shown, never typed into.
            if (column >= 2)
                item->setFlags(item->flags() & ~Qt::ItemIsEditable);
            grdRegEx->setItem(row, column, item);
        }
        // Text is set only when it differs, so unchanged cells emit no cellChanged.
        if (item->text() != text)
            item->setText(text);
    }
    filling_ = wasFilling;
}

void TfrmFileRename::CellEdited(int row, int column) {
    // Ignores refill signals, read-only mode and the display-only columns 2 and 3, so only the
    // expression (0) and the replacement (1) are written back.
    if (filling_ || readOnly_ || row < 0 || column > 1)
        return;
    // Grid rows beyond the list are ignored, so an edit can never write past the list's end.
    if (static_cast<std::size_t>(row) >= list_.RowCount())
        return;
    const std::string text = grdRegEx->item(row, column)->text().toStdString();
    list_.SetText(static_cast<std::size_t>(row), static_cast<std::size_t>(column), text);
    Test(false);
}

// Clamps row to the list length, so a too-large index appends; with 3 rows, 7 becomes 3. The list
// gets the row first, so FillRow reads the new empty row, and then its first cell is selected for
// typing.
void TfrmFileRename::InsertRow(std::size_t row) {
    if (readOnly_)
        return;
    if (row > list_.RowCount())
        row = list_.RowCount();
    list_.Insert(row);
    filling_ = true;
    grdRegEx->insertRow(static_cast<int>(row));
    FillRow(static_cast<int>(row));
    filling_ = false;
    grdRegEx->setCurrentCell(static_cast<int>(row), 0);
    grdRegEx->setFocus();
}

// Does nothing without a current row inside the list. The row leaves the list first and then the
// grid, and the example is checked again because the result may change.
void TfrmFileRename::DeleteCurrentRow() {
    const int row = grdRegEx->currentRow();
    if (readOnly_ || row < 0 || static_cast<std::size_t>(row) >= list_.RowCount())
        return;
    list_.Delete(static_cast<std::size_t>(row));
    filling_ = true;
    grdRegEx->removeRow(row);
    filling_ = false;
    Test(false);
}

// RunDialog, when set, runs the picker in place of exec(). The choice is added only if the picker
// saved, editing is allowed and the current cell is a Replacement cell in the list.
void TfrmFileRename::btnReplacementParametersClick() {
    TfrmCommandPar picker(RenameParams(), QStringLiteral(" Replacement Parameters"), this);
    if (RunDialog)
        RunDialog(picker);
    else
        picker.exec();
    const int row = grdRegEx->currentRow();
    if (picker.Saved() && !readOnly_ && grdRegEx->currentColumn() == 1 && row >= 0 &&
        static_cast<std::size_t>(row) < list_.RowCount()) {
        const auto index = static_cast<std::size_t>(row);
        // The choice is appended to the end of the stored replacement, and the row is then
        // refilled from the list, which stays the source the grid copies.
        list_.SetText(index, 1, list_.Text(index, 1) + picker.Choice().toStdString());
        FillRow(row);
    }
    // Checks again even when nothing was added.
    Test(false);
}

// Puts the trimmed example through the list, shows the result and refills the grid. Errors are
// shown in the status bar, and only when loud is each one also shown in its own message.
void TfrmFileRename::Test(bool loud) {
    const std::string sample = TrimText(edtInputFilename->text().toStdString());
    std::vector<std::string> errors;
    const std::string result =
        CheckRegEx("", false, list_, ClockNow(), sample, "", "", true, sample, *engine_, &errors);
    edtOutputFilename->setText(QString::fromStdString(result));
    FillGrid();
    // With no errors the status bar returns to the note or the read-only text.
    if (errors.empty()) {
        ShowStatus(statusText_, false);
        return;
    }
    // Only the first error reaches the status bar. When loud, each error goes to ErrorMessage if
    // it is set, otherwise to a critical message box.
    ShowStatus(QString::fromStdString(errors.front()), true);
    if (!loud)
        return;
    for (const std::string& error : errors) {
        const QString text = QString::fromStdString(TrimText(error));
        if (ErrorMessage)
            ErrorMessage(text);
        else
            QMessageBox::critical(this, windowTitle(), text);
    }
}

void TfrmFileRename::ShowStatus(const QString& text, bool error) {
    // Error text is red; an empty stylesheet restores the default colour for plain notes.
    sttsbarFileRename->setStyleSheet(error ? QStringLiteral("QStatusBar { color: red; }")
                                           : QString());
    sttsbarFileRename->showMessage(text);
}
