#pragma once

#include <cstdint>
#include <limits>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace tf::speech {

// The acoustic model's phones (context-independent), by its names.
inline constexpr const char* modelPhones[] = {
    "AA", "AE", "AH", "AO", "AW", "AY", "B",  "CH", "D", "DH", "EH", "ER", "EY",
    "F",  "G",  "HH", "IH", "IY", "JH", "K",  "L",  "M", "N",  "NG", "OW", "OY",
    "P",  "R",  "S",  "SH", "T",  "TH", "UH", "UW", "V", "W",  "Y",  "Z",  "ZH"};

// One phone of a heard command, aligned on its own: its frames, and how much
// worse (per frame) the phone explains them than the best free phones do
// over the same frames (0: as well; far below: another sound).
struct PhoneFit {
    std::string phone;
    int frames = 0;
    double margin = 0;
};

// The phones of a heard command, forced in order over exactly the command's
// samples, each against a free loop of phones over the same samples.
struct PhoneAlignment {
    // False when the phones could not be forced through the samples (too
    // few frames for them); the fits are then empty and decide nothing.
    bool aligned = false;
    std::vector<PhoneFit> phones;

    // The phone with the lowest margin; none when not aligned.
    const PhoneFit* worst() const;
    // The worst phone's margin; +infinity when not aligned.
    double worstMargin() const;
};

// A second look at a heard command, phone by phone. PocketSphinx reports
// words only; this holds two small decoders of its own and hears the
// command's samples twice: forced through the heard pronunciation's phones
// in order (one-phone words in a chain, in context), and as a free loop of
// context-independent phones. A phone that the loop explains much better
// over the same frames was perhaps not said. Costs some 50 ms per command
// (two decoder passes over its samples), so it runs only when asked. Not
// thread-safe.
class PhoneCheck {
public:
    // Throws std::runtime_error when the model cannot be loaded.
    PhoneCheck(const std::string& modelDirectory, const std::string& dictionaryFile);
    ~PhoneCheck();
    PhoneCheck(const PhoneCheck&) = delete;
    PhoneCheck& operator=(const PhoneCheck&) = delete;

    // Aligns samples (16 kHz mono, the command's own) with phones (the
    // heard pronunciation, space-separated), both passes normalised by
    // cepstralMean (the recogniser's, as the command was heard; empty: the
    // model's initial mean).
    PhoneAlignment align(std::span<const std::int16_t> samples, const std::string& phones,
                         const std::vector<float>& cepstralMean);

private:
    struct Decoder;
    std::unique_ptr<Decoder> m_decoder;
};

} // namespace tf::speech
