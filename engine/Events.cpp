// RaiseEvent, the after-scan mails and the pop-up rules of a rule worker.
#include "engine/Events.h"

#include <algorithm>
#include <array>

#include "engine/Pass.h"
#include "platform/WavePlayer.h"
#include "toolkit/Mail.h"

namespace {

// Indexed by TRuleEvent, like kMailPrefixes; both arrays must keep the enum's order.
constexpr std::array<std::string_view, kEventCount> kPopupTitles{
    "Success", "Error", "Backup Success", "Backup Error", "Verify Success", "Verify Error"};

constexpr std::array<std::string_view, kEventCount> kMailPrefixes{
    " Execute Events, Mail on Succes: ",
    " Execute Events, Mail on Error: ",
    " Execute Events, Mail on Backup Success: ",
    " Execute Events, Mail on Backup Error: ",
    " Execute Events, Mail on Verify File Success: ",
    " Execute Events, Mail on Verify File Error: "};

// Only backup and verification have their own events; every other kind uses the delivery events,
// e.g. (false, ekFtpDownload) gives evError.
TRuleEvent SelectEvent(bool success, int kind) {
    if (kind == ekBackup) return success ? evBkpSuccess : evBkpError;
    if (kind == ekVerify) return success ? evVFSuccess : evVFError;
    return success ? evSuccess : evError;
}

// A backup failure and a delivery failure of the same path are filtered in separate lists.
TErrorOnceList ErrorOnceGroup(int kind) {
    if (kind == ekBackup) return TErrorOnceList::Backup;
    if (kind == ekVerify) return TErrorOnceList::Verify;
    return TErrorOnceList::Delivery;
}

// Paths compare exactly: 'a.txt' and 'A.txt' are two files.
std::vector<std::string>::iterator FindPath(std::vector<std::string>& list,
                                            std::string_view path) {
    return std::find(list.begin(), list.end(), path);
}

TSmtpServer CommonServer(const THostContext& host) { return host.CommonSmtp(); }

TSmtpServer OwnServer(const TRuleSettings& s) {
    return TSmtpServer{s.EMSmtpHost, s.EMSmtpPort, s.EMSmtpUsername, s.EMSmtpPassword};
}

}  // namespace

bool TPresenterEvents::ShowPopup(const TPopup& popup) {
    // The presenter is copied into a local shared_ptr at each call, so it stays alive during Show.
    // Without one the pop-up counts as shown.
    const std::shared_ptr<TPopupPresenter> presenter = host_.Popups;
    return presenter ? presenter->Show(worker_, popup) : true;
}

void TPresenterEvents::CloseAllPopups() {
    if (const std::shared_ptr<TPopupPresenter> presenter = host_.Popups)
        presenter->CloseAll(worker_);
}

