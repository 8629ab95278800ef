/*
 * Edits the notifications for each of a rule's events: pop-up, sound and mail. It also edits the
 * error-once and after-scan flags and the rule's own mail server. SetValues keeps the whole value
 * set in values_ and fills the controls. The fields without a control (addresses, subject, body,
 * attachment, server) live only in values_ and change through the Setup and mail server
 * sub-dialogs. Values() starts from values_ and overlays what the controls hold. The Test buttons
 * act at once, and sounds and mails may run on threads kept in workers_, which the destructor
 * joins.
 */
#include "dialogs/UnitEventManager.h"

#include <QCheckBox>
#include <QFileDialog>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "dialogs/DialogWidgets.h"
#include "dialogs/UnitMailServerSetup.h"
#include "dialogs/UnitMailSetup.h"
#include "platform/WavePlayer.h"

namespace {

QString FromStd(const std::string& text) { return QString::fromStdString(text); }

// The fixed texts of one event and whether it counts as an error. Error picks the pop-up's error
// flag and colour.
struct TEventLook {
    const char* Caption;     // after "Popup on ", "Sound on ", "Mail on "
    const char* SetupHint;   // of the mail setup button
    const char* MailPrefix;  // trace prefix of the test mail, after the display name
    bool Error;
};

// The rows follow the event numbering that e and i use throughout this file. Row 4 and row 5 are
// the two verify events that TestMail tests for by number.
constexpr std::array<TEventLook, kEventCount> kEvents{{
    {"Success", "Setup mail on success", " Event Manager, Test Mail on Success: ", false},
    {"Error", "Setup mail on error", " Event Manager, Test Mail on Error: ", true},
    {"Backup Success", "Setup mail on backup success",
     " Event Manager, Test Mail on Backup Success: ", false},
    {"Backup Error", "Setup mail on backup error", " Event Manager, Test Mail on Backup Error: ",
     true},
    {"Verify Success", "Setup mail on verify file success",
     " Event Manager, Test Mail on Verify File Success: ", false},
    {"Verify Error", "Setup mail on verify file error",
     " Event Manager, Test Mail on Verify File Error: ", true},
}};

// Builds an object name or a translation key as prefix + "On" + the event's name from kEventNames.
// TestPopup uses the same scheme with the prefix "Popup" as the key of its body text.
QString Name(const char* prefix, int event) {
    return QString::fromLatin1(prefix) + QLatin1String("On") +
           QString::fromLatin1(kEventNames[static_cast<size_t>(event)].data(),
                               static_cast<qsizetype>(kEventNames[static_cast<size_t>(event)].size()));
}

// For example, Caption("Sound", 3) gives "Sound on Backup Error", which is the check box text and,
// after "Test ", the button hint.
QString Caption(const char* column, int event) {
    return QString::fromLatin1(column) + QLatin1String(" on ") +
           QString::fromLatin1(kEvents[static_cast<size_t>(event)].Caption);
}

using DialogWidgets::Button;
using DialogWidgets::ButtonRow;
using DialogWidgets::Check;

}  // namespace

