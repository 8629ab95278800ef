// CommitMoveBatch: the moves of a batch become durable together before their inputs go.
//
// Order: flush the staged copies' data, publish them under their names, flush the names (and
// the renames), and only then delete the inputs. A kill at any moment leaves every input
// either in place or complete under a destination name, and nothing partial under a name.
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "engine/Delivery.h"
#include "toolkit/FileOps.h"
#include "toolkit/Trace.h"

namespace {

void DropStaged(TLocalFile& file) {
    for (const auto& staged : file.Staged)
        ::unlink(staged.Temp.c_str());
    file.Staged.clear();
}

// Counts the file as not delivered (a failure is noted unless an earlier reason stands).
void NotDelivered(TLocalFile& file, std::string_view reason, std::string_view detail = {}) {
    file.Delivered = false;
    file.Fail(reason, detail);
}

void Publish(TPass& pass, TLocalFile& file) {
    if (file.Staged.empty())
        return;
    const TDelivery d(pass, file);
    const std::string size = ";" + std::to_string(file.Size);
    for (const auto& staged : file.Staged) {
        const TResult<> published = PublishStagedCopy(staged.Temp, staged.Target, staged.FailIfExists);
        if (published)
            continue;
        Trace(d.Debug(), d.Prefix + "[Win32] " + published.Error().Message);
        d.TraceAndLog("[Win32] Move Error " + d.Source + " to " + staged.TargetText + size);
        if (!d.Settings.DelIfFail)
            NotDelivered(file, "Move Error", published.Error().Message);
    }
    file.Staged.clear();
}

void DeleteInput(TPass& pass, TLocalFile& file) {
    const TDelivery d(pass, file);
    // The path must still name the version that went out, and nobody may be writing it: one
    // open tells both.
    const int folderFd = d.FolderFd();
    const std::string name = file.Folder ? file.InputName : d.Source;
    struct stat opened {};
    const bool written = IsFileOpenForWritingAt(folderFd, name, &opened, d.Source);
    TFileState now;
    if (opened.st_mode != 0)
        now = FileStateOf(opened);
    if (!file.HaveSourceState || !(opened.st_mode != 0 || ReadFileStateAt(folderFd, name, now)) ||
        !(now == file.SourceState)) {
        Trace(d.Debug(), d.Prefix + "[Win32] " + d.Source + " changed during copy");
        file.Delivered = false;
        file.Skip("changed during copy");
        return;
    }
    if (written) {
        Trace(d.Debug(), d.Prefix + "[Win32] " + d.Source + " still being written");
        file.Delivered = false;
        file.Skip("still being written");
        return;
    }
    if (!DelFileAt(d.Prefix, d.Debug(), folderFd, name, d.Source))
        d.TraceAndLog("[Delete File] Delete Input File " + d.Source + " Error");
}

// Most of the time of a delete goes to looking at the input (open, version, lease), which two
// threads do side by side; small batches stay on one.
void DeleteInputs(TPass& pass, std::vector<TLocalFile>& files) {
    std::vector<TLocalFile*> going;
    for (TLocalFile& file : files)
        if (file.Batched && file.Delivered && !file.Renamed)
            going.push_back(&file);
    constexpr std::size_t kSideBySideFrom = 64;
    std::atomic<std::size_t> next{0};
    std::atomic<bool> failed{false};
    const auto work = [&]() noexcept {
        try {
            for (std::size_t i; !failed && (i = next.fetch_add(1)) < going.size();)
                DeleteInput(pass, *going[i]);
        } catch (...) {
            failed = true;  // out of memory: the inputs not yet looked at stay
        }
    };
    std::thread helper;
    if (going.size() >= kSideBySideFrom && std::thread::hardware_concurrency() > 1) {
        try {
            helper = std::thread(work);
        } catch (...) {
            // no thread to be had: all on this one
        }
    }
    work();
    if (helper.joinable())
        helper.join();
}

// The inputs stay (to be copied again by a later pass) when the batch is not on disk.
void KeepInputs(TPass& pass, std::vector<TLocalFile>& files, const std::string& error) {
    for (TLocalFile& file : files) {
        if (!file.Batched)
            continue;
        const TDelivery d(pass, file);
        Trace(d.Debug(), d.Prefix + "[Win32] " + error);
        if (!file.Staged.empty()) {
            DropStaged(file);
            NotDelivered(file, "Move Error", error);
        }
        if (file.Delivered && !file.Renamed)
            d.TraceAndLog("[Delete File] Delete Input File " + d.Source + " Error");
    }
}

}  // namespace

void CommitMoveBatch(TPass& pass, std::vector<TLocalFile>& files, TFileSystemSync& sync) {
    bool anyStaged = false;
    for (const TLocalFile& file : files)
        anyStaged = anyStaged || !file.Staged.empty();
    std::string error;
    if (anyStaged && !sync.Flush(&error)) {
        KeepInputs(pass, files, error);
        sync.Clear();
        return;
    }
    for (TLocalFile& file : files)
        if (file.Batched)
            Publish(pass, file);
    const bool durable = sync.Flush(&error);
    sync.Clear();
    if (!durable) {
        KeepInputs(pass, files, error);
        return;
    }
    DeleteInputs(pass, files);
}
