// Event notifications of a rule: pop-up, sound and mail for delivery, backup and verification
// outcomes, the error-once and after-scan lists.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "engine/WorkerEvents.h"

class TDMDrovix;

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

// Reports one outcome: error-once filtering, sound, pop-up, and the mail at once or on the
// after-scan list. maxAttachmentKB and attach are the caller's attachment values; checksum is
// the copy's checksum text ("%FC") or empty. Worker thread; never changes the file's outcome.
void RaiseEvent(TDMDrovix& worker, bool success, int maxAttachmentKB, bool attach,
                std::int64_t size, std::string_view checksum, std::string_view folder,
                std::string_view name, int kind);

// Sends the after-scan list of one event as one mail ("%FN" = the files, one per line) and
// clears it, also when mail is off for the event. Worker thread.
void SendAfterScanMails(TDMDrovix& worker, bool success, int kind);
// The six after-scan mails in their order: success, backup success, verification success,
// error, backup error, verification error.
void SendAllAfterScanMails(TDMDrovix& worker);

// Shows a pop-up through the host's presenter; true when it counts as shown. In the service
// (or with no presenter) nothing is shown and it counts as shown. While an error pop-up is
// showing, new pop-ups are dropped (false); a success pop-up is closed by the next one.
bool ShowPopup(TDMDrovix& worker, std::string_view title, std::string_view body, bool error);
// The pop-up's click: clears both pop-up flags. Any thread.
void PopupClicked(TDMDrovix& worker);