TfrmEventManager::TfrmEventManager(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("frmEventManager"));
    setWindowTitle(QStringLiteral(" Event Manager"));

    auto* popups = new QGroupBox(QStringLiteral(" Popup "));
    popups->setObjectName(QStringLiteral("grpbxPopup"));
    auto* popupGrid = new QGridLayout(popups);
    auto* sounds = new QGroupBox(QStringLiteral(" Sound "));
    sounds->setObjectName(QStringLiteral("grpbxSound"));
    auto* soundGrid = new QGridLayout(sounds);
    soundGrid->setColumnStretch(1, 1);
    auto* mails = new QGroupBox(QStringLiteral(" Mail "));
    mails->setObjectName(QStringLiteral("grpbxMail"));
    auto* mailGrid = new QGridLayout(mails);
    mailGrid->setColumnStretch(1, 1);

    // Each pass builds one event's controls in all three groups and wires its buttons with the
    // event number captured.
    for (int e = 0; e < kEventCount; ++e) {
        const size_t i = static_cast<size_t>(e);
        cbxEMPopup[i] = Check(Name("cbxEMPopup", e), Caption("Popup", e));
        btnTestPopup[i] = Button(Name("btnTestPopup", e), QStringLiteral("Test"),
                                 QStringLiteral("Test ") + Caption("Popup", e));
        // Two columns of three.
        popupGrid->addWidget(cbxEMPopup[i], e / 2, (e % 2) * 2);
        // For example, event 3 gives row 1, with its check box in column 2 and its Test button in
        // column 3.
        popupGrid->addWidget(btnTestPopup[i], e / 2, (e % 2) * 2 + 1);

        cbxEMSound[i] = Check(Name("cbxEMSound", e), Caption("Sound", e));
        FlEdtSound[i] = new QLineEdit;
        FlEdtSound[i]->setObjectName(Name("FlEdtSound", e));
        FlEdtSound[i]->setMinimumWidth(240);
        btnSoundFile[i] = Button(Name("btnSoundFile", e), QStringLiteral("..."),
                                 QStringLiteral("Select wave file"));
        // The "..." button is capped at twice its own height, so the file box takes the rest of
        // the row.
        btnSoundFile[i]->setMaximumWidth(btnSoundFile[i]->sizeHint().height() * 2);
        btnTestSound[i] = Button(Name("btnTestSound", e), QStringLiteral("Test"),
                                 QStringLiteral("Test ") + Caption("Sound", e));
        soundGrid->addWidget(cbxEMSound[i], e, 0);
        soundGrid->addWidget(FlEdtSound[i], e, 1);
        soundGrid->addWidget(btnSoundFile[i], e, 2);
        soundGrid->addWidget(btnTestSound[i], e, 3);

        cbxEMMail[i] = Check(Name("cbxEMMail", e), Caption("Mail", e));
        EdtSubjectMail[i] = new QLineEdit;
        EdtSubjectMail[i]->setObjectName(Name("EdtSubjectMail", e));
        // The subject is only shown here: it comes from values_ and changes through Setup. The
        // window-coloured background marks it as not editable, and ClickFocus keeps it out of the
        // Tab chain.
        EdtSubjectMail[i]->setReadOnly(true);
        EdtSubjectMail[i]->setFocusPolicy(Qt::ClickFocus);
        EdtSubjectMail[i]->setStyleSheet(
            QStringLiteral("QLineEdit:read-only { background: palette(window); }"));
        BtnBody[i] = Button(Name("BtnBody", e), QStringLiteral("Setup"),
                            QString::fromLatin1(kEvents[i].SetupHint));
        btnTestMail[i] = Button(Name("btnTestMail", e), QStringLiteral("Test"),
                                QStringLiteral("Test ") + Caption("Mail", e));
        mailGrid->addWidget(cbxEMMail[i], e, 0);
        mailGrid->addWidget(EdtSubjectMail[i], e, 1);
        mailGrid->addWidget(BtnBody[i], e, 2);
        mailGrid->addWidget(btnTestMail[i], e, 3);

        connect(btnTestPopup[i], &QPushButton::clicked, this, [this, e] { TestPopup(e); });
        connect(btnTestSound[i], &QPushButton::clicked, this, [this, e] { TestSound(e); });
        connect(btnTestMail[i], &QPushButton::clicked, this, [this, e] { TestMail(e); });
        connect(BtnBody[i], &QPushButton::clicked, this, [this, e] { BtnBodyClick(e); });
        // This lambda captures the array index rather than e because it only touches the arrays. A
        // cancelled choice returns an empty string and leaves the current path in place.
        connect(btnSoundFile[i], &QPushButton::clicked, this, [this, i] {
            const QString current = FlEdtSound[i]->text();
            const QString chosen =
                ChooseSoundFile ? ChooseSoundFile(current)
                                : QFileDialog::getOpenFileName(
                                      this, QString(), current,
                                      QStringLiteral("Wave files (*.wav *.WAV)"));
            if (!chosen.isEmpty()) FlEdtSound[i]->setText(chosen);
        });
    }
    // Only the check box columns stretch, so the Test buttons stay at their natural width.
    popupGrid->setColumnStretch(0, 1);
    popupGrid->setColumnStretch(2, 1);

    cbxEMErrorOnce = Check(QStringLiteral("cbxEMErrorOnce"), QStringLiteral("Error event memory"),
                           QStringLiteral("Trigger error events only once for the same file"));
    cbxEMEventAfterScan = Check(
        QStringLiteral("cbxEMEventAfterScan"), QStringLiteral("Trigger mail events after scan"),
        QStringLiteral("Trigger mail events after scan instead of for each file. When this option "
                       "is enabled only mail parameter %FN (Filename) can be used."));
    SbtnMailSrvSetup = Button(QStringLiteral("SbtnMailSrvSetup"),
                              QStringLiteral("Setup mail server"),
                              QStringLiteral("Setup mail server"));
    btnSave = Button(QStringLiteral("btnSave"), QStringLiteral(" Save"),
                     QStringLiteral("Save Event Manager"));
    btnSave->setDefault(true);
    btnClose = Button(QStringLiteral("btnClose"), QStringLiteral(" &Close"),
                      QStringLiteral("Close Event Manager"));

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(popups);
    layout->addWidget(sounds);
    layout->addWidget(mails);
    auto* options = new QHBoxLayout;
    options->addWidget(cbxEMErrorOnce);
    options->addWidget(cbxEMEventAfterScan);
    options->addStretch(1);
    options->addWidget(SbtnMailSrvSetup);
    layout->addLayout(options);
    layout->addLayout(ButtonRow({btnSave, btnClose}));

    // The keyboard goes through the groups as they are shown, not event by event.
    std::vector<QWidget*> order;
    for (size_t i = 0; i < kEventCount; ++i) order.insert(order.end(), {cbxEMPopup[i], btnTestPopup[i]});
    for (size_t i = 0; i < kEventCount; ++i)
        order.insert(order.end(), {cbxEMSound[i], FlEdtSound[i], btnSoundFile[i], btnTestSound[i]});
    for (size_t i = 0; i < kEventCount; ++i)
        order.insert(order.end(), {cbxEMMail[i], BtnBody[i], btnTestMail[i]});
    order.insert(order.end(),
                 {cbxEMErrorOnce, cbxEMEventAfterScan, SbtnMailSrvSetup, btnSave, btnClose});
    // Each widget is chained to the next in the list. The read-only subject boxes are left out,
    // matching their ClickFocus policy.
    for (size_t i = 1; i < order.size(); ++i) setTabOrder(order[i - 1], order[i]);

    connect(SbtnMailSrvSetup, &QPushButton::clicked, this, [this] { SbtnMailSrvSetupClick(); });
    // Saved() reads result(), so Save's accept() is what makes it true, and Close leaves it false.
    connect(btnSave, &QPushButton::clicked, this, &QDialog::accept);
    connect(btnClose, &QPushButton::clicked, this, &QDialog::reject);
}

