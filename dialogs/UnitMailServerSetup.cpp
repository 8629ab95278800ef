/*
 * Edits an SMTP server's host, port and login, and for a rule whether the common server is used
 * instead. SetServer fills the boxes, and Server() and UseCommon() read them back after the dialog
 * closes. Checking the use-common box disables the four server boxes. SetCommonServerMode locks
 * that box off when the common server itself is edited.
 */
#include "dialogs/UnitMailServerSetup.h"

#include <QCheckBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include "dialogs/DialogWidgets.h"

namespace {

using DialogWidgets::Box;
using DialogWidgets::Button;
using DialogWidgets::ButtonRow;
using DialogWidgets::Check;
using DialogWidgets::Label;
using DialogWidgets::Spin;

}  // namespace

TfrmMailServerSetup::TfrmMailServerSetup(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("frmMailServerSetup"));
    setWindowTitle(QStringLiteral(" Mail Server Setup"));

    edtSmtpHost = Box("edtSmtpHost", "IP address or host name for the SMTP server");
    edtSmtpHost->setMinimumWidth(260);
    edtSmtpUsername = Box("edtSmtpUsername", "Authentication identity for the SMTP session");
    edtSmtpPassword = Box("edtSmtpPassword", "Authentication credentials for the SMTP session");
    edtSmtpPassword->setEchoMode(QLineEdit::Password);
    edtSmtpPort = Spin("edtSmtpPort", 0, 65535, "Port number for the connection to the SMTP server");
    // 25 is only the starting value; SetServer replaces it with the server's port.
    edtSmtpPort->setValue(25);
    cbxSmtpUseCommon = Check("cbxSmtpUseCommon", "Use common mail server settings");
    btnSave = Button("btnSave", " Save", "Save Mail Server Setup");
    btnSave->setDefault(true);
    btnClose = Button("btnClose", " &Close", "Close Mail Server Setup");

    auto* layout = new QVBoxLayout(this);
    auto* form = new QFormLayout;
    form->addRow(Label("lblSmtpHost", "&Host:", edtSmtpHost), edtSmtpHost);
    form->addRow(Label("lblSmtpUsername", "&Username:", edtSmtpUsername), edtSmtpUsername);
    form->addRow(Label("lblSmtpPassword", "&Password:", edtSmtpPassword), edtSmtpPassword);
    form->addRow(Label("lblSmtpPort", "P&ort:", edtSmtpPort), edtSmtpPort);
    form->addRow(cbxSmtpUseCommon);
    layout->addLayout(form);
    layout->addLayout(ButtonRow({btnSave, btnClose}));

    connect(cbxSmtpUseCommon, &QCheckBox::toggled, this, [this] { cbxSmtpUseCommonChange(); });
    connect(btnSave, &QPushButton::clicked, this, &QDialog::accept);
    connect(btnClose, &QPushButton::clicked, this, &QDialog::reject);
}

void TfrmMailServerSetup::SetServer(const TSmtpServer& server, bool useCommon) {
    edtSmtpHost->setText(QString::fromStdString(server.Host));
    edtSmtpUsername->setText(QString::fromStdString(server.Username));
    edtSmtpPassword->setText(QString::fromStdString(server.Password));
    edtSmtpPort->setValue(server.Port);
    cbxSmtpUseCommon->setChecked(useCommon);
    // Called directly because setChecked emits toggled only when the state changes. Without this
    // call, an unchanged box would leave the server boxes enabled or disabled as they were before.
    cbxSmtpUseCommonChange();
}

void TfrmMailServerSetup::SetCommonServerMode() {
    // Unchecking a checked box emits toggled, which enables the server boxes again before the box
    // itself is disabled.
    cbxSmtpUseCommon->setChecked(false);
    cbxSmtpUseCommon->setEnabled(false);
}

TSmtpServer TfrmMailServerSetup::Server() const {
    TSmtpServer server;
    // Only the host is trimmed; username and password are returned exactly as typed.
    server.Host = edtSmtpHost->text().trimmed().toStdString();
    server.Port = edtSmtpPort->value();
    server.Username = edtSmtpUsername->text().toStdString();
    server.Password = edtSmtpPassword->text().toStdString();
    // Filled from the boxes even when they are disabled, so the caller gets the shown server
    // whatever UseCommon() says.
    return server;
}

bool TfrmMailServerSetup::UseCommon() const { return cbxSmtpUseCommon->isChecked(); }

void TfrmMailServerSetup::cbxSmtpUseCommonChange() {
    // The server boxes are editable only while the rule does not use the common server.
    const bool own = !cbxSmtpUseCommon->isChecked();
    for (QWidget* box : std::initializer_list<QWidget*>{edtSmtpHost, edtSmtpUsername,
                                                        edtSmtpPassword, edtSmtpPort})
        box->setEnabled(own);
}
