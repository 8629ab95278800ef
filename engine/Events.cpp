// RaiseEvent, the after-scan mails and the pop-up rules of a rule worker.
#include "engine/Events.h"

#include <algorithm>
#include <array>

#include "engine/UnitDMDrovix.h"
#include "platform/WavePlayer.h"
#include "toolkit/Mail.h"

namespace {

constexpr std::array<std::string_view, kEventCount> kPopupTitles{
    "Success", "Error", "Backup Success", "Backup Error", "Verify Success", "Verify Error"};

constexpr std::array<std::string_view, kEventCount> kMailPrefixes{
    " Execute Events, Mail on Succes: ",
    " Execute Events, Mail on Error: ",
    " Execute Events, Mail on Backup Success: ",
    " Execute Events, Mail on Backup Error: ",
    " Execute Events, Mail on Verify File Success: ",
    " Execute Events, Mail on Verify File Error: "};

TRuleEvent SelectEvent(bool success, int kind) {
    if (kind == ekBackup) return success ? evBkpSuccess : evBkpError;
    if (kind == ekVerify) return success ? evVFSuccess : evVFError;
    return success ? evSuccess : evError;
}

TErrorOnceList ErrorOnceGroup(int kind) {
    if (kind == ekBackup) return eoBackup;
    if (kind == ekVerify) return eoVerify;
    return eoDelivery;
}

// Paths compare exactly: 'a.txt' and 'A.txt' are two files.
std::vector<std::string>::iterator FindPath(std::vector<std::string>& list,
                                            std::string_view path) {
    return std::find(list.begin(), list.end(), path);
}

TSmtpServer CommonServer(const THostContext& host) {
    return TSmtpServer{host.SmtpHost, host.SmtpPort, host.SmtpUsername, host.SmtpPassword};
}

TSmtpServer OwnServer(const TRuleSettings& s) {
    return TSmtpServer{s.EMSmtpHost, s.EMSmtpPort, s.EMSmtpUsername, s.EMSmtpPassword};
}

}  // namespace

void RaiseEvent(TDMDrovix& worker, bool success, int maxAttachmentKB, bool attach,
                std::int64_t size, std::string_view checksum, std::string_view folder,
                std::string_view name, int kind) {
    const auto settings = worker.Settings();
    const TRuleSettings& s = *settings;
    TWavePlayer& player = worker.DmWavePlayer();
    player.SetFileName("");

    const TRuleEvent event = SelectEvent(success, kind);
    const TEventSetup& setup = s.Events[event];
    const std::string path = std::string(folder) + std::string(name);
    auto& errorOnce = worker.Lists().ErrorOnce[ErrorOnceGroup(kind)];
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
        (void)ShowPopup(worker, title, body, !success);
    }

    if (s.EMEventAfterScan) {
        auto& afterScan = worker.Lists().AfterScan[event];
        if (FindPath(afterScan, path) == afterScan.end()) afterScan.push_back(path);
    } else {
        (void)SendSMTPMsg(s.DisplayName + std::string(kMailPrefixes[event]), s.Debug,
                          setup.EMEnableMailOn, CommonServer(worker.Host()), OwnServer(s),
                          s.EMSmtpUseCommon, setup.EMMailAddressesOn, setup.EMSubjectMailOn,
                          setup.EMBodyMailOn, folder, name, checksum, size, attach,
                          maxAttachmentKB);
    }

    if (!player.FileName().empty()) (void)player.Play();
}

void SendAfterScanMails(TDMDrovix& worker, bool success, int kind) {
    const TRuleEvent event = SelectEvent(success, kind);
    auto& list = worker.Lists().AfterScan[event];
    if (list.empty()) return;
    const auto settings = worker.Settings();
    const TRuleSettings& s = *settings;
    const TEventSetup& setup = s.Events[event];
    std::string names;
    for (const auto& entry : list) names += entry + "\r\n";
    (void)SendSMTPMsg(s.DisplayName + std::string(kMailPrefixes[event]), s.Debug,
                      setup.EMEnableMailOn, CommonServer(worker.Host()), OwnServer(s),
                      s.EMSmtpUseCommon, setup.EMMailAddressesOn, setup.EMSubjectMailOn,
                      setup.EMBodyMailOn, "", names, "", 0, false, 0);
    list.clear();
}

void SendAllAfterScanMails(TDMDrovix& worker) {
    SendAfterScanMails(worker, true, ekLocal);
    SendAfterScanMails(worker, true, ekBackup);
    SendAfterScanMails(worker, true, ekVerify);
    SendAfterScanMails(worker, false, ekLocal);
    SendAfterScanMails(worker, false, ekBackup);
    SendAfterScanMails(worker, false, ekVerify);
}

bool ShowPopup(TDMDrovix& worker, std::string_view title, std::string_view body, bool error) {
    const THostContext& host = worker.Host();
    TPopupPresenter* presenter = host.Popups.get();
    if (host.ServiceMode || presenter == nullptr) return true;
    TWorkerLists& lists = worker.Lists();
    if (lists.PopupShowing && !lists.PopupError) {
        lists.PopupShowing = false;
        presenter->CloseAll(worker);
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
    if (error) lists.PopupError = true;
    lists.PopupShowing = presenter->Show(worker, popup);
    return true;
}

void PopupClicked(TDMDrovix& worker) {
    worker.Lists().PopupShowing = false;
    worker.Lists().PopupError = false;
}
