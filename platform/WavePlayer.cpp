/*
 * Plays a PCM WAVE file on the default ALSA device. ReadWaveFile reads the whole file, walks its
 * RIFF chunks for the format and the samples, and checks the format. Play then gets the library
 * from Alsa(), which loads it through dlopen at the first sound and keeps it for the process; Play
 * opens the device, sets the format and writes samples until all are taken. A library that cannot
 * be loaded is reported once, and later sounds simply return false. SetSoundLibrary names another
 * file and makes the next sound try again.
 */
#include "platform/WavePlayer.h"

#include <alsa/asoundlib.h>
#include <dlfcn.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <mutex>
#include <utility>

#include "platform/TraceSink.h"

namespace {

std::uint32_t Le32(const std::string& data, std::size_t at) {
    // Numbers are read little-endian, as RIFF stores them: bytes 0x10 0x00 0x00 0x00 give 16. The
    // caller keeps at+3 inside data.
    return static_cast<std::uint32_t>(static_cast<unsigned char>(data[at])) |
           static_cast<std::uint32_t>(static_cast<unsigned char>(data[at + 1])) << 8 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(data[at + 2])) << 16 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(data[at + 3])) << 24;
}

std::uint16_t Le16(const std::string& data, std::size_t at) {
    return static_cast<std::uint16_t>(static_cast<unsigned char>(data[at]) |
                                      static_cast<unsigned char>(data[at + 1]) << 8);
}

void SilentAlsaErrors(const char*, int, const char*, int, const char*, ...) {}

constexpr std::size_t kMaxWaveBytes = 64u * 1024 * 1024;

// The few ALSA routines a sound needs, from the library loaded at the first sound: a service
// that never plays one (under PrivateDevices=yes it cannot) does not need ALSA installed.
struct TAlsa {
    void* Library = nullptr;  // never closed (see Loader)
    decltype(&snd_lib_error_set_handler) SetErrorHandler = nullptr;
    decltype(&snd_pcm_open) Open = nullptr;
    decltype(&snd_pcm_close) Close = nullptr;
    decltype(&snd_pcm_set_params) SetParams = nullptr;
    decltype(&snd_pcm_writei) Write = nullptr;
    decltype(&snd_pcm_recover) Recover = nullptr;
    decltype(&snd_pcm_drain) Drain = nullptr;
};

struct TAlsaLoader {
    std::mutex Mutex;
    std::string FileName = "libasound.so.2";
    bool Tried = false;
    std::unique_ptr<TAlsa> Alsa;
};

// Never destroyed, and the library is never unloaded: ALSA keeps global state (its parsed
// configuration) that must stay reachable for the life of the process.
TAlsaLoader& Loader() {
    static TAlsaLoader* const loader = new TAlsaLoader;
    return *loader;
}

template <typename TFunction>
bool Resolve(void* library, const char* name, TFunction& function) {
    function = reinterpret_cast<TFunction>(dlsym(library, name));
    return function != nullptr;
}

// Loads the library once per process; a missing one is a single trace line, then no sound.
const TAlsa* Alsa() {
    TAlsaLoader& loader = Loader();
    const std::lock_guard lock(loader.Mutex);
    // A failed load also sets Tried, so later sounds return nullptr at once without another trace
    // line.
    if (loader.Tried) return loader.Alsa.get();
    loader.Tried = true;
    auto alsa = std::make_unique<TAlsa>();
    alsa->Library = dlopen(loader.FileName.c_str(), RTLD_NOW | RTLD_LOCAL);
    void* library = alsa->Library;
    if (library == nullptr ||
        !Resolve(library, "snd_lib_error_set_handler", alsa->SetErrorHandler) ||
        !Resolve(library, "snd_pcm_open", alsa->Open) ||
        !Resolve(library, "snd_pcm_close", alsa->Close) ||
        !Resolve(library, "snd_pcm_set_params", alsa->SetParams) ||
        !Resolve(library, "snd_pcm_writei", alsa->Write) ||
        !Resolve(library, "snd_pcm_recover", alsa->Recover) ||
        !Resolve(library, "snd_pcm_drain", alsa->Drain)) {
        // dlerror explains a failed dlopen or dlsym. When it has nothing to say, the library is
        // named as incomplete.
        const char* reason = dlerror();
        WriteTraceLine("Drovix2 " + VersionText() + ": No event sounds: " +
                       (reason != nullptr ? reason : loader.FileName + " is incomplete"));
        return nullptr;
    }
    // ALSA writes its own diagnostics to standard error; a missing device is not worth a line.
    alsa->SetErrorHandler(SilentAlsaErrors);
    loader.Alsa = std::move(alsa);
    return loader.Alsa.get();
}

}  // namespace

void SetSoundLibrary(std::string_view fileName) {
    TAlsaLoader& loader = Loader();
    const std::lock_guard lock(loader.Mutex);
    // The old TAlsa goes, but its library stays loaded. The next Alsa() call loads the named file
    // afresh.
    loader.FileName = fileName;
    loader.Tried = false;
    loader.Alsa.reset();
}

