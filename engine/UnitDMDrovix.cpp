/*
 * Runs one moving rule's passes and guards the state they share. Passes run either on one kept
 * pass thread, woken by StartRuleThread through passWanted_, or inline through RunPass. Both paths
 * end in FinishPass, which clears running_ and wakes passEnded_ waiters. Under threadMutex_,
 * running_ and editing_ exclude each other, so a dataset edit never overlaps a pass. Mask arrays
 * are rebuilt in place through the snapshot store, and the destructor stops, joins and closes
 * everything in a fixed order.
 */
#include "engine/UnitDMDrovix.h"

#include <exception>
#include <system_error>

#include "engine/Events.h"
#include "engine/FtpInput.h"
#include "engine/LocalPipeline.h"
#include "engine/ThreadPriority.h"
#include "platform/FileDate.h"
#include "toolkit/Trace.h"

// Only the state is built here; the settings stay unread (settingsRead_ false) until ReadSettings
// runs.
TDMDrovix::TDMDrovix(THostContext& host) : state_(host) {}

TDMDrovix::~TDMDrovix() {
    // The stop request comes first so that a running pass ends after its current file rather than
    // at its natural end.
    Terminate();
    {
        std::unique_lock lock(threadMutex_);
        // The wait comes before StopPassThread: PassThreadLoop only honours quit_ when no pass is
        // requested, so the thread must be idle before it can be told to end.
        passEnded_.wait(lock, [this] { return !running_; });
    }
    StopPassThread();

    state_.RuleLog.SetActive(false);
    // Closing writes the files of both datasets when they changed.
    CloseDataSet(state_.FileMemory.DataSet());
    CloseDataSet(state_.RenameList);
    const auto settings = Settings();
    const std::string prefix = settings->DisplayName + " DataModuleDestroy, ";
    // The six arrays are taken from the published snapshot, which is replaced by an empty one,
    // before each is destroyed under the display-name prefix.
    TRuleMasks owned = *Masks();
    state_.Snapshots.PublishMasks(std::make_shared<const TRuleMasks>());
    for (TFileMasksPtr* masks : {&owned.FileInclude, &owned.FileExclude, &owned.FtpInclude,
                                 &owned.FtpExclude, &owned.DirInclude, &owned.DirExclude})
        DestroyFileMasks(prefix, settings->Debug, *masks);
}

// --- Masks ---

void TDMDrovix::UpdateFileMasks() {
    // ChangeMasks hands the current settings and the masks to rebuild. Each CreateFileMasks call
    // gets "*" for an include list or "" for an exclude list, plus the array it replaces.
    state_.Snapshots.ChangeMasks([](const TRuleSettings& s, TRuleMasks& masks) {
        const std::string& name = s.DisplayName;
        masks.FileInclude = CreateFileMasks(name + " Update Include Masks, ", s.Debug, s.ReadExt,
                                            "*", masks.FileInclude);
        masks.FileExclude = CreateFileMasks(name + " Update Exclude Masks, ", s.Debug,
                                            s.ReadExcl, "", masks.FileExclude);
        const std::string ftpInclude = AdjustFileMask(name + " Update Ftp Include Masks, ",
                                                      s.Debug, s.ReadExt, s.TempExt + ";", ";");
        // The FTP include default is "*" + TempExt, so with TempExt ".tmp" it is "*.tmp"; both FTP
        // lists start from AdjustFileMask applied to the ordinary list with TempExt + ";".
        masks.FtpInclude = CreateFileMasks(name + " Update Ftp Include Masks, ", s.Debug,
                                           ftpInclude, "*" + s.TempExt, masks.FtpInclude);
        const std::string ftpExclude = AdjustFileMask(name + " Update Ftp Exclude Masks, ",
                                                      s.Debug, s.ReadExcl, s.TempExt + ";", ";");
        masks.FtpExclude = CreateFileMasks(name + " Update Ftp Exclude Masks, ", s.Debug,
                                           ftpExclude, "", masks.FtpExclude);
    });
}

