#pragma once

#include "tfplatform/profile/profile_document.hpp"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace tf::profile {

// A profile file: applications holding keys with byte-string values.
//
// Opening reads the file once; reads answer from that picture and from this
// object's own writes. Every write is a transaction on the file:
//   1. lock the file (flock) and make sure the lock is on the file the name
//      now refers to, since a writer replaces the file by renaming;
//   2. read and parse the file again, so entries other programs wrote since
//      are kept;
//   3. apply the change, write the whole text to a temporary file beside it,
//      sync it and rename it over the profile, then sync the directory.
// A killed writer thus leaves the old or the new profile, never a mixture.
// A file that is not profile text is never written over.
// All failures throw ProfileError.
class ProfileFile {
public:
    enum class OpenMode {
        create,  // create the file, and its folder, when absent
        existing // fail when the file is absent
    };

    explicit ProfileFile(std::filesystem::path path, OpenMode mode = OpenMode::create);

    const std::filesystem::path& path() const { return m_path; }
    const ProfileDocument& document() const { return m_document; }

    // Throw ProfileError (missingEntry) when the entry is absent; readInteger
    // also (badValue) when the value is not a decimal 32-bit integer.
    std::string readString(std::string_view key, std::string_view application) const;
    std::int32_t readInteger(std::string_view key, std::string_view application) const;

    bool containsKey(std::string_view key, std::string_view application) const;
    std::vector<std::string> applicationNames() const;

    // The value may hold any bytes.
    void writeString(std::string_view key, std::string_view value, std::string_view application);
    void writeInteger(std::string_view key, std::int32_t value, std::string_view application);
    void deleteApplication(std::string_view application);

    // One write transaction (see above) applying change to the current file contents.
    void modify(const std::function<void(ProfileDocument&)>& change);

private:
    std::filesystem::path m_path;
    ProfileDocument m_document;
};

} // namespace tf::profile