// The threads in workers_ must be joined before the vector is destroyed, so closing the dialog
// waits for test sounds and mails still running.
TfrmEventManager::~TfrmEventManager() { WaitForTestMails(); }

// The full copy is kept so that the fields without a control survive until Values() is called.
void TfrmEventManager::SetValues(const TEventManagerValues& values) {
    values_ = values;
    for (size_t i = 0; i < kEventCount; ++i) {
        const TEventSetup& event = values.Events[i];
        cbxEMPopup[i]->setChecked(event.EMEnablePopupOn);
        cbxEMSound[i]->setChecked(event.EMEnableSoundOn);
        FlEdtSound[i]->setText(FromStd(event.EMSoundOn));
        cbxEMMail[i]->setChecked(event.EMEnableMailOn);
    }
    cbxEMErrorOnce->setChecked(values.EMErrorOnce);
    cbxEMEventAfterScan->setChecked(values.EMEventAfterScan);
    ShowSubjects();
}

// Starting from values_ carries over what the sub-dialogs changed (addresses, subject, body,
// attachment, server). Only the controls shown here are overlaid.
TEventManagerValues TfrmEventManager::Values() const {
    TEventManagerValues values = values_;
    for (size_t i = 0; i < kEventCount; ++i) {
        TEventSetup& event = values.Events[i];
        event.EMEnablePopupOn = cbxEMPopup[i]->isChecked();
        event.EMEnableSoundOn = cbxEMSound[i]->isChecked();
        event.EMSoundOn = FlEdtSound[i]->text().toStdString();
        event.EMEnableMailOn = cbxEMMail[i]->isChecked();
    }
    values.EMErrorOnce = cbxEMErrorOnce->isChecked();
    values.EMEventAfterScan = cbxEMEventAfterScan->isChecked();
    return values;
}

QString TfrmEventManager::Translated(const char* key) const {
    const QString name = QString::fromLatin1(key);
    // With no translator, the key itself is returned, so missing texts show as their keys.
    return Text ? Text(name) : name;
}

// PrepareDialog runs before the dialog is shown, and then RunDialog or a plain modal exec() shows
// it.
void TfrmEventManager::Run(QDialog& dialog) {
    if (PrepareDialog) PrepareDialog(dialog);
    if (RunDialog)
        RunDialog(dialog);
    else
        dialog.exec();
}

void TfrmEventManager::ShowSubjects() {
    for (size_t i = 0; i < kEventCount; ++i) {
        // The cursor is set to 0 after each setText so a long subject shows its beginning, not its
        // end.
        EdtSubjectMail[i]->setText(FromStd(values_.Events[i].EMSubjectMailOn));
        EdtSubjectMail[i]->setCursorPosition(0);
    }
}