void TDMDrovix::UpdateDirMasks() {
    state_.Snapshots.ChangeMasks([](const TRuleSettings& s, TRuleMasks& masks) {
        const std::string& name = s.DisplayName;
        masks.DirInclude = CreateFileMasks(name + " Update Include Dir Masks, ", s.Debug,
                                           s.ReadInclDir, "*", masks.DirInclude);
        masks.DirExclude = CreateFileMasks(name + " Update Exclude Dir Masks, ", s.Debug,
                                           s.ReadExclDir, "", masks.DirExclude);
    });
}

// --- Passes ---

void TDMDrovix::StartRuleThread() {
    // The priority is taken from a settings snapshot outside the lock; kThreadPriorityNames is
    // indexed by it below.
    const int priority = EffectivePriority(Settings()->ThreadPriorty);
    bool replace = false;
    {
        std::lock_guard lock(threadMutex_);
        if (running_ || editing_) return;
        // A thread is replaced only when one exists and its priority differs; a first start just
        // creates one.
        replace = thread_.joinable() && threadPriority_ != priority;
    }
    // A thread's priority can be lowered but not raised again without privilege, so a
    // changed priority gets a fresh thread. The idle thread ends at once.
    if (replace) StopPassThread();

    std::lock_guard lock(threadMutex_);
    // The check is repeated because StopPassThread ran without the lock, so another caller may
    // have started a pass meanwhile.
    if (running_ || editing_) return;
    const auto s = Settings();
    Trace(s->Debug, s->DisplayName + " Step 0: Start Moving Rule Thread, priority: " +
                        std::string(kThreadPriorityNames[priority]));
    if (!thread_.joinable()) {
        try {
            thread_ = std::thread([this, priority] { PassThreadLoop(priority); });
        } catch (const std::system_error& error) {
            Trace(s->Debug, s->DisplayName + " Step 0: Thread not started, " + error.what());
            // running_ stays false, so a later call tries to create the thread again.
            return;
        }
        threadPriority_ = priority;
    }
    // Terminate is cleared so that a stop request left from the previous pass does not end this
    // one at once.
    running_ = true;
    state_.Terminate = false;
    passRequested_ = true;
    passWanted_.notify_one();
}

void TDMDrovix::PassThreadLoop(int priority) {
    std::string priorityError;
    // The priority is applied once, inside the new thread. A failure is traced at every pass,
    // using that pass's debug flag and display name.
    const bool priorityApplied = ApplyThreadPriority(priority, priorityError);
    for (;;) {
        {
            std::unique_lock lock(threadMutex_);
            passWanted_.wait(lock, [this] { return passRequested_ || quit_; });
            // If a pass is requested, it runs before quit_ is honoured.
            if (!passRequested_) return;
            passRequested_ = false;
        }
        if (!priorityApplied) {
            const auto now = Settings();
            Trace(now->Debug, now->DisplayName + " Step 0: Thread priority " +
                                  std::string(kThreadPriorityNames[priority]) +
                                  " not applied, " + priorityError);
        }
        DrovixThreadExecute();
        FinishPass();
    }
}

void TDMDrovix::StopPassThread() {
    std::thread idle;
    {
        std::lock_guard lock(threadMutex_);
        quit_ = true;
        // thread_ is moved out under the lock and joined without it, because the thread's loop
        // needs threadMutex_ to wake and return.
        idle = std::move(thread_);
    }
    passWanted_.notify_all();
    if (idle.joinable()) idle.join();
    std::lock_guard lock(threadMutex_);
    // quit_ is reset so that a thread created later does not end at once.
    quit_ = false;
}

bool TDMDrovix::RunPass() {
    {
        std::lock_guard lock(threadMutex_);
        // This is the same guard as StartRuleThread; when it passes, the pass runs inline and the
        // call blocks until the pass ends.
        if (running_ || editing_) return false;
        running_ = true;
        state_.Terminate = false;
    }
    DrovixThreadExecute();
    FinishPass();
    return true;
}

