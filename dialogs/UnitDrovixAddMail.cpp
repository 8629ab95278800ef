/*
 * Builds or edits one mail output entry of a rule. The constructor lays out the server and mail
 * boxes, SetEntry parses an existing entry into those boxes, and Entry rebuilds the entry from
 * whatever the boxes hold right now. The Add button accepts the dialog only when the password
 * holds neither "|" nor ";". Close rejects and clears the saved flag. The two Param buttons open
 * the command parameter picker and append its choice to the subject or body box. A caller checks
 * Saved() after the dialog ends and only then reads Entry().
 */
#include "dialogs/UnitDrovixAddMail.h"

#include <QCheckBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include "dialogs/DialogWidgets.h"
#include "dialogs/UnitCommandPar.h"
#include "toolkit/Mail.h"
#include "toolkit/Templates.h"

namespace {

using DialogWidgets::Box;
using DialogWidgets::Button;
using DialogWidgets::ButtonRow;
using DialogWidgets::Check;
using DialogWidgets::Label;
using DialogWidgets::Spin;
using DialogWidgets::WithButton;

// QString::fromStdString reads the bytes as UTF-8, so non-ASCII text from an entry shows as typed.
QString FromStd(const std::string& text) { return QString::fromStdString(text); }

}  // namespace

// Every control is made through the DialogWidgets helpers, placed in one of two group boxes, and
// given an explicit tab order, so the keyboard path does not depend on the layout.
TfrmDrovixAddMail::TfrmDrovixAddMail(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("frmDrovixAddMail"));
    setWindowTitle(QStringLiteral(" Mail Output"));

    edtHost = Box("edtHost", "IP address or host name for the SMTP server");
    edtUsername = Box("edtUsername", "Authentication identity for the SMTP session");
    edtPassword = Box("edtPassword", "Authentication credentials for the SMTP session");
    edtPassword->setEchoMode(QLineEdit::Password);
    // The spin box limits the port to 0..65535. It starts at 25, and SetEntry replaces that only
    // when an entry parses.
    edtPort = Spin("edtPort", 0, 65535, "Port number for the connection to the SMTP server");
    edtPort->setValue(25);
    edtFrom = Box("edtFrom");
    edtTo = Box("edtTo");
    edtCc = Box("edtCc");
    edtBcc = Box("edtBcc");
    edtSubject = Box("edtSubject");
    btnSubjectParam = Button("btnSubjectParam", "Param", "Add Subject Parameters");
    edtBody = Box("edtBody");
    btnBodyParam = Button("btnBodyParam", "Param", "Add Body Parameters");
    cbxAttachment = Check("cbxAttachment", "Include Input File as Attachment");
    // The upper bound is the largest int, so any value the spin box shows fits in the int field
    // that Entry writes.
    edtMaxAttachment =
        Spin("edtMaxAttachment", 0, 2147483647, "Maximum size attachment in Kbytes. 0 = Unlimited.");
    btnAdd = Button("btnAdd", "  &Add", "Add/Update Mail");
    // As the default button, Add is pressed by Enter in any box, so the password check also runs
    // for keyboard users.
    btnAdd->setDefault(true);
    btnClose = Button("btnClose", " &Close", "Close Mail Setup");

    auto* layout = new QVBoxLayout(this);
    auto* server = new QGroupBox(QStringLiteral(" Mail Server "));
    server->setObjectName(QStringLiteral("grpbxMailServer"));
    auto* serverForm = new QFormLayout(server);
    serverForm->addRow(Label("lblHost", "&Host:", edtHost), edtHost);
    serverForm->addRow(Label("lblUsername", "U&sername:", edtUsername), edtUsername);
    serverForm->addRow(Label("lblPassword", "&Password:", edtPassword), edtPassword);
    serverForm->addRow(Label("lblPort", "P&ort:", edtPort), edtPort);
    layout->addWidget(server);
    auto* mail = new QGroupBox(QStringLiteral(" Mail "));
    mail->setObjectName(QStringLiteral("grpbxMail"));
    auto* mailForm = new QFormLayout(mail);
    mailForm->addRow(Label("lblFrom", "&From:", edtFrom), edtFrom);
    mailForm->addRow(Label("lblTo", "&To:", edtTo), edtTo);
    mailForm->addRow(Label("lblCc", "Cc:", edtCc), edtCc);
    mailForm->addRow(Label("lblBcc", "Bcc:", edtBcc), edtBcc);
    mailForm->addRow(Label("lblSubject", "S&ubject:", edtSubject),
                     WithButton(edtSubject, btnSubjectParam));
    mailForm->addRow(Label("lblBody", "&Body:", edtBody), WithButton(edtBody, btnBodyParam));
    mailForm->addRow(cbxAttachment);
    mailForm->addRow(Label("lblMaxAttachment", "Max. Size Attachment in KBytes", edtMaxAttachment),
                     edtMaxAttachment);
    layout->addWidget(mail);
    layout->addLayout(ButtonRow({btnAdd, btnClose}));
    // Height 0 is below any usable size, so the dialog opens at the layout's minimum height and
    // 520 pixels wide.
    resize(520, 0);

    // Each Param button sits right after its own box in the chain, so Tab from Subject reaches its
    // picker before Body.
    setTabOrder(edtHost, edtUsername);
    setTabOrder(edtUsername, edtPassword);
    setTabOrder(edtPassword, edtPort);
    setTabOrder(edtPort, edtFrom);
    setTabOrder(edtFrom, edtTo);
    setTabOrder(edtTo, edtCc);
    setTabOrder(edtCc, edtBcc);
    setTabOrder(edtBcc, edtSubject);
    setTabOrder(edtSubject, btnSubjectParam);
    setTabOrder(btnSubjectParam, edtBody);
    setTabOrder(edtBody, btnBodyParam);
    setTabOrder(btnBodyParam, cbxAttachment);
    setTabOrder(cbxAttachment, edtMaxAttachment);
    setTabOrder(edtMaxAttachment, btnAdd);
    setTabOrder(btnAdd, btnClose);

    connect(btnSubjectParam, &QPushButton::clicked, this, [this] { AddParameter(edtSubject); });
    connect(btnBodyParam, &QPushButton::clicked, this, [this] { AddParameter(edtBody); });
    connect(btnAdd, &QPushButton::clicked, this, [this] { btnAddClick(); });
    // saved_ is cleared before reject(), so a dialog that was accepted earlier reports not saved
    // after Close.
    connect(btnClose, &QPushButton::clicked, this, [this] {
        saved_ = false;
        reject();
    });
}

