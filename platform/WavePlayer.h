// Plays a rule's event sound (a PCM WAV file) on the default ALSA device. ALSA is loaded at the
// first sound, so a program that plays none runs without it.
#pragma once

#include <string>
#include <string_view>

// One per rule worker. No audio device, an unreadable file or a format the device refuses
// means no sound and no error.
class TWavePlayer {
public:
    void SetFileName(std::string_view fileName) { fileName_ = fileName; }
    const std::string& FileName() const { return fileName_; }
    // Plays the file to its end in the calling thread; false when nothing was played.
    bool Play() const;

private:
    std::string fileName_;
};

// The PCM format and sample bytes of a WAV file; false when it is no PCM WAV we can play.
struct TWaveData {
    int Channels = 0;
    int SampleRate = 0;
    int BitsPerSample = 0;
    std::string Samples;
};
[[nodiscard]] bool ReadWaveFile(std::string_view fileName, TWaveData& wave);

// The sound library's file name (default "libasound.so.2"); the next sound loads it afresh.
// For tests: call it while no sound plays.
void SetSoundLibrary(std::string_view fileName);
