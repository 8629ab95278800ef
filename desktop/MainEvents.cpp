// The event and mail buttons: the selected rule's event manager, the common mail server on the
// options page, and mail destinations in the rule's output list.
#include <QPushButton>

#include "desktop/MainUnit.h"
#include "desktop/PopupWindow.h"
#include "dialogs/LanguageFile.h"
#include "dialogs/UnitDrovixAddMail.h"
#include "dialogs/UnitEventManager.h"
#include "dialogs/UnitMailServerSetup.h"
#include "engine/UnitDMDrovix.h"
#include "platform/IniStore.h"

namespace {

// Test pop-ups of every event manager share one owner, so a new test closes the last one.
const char kTestPopupOwner = 0;

// Builds an ini key by appending the event's name from kEventNames to the prefix, so event must
// lie in 0 to kEventCount − 1. For example, EventKey("EMSoundOn", 2) yields "EMSoundOn" followed
// by kEventNames[2].
std::string EventKey(const char* prefix, int event) {
    return std::string(prefix) + std::string(kEventNames[static_cast<size_t>(event)]);
}

}  // namespace

// Copies the selected rule's event settings into a TEventManagerValues and runs the event manager
// on it. On save it pushes the edited values back into the rule, then into the "Common" section of
// the ini file. With no rule selected nothing opens.
void TMainForm::btnEventManagerClick() {
    TDMDrovix* engine = SelectedEngine();
    if (engine == nullptr) return;
    const auto s = engine->Settings();
    const QString languageFile = QString::fromStdString(LanguageFileName());
    TfrmEventManager dialog(this);
    (void)ApplyLanguageFile(dialog, languageFile);
    TEventManagerValues values;
    values.Events = s->Events;
    values.EMErrorOnce = s->EMErrorOnce;
    values.EMEventAfterScan = s->EMEventAfterScan;
    // The rule's own server is packed from its four EMSmtp fields. The dialog returns it in the
    // same shape, and the save path below unpacks it again.
    values.Server = TSmtpServer{s->EMSmtpHost, s->EMSmtpPort, s->EMSmtpUsername, s->EMSmtpPassword};
    values.EMSmtpUseCommon = s->EMSmtpUseCommon;
    dialog.SetValues(values);
    dialog.DisplayName = s->DisplayName;
    dialog.Debug = s->Debug;
    // The common server from the options page is passed along with the rule's own one, as it
    // stands when the dialog opens.
    dialog.CommonServer = host_->Context.CommonSmtp();
    dialog.Text = [this](const QString& key) { return Variables_.Text(key); };
    // Sub-dialogs that the event manager opens get the same language file, captured by value.
    dialog.PrepareDialog = [languageFile](QDialog& sub) {
        (void)ApplyLanguageFile(sub, languageFile);
    };
    dialog.RunDialog = [this](QDialog& sub) { RunDialog(sub); };
    // The owner is identified by the address of kTestPopupOwner; its value plays no part.
    dialog.ShowPopup = [this](const TPopup& popup) {
        popupStack_->CloseAll(&kTestPopupOwner);
        (void)popupStack_->Show(&kTestPopupOwner, popup, {});
    };
    RunDialog(dialog);
    // On Cancel, neither the rule nor the ini file changes.
    if (!dialog.Saved()) return;

    values = dialog.Values();
    // The rule in memory is updated first and the file second; each field set here has a matching
    // key written below.
    engine->ChangeSettings([&values](TRuleSettings& rule) {
        rule.Events = values.Events;
        rule.EMErrorOnce = values.EMErrorOnce;
        rule.EMEventAfterScan = values.EMEventAfterScan;
        rule.EMSmtpHost = values.Server.Host;
        rule.EMSmtpPort = values.Server.Port;
        rule.EMSmtpUsername = values.Server.Username;
        rule.EMSmtpPassword = values.Server.Password;
        rule.EMSmtpUseCommon = values.EMSmtpUseCommon;
    });
    // Sixty keys in one write of the file.
    TIniBatch batch(host_->AppIniCtrl());
    // Each event gets nine keys, each made from a prefix plus the event's name. Only the mail body
    // goes through EncodeMailBody before it is stored.
    for (int e = 0; e < kEventCount; ++e) {
        const TEventSetup& event = values.Events[static_cast<size_t>(e)];
        (void)WriteRuleKey("Common", EventKey("EMEnablePopupOn", e).c_str(), event.EMEnablePopupOn);
        (void)WriteRuleKey("Common", EventKey("EMSoundOn", e).c_str(), event.EMSoundOn);
        (void)WriteRuleKey("Common", EventKey("EMEnableSoundOn", e).c_str(), event.EMEnableSoundOn);
        (void)WriteRuleKey("Common", EventKey("EMEnableMailOn", e).c_str(), event.EMEnableMailOn);
        (void)WriteRuleKey("Common", EventKey("EMMailAddressesOn", e).c_str(),
                           event.EMMailAddressesOn);
        (void)WriteRuleKey("Common", EventKey("EMSubjectMailOn", e).c_str(), event.EMSubjectMailOn);
        (void)WriteRuleKey("Common", EventKey("EMBodyMailOn", e).c_str(),
                           EncodeMailBody(event.EMBodyMailOn));
        (void)WriteRuleKey("Common", EventKey("EMAttachmentMailOn", e).c_str(),
                           event.EMAttachmentMailOn);
        (void)WriteRuleKey("Common", EventKey("EMMaxAttachmentMailOn", e).c_str(),
                           event.EMMaxAttachmentMailOn);
    }
    (void)WriteRuleKey("Common", "EMErrorOnce", values.EMErrorOnce);
    (void)WriteRuleKey("Common", "EMEventAfterScan", values.EMEventAfterScan);
    (void)WriteRuleKey("Common", "EMSmtpHost", values.Server.Host);
    (void)WriteRuleKey("Common", "EMSmtpPort", values.Server.Port);
    (void)WriteRuleKey("Common", "EMSmtpUsername", values.Server.Username);
    (void)WriteRuleKey("Common", "EMSmtpPassword", values.Server.Password);
    (void)WriteRuleKey("Common", "EMSmtpUseCommon", values.EMSmtpUseCommon);
    // End writes the whole batch at once. If that fails, only the status bar reports it, and the
    // rule in memory keeps the new values.
    if (!batch.End()) SetStatusText("Cannot write " + host_->AppIniCtrl().FileName());
}

