#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <string>

#include "platform/WavePlayer.h"
#include "support/TestSupport.h"

namespace {

void Put32(std::string& out, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out += static_cast<char>((v >> (8 * i)) & 0xff);
}
void Put16(std::string& out, std::uint16_t v) {
    out += static_cast<char>(v & 0xff);
    out += static_cast<char>(v >> 8);
}

// A PCM WAV with an extra chunk before "data" (as many editors write).
std::string Wave(std::uint16_t format, std::uint16_t bits, const std::string& samples) {
    std::string fmt;
    Put16(fmt, format);
    Put16(fmt, 2);
    Put32(fmt, 8000);
    Put32(fmt, 8000 * 2 * bits / 8);
    Put16(fmt, static_cast<std::uint16_t>(2 * bits / 8));
    Put16(fmt, bits);
    std::string body = "WAVEfmt ";
    Put32(body, static_cast<std::uint32_t>(fmt.size()));
    body += fmt + "LIST";
    Put32(body, 3);
    body += "abc";
    body += '\0';  // odd chunks are padded
    body += "data";
    Put32(body, static_cast<std::uint32_t>(samples.size()));
    body += samples;
    std::string file = "RIFF";
    Put32(file, static_cast<std::uint32_t>(body.size()));
    return file + body;
}

class WavePlayerTest : public TSandboxTest {};

TEST_F(WavePlayerTest, ReadsPcmAndRefusesOtherFiles) {
    const std::string samples(400, '\x10');
    MakeFileWithText(Root() / "ok.wav", Wave(1, 16, samples));
    TWaveData wave;
    ASSERT_TRUE(ReadWaveFile((Root() / "ok.wav").string(), wave));
    EXPECT_EQ(wave.Channels, 2);
    EXPECT_EQ(wave.SampleRate, 8000);
    EXPECT_EQ(wave.BitsPerSample, 16);
    EXPECT_EQ(wave.Samples, samples);

    MakeFileWithText(Root() / "float.wav", Wave(3, 32, samples));
    MakeFileWithText(Root() / "text.wav", "not a sound");
    for (const char* name : {"float.wav", "text.wav", "missing.wav"}) {
        TWaveData other;
        EXPECT_FALSE(ReadWaveFile((Root() / name).string(), other)) << name;
    }
}

// Peak resident size in KiB since the last ResetPeakResident.
long PeakResidentKiB() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmHWM:", 0) == 0)
            return std::stol(line.substr(6));
    return -1;
}
bool ResetPeakResident() {
    std::ofstream clear("/proc/self/clear_refs");
    return static_cast<bool>(clear << "5" << std::flush);
}

// A sound of a few KB must not cost the 64 MiB that the largest file may have.
TEST_F(WavePlayerTest, SmallFileCostsLittleMemory) {
    MakeFileWithText(Root() / "small.wav", Wave(1, 16, std::string(1600, '\x10')));
    if (!ResetPeakResident())
        GTEST_SKIP() << "cannot reset the peak resident size here";
    const long before = PeakResidentKiB();
    TWaveData wave;
    ASSERT_TRUE(ReadWaveFile((Root() / "small.wav").string(), wave));
    EXPECT_EQ(wave.Samples.size(), 1600u);
    EXPECT_LT(PeakResidentKiB() - before, 16 * 1024);
}

TEST_F(WavePlayerTest, PlayingWithoutDeviceOrFileIsQuiet) {
    MakeFileWithText(Root() / "ok.wav", Wave(1, 8, std::string(80, '\x80')));
    TWavePlayer player;
    EXPECT_FALSE(player.Play());  // no file name
    player.SetFileName((Root() / "missing.wav").string());
    EXPECT_FALSE(player.Play());
    // With or without a sound card this returns (and plays at most 10 ms).
    player.SetFileName((Root() / "ok.wav").string());
    (void)player.Play();
}

// ALSA is loaded at the first sound; without it a sound is not played and the reason is traced
// once, not at every event.
TEST_F(WavePlayerTest, MissingSoundLibraryIsOneTraceLine) {
    MakeFileWithText(Root() / "ok.wav", Wave(1, 8, std::string(80, '\x80')));
    SetSoundLibrary("libdrovix2-no-such-sound.so.2");
    TWavePlayer player;
    player.SetFileName((Root() / "ok.wav").string());
    EXPECT_FALSE(player.Play());
    EXPECT_FALSE(player.Play());
    SetSoundLibrary("libasound.so.2");
    EXPECT_EQ(trace_->Count("No event sounds: libdrovix2-no-such-sound.so.2"), 1);
}

}  // namespace
