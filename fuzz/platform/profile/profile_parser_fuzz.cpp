// Feeds arbitrary bytes to the profile parser. Whatever parses must format
// back to the same text, and a write or a deletion on it must keep every
// other readable entry.
#include "tfplatform/profile/profile_document.hpp"
#include "tfplatform/profile/profile_error.hpp"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

using tf::profile::ProfileDocument;
using tf::profile::ProfileEntry;

namespace {

void check(bool condition)
{
    if (!condition)
        std::abort();
}

// The entries of before, with (application, key) set to value or the
// application removed, as the document should read after that change.
std::vector<ProfileEntry> expectedAfterSet(std::vector<ProfileEntry> before,
                                           const ProfileEntry& set)
{
    const auto same = std::find_if(before.begin(), before.end(), [&](const ProfileEntry& e) {
        return e.application == set.application && e.key == set.key;
    });
    if (same != before.end())
        same->value = set.value;
    else
        before.push_back(set);
    return before;
}

bool sameEntries(std::vector<ProfileEntry> a, std::vector<ProfileEntry> b)
{
    const auto order = [](const ProfileEntry& x, const ProfileEntry& y) {
        return std::tie(x.application, x.key) < std::tie(y.application, y.key);
    };
    std::sort(a.begin(), a.end(), order);
    std::sort(b.begin(), b.end(), order);
    return a == b;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    ProfileDocument document;
    try {
        document = ProfileDocument::parse(text);
    } catch (const tf::profile::ProfileError&) {
        return 0;
    }

    // Unchanged, the text comes back as it was, with a line feed at its end.
    std::string expected = text;
    const std::string_view body =
        std::string_view(text).substr(text.starts_with("\xEF\xBB\xBF") ? 3 : 0);
    if (!body.empty() && !body.ends_with('\n'))
        expected += '\n';
    check(document.format() == expected);

    const std::vector<ProfileEntry> entries = document.entries();
    check(sameEntries(ProfileDocument::parse(document.format()).entries(), entries));

    // A write of bytes taken from the input itself.
    const std::size_t third = size / 3;
    const ProfileEntry written{text.substr(0, third), text.substr(third, third),
                               text.substr(2 * third)};
    ProfileDocument changed = document;
    changed.set(written.application, written.key, written.value);
    const ProfileDocument reread = ProfileDocument::parse(changed.format());
    check(sameEntries(reread.entries(), expectedAfterSet(entries, written)));

    // Deleting one application keeps all the others.
    if (!entries.empty()) {
        const std::string removed = entries[size % entries.size()].application;
        changed = document;
        check(changed.removeApplication(removed));
        std::vector<ProfileEntry> kept = entries;
        std::erase_if(kept, [&](const ProfileEntry& e) { return e.application == removed; });
        check(sameEntries(ProfileDocument::parse(changed.format()).entries(), kept));
    }
    return 0;
}
