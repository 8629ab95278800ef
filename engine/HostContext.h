// Process-wide host values a rule worker reads: folders, names, flags, file ids, log names.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "toolkit/Mail.h"

class TPopupPresenter;

// One per process, filled by the host at start before any rule is read. The workers read the
// names and flags without locking; FileIdCounter and LogNameRegistry change only while rules
// are read (host thread, before any worker thread runs).
struct THostContext {
    std::string ProgramFolder;  // absolute, ending in "/"
    std::string BaseName = "Drovix2";
    int FileIdCounter = 0;  // last file id handed to a rule ("RegExLastId")
    bool RunOnce = false;
    // Entries file id + ";" + log name, appended by LogNameExist, never removed.
    std::vector<std::string> LogNameRegistry;
    // Common mail server (used by rules with EMSmtpUseCommon). The fields are set directly
    // only before any worker runs; later the desktop changes the server while rules may be
    // mailing, so workers read it through CommonSmtp and changes go through SetCommonSmtp.
    std::string SmtpHost;
    int SmtpPort = 25;
    std::string SmtpUsername;
    std::string SmtpPassword;
    TSmtpServer CommonSmtp() const {
        const std::lock_guard lock(*smtpLock_);
        return TSmtpServer{SmtpHost, SmtpPort, SmtpUsername, SmtpPassword};
    }
    void SetCommonSmtp(const TSmtpServer& server) {
        const std::lock_guard lock(*smtpLock_);
        SmtpHost = server.Host;
        SmtpPort = server.Port;
        SmtpUsername = server.Username;
        SmtpPassword = server.Password;
    }
    // Shows the rules' pop-ups, reached through each worker's TPresenterEvents listener;
    // none in the service (a pop-up then counts as shown).
    std::shared_ptr<TPopupPresenter> Popups;

private:
    std::shared_ptr<std::mutex> smtpLock_ = std::make_shared<std::mutex>();
};
