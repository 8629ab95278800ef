/*
 * Edits the mail sent for one event: addresses, subject, body, and whether to attach the input
 * file up to a size. SetValues fills the widgets and Values() reads them back, converting the
 * body's line breaks between CR LF in the stored value and plain line feeds in the memo. The two
 * Param buttons open a parameter picker, through RunDialog when it is set. The chosen parameter is
 * appended to the subject or the body.
 */
#include "dialogs/UnitMailSetup.h"

#include <QCheckBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include "dialogs/DialogWidgets.h"
#include "dialogs/UnitCommandPar.h"
#include "toolkit/Templates.h"

namespace {

using DialogWidgets::Box;
using DialogWidgets::Button;
using DialogWidgets::ButtonRow;
using DialogWidgets::Check;
using DialogWidgets::Label;
using DialogWidgets::Spin;
using DialogWidgets::WithButton;

// Shorthand for turning the stored std::string values into the widgets' QString text.
QString FromStd(const std::string& text) { return QString::fromStdString(text); }

}  // namespace

TfrmMailSetup::TfrmMailSetup(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("frmMailSetup"));
    setWindowTitle(QStringLiteral(" Mail Setup"));

    edtFrom = Box("edtFrom");
    edtTo = Box("edtTo");
    edtCC = Box("edtCC");
    edtBCC = Box("edtBCC");
    edtSubject = Box("edtSubject");
    btnSubjectParam = Button("btnSubjectParam", "Param", "Add Subject Parameters");
    mmBody = new QPlainTextEdit;
    mmBody->setObjectName(QStringLiteral("mmBody"));
    // Tab leaves the body instead of inserting a tab character, so the tab order below can reach
    // the body's Param button.
    mmBody->setTabChangesFocus(true);
    btnBodyParam = Button("btnBodyParam", "Param", "Add Body Parameters");
    cbxAttachment = Check("cbxAttachment", "Include Input File as &Attachment");
    edtMaxAttachment =
        Spin("edtMaxAttachment", 0, 2147483647, "Maximum size attachment in Kbytes. 0 = Unlimited.");
    btnSave = Button("btnSave", " Save", "Save Mail Setup");
    btnSave->setDefault(true);
    btnClose = Button("btnClose", " &Close", "Close Mail Setup");

    auto* layout = new QVBoxLayout(this);
    auto* form = new QFormLayout;
    form->addRow(Label("lblFrom", "&From:", edtFrom), edtFrom);
    form->addRow(Label("lblTo", "&To:", edtTo), edtTo);
    form->addRow(Label("lblCC", "CC:", edtCC), edtCC);
    form->addRow(Label("lblBCC", "BCC:", edtBCC), edtBCC);
    form->addRow(Label("lblSubject", "S&ubject:", edtSubject),
                 WithButton(edtSubject, btnSubjectParam, Qt::AlignTop));
    form->addRow(Label("lblBody", "&Body:", mmBody),
                 WithButton(mmBody, btnBodyParam, Qt::AlignTop));
    form->addRow(cbxAttachment);
    form->addRow(Label("lblMaxAttachment", "Max. Size Attachment in KBytes", edtMaxAttachment),
                 edtMaxAttachment);
    layout->addLayout(form);
    layout->addLayout(ButtonRow({btnSave, btnClose}));
    resize(520, 440);

    // The explicit chain places each Param button right after the box it fills.
    setTabOrder(edtFrom, edtTo);
    setTabOrder(edtTo, edtCC);
    setTabOrder(edtCC, edtBCC);
    setTabOrder(edtBCC, edtSubject);
    setTabOrder(edtSubject, btnSubjectParam);
    setTabOrder(btnSubjectParam, mmBody);
    setTabOrder(mmBody, btnBodyParam);
    setTabOrder(btnBodyParam, cbxAttachment);
    setTabOrder(cbxAttachment, edtMaxAttachment);
    setTabOrder(edtMaxAttachment, btnSave);
    setTabOrder(btnSave, btnClose);

    connect(btnSubjectParam, &QPushButton::clicked, this, [this] { AddParameter(false); });
    connect(btnBodyParam, &QPushButton::clicked, this, [this] { AddParameter(true); });
    connect(btnSave, &QPushButton::clicked, this, &QDialog::accept);
    connect(btnClose, &QPushButton::clicked, this, &QDialog::reject);
}

void TfrmMailSetup::SetValues(const TMailSetupValues& values) {
    edtFrom->setText(FromStd(values.From));
    edtTo->setText(FromStd(values.To));
    edtCC->setText(FromStd(values.Cc));
    edtBCC->setText(FromStd(values.Bcc));
    edtSubject->setText(FromStd(values.Subject));
    QString body = FromStd(values.Body);
    // The memo uses plain line feeds: "Hi\r\nBye" shows as two lines and comes back from Values()
    // as "Hi\r\nBye".
    body.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    mmBody->setPlainText(body);
    cbxAttachment->setChecked(values.Attach);
    edtMaxAttachment->setValue(values.MaxAttachmentKB);
}

TMailSetupValues TfrmMailSetup::Values() const {
    TMailSetupValues values;
    values.From = edtFrom->text().toStdString();
    values.To = edtTo->text().toStdString();
    values.Cc = edtCC->text().toStdString();
    values.Bcc = edtBCC->text().toStdString();
    values.Subject = edtSubject->text().toStdString();
    // Mail texts break lines with CR LF.
    QString body = mmBody->toPlainText();
    body.replace(QLatin1Char('\n'), QLatin1String("\r\n"));
    values.Body = body.toStdString();
    values.Attach = cbxAttachment->isChecked();
    values.MaxAttachmentKB = edtMaxAttachment->value();
    return values;
}

void TfrmMailSetup::AddParameter(bool body) {
    // The picker is modal and lives only for this call; its entries come from CommandParams().
    TfrmCommandPar picker(CommandParams(), QStringLiteral(" Command Parameters"), this);
    if (RunDialog)
        RunDialog(picker);
    else
        picker.exec();
    // A closed or cancelled picker leaves the subject and body unchanged.
    if (!picker.Saved()) return;
    if (body) {
        // setPlainText replaces the whole memo text, so the parameter lands at the end rather than
        // at the cursor. It also clears the memo's undo history.
        mmBody->setPlainText(mmBody->toPlainText() + picker.Choice());
    } else {
        edtSubject->setText(edtSubject->text() + picker.Choice());
    }
}
