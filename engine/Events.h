// Event notifications of a rule: pop-up, sound and mail for delivery, backup and verification
// outcomes, the error-once and after-scan lists.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "engine/HostContext.h"
#include "engine/WorkerEvents.h"

class TDMDrovix;
class TPass;
struct TRuleSettings;

// Who raises an event (the caller's kind): backup selects the backup events, verification the
// verification events, every other kind the delivery events.
enum TEventKind : int {
    ekBackup = 0,
    ekFtpDownload = 1,
    ekFtpUpload = 2,
    ekLocal = 3,
    ekMail = 4,
    ekVerify = 5,
};

// Shows a worker's pop-ups; supplied by a host that has a screen (the service has none).
// Called from the worker's thread; the host shows the pop-up on its main thread and returns
// once it is on screen. A click on it must call PopupClicked for the worker.
class TPopupPresenter {
public:
    virtual ~TPopupPresenter() = default;
    // True when the pop-up is on screen.
    virtual bool Show(TDMDrovix& worker, const TPopup& popup) = 0;
    // Closes the worker's open pop-ups.
    virtual void CloseAll(TDMDrovix& worker) = 0;
};

// The sink by which a host's presenter (host.Popups, looked up at each call) shows one
// worker's pop-ups. Without a presenter it shows nothing.
class TPresenterEvents final : public TWorkerEvents {
public:
    TPresenterEvents(const THostContext& host, TDMDrovix& worker) : host_(host), worker_(worker) {}
    bool CanShowPopups() const override { return host_.Popups != nullptr; }
    bool ShowPopup(const TPopup& popup) override;
    void CloseAllPopups() override;

private:
    const THostContext& host_;
    TDMDrovix& worker_;
};

// Reports one outcome: error-once filtering, sound, pop-up, and the mail at once or on the
// after-scan list. settings is the snapshot the caller works with (the file's); every option
// of the event is read there. maxAttachmentKB and attach are the caller's attachment values;
// checksum is the copy's checksum text ("%FC") or empty. attachmentPath: where the file is
// read for the attachment when not at folder + name (a moved input lives at its destination).
// Worker thread; never changes the file's outcome.
void RaiseEvent(TPass& pass, const TRuleSettings& settings, bool success, int maxAttachmentKB,
                bool attach, std::int64_t size, std::string_view checksum,
                std::string_view folder, std::string_view name, int kind,
                std::string_view attachmentPath = {});

// Sends the after-scan list of one event as one mail ("%FN" = the files, one per line) and
// clears it, also when mail is off for the event. Worker thread.
void SendAfterScanMails(TPass& pass, const TRuleSettings& settings, bool success, int kind);
// The six after-scan mails in their order: success, backup success, verification success,
// error, backup error, verification error.
void SendAllAfterScanMails(TPass& pass, const TRuleSettings& settings);

// Shows a pop-up through the pass's event sink; true when it counts as shown. A sink that
// cannot show pop-ups (the service's) shows nothing, and the pop-up counts as shown. While an
// error pop-up is showing, new pop-ups are dropped (false); a success pop-up is closed by the
// next one.
bool ShowPopup(TPass& pass, std::string_view title, std::string_view body, bool error);
// The pop-up's click: clears both pop-up flags. Any thread.
void PopupClicked(TDMDrovix& worker);
