// The rule editor's widgets: the input pages, the function, the output pages and the
// destination list.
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
#include <QSpinBox>
#include <QTabWidget>
#include <QVBoxLayout>

#include "desktop/ImageList.h"
#include "desktop/MainUnit.h"
#include "desktop/RadioGroup.h"
#include "desktop/RuleIcons.h"

namespace {

template <class TWidget>
TWidget* Named(TWidget* widget, const char* name) {
    widget->setObjectName(QString::fromLatin1(name));
    return widget;
}

QCheckBox* Check(const char* name, const char* caption) {
    return Named(new QCheckBox(QString::fromUtf8(caption)), name);
}

QLineEdit* Edit(const char* name, const char* hint = nullptr, bool readOnly = false) {
    auto* edit = Named(new QLineEdit, name);
    if (hint != nullptr) {
        edit->setToolTip(QString::fromUtf8(hint));
        edit->setPlaceholderText(QString::fromUtf8(hint));
    }
    edit->setReadOnly(readOnly);
    return edit;
}

QSpinBox* Spin(const char* name, int minimum, int maximum, int step = 1) {
    auto* spin = Named(new QSpinBox, name);
    spin->setRange(minimum, maximum);
    spin->setSingleStep(step);
    spin->setAccelerated(true);
    return spin;
}

QComboBox* Combo(const char* name, const QStringList& items) {
    auto* combo = Named(new QComboBox, name);
    combo->addItems(items);
    return combo;
}

QPushButton* Button(const char* name, const char* caption, const char* hint = nullptr) {
    auto* button = Named(new QPushButton(QString::fromUtf8(caption)), name);
    if (hint != nullptr) button->setToolTip(QString::fromUtf8(hint));
    return button;
}

// A read-only box with its button on the right.
QHBoxLayout* BoxWithButton(QWidget* box, QPushButton* button) {
    auto* row = new QHBoxLayout;
    row->addWidget(box, 1);
    button->setMaximumWidth(button->sizeHint().height() * 2);
    row->addWidget(button);
    return row;
}

QWidget* Page(const char* name) { return Named(new QWidget, name); }

const QStringList kAlgorithms{"SHA1", "SHA256", "SHA384", "SHA512", "MD4",  "MD5",
                              "Tiger", "RipeMD-128", "RipeMD-160", "CRC32", "Haval"};
const QStringList kCiphers{"Blowfish", "Cast 128", "Cast 256", "DES",  "3DES",
                           "Ice",      "Thin Ice", "Ice2",     "IDEA", "Mars",
                           "Misty1",   "RC2",      "RC4",      "RC5",  "RC6",
                           "Rijndael (the new AES)", "Serpent", "Tea", "Twofish"};
constexpr int kIntMax = 2147483647;

}  // namespace

