// The rule editor's widgets: the input pages, the function, the output pages and the
// destination list.
#include <QFontMetrics>
#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QScrollArea>
#include <QSpinBox>
#include <QStyle>
#include <QTabWidget>
#include <QVBoxLayout>
#include <algorithm>

#include "desktop/ImageList.h"
#include "desktop/MainUnit.h"
#include "desktop/RadioGroup.h"
#include "desktop/RuleIcons.h"

namespace {

// Builds the rule editor's widget tree: the input tab pages, the function choice and the output
// tab pages with the destination list and a panel for delete-only rules. Small helpers create each
// widget, set its object name and apply range, tooltip or read-only settings, then return it
// parentless for a layout to take over. Each page goes through AddEditorPage, which wraps it in a
// scroll area and records it in editorPages_. While the input pages are built, the filter boxes
// and buttons are collected in filterBoxes_ and filterColumns_. FitFilterButtons reads those lists
// and btnIncFileFilter, so it only works after BuildInputPages has run.
template <class TWidget>
TWidget* Named(TWidget* widget, const char* name) {
    widget->setObjectName(QString::fromLatin1(name));
    return widget;
}

// The caption is read as UTF-8. The checkbox has no parent until a layout or form row adopts it.
QCheckBox* Check(const char* name, const char* caption) {
    return Named(new QCheckBox(QString::fromUtf8(caption)), name);
}

// The tooltip is set only when a hint is given. Boxes passed readOnly=true take on the
// kReadOnlyLook style from their tab widget.
QLineEdit* Edit(const char* name, const char* hint = nullptr, bool readOnly = false) {
    auto* edit = Named(new QLineEdit, name);
    if (hint != nullptr) edit->setToolTip(QString::fromUtf8(hint));
    edit->setReadOnly(readOnly);
    return edit;
}

// The range is inclusive. Acceleration makes a held arrow step faster than the single step.
QSpinBox* Spin(const char* name, int minimum, int maximum, int step = 1) {
    auto* spin = Named(new QSpinBox, name);
    spin->setRange(minimum, maximum);
    spin->setSingleStep(step);
    spin->setAccelerated(true);
    return spin;
}

// Items keep the given order, so a combo's index maps to a position in that list, and the first
// item starts as current.
QComboBox* Combo(const char* name, const QStringList& items) {
    auto* combo = Named(new QComboBox, name);
    combo->addItems(items);
    return combo;
}

// As with Edit, a null hint leaves the button without a tooltip.
QPushButton* Button(const char* name, const char* caption, const char* hint = nullptr) {
    auto* button = Named(new QPushButton(QString::fromUtf8(caption)), name);
    if (hint != nullptr) button->setToolTip(QString::fromUtf8(hint));
    return button;
}

// A read-only box with its button on the right.
QHBoxLayout* BoxWithButton(QWidget* box, QPushButton* button) {
    // Stretch 1 gives the box all spare width, while the button keeps its own size.
    auto* row = new QHBoxLayout;
    row->addWidget(box, 1);
    // Only "..." is kept narrow; a caption keeps its room in every language.
    if (button->text() == QLatin1String("..."))
        button->setMaximumWidth(button->sizeHint().height() * 2);
    // For a "..." button with a size-hint height of 24 px, the cap above gives a maximum width of
    // 48 px. Any other caption, such as "Setup" or "%", is left uncapped.
    row->addWidget(button);
    return row;
}

// A bare page widget. Its layout is attached later by constructing the layout with the page as
// parent.
QWidget* Page(const char* name) { return Named(new QWidget, name); }

// The numbers of an FTP client ("Input" or "Output"): buffers, bound address, time-outs.
QFormLayout* FtpClientForm(const QString& side) {
    // Builds object names from side and role, e.g. side "Input" and role "BoundIP" give
    // "edtInputFtpBoundIP". The input and output FTP pages therefore get distinct names from the
    // same code.
    const auto name = [&side](const char* role) {
        return (QStringLiteral("edt") + side + QStringLiteral("Ftp") + QLatin1String(role))
            .toLatin1();
    };
    // The form has no parent; the caller's addLayout takes ownership of it.
    auto* form = new QFormLayout;
    // Works like Spin but names the box through `name`, and adds a " ms" suffix only when ms is
    // true, i.e. for the three time-outs.
    const auto spin = [&](const char* role, int minimum, int maximum, int step, bool ms) {
        auto* box = new QSpinBox;
        box->setObjectName(QString::fromLatin1(name(role)));
        box->setRange(minimum, maximum);
        box->setSingleStep(step);
        box->setAccelerated(true);
        if (ms) box->setSuffix(QStringLiteral(" ms"));
        return box;
    };
    // The largest 32-bit int, the highest value a QSpinBox can hold.
    constexpr int kMax = 2147483647;
    // Both buffer sizes start at 1024 and step by 8.
    form->addRow(QStringLiteral("Receive Buffer Size"),
                 spin("ReceiveBuffer", 1024, kMax, 8, false));
    form->addRow(QStringLiteral("Send Buffer Size"), spin("SendBuffer", 1024, kMax, 8, false));
    auto* ip = new QLineEdit;
    ip->setObjectName(QString::fromLatin1(name("BoundIP")));
    form->addRow(QStringLiteral("Bound IP"), ip);
    // The full 16-bit port range, 0 to 65535.
    form->addRow(QStringLiteral("Bound Port"), spin("BoundPort", 0, 65535, 1, false));
    // The three time-outs share the range 0 to kMax and display in milliseconds.
    form->addRow(QStringLiteral("Connect Timeout"), spin("ConnectTimeOut", 0, kMax, 1, true));
    form->addRow(QStringLiteral("Read Timeout"), spin("ReadTimeOut", 0, kMax, 1, true));
    form->addRow(QStringLiteral("Transfer Timeout"), spin("TransferTimeOut", 0, kMax, 1, true));
    return form;
}

// Shared by the backup verify, output Win32 verify and passphrase hash combos. Reordering it
// changes which name sits at each index in all three. FTP verification uses its own shorter list.
const QStringList kAlgorithms{"SHA1",  "SHA256",     "SHA384",     "SHA512", "MD4",  "MD5",
                              "Tiger", "RipeMD-128", "RipeMD-160", "CRC32",  "Haval"};
// Used only by CmbxCryptoCipherAlg.
const QStringList kCiphers{
    "Blowfish", "Cast 128", "Cast 256", "DES", "3DES", "Ice", "Thin Ice", "Ice2",
    "IDEA",     "Mars",     "Misty1",   "RC2", "RC4",  "RC5", "RC6",      "Rijndael (the new AES)",
    "Serpent",  "Tea",      "Twofish"};
// Upper bound for the Max. Files at Once and Max. Records spins.
constexpr int kIntMax = 2147483647;
// Boxes filled only by their buttons do not look like boxes to type in.
const QString kReadOnlyLook =
    QStringLiteral("QLineEdit:read-only { background: palette(window); }");

}  // namespace

