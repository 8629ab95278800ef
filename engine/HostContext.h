// Process-wide host values a rule worker reads: folders, names, flags, file ids, log names.
#pragma once

#include <memory>
#include <string>
#include <vector>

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
    // Common mail server (used by rules with EMSmtpUseCommon).
    std::string SmtpHost;
    int SmtpPort = 25;
    std::string SmtpUsername;
    std::string SmtpPassword;
    // Shows the rules' pop-ups, reached through each worker's TPresenterEvents listener;
    // none in the service (a pop-up then counts as shown).
    std::shared_ptr<TPopupPresenter> Popups;
};
