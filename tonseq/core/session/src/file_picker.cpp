/*
 * Lists a directory's MIDI files and turns a random draw plus the running total of earlier draws
 * into an index into that listing.
 */
#include "tonseq/session/file_picker.hpp"

#include "tfcl/exception.hpp"
#include "tfcl/file_finder.hpp"

namespace tf::session {

FilePicker::FilePicker(std::uint32_t seed) : m_random(seed) {}

std::string FilePicker::directoryOf(const std::string& fileName)
{
    const auto slash = fileName.rfind('/');
    return slash == std::string::npos ? std::string() : fileName.substr(0, slash);
}

std::optional<std::size_t> FilePicker::pickIndex(const std::vector<std::string>& listing, int r)
{
    if (listing.empty())
        return std::nullopt;
    // With r = 16384 and a previous n of 3, the draw is 25 + 3 = 28; in a listing of 10 names that
    // gives index 27 % 10 = 7.
    const std::uint64_t n = static_cast<std::uint64_t>(r) * 50 / 32767 + m_lifetime;
    // Handled apart, because n - 1 would wrap round in unsigned arithmetic.
    if (n == 0)
        return 0;
    m_lifetime = n;
    return static_cast<std::size_t>((n - 1) % listing.size());
}

std::optional<std::string> FilePicker::pick(const std::string& directory)
{
    std::vector<std::string> listing;
    try {
        FileFinder finder(directory.empty() ? std::string(".") : directory, "*.mid");
        // Left only by the exception; names gathered before it are kept.
        for (;;)
            listing.push_back(finder.next());
    } catch (const Exception&) {
        // The listing ends with "no more files" (or cannot be taken at all).
    }
    const int r = std::uniform_int_distribution<int>(0, 32767)(m_random);
    const auto index = pickIndex(listing, r);
    if (!index)
        return std::nullopt;
    return (directory.empty() ? std::string() : directory + "/") + listing[*index];
}

} // namespace tf::session