QWidget* TMainForm::BuildInputPages() {
    PgCtrlInput = Named(new QTabWidget, "PgCtrlInput");

    // "Input"
    QWidget* input = Page("tbshtInput");
    auto* inputLayout = new QVBoxLayout(input);
    auto* folder = new QGroupBox(QStringLiteral(" Input Directory "));
    auto* folderLayout = new QHBoxLayout(folder);
    edtInput = Edit("edtInput", "Input Directory", true);
    btnAddInputWin32 = Button("btnAddInputWin32", "Win", "Add/Upd Win32 Input Directory");
    btnAddInputFtp = Button("btnAddInputFtp", "Ftp", "Add/Upd Ftp Input Directory");
    folderLayout->addWidget(edtInput, 1);
    folderLayout->addWidget(btnAddInputWin32);
    folderLayout->addWidget(btnAddInputFtp);
    inputLayout->addWidget(folder);
    auto* switches = new QGridLayout;
    switches->addWidget(Check("cbxIncludeSubDirectories", "Include Subdirectories"), 0, 0);
    switches->addWidget(Check("cbxDeleteEmptyFolders", "Delete Empty Subdirectories (Win32)"), 0, 1);
    switches->addWidget(Check("cbxStabilizeFile", "Stabilize File"), 1, 0);
    switches->addWidget(Check("cbxExcludeFileInUse", "Exclude Files in Use"), 1, 1);
    switches->addWidget(Check("cbxIncludeEmptyFiles", "Include Empty Files"), 2, 0);
    inputLayout->addLayout(switches);
    auto* filters = new QGroupBox(QStringLiteral(" Filters "));
    auto* filterForm = new QFormLayout(filters);
    filterForm->addRow(QStringLiteral("PreFix Filter"), Edit("edtInputPreFixFilter", "PreFix Filter"));
    filterForm->addRow(QStringLiteral("Files: Include"),
                       Edit("edtInputInclFileFilter", "Include Filter", true));
    filterForm->addRow(QStringLiteral("Files: Exclude"),
                       Edit("edtInputExclFileFilter", "Exclude Filter", true));
    filterForm->addRow(QStringLiteral("Folders: Include"),
                       Edit("edtInputInclDirFilter", "Include Filter", true));
    filterForm->addRow(QStringLiteral("Folders: Exclude"),
                       Edit("edtInputExclDirFilter", "Exclude Filter", true));
    inputLayout->addWidget(filters);
    inputLayout->addStretch(1);
    PgCtrlInput->addTab(input, QStringLiteral("Input"));

    // "Options"
    QWidget* options = Page("tbshtInputOptions");
    auto* optionsForm = new QFormLayout(options);
    optionsForm->addRow(Check("cbxRenameFiles", "Rename Files during Copy/Move"));
    optionsForm->addRow(QStringLiteral("Max. Files at Once"), Spin("edtMaxFilesAtOnce", 0, kIntMax));
    optionsForm->addRow(Check("cbxFileMemory", "File Memory"));
    optionsForm->addRow(QStringLiteral("Max. Records"), Spin("edtFileMemoryMaxRecords", 1, kIntMax));
    btnClearFileMemory = Button("btnClearFileMemory", "Clear File Memory");
    optionsForm->addRow(btnClearFileMemory);
    optionsForm->addRow(Check("cbxEnableLog", "Enable Log"));
    PgCtrlInput->addTab(options, QStringLiteral("Options"));

    // "Ftp"
    QWidget* ftp = Page("tbshtInputFtp");
    auto* ftpForm = new QFormLayout(ftp);
    ftpForm->addRow(Check("cbxInputFtpResumeData", "Resume Data"));
    ftpForm->addRow(Check("cbxInputFtpPassive", "Passive (Connection Method)"));
    ftpForm->addRow(Check("cbxInputFtpFastPath", "Fast Path"));
    ftpForm->addRow(QStringLiteral("Receive Buffer Size"),
                    Spin("edtInputFtpReceiveBuffer", 1024, kIntMax, 8));
    ftpForm->addRow(QStringLiteral("Send Buffer Size"), Spin("edtInputFtpSendBuffer", 1024, kIntMax, 8));
    ftpForm->addRow(QStringLiteral("Bound IP"), Edit("edtInputFtpBoundIP"));
    ftpForm->addRow(QStringLiteral("Bound Port"), Spin("edtInputFtpBoundPort", 0, 65535));
    ftpForm->addRow(QStringLiteral("Connect Timeout"), Spin("edtInputFtpConnectTimeOut", 0, kIntMax));
    ftpForm->addRow(QStringLiteral("Read Timeout"), Spin("edtInputFtpReadTimeOut", 0, kIntMax));
    ftpForm->addRow(QStringLiteral("Transfer Timeout"), Spin("edtInputFtpTransferTimeOut", 0, kIntMax));
    lblInputFtpTempDir = Named(new QLabel(QStringLiteral("Tempory Directory")), "lblInputFtpTempDir");
    btnInputFtpTempDir = Button("btnInputFtpTempDir", "...", "Add/Upd Ftp Get Tempory Directory");
    ftpForm->addRow(lblInputFtpTempDir,
                    BoxWithButton(Edit("edtInputFtpTempDir", "Tempory Directory", true),
                                  btnInputFtpTempDir));
    ftpForm->addRow(Check("cbxInputFtpAutoCreate", "Auto create folder"));
    PgCtrlInput->addTab(ftp, QStringLiteral("Ftp"));

    // "Backup"
    QWidget* backup = Page("tbshtInputBackup");
    auto* backupForm = new QFormLayout(backup);
    backupForm->addRow(Check("cbxInputBkpFiles", "Backup Input Files"));
    btnInputBkpAddBackup = Button("btnInputBkpAddBackup", "...", "Add/Upd Backup Directory");
    backupForm->addRow(QStringLiteral("Directory"),
                       BoxWithButton(Edit("EdtInputBkp", "Backup Directory", true),
                                     btnInputBkpAddBackup));
    backupForm->addRow(Check("cbxInputBkpAutoCreate", "Auto create folder"));
    btnInputBkpSubDirSetup = Button("btnInputBkpSubDirSetup", "...", "Directory Options");
    backupForm->addRow(Check("cbxInputBkpCreateSubDir", "Create Subdir, option"),
                       BoxWithButton(Edit("edtInputBkpSubDirSetup"), btnInputBkpSubDirSetup));
    backupForm->addRow(Check("cbxInputBkpOnlyNewFiles", "Only Newer Files"));
    backupForm->addRow(Check("cbxInputBkpNoOutputOnError",
                             "Don't move/copy/delete if backup or verify fails"));
    backupForm->addRow(QStringLiteral("Option"),
                       Combo("cmbxInputBkpOption",
                             {"Overwrite if backup file exists", "Fail if backup file exists",
                              "Add version number suffix", "Add date time sufffix",
                              "Add version number prefix", "Add date time prefix"}));
    backupForm->addRow(Named(new TRadioGroup(QStringLiteral(" Suffix/Prefix Option, start with "),
                                             {"Original filename", "Filename + suffix"}),
                             "rgpInputBkpFixOption"));
    backupForm->addRow(Check("cbxInputBkpVerifyFile", "Enable Verify File after Backup"));
    backupForm->addRow(QStringLiteral("Checksum Algorithm"),
                       Combo("cmbxInputBkpVerifyFileAlg", kAlgorithms));
    backupForm->addRow(Check("cbxInputBkpVerifyFileLogCrc", "Write Checksum result to Log"));
    backupForm->addRow(Check("cbxInputBkpVerifyFileDelOutput", "Delete Backup File if Verify Fails"));
    PgCtrlInput->addTab(backup, QStringLiteral("Backup"));

    // "Command"
    QWidget* command = Page("tbshtInputCommand");
    auto* commandForm = new QFormLayout(command);
    commandForm->addRow(Check("cbxInputCmdExecuteBefore", "Execute Command before Move/Copy/Delete"));
    commandForm->addRow(Check("cbxInputCmdExecuteAfterSuccess",
                              "Execute Cmd after Move/Copy/Delete Success"));
    commandForm->addRow(Check("cbxInputCmdExecuteAfterError",
                              "Execute Cmd after Move/Copy/Delete Error"));
    commandForm->addRow(Check("cbxInputCmdExecuteAfterBkpSuccess",
                              "Execute Command after Backup Success"));
    commandForm->addRow(Check("cbxInputCmdExecuteAfterBkpError", "Execute Command after Backup Error"));
    btnInputCmdAddAppParam = Button("btnInputCmdAddAppParam", "%", "Drovix2 Application Parameters");
    btnInputCmdAddCmdParam = Button("btnInputCmdAddCmdParam", "%", "Drovix2 Command Parameters");
    btnInputCmdAddDefaultDir = Button("btnInputCmdAddDefaultDir", "...", "Add/Upd Default Directory");
    commandForm->addRow(QStringLiteral("Application"),
                        BoxWithButton(Edit("edtInputCmd"), btnInputCmdAddAppParam));
    commandForm->addRow(QStringLiteral("Command"),
                        BoxWithButton(Edit("edtInputCmdParam"), btnInputCmdAddCmdParam));
    commandForm->addRow(QStringLiteral("Default Dir."),
                        BoxWithButton(Edit("edtInputCmdDefaultDir", nullptr, true),
                                      btnInputCmdAddDefaultDir));
    commandForm->addRow(Check("cbxInputCmdWait", "Wait until Command has finished"));
    commandForm->addRow(QStringLiteral("Show Window"),
                        Combo("cbxInputCmdShowWindow", {"Hide", "Minimize", "Maximize", "Normal"}));
    PgCtrlInput->addTab(command, QStringLiteral("Command"));
    return PgCtrlInput;
}