// Edits the common mail server used from the options page. On save it updates the host context
// first, then writes the four "Options" keys in one batch.
void TMainForm::btnCommonMailSrvSetupClick() {
    TfrmMailServerSetup dialog(this);
    (void)ApplyLanguageFile(dialog, QString::fromStdString(LanguageFileName()));
    dialog.SetServer(host_->Context.CommonSmtp(), false);
    dialog.SetCommonServerMode();
    RunDialog(dialog);
    if (!dialog.Saved()) return;
    const TSmtpServer server = dialog.Server();
    host_->Context.SetCommonSmtp(server);
    TIniStore& ini = host_->AppIniCtrl();
    TIniBatch batch(ini);
    (void)ini.WriteString("Options", "SmtpHost", server.Host);
    (void)ini.WriteInteger("Options", "SmtpPort", server.Port);
    (void)ini.WriteString("Options", "SmtpUsername", server.Username);
    (void)ini.WriteString("Options", "SmtpPassword", server.Password);
    // As in the event manager, a failed write is only reported on the status bar.
    if (!batch.End()) SetStatusText("Cannot write " + ini.FileName());
}

// Adds a mail destination to the selected rule's output list. The dialog hands back one entry
// string; an entry already in the list is refused with the "MailInListBox" text.
void TMainForm::btnAddOutputMailClick() {
    TDMDrovix* engine = SelectedEngine();
    if (engine == nullptr) return;
    TfrmDrovixAddMail dialog(this);
    (void)ApplyLanguageFile(dialog, QString::fromStdString(LanguageFileName()));
    dialog.RunDialog = [this](QDialog& picker) { RunDialog(picker); };
    dialog.Text = [this](const QString& key) { return Variables_.Text(key); };
    dialog.Message = [this](const QString& text) { ShowMessage(QMessageBox::Information, text); };
    RunDialog(dialog);
    if (!dialog.Saved()) return;
    const std::string entry = dialog.Entry();
    if (entry.empty()) return;  // no server, sender or recipient
    if (DestinationListed(entry)) {
        ShowMessage(QMessageBox::Information, Variables_.Text(QStringLiteral("MailInListBox")));
        return;
    }
    // The list is copied from the rule's settings, extended by one entry and handed to
    // SetDestinations as a whole.
    std::vector<std::string> entries = engine->Settings()->Destinations;
    entries.push_back(entry);
    SetDestinations(std::move(entries));
}

// Opens the same dialog on an existing entry, which is both input and output. It returns true and
// replaces entry only when the dialog was saved and rebuilt a non-empty entry; otherwise entry
// stays as it was.
bool TMainForm::EditMailDestination(std::string& entry) {
    TfrmDrovixAddMail dialog(this);
    dialog.SetEntry(entry);
    dialog.RunDialog = [this](QDialog& picker) { RunDialog(picker); };
    dialog.Text = [this](const QString& key) { return Variables_.Text(key); };
    dialog.Message = [this](const QString& text) { ShowMessage(QMessageBox::Information, text); };
    RunDialog(dialog);
    if (!dialog.Saved()) return false;
    std::string rebuilt = dialog.Entry();
    if (rebuilt.empty()) return false;
    entry = std::move(rebuilt);
    return true;
}

// Wires the schedule, event and mail buttons to their handlers. The button pointers must already
// be set, so this runs after the widgets are built.
void TMainForm::ConnectScheduleAndEvents() {
    connect(btnCommonTimeShedule, &QPushButton::clicked, this,
            [this] { btnCommonTimeSheduleClick(); });
    connect(btnTimeSchedule, &QPushButton::clicked, this, [this] { btnTimeScheduleClick(); });
    connect(btnEventManager, &QPushButton::clicked, this, [this] { btnEventManagerClick(); });
    connect(btnCommonMailSrvSetup, &QPushButton::clicked, this,
            [this] { btnCommonMailSrvSetupClick(); });
    connect(btnAddOutputMail, &QPushButton::clicked, this, [this] { btnAddOutputMailClick(); });
}