void TDMDrovix::FinishPass() {
    {
        std::lock_guard lock(threadMutex_);
        running_ = false;
    }
    // The notification comes after the lock is released, so waiters woken by it can take the mutex
    // at once.
    passEnded_.notify_all();
}

bool TDMDrovix::WaitForPass(std::chrono::milliseconds timeout) const {
    std::unique_lock lock(threadMutex_);
    // The result is the predicate's value: true when no pass runs by the time-out.
    return passEnded_.wait_for(lock, timeout, [this] { return !running_; });
}

void TDMDrovix::Terminate() { state_.Terminate = true; }

bool TDMDrovix::AllTerminated() const {
    std::lock_guard lock(threadMutex_);
    return !running_ || state_.Terminate;
}

bool TDMDrovix::ThreadRunning() const {
    std::lock_guard lock(threadMutex_);
    return running_;
}

void TDMDrovix::SetEvents(std::shared_ptr<TWorkerEvents> events) {
    // A null sink is replaced by a do-nothing TWorkerEvents, so Events() can always dereference.
    state_.Events = events ? std::move(events) : std::make_shared<TWorkerEvents>();
}

void TDMDrovix::DrovixThreadExecute() {
    // MakePass increments passNumber_, so the first pass reports number 1.
    TPass pass = MakePass();
    TPassStarted started;
    started.PassNumber = pass.Number();
    started.Time = ClockNow();
    Events().PassStarted(started);
    try {
        // Remote files come into FtpGetDir first; the local pipeline delivers them.
        if (!Terminated()) ScanFtpInput(pass);
        // Each step is skipped once a stop was asked for; the FTP input runs first so its files
        // reach the local step in the same pass.
        if (!Terminated()) ScanLocalInput(pass);
    } catch (const std::exception& error) {
        // A pass never takes the process down; the next tick starts a fresh one.
        const auto s = Settings();
        Trace(s->Debug, s->DisplayName + " DrovixThreadExecute, exception error: " + error.what());
        AddLogLine(std::string("Pass ended by an internal error: ") + error.what());
    } catch (...) {
        const auto s = Settings();
        Trace(s->Debug, s->DisplayName + " DrovixThreadExecute, exception error");
    }
    // SaveFileMemory and PassEnded run after a caught exception too, so every PassStarted is
    // matched by a PassEnded.
    SaveFileMemory();
    Events().PassEnded(pass.Ended());
}

// --- Edits from outside the pass ---

bool TDMDrovix::EditWhileIdle(const std::function<void()>& edit) {
    {
        std::lock_guard lock(threadMutex_);
        if (running_ || editing_) return false;
        // While editing_ is set, StartRuleThread and RunPass both return without starting a pass.
        editing_ = true;
    }
    struct TEditEnd {
        TDMDrovix& worker;
        ~TEditEnd() {
            std::lock_guard lock(worker.threadMutex_);
            worker.editing_ = false;
        }
    } end{*this};
    edit();
    return true;
}

bool TDMDrovix::EditRenameList(const std::function<void(TXmlDataset&, TRegExEngine&)>& edit) {
    // The lambda captures edit by reference; this is sound because EditWhileIdle runs it before
    // returning.
    return EditWhileIdle([&] { edit(state_.RenameList, state_.RegEx); });
}

bool TDMDrovix::EditFileMemory(const std::function<void(TXmlDataset&)>& edit) {
    return EditWhileIdle([&] { edit(state_.FileMemory.DataSet()); });
}

void PopupClicked(TDMDrovix& worker) {
    // The host calls this on its own thread when a pop-up is clicked, and it only clears the two
    // pop-up flags.
    worker.Lists().PopupShowing = false;
    worker.Lists().PopupError = false;
}
