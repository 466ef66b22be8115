/*
 * Ties a parsed profile document to a file on disk. Opening reads and parses the file without a
 * lock; reads then answer from m_document alone. Writes all go through modify, which locks the
 * file, reads it afresh, applies the change and replaces the file by renaming a finished temporary
 * over it. The order matters: the lock must be held from before the second read until after the
 * rename, or another writer's entries could be lost. m_document takes the new state only once the
 * file has it.
 */
#include "tfplatform/profile/profile_file.hpp"

#include "tfplatform/posix/file_descriptor.hpp"
#include "tfplatform/profile/profile_error.hpp"

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>
#include <utility>

namespace tf::profile {
namespace {

namespace fs = std::filesystem;
using Reason = ProfileError::Reason;
using posix::FileDescriptor;

// Larger files are not settings; refusing them bounds what a read allocates.
constexpr std::size_t maxProfileSize = 16u << 20;

[[noreturn]] void throwIo(const std::string& what, const fs::path& path, int error)
{
    throw ProfileError(Reason::io,
                       what + " " + path.string() + ": " + std::generic_category().message(error));
}

// Opens without blocking on a FIFO and refuses anything but a regular file.
FileDescriptor openProfile(const fs::path& path, bool create, struct stat& status)
{
    const int flags = O_RDONLY | O_CLOEXEC | O_NONBLOCK | (create ? O_CREAT : 0);
    FileDescriptor fd(::open(path.c_str(), flags, 0666));
    if (fd.get() < 0) {
        // When creating, ENOENT means that a folder on the way is absent, so it is reported as an
        // io failure and not as a missing profile.
        if (errno == ENOENT && !create)
            throw ProfileError(Reason::missingEntry, "no profile " + path.string());
        throwIo("cannot open profile", path, errno);
    }
    if (::fstat(fd.get(), &status) != 0)
        throwIo("cannot examine profile", path, errno);
    if (!S_ISREG(status.st_mode))
        throw ProfileError(Reason::notAProfile,
                           "not a profile: " + path.string() + " is not a regular file");
    return fd;
}

std::string readText(int fd, const fs::path& path)
{
    std::string text;
    char buffer[65536];
    for (off_t offset = 0;;) {
        // pread takes the offset from this loop, so the result does not depend on the descriptor's
        // position. A count of 0 is the end of the file, and short reads simply lead to another
        // round.
        const ssize_t count = ::pread(fd, buffer, sizeof buffer, offset);
        if (count < 0) {
            if (errno == EINTR)
                continue;
            throwIo("cannot read profile", path, errno);
        }
        if (count == 0)
            break;
        // Checked before appending, so the text never grows past the limit of 16777216 bytes; a
        // file of exactly that size is still accepted.
        if (text.size() + static_cast<std::size_t>(count) > maxProfileSize)
            throw ProfileError(Reason::notAProfile,
                               "not a profile: " + path.string() + " is too large");
        text.append(buffer, static_cast<std::size_t>(count));
        offset += count;
    }
    return text;
}

ProfileDocument parseText(const std::string& text, const fs::path& path)
{
    try {
        return ProfileDocument::parse(text);
    } catch (const ProfileError& error) {
        // Keeps the reason and adds the path, which the parser does not know.
        throw ProfileError(error.reason(), std::string(error.what()) + " (" + path.string() + ")");
    }
}

// The file a write must replace: a profile reached through a symbolic link is
// replaced where it lies, so that the link survives.
fs::path replacementTarget(const fs::path& path)
{
    std::error_code error;
    if (!fs::is_symlink(path, error))
        return path;
    fs::path target = fs::weakly_canonical(path, error);
    return error ? path : target;
}

// Locks the file that the name refers to once the lock is held.
FileDescriptor lockCurrentFile(const fs::path& target, struct stat& held)
{
    for (;;) {
        // Opened anew on each round, because a lock belongs to the opened file and not to its
        // name. Creating here means that a profile deleted since it was opened comes back as an
        // empty file.
        FileDescriptor fd = openProfile(target, true, held);
        while (::flock(fd.get(), LOCK_EX) != 0)
            if (errno != EINTR)
                throwIo("cannot lock profile", target, errno);
        struct stat current {};
        // Device and inode together identify a file. If they differ, or the name is gone, the lock
        // is on a file that nobody will find by that name any more. held is filled again after the
        // wait, so that modify gets the current mode.
        if (::fstat(fd.get(), &held) == 0 && ::stat(target.c_str(), &current) == 0 &&
            held.st_dev == current.st_dev && held.st_ino == current.st_ino)
            return fd;
        // Another writer replaced the file while this one waited: lock the new one.
    }
}

std::string temporaryPrefix(const fs::path& target)
{
    return target.filename().string() + ".tmp-";
}

fs::path directoryOf(const fs::path& target)
{
    // A bare file name has an empty parent path, which cannot be opened as a directory, so "."
    // stands in.
    return target.has_parent_path() ? target.parent_path() : fs::path(".");
}

// Temporary files are only made under the lock, so one seen while holding the
// lock was left by a writer that was killed.
void removeAbandonedTemporaries(const fs::path& target)
{
    const std::string prefix = temporaryPrefix(target);
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(directoryOf(target), error)) {
        const std::string name = entry.path().filename().string();
        // The six extra characters are those mkstemp puts in place of XXXXXX in replaceFile; the
        // two must agree. For system.ini a name of 15 + 6 = 21 characters matches. A failed
        // removal is ignored and does not stop the write.
        if (name.size() == prefix.size() + 6 && name.starts_with(prefix))
            fs::remove(entry.path(), error);
    }
}

void writeAll(int fd, const std::string& text, const fs::path& path)
{
    for (std::size_t done = 0; done < text.size();) {
        const ssize_t count = ::write(fd, text.data() + done, text.size() - done);
        if (count < 0) {
            if (errno == EINTR)
                continue;
            throwIo("cannot write", path, errno);
        }
        // write may take only part of the text; the next round goes on behind what was taken.
        done += static_cast<std::size_t>(count);
    }
}

// Makes the rename itself durable. Failure is not reported, since the new profile is already in
// place by then.
void syncDirectory(const fs::path& directory)
{
    FileDescriptor fd(::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (fd.get() >= 0)
        ::fsync(fd.get());
}

void replaceFile(const fs::path& target, const std::string& text, mode_t mode)
{
    // The temporary lies in the target's own directory because rename cannot cross file systems.
    std::string temporary = (directoryOf(target) / (temporaryPrefix(target) + "XXXXXX")).string();
    FileDescriptor fd(::mkstemp(temporary.data()));
    if (fd.get() < 0)
        throwIo("cannot create a temporary file beside", target, errno);
    try {
        writeAll(fd.get(), text, temporary);
        // mkstemp creates the file for its owner alone, so the mode of the old profile is set
        // explicitly; fchmod is not subject to the umask.
        if (::fchmod(fd.get(), mode) != 0)
            throwIo("cannot set the mode of", temporary, errno);
        // The contents must be on disk before the rename, or a crash could leave the profile's
        // name on a file whose data never arrived.
        if (::fsync(fd.get()) != 0)
            throwIo("cannot sync", temporary, errno);
        // Closed by hand so that an error reported only at closing still stops the rename.
        if (fd.close() != 0)
            throwIo("cannot close", temporary, errno);
        if (::rename(temporary.c_str(), target.c_str()) != 0)
            throwIo("cannot replace profile", target, errno);
    } catch (...) {
        ::unlink(temporary.c_str());
        throw;
    }
    syncDirectory(directoryOf(target));
}

} // namespace

ProfileFile::ProfileFile(std::filesystem::path path, OpenMode mode) : m_path(std::move(path))
{
    const bool create = mode == OpenMode::create;
    if (create && m_path.has_parent_path()) {
        std::error_code error;
        // Folders that exist already are no error here. A bare file name has no parent path and
        // skips this step.
        fs::create_directories(m_path.parent_path(), error);
        if (error)
            throwIo("cannot create the folder of profile", m_path, error.value());
    }
    struct stat status {};
    const FileDescriptor fd = openProfile(m_path, create, status);
    // No lock is needed: writers replace the file whole, so the opened descriptor shows one
    // complete version. A newly created file is empty and gives an empty document.
    m_document = parseText(readText(fd.get(), m_path), m_path);
}

std::string ProfileFile::readString(std::string_view key, std::string_view application) const
{
    const std::string* value = m_document.find(application, key);
    if (value == nullptr)
        throw ProfileError(Reason::missingEntry, "no entry " + std::string(key) + " in [" +
                                                     std::string(application) + "]");
    return *value;
}

std::int32_t ProfileFile::readInteger(std::string_view key, std::string_view application) const
{
    const std::string text = readString(key, application);
    if (const auto value = ProfileDocument::parseInteger(text))
        return *value;
    throw ProfileError(Reason::badValue, "entry " + std::string(key) + " in [" +
                                             std::string(application) + "] is not an integer");
}

bool ProfileFile::containsKey(std::string_view key, std::string_view application) const
{
    return m_document.find(application, key) != nullptr;
}

std::vector<std::string> ProfileFile::applicationNames() const
{
    return m_document.applicationNames();
}

void ProfileFile::writeString(std::string_view key, std::string_view value,
                              std::string_view application)
{
    // The caller's views are captured by reference, which is sound because modify runs the change
    // before it returns.
    modify([&](ProfileDocument& document) { document.set(application, key, value); });
}

void ProfileFile::writeInteger(std::string_view key, std::int32_t value,
                               std::string_view application)
{
    writeString(key, ProfileDocument::integerText(value), application);
}

void ProfileFile::deleteApplication(std::string_view application)
{
    modify([&](ProfileDocument& document) { document.removeApplication(application); });
}

// change must not write to the same profile through a ProfileFile: that would open the file again
// and wait for the lock held here. If change throws, neither the file nor m_document is altered.
void ProfileFile::modify(const std::function<void(ProfileDocument&)>& change)
{
    const fs::path target = replacementTarget(m_path);
    struct stat held {};
    const FileDescriptor lock = lockCurrentFile(target, held);
    // Read through the locked descriptor and not by name, so the text is that of the file the lock
    // covers.
    const std::string before = readText(lock.get(), target);
    ProfileDocument document = parseText(before, target);
    change(document);
    const std::string after = document.format();
    // An unchanged text costs no replacement: setting a=1 to 1 again leaves the file alone, as
    // does deleting an absent application from a file that ends in a line feed.
    if (after != before) {
        removeAbandonedTemporaries(target);
        replaceFile(target, after, held.st_mode & 07777);
    }
    // Comes last, so that a failed write leaves the earlier picture; on success it also brings in
    // entries other programs wrote.
    m_document = std::move(document);
}

} // namespace tf::profile