// Measures the widest caption among the push buttons in filterColumns_; gap widgets fail the cast
// and are skipped. It adds three average character widths and gives every column, gaps included,
// that fixed width. For example, a widest caption of 40 px with a 7 px average gives columns 61 px
// wide and boxes at least 122 px wide. With empty lists the width is just the three characters.
void TMainForm::FitFilterButtons() {
    int widest = 0;
    // The metrics of btnIncFileFilter are used for every caption, so that button must already
    // exist.
    QFontMetrics metrics = btnIncFileFilter->fontMetrics();
    for (QWidget* column : filterColumns_)
        if (auto* button = qobject_cast<QPushButton*>(column))
            widest = std::max(widest, metrics.horizontalAdvance(button->text()));
    const int width = widest + metrics.averageCharWidth() * 3;
    // Gaps get the same width, so the two folder buttons sit exactly under the first two file
    // buttons.
    for (QWidget* column : filterColumns_) column->setFixedWidth(width);
    for (QWidget* box : filterBoxes_) box->setMinimumWidth(width * 2);
}

// The scroll area takes ownership of the page. editorPages_ records the inner page, not the scroll
// area that becomes the tab.
void TMainForm::AddEditorPage(QTabWidget* pages, QWidget* page, const QString& title) {
    // A small screen scrolls a page instead of cutting it off.
    auto* scroll = new QScrollArea;
    // No frame, so the scroll area adds no second border inside the tab.
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setWidget(page);
    pages->addTab(scroll, title);
    editorPages_.push_back(page);
}

