/*
 * Keeps one process-wide trace sink behind a mutex and makes the default sink lazily, at the first
 * line written while none is set. DROVIX2_TRACE chooses that sink: "stderr", else a file opened
 * for appending, else syslog. WriteTraceLine copies the shared pointer under the lock and writes
 * outside it. A slow sink therefore does not hold up SetTraceSink, and a sink being replaced lives
 * until its last line is done.
 */
#include "platform/TraceSink.h"

#include <syslog.h>

#include <cstdio>
#include <cstdlib>
#include <mutex>

#include "Version.h"
#include "platform/LogText.h"

namespace {

class TSyslogSink final : public TTraceSink {
public:
    void WriteLine(std::string_view line) override {
        // The precision bounds the output by the view's size, since the view need not end in a
        // zero byte. The line is never read as a format.
        syslog(LOG_DEBUG, "%.*s", static_cast<int>(line.size()), line.data());
    }
};

class TStreamSink final : public TTraceSink {
public:
    explicit TStreamSink(FILE* stream, bool owned) : stream_(stream), owned_(owned) {}
    ~TStreamSink() override {
        if (owned_ && stream_ != nullptr) std::fclose(stream_);
    }
    void WriteLine(std::string_view line) override {
        // One lock per line keeps lines from different threads whole, and the flush makes each
        // line visible at once.
        std::lock_guard lock(mutex_);
        std::fwrite(line.data(), 1, line.size(), stream_);
        std::fputc('\n', stream_);
        std::fflush(stream_);
    }

private:
    std::mutex mutex_;
    FILE* stream_;
    bool owned_;
};

struct TTraceState {
    std::mutex mutex;
    std::shared_ptr<TTraceSink> sink;
    std::string identifier = "Drovix2";
    std::string version = std::to_string(kVersionMajor) + "." + std::to_string(kVersionMinor) +
                          "." + std::to_string(kVersionPatch) + "." +
                          std::to_string(kVersionBuild);
};

TTraceState& State() {
    static TTraceState state;
    return state;
}

std::shared_ptr<TTraceSink> MakeDefaultSink(const std::string& identifier) {
    const char* target = std::getenv("DROVIX2_TRACE");
    if (target != nullptr && std::string_view(target) == "stderr")
        return std::make_shared<TStreamSink>(stderr, false);
    if (target != nullptr && *target != '\0') {
        if (FILE* file = std::fopen(target, "a")) return std::make_shared<TStreamSink>(file, true);
    }
    static std::string ident;  // openlog keeps the pointer
    ident = identifier;
    openlog(ident.c_str(), LOG_PID, LOG_USER);
    return std::make_shared<TSyslogSink>();
}

}  // namespace

void SetTraceSink(std::shared_ptr<TTraceSink> sink) {
    auto& state = State();
    std::lock_guard lock(state.mutex);
    state.sink = std::move(sink);
}

void SetTraceIdentifier(std::string_view identifier) {
    auto& state = State();
    std::lock_guard lock(state.mutex);
    // The identifier is used only when a default sink is made. It must be set before the first
    // line, or before a SetTraceSink(nullptr), to take effect.
    state.identifier = identifier;
}

void WriteTraceLine(std::string_view line) noexcept {
    try {
        std::shared_ptr<TTraceSink> sink;
        {
            auto& state = State();
            std::lock_guard lock(state.mutex);
            if (!state.sink) state.sink = MakeDefaultSink(state.identifier);
            sink = state.sink;
        }
        // Names and server replies in a line must not break it or forge another one.
        sink->WriteLine(EscapeControls(line));
    } catch (...) {
        // A trace that cannot be written is simply not seen.
    }
}

const std::string& VersionText() { return State().version; }
