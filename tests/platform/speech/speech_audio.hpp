#pragma once

// Test speech made on the spot with the installed synthesizers and sox, so
// that no recordings are stored.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <string>
#include <vector>

namespace tf::test {

// The default command words of the two languages.
inline const std::vector<std::string> englishCommands = {
    "play", "record", "pause", "stop", "fast forward", "rewind", "next piece", "previous piece"};
inline const std::vector<std::string> germanCommands = {
    "Abspielen", "Aufnehmen",    "Pause",         "Stopp",
    "Vorspulen", "Zurückspulen", "Nächster Satz", "Voriger Satz"};

inline std::string quoted(const std::string& s)
{
    std::string out = "'";
    for (char c : s)
        out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

inline bool run(const std::string& command)
{
    // NOLINTNEXTLINE(concurrency-mt-unsafe): the tests make their audio on one thread
    return std::system((command + " >/dev/null 2>&1").c_str()) == 0;
}

// 16 kHz mono 16-bit from any WAV file.
inline bool to16k(const std::string& in, const std::string& out)
{
    return run("sox -R " + quoted(in) + " -r 16000 -c 1 -b 16 " + quoted(out));
}

// English with a flite voice (kal16, awb, rms, slt).
inline bool speakEnglish(const std::string& voice, const std::string& text, const std::string& out)
{
    return run("flite -voice " + quoted(voice) + " -t " + quoted(text) + " -o " +
               quoted(out + ".raw.wav")) &&
           to16k(out + ".raw.wav", out);
}

// German with an espeak-ng voice (de, de+m3, ...).
inline bool speakGerman(const std::string& voice, const std::string& text, const std::string& out)
{
    return run("espeak-ng -v " + quoted(voice) + " -w " + quoted(out + ".raw.wav") + " " +
               quoted(text)) &&
           to16k(out + ".raw.wav", out);
}

// Any espeak-ng voice (English accents as well as German) at a rate in words
// per minute.
inline bool speakEspeak(const std::string& voice, int wordsPerMinute, const std::string& text,
                        const std::string& out)
{
    return run("espeak-ng -v " + quoted(voice) + " -s " + std::to_string(wordsPerMinute) + " -w " +
               quoted(out + ".raw.wav") + " " + quoted(text)) &&
           to16k(out + ".raw.wav", out);
}

// Whether a tuning voice's name is an espeak-ng German one ("de", "de+f2");
// the others are flite's English voices.
inline bool isGermanVoice(const std::string& voice)
{
    return voice.rfind("de", 0) == 0;
}

// A spoken file trimmed of the silence around it.
inline bool trimmed(const std::string& said, const std::string& out)
{
    return run("sox -R " + quoted(said) + " " + quoted(out) +
               " silence 1 0.01 0.5% reverse silence 1 0.01 0.5% reverse");
}

// A word said by a tuning voice (flite for English, espeak-ng for German),
// trimmed of the silence around it.
inline bool speakTrimmed(const std::string& voice, const std::string& word, const std::string& out)
{
    const std::string said = out + ".said.wav";
    return (isGermanVoice(voice) ? speakGerman(voice, word, said)
                                 : speakEnglish(voice, word, said)) &&
           trimmed(said, out);
}

inline double rmsOf(std::span<const std::int16_t> samples)
{
    double sum = 0;
    for (const std::int16_t x : samples)
        sum += static_cast<double>(x) * x;
    return samples.empty() ? 0.0 : std::sqrt(sum / static_cast<double>(samples.size()));
}

// Where a word goes in a background and how loud both are (RMS, dB of full
// scale): by default as the evaluation set places a word in a quiet room.
struct Placement {
    double leadSeconds = 0.3; // background before the word; a second of it follows
    double speechDb = -26;
    double noiseDb = -66;
    double gainDb = 0; // the whole file louder afterwards: a microphone with more gain
};

// The word over the background, or nothing when the background is shorter
// than the placed word or either is silent.
inline std::vector<std::int16_t> placeInNoise(std::span<const std::int16_t> speech,
                                              std::span<const std::int16_t> noise,
                                              const Placement& p)
{
    const auto leadSamples = static_cast<std::size_t>(p.leadSeconds * 16000);
    const std::size_t length = leadSamples + speech.size() + 16000;
    const double speechRms = rmsOf(speech);
    const double noiseRms = rmsOf(noise);
    if (speech.empty() || noise.size() < length || speechRms == 0 || noiseRms == 0)
        return {};
    const double gain = std::pow(10.0, p.gainDb / 20);
    const double speechGain = gain * 32768 * std::pow(10.0, p.speechDb / 20) / speechRms;
    const double noiseGain = gain * 32768 * std::pow(10.0, p.noiseDb / 20) / noiseRms;
    std::vector<std::int16_t> mixed(length);
    for (std::size_t i = 0; i < length; ++i) {
        const double s = i >= leadSamples && i - leadSamples < speech.size()
                             ? speech[i - leadSamples] * speechGain
                             : 0.0;
        mixed[i] = static_cast<std::int16_t>(
            std::clamp(std::lround(s + noise[i] * noiseGain), -32768L, 32767L));
    }
    return mixed;
}

// The files one after another, each followed by a pause.
inline bool joinWithPauses(const std::vector<std::string>& files, double pauseSeconds,
                           const std::string& out)
{
    std::vector<std::string> padded;
    for (std::size_t i = 0; i < files.size(); ++i) {
        padded.push_back(out + "." + std::to_string(i) + ".wav");
        if (!run("sox -R " + quoted(files[i]) + " " + quoted(padded.back()) + " pad 0.3 " +
                 std::to_string(pauseSeconds)))
            return false;
    }
    std::string concat = "sox -R";
    for (const std::string& p : padded)
        concat += " " + quoted(p);
    const std::string clean = out + ".clean.wav";
    if (!run(concat + " " + quoted(clean)))
        return false;
    // A faint noise floor, as every microphone has: digitally silent pauses
    // are unlike anything the recogniser meets in use.
    const std::string floor = out + ".floor.wav";
    return run("sox -R -n -r 16000 -c 1 -b 16 " + quoted(floor) + " synth $(soxi -D " +
               quoted(clean) + ") whitenoise vol 0.003") &&
           run("sox -R -m " + quoted(clean) + " " + quoted(floor) + " " + quoted(out));
}

// One spoken file after leadSeconds of quiet and before a second of it, over
// the same faint noise floor as joinWithPauses: as a command comes after the
// microphone has been listening to a quiet room.
inline bool afterQuiet(const std::string& spoken, double leadSeconds, const std::string& out)
{
    const std::string clean = out + ".clean.wav";
    const std::string floor = out + ".floor.wav";
    return run("sox -R " + quoted(spoken) + " " + quoted(clean) + " pad " +
               std::to_string(leadSeconds) + " 1") &&
           run("sox -R -n -r 16000 -c 1 -b 16 " + quoted(floor) + " synth $(soxi -D " +
               quoted(clean) + ") whitenoise vol 0.003") &&
           run("sox -R -m " + quoted(clean) + " " + quoted(floor) + " " + quoted(out));
}

// One spoken file after leadSeconds of exact zeros and before a second of
// them, at the level afterQuiet gives it: an input that is muted or gated
// until the word comes.
inline bool afterDigitalSilence(const std::string& spoken, double leadSeconds,
                                const std::string& out)
{
    return run("sox -R " + quoted(spoken) + " " + quoted(out) + " pad " +
               std::to_string(leadSeconds) + " 1 vol 0.5");
}

// The samples of a 16 kHz mono 16-bit WAV file as made above (44-byte header).
inline std::vector<std::int16_t> samplesOf(const std::string& file)
{
    std::vector<std::int16_t> samples;
    FILE* f = std::fopen(file.c_str(), "rb");
    if (f == nullptr)
        return samples;
    std::fseek(f, 44, SEEK_SET);
    std::int16_t buffer[1024];
    std::size_t n = 0;
    while ((n = std::fread(buffer, 2, 1024, f)) > 0)
        samples.insert(samples.end(), buffer, buffer + n);
    std::fclose(f);
    return samples;
}

// Seconds of silence or of white, pink or brown noise.
inline bool makeNoise(const std::string& kind, double seconds, const std::string& out)
{
    if (kind == "silence")
        return run("sox -R -n -r 16000 -c 1 -b 16 " + quoted(out) + " trim 0 " +
                   std::to_string(seconds));
    return run("sox -R -n -r 16000 -c 1 -b 16 " + quoted(out) + " synth " +
               std::to_string(seconds) + " " + kind + "noise vol 0.3");
}

inline double durationSeconds(const std::string& file)
{
    // 16 kHz mono 16-bit with a 44-byte header, as made above.
    FILE* f = std::fopen(file.c_str(), "rb");
    if (f == nullptr)
        return 0;
    std::fseek(f, 0, SEEK_END);
    const long size = std::ftell(f);
    std::fclose(f);
    return size > 44 ? static_cast<double>(size - 44) / 32000.0 : 0;
}

} // namespace tf::test