QWidget* TMainForm::BuildInputPages() {
    // The style sheet set on the tab widget cascades to every read-only line edit on its pages.
    PgCtrlInput = Named(new QTabWidget, "PgCtrlInput");
    PgCtrlInput->setStyleSheet(kReadOnlyLook);

    // "Input"
    QWidget* input = Page("tbshtInput");
    auto* inputLayout = new QVBoxLayout(input);
    auto* folder = Named(new QGroupBox(QStringLiteral(" Input Directory ")), "grpbxInput");
    auto* folderLayout = new QHBoxLayout(folder);
    // Read-only: its text is set by code, not typed, and it takes the kReadOnlyLook background.
    edtInput = Edit("edtInput", "Input Directory", true);
    btnAddInputWin32 = Button("btnAddInputWin32", "Win", "Add/Upd Win32 Input Directory");
    btnAddInputFtp = Button("btnAddInputFtp", "Ftp", "Add/Upd Ftp Input Directory");
    folderLayout->addWidget(edtInput, 1);
    folderLayout->addWidget(btnAddInputWin32);
    folderLayout->addWidget(btnAddInputFtp);
    inputLayout->addWidget(folder);
    // Two columns of switches. Row 2 holds only the empty-files switch.
    auto* switches = new QGridLayout;
    switches->addWidget(Check("cbxIncludeSubDirectories", "Include Subdirectories"), 0, 0);
    switches->addWidget(Check("cbxDeleteEmptyFolders", "Delete Empty Subdirectories (Win32)"), 0,
                        1);
    switches->addWidget(Check("cbxStabilizeFile", "Stabilize File"), 1, 0);
    switches->addWidget(Check("cbxExcludeFileInUse", "Exclude Files in Use"), 1, 1);
    switches->addWidget(Check("cbxIncludeEmptyFiles", "Include Empty Files"), 2, 0);
    inputLayout->addLayout(switches);
    auto* filters = Named(new QGroupBox(QStringLiteral(" Filters ")), "grpbxInputFilters");
    auto* filterForm = new QFormLayout(filters);
    // The prefix filter is the only filter typed directly; the four name filter boxes below are
    // read-only.
    filterForm->addRow(QStringLiteral("PreFix Filter"),
                       Edit("edtInputPreFixFilter", "PreFix Filter"));
    // Each name filter box with the buttons of its dialogs: names, dates, sizes.
    btnIncFileFilter = Button("btnIncFileFilter", "Names", "FileName Include Filter");
    btnIncDateFilter = Button("btnIncDateFilter", "Date", "FileDate Include Filter");
    btnIncSizeFilter = Button("btnIncSizeFilter", "Size", "FileSize Include Filter");
    btnExclFileFilter = Button("btnExclFileFilter", "Names", "FileName Exclude Filter");
    btnExclDateFilter = Button("btnExclDateFilter", "Date", "FileDate Exclude Filter");
    btnExclSizeFilter = Button("btnExclSizeFilter", "Size", "FileSize Exclude Filter");
    btnIncDirFilter = Button("btnIncDirFilter", "Names", "Directory Name Include Filter");
    btnIncDirDateFilter =
        Button("btnIncDirDateFilter", "Date", "Directory Date Include Filter");
    btnExclDirFilter = Button("btnExclDirFilter", "Names", "Directory Name Exclude Filter");
    btnExclDirDateFilter =
        Button("btnExclDirDateFilter", "Date", "Directory Date Exclude Filter");
    // As narrow as their captions allow (the style's minimum push button width would leave the
    // filter boxes too little room); FitFilterButtons sets the width again for each language.
    const auto filterRow = [this](QLineEdit* box, std::initializer_list<QPushButton*> buttons) {
        // Each call appends its box to filterBoxes_ and its buttons to filterColumns_ in row
        // order. FitFilterButtons relies on these lists.
        auto* row = new QHBoxLayout;
        filterBoxes_.push_back(box);
        row->addWidget(box, 1);
        for (QPushButton* button : buttons) {
            filterColumns_.push_back(button);
            row->addWidget(button);
        }
        // Folders have no size filter: their buttons stay in the same columns.
        if (buttons.size() < 3) {
            // A folder row has two buttons, so it gets one gap. Every row then has three column
            // widgets, and after the four rows filterColumns_ holds 12 entries.
            auto* gap = new QWidget;
            filterColumns_.push_back(gap);
            row->addWidget(gap);
        }
        return row;
    };
    // File rows take all three dialogs: names, date and size.
    filterForm->addRow(
        QStringLiteral("Files: Include"),
        filterRow(Edit("edtInputInclFileFilter", "Include File Filter (*.pdf;*.eps;)", true),
                  {btnIncFileFilter, btnIncDateFilter, btnIncSizeFilter}));
    filterForm->addRow(
        QStringLiteral("Files: Exclude"),
        filterRow(Edit("edtInputExclFileFilter", "Exclude File Filter (*.tmp)", true),
                  {btnExclFileFilter, btnExclDateFilter, btnExclSizeFilter}));
    // Folder rows take names and date only, padded by the gap.
    filterForm->addRow(QStringLiteral("Folders: Include"),
                       filterRow(Edit("edtInputInclDirFilter", "Include Directory Filter", true),
                                 {btnIncDirFilter, btnIncDirDateFilter}));
    filterForm->addRow(QStringLiteral("Folders: Exclude"),
                       filterRow(Edit("edtInputExclDirFilter", "Exclude Directory Filter", true),
                                 {btnExclDirFilter, btnExclDirDateFilter}));
    inputLayout->addWidget(filters);
    // The stretch pushes the groups to the top of a tall page.
    inputLayout->addStretch(1);
    AddEditorPage(PgCtrlInput, input, QStringLiteral("Input"));

    // "Options"
    QWidget* options = Page("tbshtInputOptions");
    auto* optionsForm = new QFormLayout(options);
    // The "..." caption makes BoxWithButton cap this button's width.
    btnRenameFilterSetup =
        Button("btnRenameFilterSetup", "...", "Regular Expressions Rename Filter");
    // BoxWithButton accepts any widget as the box, here a checkbox.
    optionsForm->addRow(BoxWithButton(Check("cbxRenameFiles", "Rename Files during Copy/Move"),
                                      btnRenameFilterSetup));
    // The range starts at 0, while Max. Records below starts at 1.
    optionsForm->addRow(QStringLiteral("Max. Files at Once"),
                        Spin("edtMaxFilesAtOnce", 0, kIntMax));
    btnSetupFileMemory = Button("btnSetupFileMemory", "Setup", "Setup file memory");
    btnFileMemoryContent = Button("btnFileMemoryContent", "...", "Show file memory database");
    // BoxWithButton leaves "Setup" uncapped. The "..." content button is added after it, so it
    // misses that rule and is capped by hand with the same formula below.
    auto* fileMemory = BoxWithButton(Check("cbxFileMemory", "File Memory"), btnSetupFileMemory);
    fileMemory->addWidget(btnFileMemoryContent);
    btnFileMemoryContent->setMaximumWidth(btnFileMemoryContent->sizeHint().height() * 2);
    optionsForm->addRow(fileMemory);
    optionsForm->addRow(QStringLiteral("Max. Records"),
                        Spin("edtFileMemoryMaxRecords", 1, kIntMax));
    btnClearFileMemory = Button("btnClearFileMemory", "Clear File Memory");
    optionsForm->addRow(btnClearFileMemory);
    btnSetupLog = Button("btnSetupLog", "Setup", "Setup Log File");
    optionsForm->addRow(BoxWithButton(Check("cbxEnableLog", "Enable Log"), btnSetupLog));
    optionsForm->addRow(BuildRuleLogButtons());
    auto* watch = Check("cbxWatchInput", "Watch Input Folder");
    // The "\n" splits the tooltip over two lines.
    watch->setToolTip(QStringLiteral(
        "Start a pass as soon as a file arrives in the input folder (local folders only);\n"
        "the scan cycle still runs as the fallback"));
    optionsForm->addRow(watch);
    AddEditorPage(PgCtrlInput, options, QStringLiteral("Options"));

    // "Ftp"
    QWidget* ftp = Page("tbshtInputFtp");
    auto* ftpLayout = new QVBoxLayout(ftp);
    auto* ftpColumns = new QHBoxLayout;
    auto* ftpSwitches = new QVBoxLayout;
    ftpSwitches->addWidget(Check("cbxInputFtpResumeData", "Resume Data"));
    ftpSwitches->addWidget(Check("cbxInputFtpPassive", "Passive (Connection Method)"));
    ftpSwitches->addWidget(Check("cbxInputFtpFastPath", "Fast Path"));
    ftpSwitches->addStretch(1);
    ftpColumns->addLayout(ftpSwitches);
    // Stretch 1 gives the number form the spare width, while the switch column keeps its natural
    // size. The form's boxes are named edtInputFtp....
    ftpColumns->addLayout(FtpClientForm(QStringLiteral("Input")), 1);
    ftpLayout->addLayout(ftpColumns);
    // The temporary-directory group has no title and no object name.
    auto* tempGroup = new QGroupBox;
    auto* tempForm = new QFormLayout(tempGroup);
    // Kept as a member, unlike most labels here, so code can reach it after building.
    lblInputFtpTempDir =
        Named(new QLabel(QStringLiteral("Tempory Directory")), "lblInputFtpTempDir");
    btnInputFtpTempDir = Button("btnInputFtpTempDir", "...", "Add/Upd Ftp Get Tempory Directory");
    // The member label serves as the row's label widget, beside a read-only box and its capped
    // "..." button.
    tempForm->addRow(
        lblInputFtpTempDir,
        BoxWithButton(Edit("edtInputFtpTempDir", "Tempory Directory", true), btnInputFtpTempDir));
    tempForm->addRow(Check("cbxInputFtpAutoCreate", "Auto create folder"));
    ftpLayout->addWidget(tempGroup);
    ftpLayout->addStretch(1);
    AddEditorPage(PgCtrlInput, ftp, QStringLiteral("Ftp"));

    // "Backup"
    QWidget* backup = Page("tbshtInputBackup");
    auto* backupForm = new QFormLayout(backup);
    backupForm->addRow(Check("cbxInputBkpFiles", "Backup Input Files"));
    btnInputBkpAddBackup = Button("btnInputBkpAddBackup", "...", "Add/Upd Backup Directory");
    backupForm->addRow(
        QStringLiteral("Directory"),
        BoxWithButton(Edit("EdtInputBkp", "Backup Directory", true), btnInputBkpAddBackup));
    backupForm->addRow(Check("cbxInputBkpAutoCreate", "Auto create folder"));
    btnInputBkpSubDirSetup = Button("btnInputBkpSubDirSetup", "...", "Directory Options");
    // The checkbox stands in the label column. Its box is editable and its "..." button is capped.
    backupForm->addRow(Check("cbxInputBkpCreateSubDir", "Create Subdir, option"),
                       BoxWithButton(Edit("edtInputBkpSubDirSetup"), btnInputBkpSubDirSetup));
    backupForm->addRow(Check("cbxInputBkpOnlyNewFiles", "Only Newer Files"));
    backupForm->addRow(
        Check("cbxInputBkpNoOutputOnError", "Don't move/copy/delete if backup or verify fails"));
    // Six choices; their order fixes the combo index of each.
    backupForm->addRow(QStringLiteral("Option"),
                       Combo("cmbxInputBkpOption",
                             {"Overwrite if backup file exists", "Fail if backup file exists",
                              "Add version number suffix", "Add date time sufffix",
                              "Add version number prefix", "Add date time prefix"}));
    backupForm->addRow(Named(new TRadioGroup(QStringLiteral(" Suffix/Prefix Option, start with "),
                                             {"Original filename", "Filename + suffix"}, true),
                             "rgpInputBkpFixOption"));
    auto* verify = Named(new QGroupBox(QStringLiteral(" Verify ")), "grpbxInputBkpVerify");
    // Two columns: the enable switch with its algorithm row on top, the log and delete switches
    // below.
    auto* verifyGrid = new QGridLayout(verify);
    verifyGrid->addWidget(Check("cbxInputBkpVerifyFile", "Enable Verify File after Backup"), 0, 0);
    auto* algorithm = new QHBoxLayout;
    algorithm->addWidget(
        Named(new QLabel(QStringLiteral("Checksum Algorithm")), "lblInputBkpVerifyFileAlg"));
    // Stretch 1 lets the combo take the row's spare width next to its label.
    algorithm->addWidget(Combo("cmbxInputBkpVerifyFileAlg", kAlgorithms), 1);
    verifyGrid->addLayout(algorithm, 0, 1);
    verifyGrid->addWidget(Check("cbxInputBkpVerifyFileLogCrc", "Write Checksum result to Log"), 1,
                          0);
    verifyGrid->addWidget(
        Check("cbxInputBkpVerifyFileDelOutput", "Delete Backup File if Verify Fails"), 1, 1);
    backupForm->addRow(verify);
    AddEditorPage(PgCtrlInput, backup, QStringLiteral("Backup"));

    // "Command"
    QWidget* command = Page("tbshtInputCommand");
    auto* commandForm = new QFormLayout(command);
    commandForm->addRow(
        Check("cbxInputCmdExecuteBefore", "Execute Command before Move/Copy/Delete"));
    commandForm->addRow(
        Check("cbxInputCmdExecuteAfterSuccess", "Execute Cmd after Move/Copy/Delete Success"));
    commandForm->addRow(
        Check("cbxInputCmdExecuteAfterError", "Execute Cmd after Move/Copy/Delete Error"));
    commandForm->addRow(
        Check("cbxInputCmdExecuteAfterBkpSuccess", "Execute Command after Backup Success"));
    commandForm->addRow(
        Check("cbxInputCmdExecuteAfterBkpError", "Execute Command after Backup Error"));
    // "%" is not "...", so BoxWithButton leaves these buttons uncapped.
    btnInputCmdAddAppParam =
        Button("btnInputCmdAddAppParam", "%", "Drovix2 Application Parameters");
    btnInputCmdAddCmdParam = Button("btnInputCmdAddCmdParam", "%", "Drovix2 Command Parameters");
    btnInputCmdAddDefaultDir =
        Button("btnInputCmdAddDefaultDir", "...", "Add/Upd Default Directory");
    // The application and command boxes are editable; only the default directory below is
    // read-only.
    commandForm->addRow(QStringLiteral("Application"),
                        BoxWithButton(Edit("edtInputCmd"), btnInputCmdAddAppParam));
    commandForm->addRow(QStringLiteral("Command"),
                        BoxWithButton(Edit("edtInputCmdParam"), btnInputCmdAddCmdParam));
    commandForm->addRow(
        QStringLiteral("Default Dir."),
        BoxWithButton(Edit("edtInputCmdDefaultDir", nullptr, true), btnInputCmdAddDefaultDir));
    commandForm->addRow(Check("cbxInputCmdWait", "Wait until Command has finished"));
    // Four show-window choices in this order.
    commandForm->addRow(QStringLiteral("Show Window"),
                        Combo("cbxInputCmdShowWindow", {"Hide", "Minimize", "Maximize", "Normal"}));
    AddEditorPage(PgCtrlInput, command, QStringLiteral("Command"));
    // Returns the tab widget itself for the caller to place.
    return PgCtrlInput;
}