bool ReadWaveFile(std::string_view fileName, TWaveData& wave) {
    std::ifstream in{std::string(fileName), std::ios::binary | std::ios::ate};
    if (!in) return false;
    // Sized by the file: a sound of a few KB costs a few KB, not the largest size allowed.
    const std::streamoff fileSize = in.tellg();
    // Fewer than 12 bytes cannot hold the RIFF and WAVE tags. A failed seek back to the start also
    // ends here.
    if (fileSize < 12 || static_cast<std::uintmax_t>(fileSize) > kMaxWaveBytes ||
        !in.seekg(0))
        return false;
    std::string data(static_cast<std::size_t>(fileSize), '\0');
    in.read(data.data(), static_cast<std::streamsize>(data.size()));
    data.resize(static_cast<std::size_t>(in.gcount()));
    if (data.size() < 12 || data.compare(0, 4, "RIFF") != 0 || data.compare(8, 4, "WAVE") != 0)
        return false;
    bool haveFormat = false;
    // Each chunk is a four-byte id, a four-byte length and its body. The loop stops when fewer
    // than 8 bytes are left for a header.
    for (std::size_t at = 12; at + 8 <= data.size();) {
        const std::string id = data.substr(at, 4);
        const std::uint32_t length = Le32(data, at + 4);
        const std::size_t body = at + 8;
        if (length > data.size() - body) {
            // A truncated data chunk still plays what is there.
            if (id != "data") return false;
        }
        const std::size_t available = std::min<std::size_t>(length, data.size() - body);
        // A fmt chunk shorter than 16 bytes is skipped, leaving the format unknown.
        if (id == "fmt " && available >= 16) {
            if (Le16(data, body) != 1) return false;  // PCM only
            wave.Channels = Le16(data, body + 2);
            wave.SampleRate = static_cast<int>(Le32(data, body + 4));
            wave.BitsPerSample = Le16(data, body + 14);
            haveFormat = true;
        } else if (id == "data") {
            if (!haveFormat) return false;
            // The samples take over the file's buffer instead of a second copy.
            data.resize(body + available);
            data.erase(0, body);
            wave.Samples = std::move(data);
            return wave.Channels > 0 && wave.Channels <= 8 && wave.SampleRate > 0 &&
                   (wave.BitsPerSample == 8 || wave.BitsPerSample == 16 ||
                    wave.BitsPerSample == 24 || wave.BitsPerSample == 32);
        }
        // An odd-length body is followed by one pad byte: a 15-byte chunk at 12 moves the next
        // header to 12+8+15+1 = 36.
        at = body + available + (available & 1);
    }
    return false;
}

bool TWavePlayer::Play() const {
    TWaveData wave;
    if (fileName_.empty() || !ReadWaveFile(fileName_, wave)) return false;
    const TAlsa* alsa = Alsa();
    if (alsa == nullptr) return false;

    snd_pcm_t* opened = nullptr;
    if (alsa->Open(&opened, "default", SND_PCM_STREAM_PLAYBACK, 0) < 0) return false;
    // The unique_ptr closes the device on every return below, through the loaded library's close.
    const std::unique_ptr<snd_pcm_t, decltype(&snd_pcm_close)> device(opened, alsa->Close);
    snd_pcm_t* pcm = device.get();
    snd_pcm_format_t format = SND_PCM_FORMAT_U8;
    if (wave.BitsPerSample == 16) format = SND_PCM_FORMAT_S16_LE;
    if (wave.BitsPerSample == 24) format = SND_PCM_FORMAT_S24_3LE;
    if (wave.BitsPerSample == 32) format = SND_PCM_FORMAT_S32_LE;
    bool played = false;
    // Asks for interleaved frames, allows resampling, and sets a latency of 500000 microseconds,
    // which is half a second.
    if (alsa->SetParams(pcm, format, SND_PCM_ACCESS_RW_INTERLEAVED,
                           static_cast<unsigned>(wave.Channels),
                           static_cast<unsigned>(wave.SampleRate), 1, 500000) == 0) {
        const std::size_t frameBytes =
            static_cast<std::size_t>(wave.Channels) * (wave.BitsPerSample / 8);
        const char* next = wave.Samples.data();
        // Only whole frames are played: with 2 channels of 16 bits a frame is 4 bytes, so 102
        // bytes give 25 frames and the last 2 bytes are not played.
        snd_pcm_uframes_t left = wave.Samples.size() / frameBytes;
        played = true;
        int recoveries = 0;
        while (left > 0) {
            // writei may take fewer frames than offered, so the pointer and count advance by what
            // it took.
            snd_pcm_sframes_t written = alsa->Write(pcm, next, left);
            // At most 10 recoveries are made per sound, counted over the whole play, so a device
            // that keeps failing ends the loop.
            if (written < 0 && ++recoveries <= 10)
                written = alsa->Recover(pcm, static_cast<int>(written), 1);
            if (written < 0) {
                played = false;
                break;
            }
            next += static_cast<std::size_t>(written) * frameBytes;
            left -= static_cast<snd_pcm_uframes_t>(written);
        }
        // Draining waits until the queued frames have played before the device is closed. A failed
        // write skips it.
        if (played) alsa->Drain(pcm);
    }
    return played;
}
