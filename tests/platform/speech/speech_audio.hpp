#pragma once

// Test speech made on the spot with the installed synthesizers and sox, so
// that no recordings are stored.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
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