void RaiseEvent(TPass& pass, const TRuleSettings& s, bool success, int maxAttachmentKB,
                bool attach, std::int64_t size, std::string_view checksum,
                std::string_view folder, std::string_view name, int kind,
                std::string_view attachmentPath) {
    TWavePlayer& player = pass.WavePlayer();
    // Clears a sound left by an earlier event, so the Play at the end runs only when this event
    // sets one.
    player.SetFileName("");

    const TRuleEvent event = SelectEvent(success, kind);
    const TEventSetup& setup = s.Events[event];
    // The key joins folder and name with nothing between them, so a file is found again only when
    // raised with the same folder text.
    const std::string path = std::string(folder) + std::string(name);
    auto& errorOnce = pass.Lists().ErrorOnceList(ErrorOnceGroup(kind));
    // A failure of a path already listed returns before sound, pop-up and mail, while a first
    // failure adds the path. A success removes it: success, fail, fail reports only the first
    // failure, and after the next success a failure is reported again.
    if (s.EMErrorOnce) {
        const auto found = FindPath(errorOnce, path);
        if (!success) {
            if (found != errorOnce.end()) return;  // reported before
            errorOnce.push_back(path);
        } else if (found != errorOnce.end()) {
            errorOnce.erase(found);  // a later failure is reported again
        }
    }

    if (setup.EMEnableSoundOn) player.SetFileName(setup.EMSoundOn);

    if (setup.EMEnablePopupOn) {
        const std::string title = s.DisplayName + "\r\n" + std::string(kPopupTitles[event]);
        const std::string body = "Directory: \r\n" + std::string(folder) + "\r\nFilename: \r\n" +
                                 std::string(name);
        (void)ShowPopup(pass, title, body, !success);
    }

    // After-scan mode collects each path once per event instead of mailing now; SendAfterScanMails
    // sends the list later.
    if (s.EMEventAfterScan) {
        auto& afterScan = pass.Lists().AfterScan[event];
        if (FindPath(afterScan, path) == afterScan.end()) afterScan.push_back(path);
    } else {
        (void)SendSMTPMsg(s.DisplayName + std::string(kMailPrefixes[event]), s.Debug,
                          setup.EMEnableMailOn, CommonServer(pass.Host()), OwnServer(s),
                          s.EMSmtpUseCommon, setup.EMMailAddressesOn, setup.EMSubjectMailOn,
                          setup.EMBodyMailOn, folder, name, checksum, size, attach,
                          maxAttachmentKB, attachmentPath);
    }

    // The sound plays last, after pop-up and mail, and only when this event set a file.
    if (!player.FileName().empty()) (void)player.Play();
}

void SendAfterScanMails(TPass& pass, const TRuleSettings& s, bool success, int kind) {
    const TRuleEvent event = SelectEvent(success, kind);
    auto& list = pass.Lists().AfterScan[event];
    if (list.empty()) return;
    const TEventSetup& setup = s.Events[event];
    std::string names;
    // One CRLF-ended line per path; the list goes where the file name goes, with an empty folder,
    // no checksum, size 0 and no attachment.
    for (const auto& entry : list) names += entry + "\r\n";
    (void)SendSMTPMsg(s.DisplayName + std::string(kMailPrefixes[event]), s.Debug,
                      setup.EMEnableMailOn, CommonServer(pass.Host()), OwnServer(s),
                      s.EMSmtpUseCommon, setup.EMMailAddressesOn, setup.EMSubjectMailOn,
                      setup.EMBodyMailOn, "", names, "", 0, false, 0);
    // The list is cleared whatever SendSMTPMsg returned, since its result is discarded.
    list.clear();
}

void SendAllAfterScanMails(TPass& pass, const TRuleSettings& s) {
    SendAfterScanMails(pass, s, true, ekLocal);
    SendAfterScanMails(pass, s, true, ekBackup);
    SendAfterScanMails(pass, s, true, ekVerify);
    SendAfterScanMails(pass, s, false, ekLocal);
    SendAfterScanMails(pass, s, false, ekBackup);
    SendAfterScanMails(pass, s, false, ekVerify);
}

bool ShowPopup(TPass& pass, std::string_view title, std::string_view body, bool error) {
    TWorkerEvents& events = pass.Events();
    // A sink that cannot show pop-ups leaves both flags untouched.
    if (!events.CanShowPopups()) return true;
    TWorkerLists& lists = pass.Lists();
    // Only a success pop-up is closed here. An error pop-up stays, and the gate below then drops
    // the new one.
    if (lists.PopupShowing && !lists.PopupError) {
        lists.PopupShowing = false;
        events.CloseAllPopups();
    }
    TPopup popup;
    popup.Title = std::string(title);
    popup.Body = std::string(body);
    popup.Error = error;
    if (error) {
        popup.Red = 241, popup.Green = 12, popup.Blue = 29;
    } else {
        popup.Red = 153, popup.Green = 204, popup.Blue = 255;
    }
    // An error pop-up stays alone until the user clicks it.
    if (lists.PopupError) return false;
    // PopupError is set before the sink is asked and even if it fails to show. PopupShowing
    // records the sink's answer.
    if (error) lists.PopupError = true;
    lists.PopupShowing = events.ShowPopup(popup);
    return true;
}