QWidget* TMainForm::BuildFunctionGroup() {
    rgpDrovix2Function = Named(new TRadioGroup(QStringLiteral(" Function "),
                                               {"Move Files", "Copy Files", "Delete Files"}),
                               "rgpDrovix2Function");
    return rgpDrovix2Function;
}

QWidget* TMainForm::BuildOutputPages() {
    auto* area = new QWidget;
    auto* areaLayout = new QVBoxLayout(area);
    areaLayout->setContentsMargins(0, 0, 0, 0);
    PgCtrlOutput = Named(new QTabWidget, "PgCtrlOutput");
    areaLayout->addWidget(PgCtrlOutput, 1);
    // Shown instead of the output pages when the rule deletes its input files.
    lblDeleteOnly = Named(new QLabel, "lblDeleteOnly");
    lblDeleteOnly->setAlignment(Qt::AlignCenter);
    lblDeleteOnly->setFrameShape(QFrame::StyledPanel);
    lblDeleteOnly->setText(QStringLiteral("Delete Files: the input files are deleted,\n"
                                          "nothing is delivered."));
    lblDeleteOnly->hide();
    areaLayout->addWidget(lblDeleteOnly, 1);

    // "Destination"
    QWidget* destination = Page("tbshtOutputDestination");
    auto* destinationLayout = new QVBoxLayout(destination);
    lbxOutputDestination = Named(new QListWidget, "lbxOutputDestination");
    lbxOutputDestination->setToolTip(QStringLiteral("Output Directory List"));
    lbxOutputDestination->setContextMenuPolicy(Qt::CustomContextMenu);
    destinationLayout->addWidget(lbxOutputDestination, 1);
    auto* buttons = new QHBoxLayout;
    btnAddOutputFtp = Button("btnAddOutputFtp", "Add Ftp", "Add Ftp Directory to Output List");
    btnAddOutputWin32 = Button("btnAddOutputWin32", "Add Win32", "Add Directory to Output List");
    btnOutputDel = Button("btnOutputDel", "Del", "Delete the selected output");
    btnOutputUp = Button("btnOutputUp", "Up", "Move the selected output up");
    btnOutputDown = Button("btnOutputDown", "Down", "Move the selected output down");
    for (QPushButton* button :
         {btnAddOutputFtp, btnAddOutputWin32, btnOutputDel, btnOutputUp, btnOutputDown})
        buttons->addWidget(button);
    buttons->addStretch(1);
    destinationLayout->addLayout(buttons);
    mnOutputDestination = Named(new QMenu(this), "mnOutputDestination");
    UPOD = Named(mnOutputDestination->addAction(QStringLiteral("Up")), "UPOD");
    DownOD = Named(mnOutputDestination->addAction(QStringLiteral("Down")), "DownOD");
    PgCtrlOutput->addTab(destination, QStringLiteral("Destination"));

    // "Common"
    QWidget* common = Page("tbshtOutputCommon");
    auto* commonForm = new QFormLayout(common);
    commonForm->addRow(Check("cbxOutputDelExtention", "Delete Extention"));
    commonForm->addRow(Check("cbxOutputDelPrefix", "Delete Prefix"));
    commonForm->addRow(Check("cbxOutputAddSecurityPrefix", "Add Security Prefix"));
    commonForm->addRow(QStringLiteral("Base Key"), Spin("edtOutputSecurityBaseKey", 1, 32768));
    commonForm->addRow(Check("cbxOutputVerifyFile", "Verify File after Copy / Move"));
    commonForm->addRow(QStringLiteral("Win32 Verification"),
                       Combo("cmbxOutputWin32VerifyFileAlg", kAlgorithms));
    commonForm->addRow(QStringLiteral("FTP Verification"),
                       Combo("cmbxOutputFtpVerifyFileAlg", {"Automatic", "SHA1", "MD5", "CRC32"}));
    commonForm->addRow(Check("cbxOutputVerifyFileLogCrc", "Write Checksum result to Log"));
    commonForm->addRow(Check("cbxOutputVerifyFileDelOutput", "Delete Output File if Verify Fails"));
    PgCtrlOutput->addTab(common, QStringLiteral("Common"));

    // "Crypto"
    QWidget* crypto = Page("tbshtOutputCrypto");
    auto* cryptoLayout = new QVBoxLayout(crypto);
    auto* cryptoGroup = new QGroupBox(QStringLiteral(" Encrypt - Decrypt "));
    auto* cryptoForm = new QFormLayout(cryptoGroup);
    // "&&" shows as one "&".
    cryptoForm->addRow(Check("cbxCrypto", "Enable Encrypt - Decrypt (Win32 && Ftp)"));
    cryptoForm->addRow(Named(new TRadioGroup(QString(), {"Encrypt Files", "Decrypt Files"}),
                             "rgpCryptoEncDec"));
    cryptoForm->addRow(QStringLiteral("Passphrase"), Edit("edtCryptoPassphrase"));
    cryptoForm->addRow(QStringLiteral("Passphrase Hash Algorithm"),
                       Combo("CmbxCryptoHashAlg", kAlgorithms));
    cryptoForm->addRow(QStringLiteral("Encryption Algorithm"), Combo("CmbxCryptoCipherAlg", kCiphers));
    lblCryptoEncExt = Named(new QLabel(QStringLiteral("Add Encryption Extention")), "lblCryptoEncExt");
    lblCryptoEncExtDot = Named(new QLabel(QStringLiteral(".")), "lblCryptoEncExtDot");
    auto* extension = new QHBoxLayout;
    extension->addWidget(lblCryptoEncExtDot);
    extension->addWidget(Edit("edtCryptoEncExt"), 1);
    cryptoForm->addRow(lblCryptoEncExt, extension);
    cryptoLayout->addWidget(cryptoGroup);
    cryptoLayout->addStretch(1);
    PgCtrlOutput->addTab(crypto, QStringLiteral("Crypto"));

    // "Win32"
    QWidget* win32 = Page("tbshtOutputWin32");
    auto* win32Form = new QFormLayout(win32);
    win32Form->addRow(Check("cbxOutputWin32FailIfExist", "Fail If File Exists"));
    win32Form->addRow(Check("cbxOutputWin32OnlyNewFiles", "Only Newer Files"));
    win32Form->addRow(Check("cbxOutputWin32DelIfFail", "Delete Input File If Copy/Move Fails"));
    btnOutputWin32SubdirSetup = Button("btnOutputWin32SubdirSetup", "...", "Directory Options");
    win32Form->addRow(Check("cbxOutputWin32SubDir", "Create Win32 Subdir, opt."),
                      BoxWithButton(Edit("edtOutputWin32SubdirSetup"), btnOutputWin32SubdirSetup));
    win32Form->addRow(Check("cbxOutputWin32AutoCreate", "Auto Create Destination Directory"));
    PgCtrlOutput->addTab(win32, QStringLiteral("Win32"));

    // "Ftp"
    QWidget* ftp = Page("tbshtOutputFtp");
    auto* ftpForm = new QFormLayout(ftp);
    ftpForm->addRow(Check("cbxOutputFtpFailIfExist", "Fail If Exist"));
    ftpForm->addRow(Check("cbxOutputFtpDelIfFail", "Delete Input If Fail"));
    btnOutputFtpSubdirSetup = Button("btnOutputFtpSubdirSetup", "...", "Directory Options");
    ftpForm->addRow(Check("cbxOutputFtpSubDir", "Create Ftp Subdir, option"),
                    BoxWithButton(Edit("edtOutputFtpSubdirSetup"), btnOutputFtpSubdirSetup));
    ftpForm->addRow(Check("cbxOutputFtpAppendData", "Append Data"));
    ftpForm->addRow(Check("cbxOutputFtpPassive", "Passive (Connection Method)"));
    ftpForm->addRow(Check("cbxOutputFtpFastPath", "Fast Path"));
    ftpForm->addRow(QStringLiteral("Receive Buffer Size"),
                    Spin("edtOutputFtpReceiveBuffer", 1024, kIntMax, 8));
    ftpForm->addRow(QStringLiteral("Send Buffer Size"), Spin("edtOutputFtpSendBuffer", 1024, kIntMax, 8));
    ftpForm->addRow(QStringLiteral("Bound IP"), Edit("edtOutputFtpBoundIP"));
    ftpForm->addRow(QStringLiteral("Bound Port"), Spin("edtOutputFtpBoundPort", 0, 65535));
    ftpForm->addRow(QStringLiteral("Connect Timeout"), Spin("edtOutputFtpConnectTimeOut", 0, kIntMax));
    ftpForm->addRow(QStringLiteral("Read Timeout"), Spin("edtOutputFtpReadTimeOut", 0, kIntMax));
    ftpForm->addRow(QStringLiteral("Transfer Timeout"), Spin("edtOutputFtpTransferTimeOut", 0, kIntMax));
    PgCtrlOutput->addTab(ftp, QStringLiteral("Ftp"));
    return area;
}