// Three choices in the order Move, Copy, Delete. The group is kept in rgpDrovix2Function and also
// returned.
QWidget* TMainForm::BuildFunctionGroup() {
    rgpDrovix2Function = Named(
        new TRadioGroup(QStringLiteral(" Function "), {"Move Files", "Copy Files", "Delete Files"}),
        "rgpDrovix2Function");
    return rgpDrovix2Function;
}

// Returns a container rather than the tab widget, because it stacks PgCtrlOutput and pnlDeleteOnly
// with equal stretch. Only whichever is visible takes the space.
QWidget* TMainForm::BuildOutputPages() {
    auto* area = new QWidget;
    auto* areaLayout = new QVBoxLayout(area);
    // Zero margins so the container adds no inset around the tab widget.
    areaLayout->setContentsMargins(0, 0, 0, 0);
    PgCtrlOutput = Named(new QTabWidget, "PgCtrlOutput");
    PgCtrlOutput->setStyleSheet(kReadOnlyLook);
    areaLayout->addWidget(PgCtrlOutput, 1);
    // Shown instead of the output pages when the rule deletes its input files.
    pnlDeleteOnly = Named(new QFrame, "pnlDeleteOnly");
    pnlDeleteOnly->setFrameShape(QFrame::StyledPanel);
    auto* deleteLayout = new QVBoxLayout(pnlDeleteOnly);
    auto* picture = new QLabel;
    // The current style's trash icon, rendered at 64 by 64 pixels.
    picture->setPixmap(style()->standardIcon(QStyle::SP_TrashIcon).pixmap(64, 64));
    picture->setAlignment(Qt::AlignCenter);
    auto* note = Named(new QLabel(QStringLiteral("Delete Files: the input files are deleted,\n"
                                                 "nothing is delivered.")),
                       "lblDeleteOnly");
    note->setAlignment(Qt::AlignCenter);
    // Stretches above and below centre the picture and note vertically.
    deleteLayout->addStretch(1);
    deleteLayout->addWidget(picture);
    deleteLayout->addWidget(note);
    deleteLayout->addStretch(1);
    // Hidden at start, so the output pages show until code shows the panel.
    pnlDeleteOnly->hide();
    areaLayout->addWidget(pnlDeleteOnly, 1);

    // "Destination"
    QWidget* destination = Page("tbshtOutputDestination");
    auto* destinationLayout = new QVBoxLayout(destination);
    lbxOutputDestination = Named(new QListWidget, "lbxOutputDestination");
    lbxOutputDestination->setToolTip(QStringLiteral("Output Directory List"));
    // With a custom policy the list shows no default menu and emits customContextMenuRequested
    // instead.
    lbxOutputDestination->setContextMenuPolicy(Qt::CustomContextMenu);
    destinationLayout->addWidget(lbxOutputDestination, 1);
    auto* buttons = new QHBoxLayout;
    btnAddOutputFtp = Button("btnAddOutputFtp", "Add Ftp", "Add Ftp Directory to Output List");
    btnAddOutputWin32 = Button("btnAddOutputWin32", "Add Win32", "Add Directory to Output List");
    btnAddOutputMail = Button("btnAddOutputMail", "Add Mail", "Add Mail");
    btnOutputDel = Button("btnOutputDel", "Del", "Delete the selected output");
    btnOutputUp = Button("btnOutputUp", "Up", "Move the selected output up");
    btnOutputDown = Button("btnOutputDown", "Down", "Move the selected output down");
    // Two rows of three: the captions keep their room in every language on a narrow page.
    auto* grid = new QGridLayout;
    // The button at position i goes to row i/3, column i%3. For example, btnOutputDel at 3 lands
    // at row 1, column 0, and btnOutputDown at 5 at row 1, column 2.
    int place = 0;
    for (QPushButton* button :
         {btnAddOutputFtp, btnAddOutputWin32, btnAddOutputMail, btnOutputDel, btnOutputUp,
          btnOutputDown}) {
        grid->addWidget(button, place / 3, place % 3);
        ++place;
    }
    buttons->addLayout(grid);
    // The stretch keeps the button grid at the left edge.
    buttons->addStretch(1);
    destinationLayout->addLayout(buttons);
    // Parented to the form, so the form owns the menu. Its two actions are kept in UPOD and
    // DownOD.
    mnOutputDestination = Named(new QMenu(this), "mnOutputDestination");
    UPOD = Named(mnOutputDestination->addAction(QStringLiteral("Up")), "UPOD");
    DownOD = Named(mnOutputDestination->addAction(QStringLiteral("Down")), "DownOD");
    AddEditorPage(PgCtrlOutput, destination, QStringLiteral("Destination"));

    // "Common"
    QWidget* common = Page("tbshtOutputCommon");
    auto* commonForm = new QFormLayout(common);
    commonForm->addRow(Check("cbxOutputDelExtention", "Delete Extention"));
    commonForm->addRow(Check("cbxOutputDelPrefix", "Delete Prefix"));
    commonForm->addRow(Check("cbxOutputAddSecurityPrefix", "Add Security Prefix"));
    // The base key ranges from 1 to 32768 in steps of 1.
    commonForm->addRow(QStringLiteral("Base Key"), Spin("edtOutputSecurityBaseKey", 1, 32768));
    commonForm->addRow(Check("cbxOutputVerifyFile", "Verify File after Copy / Move"));
    // Win32 verification offers the full kAlgorithms list.
    commonForm->addRow(QStringLiteral("Win32 Verification"),
                       Combo("cmbxOutputWin32VerifyFileAlg", kAlgorithms));
    // FTP verification has its own four-entry list with Automatic at index 0.
    commonForm->addRow(QStringLiteral("FTP Verification"),
                       Combo("cmbxOutputFtpVerifyFileAlg", {"Automatic", "SHA1", "MD5", "CRC32"}));
    commonForm->addRow(Check("cbxOutputVerifyFileLogCrc", "Write Checksum result to Log"));
    commonForm->addRow(Check("cbxOutputVerifyFileDelOutput", "Delete Output File if Verify Fails"));
    AddEditorPage(PgCtrlOutput, common, QStringLiteral("Common"));

    // "Crypto"
    QWidget* crypto = Page("tbshtOutputCrypto");
    auto* cryptoLayout = new QVBoxLayout(crypto);
    auto* cryptoGroup = Named(new QGroupBox(QStringLiteral(" Encrypt - Decrypt ")), "grpbxCrypto");
    auto* cryptoForm = new QFormLayout(cryptoGroup);
    // "&&" shows as one "&".
    cryptoForm->addRow(Check("cbxCrypto", "Enable Encrypt - Decrypt (Win32 && Ftp)"));
    // A radio group with an empty title, so only its two choices show.
    cryptoForm->addRow(Named(new TRadioGroup(QString(), {"Encrypt Files", "Decrypt Files"}, true),
                             "rgpCryptoEncDec"));
    cryptoForm->addRow(QStringLiteral("Passphrase"), Edit("edtCryptoPassphrase"));
    cryptoForm->addRow(QStringLiteral("Passphrase Hash Algorithm"),
                       Combo("CmbxCryptoHashAlg", kAlgorithms));
    cryptoForm->addRow(QStringLiteral("Encryption Algorithm"),
                       Combo("CmbxCryptoCipherAlg", kCiphers));
    // Both labels are members. The dot label sits before the extension box, so the extension is
    // typed without its dot.
    lblCryptoEncExt =
        Named(new QLabel(QStringLiteral("Add Encryption Extention")), "lblCryptoEncExt");
    lblCryptoEncExtDot = Named(new QLabel(QStringLiteral(".")), "lblCryptoEncExtDot");
    auto* extension = new QHBoxLayout;
    extension->addWidget(lblCryptoEncExtDot);
    extension->addWidget(Edit("edtCryptoEncExt"), 1);
    cryptoForm->addRow(lblCryptoEncExt, extension);
    cryptoLayout->addWidget(cryptoGroup);
    cryptoLayout->addStretch(1);
    AddEditorPage(PgCtrlOutput, crypto, QStringLiteral("Crypto"));

    // "Win32"
    QWidget* win32 = Page("tbshtOutputWin32");
    auto* win32Form = new QFormLayout(win32);
    win32Form->addRow(Check("cbxOutputWin32FailIfExist", "Fail If File Exists"));
    win32Form->addRow(Check("cbxOutputWin32OnlyNewFiles", "Only Newer Files"));
    win32Form->addRow(Check("cbxOutputWin32DelIfFail", "Delete Input File If Copy/Move Fails"));
    btnOutputWin32SubdirSetup = Button("btnOutputWin32SubdirSetup", "...", "Directory Options");
    // The checkbox stands in the label column, with an editable box and a capped "..." button.
    win32Form->addRow(Check("cbxOutputWin32SubDir", "Create Win32 Subdir, opt."),
                      BoxWithButton(Edit("edtOutputWin32SubdirSetup"), btnOutputWin32SubdirSetup));
    win32Form->addRow(Check("cbxOutputWin32AutoCreate", "Auto Create Destination Directory"));
    AddEditorPage(PgCtrlOutput, win32, QStringLiteral("Win32"));

    // "Ftp"
    QWidget* ftp = Page("tbshtOutputFtp");
    auto* ftpLayout = new QVBoxLayout(ftp);
    // Output FTP puts its subdirectory row above the switches, unlike the input FTP page.
    btnOutputFtpSubdirSetup = Button("btnOutputFtpSubdirSetup", "...", "Directory Options");
    auto* subDir = new QFormLayout;
    subDir->addRow(Check("cbxOutputFtpSubDir", "Create Ftp Subdir, option"),
                   BoxWithButton(Edit("edtOutputFtpSubdirSetup"), btnOutputFtpSubdirSetup));
    ftpLayout->addLayout(subDir);
    auto* ftpColumns = new QHBoxLayout;
    auto* ftpSwitches = new QVBoxLayout;
    ftpSwitches->addWidget(Check("cbxOutputFtpFailIfExist", "Fail If Exist"));
    ftpSwitches->addWidget(Check("cbxOutputFtpDelIfFail", "Delete Input If Fail"));
    ftpSwitches->addWidget(Check("cbxOutputFtpAppendData", "Append Data"));
    ftpSwitches->addWidget(Check("cbxOutputFtpPassive", "Passive (Connection Method)"));
    ftpSwitches->addWidget(Check("cbxOutputFtpFastPath", "Fast Path"));
    ftpSwitches->addStretch(1);
    ftpColumns->addLayout(ftpSwitches);
    // The boxes are named edtOutputFtp..., separate from the input side's edtInputFtp....
    ftpColumns->addLayout(FtpClientForm(QStringLiteral("Output")), 1);
    ftpLayout->addLayout(ftpColumns);
    ftpLayout->addStretch(1);
    AddEditorPage(PgCtrlOutput, ftp, QStringLiteral("Ftp"));
    // Returns the container holding both the tabs and the delete-only panel.
    return area;
}
