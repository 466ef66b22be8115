#pragma once

#include <cstdint>
#include <optional>
#include <random>
#include <string>
#include <vector>

namespace tf::session {

// Picks "another file of the same directory" for the playback mode that opens
// a new song when one has ended. A draw n = ⌊r × 50 / 32767⌋ + s (r random in
// 0..32767, s the n of the previous pick, 0 at first) walks n names through
// the directory's "*.mid" listing, starting again at its end; the name reached
// last is the pick. The walk is computed, not stepped, so it ends however
// large n grows.
class FilePicker {
public:
    explicit FilePicker(std::uint32_t seed = std::random_device{}());

    // The directory part of a file name: everything before its last '/'
    // (empty when there is none).
    static std::string directoryOf(const std::string& fileName);

    // A full file name from the directory, or nothing when the directory
    // holds no MIDI file or cannot be listed.
    std::optional<std::string> pick(const std::string& directory);
    // The walk itself over a given listing, with r given (for tests). A draw
    // of 0 takes the first name.
    std::optional<std::size_t> pickIndex(const std::vector<std::string>& listing, int r);

    std::uint64_t lifetimeCounter() const noexcept { return m_lifetime; }

private:
    std::uint64_t m_lifetime = 0;
    std::mt19937 m_random;
};

} // namespace tf::session