// If the entry does not parse, the function returns before touching any box, and the boxes keep
// their current contents.
void TfrmDrovixAddMail::SetEntry(const std::string& entry) {
    TSmtpEntry fields;
    if (!ParseSmtpEntry(entry, fields)) return;
    edtHost->setText(FromStd(fields.Host));
    edtUsername->setText(FromStd(fields.Username));
    edtPassword->setText(FromStd(fields.Password));
    edtPort->setValue(fields.Port);
    edtFrom->setText(FromStd(fields.Sender));
    edtTo->setText(FromStd(fields.To));
    edtCc->setText(FromStd(fields.Cc));
    edtBcc->setText(FromStd(fields.Bcc));
    edtSubject->setText(FromStd(fields.Subject));
    edtBody->setText(FromStd(fields.Body));
    cbxAttachment->setChecked(fields.Attach);
    edtMaxAttachment->setValue(fields.MaxAttachmentKB);
}

// The entry is rebuilt from the boxes on every call, not from a stored copy, so it reflects edits
// made after SetEntry.
std::string TfrmDrovixAddMail::Entry() const {
    TSmtpEntry fields;
    fields.Host = edtHost->text().toStdString();
    fields.Username = edtUsername->text().toStdString();
    fields.Password = edtPassword->text().toStdString();
    fields.Port = edtPort->value();
    fields.Sender = edtFrom->text().toStdString();
    fields.To = edtTo->text().toStdString();
    fields.Cc = edtCc->text().toStdString();
    fields.Bcc = edtBcc->text().toStdString();
    fields.Subject = edtSubject->text().toStdString();
    fields.Body = edtBody->text().toStdString();
    fields.Attach = cbxAttachment->isChecked();
    fields.MaxAttachmentKB = edtMaxAttachment->value();
    const std::string built = BuildSmtpEntry(fields);
    // When BuildSmtpEntry returns empty, the tag is not added either, and the caller gets an empty
    // string it can recognise as "nothing built".
    return built.empty() ? std::string() : std::string(kSmtpEntryTag) + built;
}

void TfrmDrovixAddMail::btnAddClick() {
    // The entry cannot carry these in a password: "|" separates its fields and ";" the
    // entries of the output list, so the stored password would differ from the typed one.
    const QString password = edtPassword->text();
    if (password.contains(QLatin1Char('|')) || password.contains(QLatin1Char(';'))) {
        // When no translator is set, the English text is used. It names the same two characters
        // the check above tests.
        const QString text = Text ? Text(QStringLiteral("MailPasswordChars"))
                                  : QStringLiteral("A mail output password cannot contain \"|\" or \";\"");
        if (Message)
            Message(text);
        else
            QMessageBox::information(this, windowTitle(), text);
        // Focus goes back to the password box and the dialog stays open, so the user can correct
        // it and press Add again.
        edtPassword->setFocus();
        return;
    }
    // saved_ is set only after the check passes, so Saved() is never true for a rejected password.
    saved_ = true;
    accept();
}

// The picker is a child of this dialog. RunDialog, when set, decides how it is shown. Its choice
// is appended at the end of the box's text, not at the cursor, and the box stays unchanged unless
// the picker reports Saved.
void TfrmDrovixAddMail::AddParameter(QLineEdit* box) {
    TfrmCommandPar picker(CommandParams(), QStringLiteral(" Command Parameters"), this);
    if (RunDialog)
        RunDialog(picker);
    else
        picker.exec();
    if (picker.Saved()) box->setText(box->text() + picker.Choice());
}