// The stored address string is split into its four parts for the mail setup dialog and joined back
// with BuildMailAddresses on save. Cancel leaves values_ untouched. The event's mail check box is
// not changed here.
void TfrmEventManager::BtnBodyClick(int event) {
    TEventSetup& setup = values_.Events[static_cast<size_t>(event)];
    TfrmMailSetup dialog(this);
    TMailSetupValues mail;
    mail.From = MailAddressSender(setup.EMMailAddressesOn);
    mail.To = MailAddressTo(setup.EMMailAddressesOn);
    mail.Cc = MailAddressCc(setup.EMMailAddressesOn);
    mail.Bcc = MailAddressBcc(setup.EMMailAddressesOn);
    mail.Subject = setup.EMSubjectMailOn;
    mail.Body = setup.EMBodyMailOn;
    mail.Attach = setup.EMAttachmentMailOn;
    mail.MaxAttachmentKB = setup.EMMaxAttachmentMailOn;
    dialog.SetValues(mail);
    // The same runner is passed on so that dialogs opened from the mail setup run the same way as
    // this one.
    dialog.RunDialog = RunDialog;
    Run(dialog);
    if (!dialog.Saved()) return;
    mail = dialog.Values();
    setup.EMMailAddressesOn = BuildMailAddresses(mail.From, mail.To, mail.Cc, mail.Bcc);
    setup.EMSubjectMailOn = mail.Subject;
    setup.EMBodyMailOn = mail.Body;
    setup.EMAttachmentMailOn = mail.Attach;
    setup.EMMaxAttachmentMailOn = mail.MaxAttachmentKB;
    ShowSubjects();
}

// The server and the use-common flag exist only in values_. They change only when the server
// dialog reports Saved.
void TfrmEventManager::SbtnMailSrvSetupClick() {
    TfrmMailServerSetup dialog(this);
    dialog.SetServer(values_.Server, values_.EMSmtpUseCommon);
    Run(dialog);
    if (!dialog.Saved()) return;
    values_.Server = dialog.Server();
    values_.EMSmtpUseCommon = dialog.UseCommon();
}

void TfrmEventManager::TestPopup(int event) {
    // With no ShowPopup set, the button does nothing.
    if (!ShowPopup) return;
    const TEventLook& look = kEvents[static_cast<size_t>(event)];
    TPopup popup;
    popup.Title = Translated("PopupEvent").toStdString();
    // The body key is "PopupOn" + the event's name, as Name builds it, so each event has its own
    // translated text.
    popup.Body = Translated(Name("Popup", event).toLatin1().constData()).toStdString();
    popup.Error = look.Error;
    // The event's colour fading to white: error events red, success events light blue.
    popup.Red = look.Error ? 241 : 153;
    popup.Green = look.Error ? 12 : 204;
    popup.Blue = look.Error ? 29 : 255;
    ShowPopup(popup);
}

// With PlaySound set, playing is handed over and no thread is made. Otherwise each click adds a
// thread that owns a copy of the path, so it never reads the widget, and the result of Play is
// ignored.
void TfrmEventManager::TestSound(int event) {
    const std::string file = FlEdtSound[static_cast<size_t>(event)]->text().toStdString();
    if (PlaySound) {
        PlaySound(file);
        return;
    }
    workers_.emplace_back([file] {
        TWavePlayer player;
        player.SetFileName(file);
        (void)player.Play();
    });
}

// Everything the mail needs is copied into the thread at click time, so later edits have no effect
// on a mail already on its way. The mail is sent from values_ whether or not the event's mail box
// is ticked. The prefix is, for example, DisplayName + " Event Manager, Test Mail on Error: ".
void TfrmEventManager::TestMail(int event) {
    const size_t i = static_cast<size_t>(event);
    const TEventSetup& setup = values_.Events[i];
    const bool verify = event == evVFSuccess || event == evVFError;
    workers_.emplace_back([prefix = DisplayName + kEvents[i].MailPrefix, debug = Debug,
                           common = CommonServer, own = values_.Server,
                           useCommon = values_.EMSmtpUseCommon, addresses = setup.EMMailAddressesOn,
                           subject = setup.EMSubjectMailOn, body = setup.EMBodyMailOn, verify] {
        (void)SendSMTPMsg(prefix, debug, true, common, own, useCommon, addresses, subject, body,
                          kTestMailFolder, kTestMailFile, verify ? kTestMailChecksum : "", 0,
                          false, 0);
    });
}

// Runs on the calling thread and blocks it until every thread has finished, then empties the
// vector so the next test starts fresh.
void TfrmEventManager::WaitForTestMails() {
    for (std::thread& worker : workers_)
        if (worker.joinable()) worker.join();
    workers_.clear();
}
