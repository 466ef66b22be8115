/*
 * Both streams here use one vector as a window on the data: m_base is the file offset of its first
 * byte and m_pos the place within it, so tell() is their sum. The inline put and get work inside
 * the window; the slow paths run when a limit is reached and move the window, grow it or throw.
 * The limit of the direction a FileIO was not opened for stays 0, which sends a wrong-way put or
 * get to the mode check. A save to disk must end with endTransfer(), as the destructor otherwise
 * discards it.
 */
#include "tfcl/file_io.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "tfcl/errors.hpp"
#include "tfcl/exception.hpp"

namespace {

constexpr std::size_t kDiskBufferSize = std::size_t{64} * 1024;

// The process's file creation mask, read without changing it (umask() would
// have to set it, which races with other threads creating files).
mode_t currentUmask()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        // The line holds octal text such as 0022 after a tab, which stoul skips; base 8 reads it
        // as the same value as the literal 022 below.
        if (line.rfind("Umask:", 0) == 0)
            return static_cast<mode_t>(std::stoul(line.substr(6), nullptr, 8));
    }
    return 022;
}

std::string directoryOf(const std::string& path)
{
    const auto slash = path.find_last_of('/');
    if (slash == std::string::npos)
        return ".";
    // For "/a.mid" the slash is at 0, and substr would give an empty name instead of the root.
    if (slash == 0)
        return "/";
    return path.substr(0, slash);
}

std::string baseNameOf(const std::string& path)
{
    const auto slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Makes the rename itself durable, as syncing a file does not cover the directory entry that names
// it. Failures are ignored because the new file is already in place.
void syncDirectory(const std::string& directory) noexcept
{
    const tf::posix::FileDescriptor fd(
        ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (fd)
        ::fsync(fd.get());
}

// The read path both file streams share: opens `name` for reading and refuses
// what is no file to read (a directory). Throws tf::cl::errOpen.
tf::posix::FileDescriptor openForReading(const std::string& name,
                                         unsigned long long* size = nullptr)
{
    tf::posix::FileDescriptor fd(::open(name.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd)
        throw Exception(tf::cl::errOpen);
    struct stat st {};
    // Opening a directory read-only succeeds, so it has to be refused here and not at the first
    // read.
    if (::fstat(fd.get(), &st) != 0 || S_ISDIR(st.st_mode))
        throw Exception(tf::cl::errOpen);
    if (size)
        *size = static_cast<unsigned long long>(st.st_size);
    return fd;
}

bool writeAll(int fd, const unsigned char* data, std::size_t size, unsigned long long offset)
{
    while (size > 0) {
        // pwrite may take fewer bytes than asked, so data, size and offset advance together and
        // the rest is tried again.
        const ssize_t n = ::pwrite(fd, data, size, static_cast<off_t>(offset));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        data += n;
        size -= static_cast<std::size_t>(n);
        offset += static_cast<unsigned long long>(n);
    }
    return true;
}

} // namespace

FileIO::FileIO(const std::string& name, int mode) : m_mode(mode), m_target(name)
{
    if (mode == modeRead) {
        m_fd = openForReading(name, &m_fileSize);
        // m_readLimit stays 0, so the first get or peek fetches the data.
        m_buffer.resize(kDiskBufferSize);
    } else if (mode == modeWrite) {
        // The temporary file must sit in the target's directory, because rename cannot cross file
        // systems. For "songs/a.mid" the template is "songs/.a.mid.XXXXXX", whose last six
        // characters mkostemp replaces in place.
        std::string tmpl = directoryOf(name) + "/." + baseNameOf(name) + ".XXXXXX";
        m_fd.reset(::mkostemp(tmpl.data(), O_CLOEXEC));
        if (!m_fd)
            throw Exception(tf::cl::errOpen);
        m_tempName = tmpl;
        // mkstemp creates the file private to the user; give it the mode the
        // saved file would have had (the old file's, or the usual default).
        struct stat st {};
        // With no old file and a mask of 022 this gives 0644.
        const mode_t fileMode =
            ::stat(name.c_str(), &st) == 0 ? (st.st_mode & 07777) : (0666 & ~currentUmask());
        ::fchmod(m_fd.get(), fileMode);
        m_buffer.resize(kDiskBufferSize);
        m_writeLimit = m_buffer.size();
    } else {
        throw Exception(tf::cl::errBadMode);
    }
}

FileIO::FileIO(std::vector<unsigned char> bytes) : m_buffer(std::move(bytes))
{
    // The whole content is valid at once, so reaching this limit means the end of the data.
    m_readLimit = m_buffer.size();
    m_fileSize = m_buffer.size();
}

FileIO::FileIO() : m_mode(modeWrite) {}

FileIO::~FileIO()
{
    closeQuietly();
}

void FileIO::closeQuietly() noexcept
{
    if (!m_fd)
        return;
    m_fd.reset();
    // A finished save has already given up its descriptor and returned above, so only an abandoned
    // one loses its temporary file.
    if (m_mode == modeWrite && !m_finished)
        ::unlink(m_tempName.c_str());
}

FileIO& FileIO::putSlow(unsigned char byte)
{
    if (m_mode != modeWrite || m_finished)
        throw Exception(tf::cl::errBadMode);
    if (!m_fd) {
        // Memory: grow geometrically; positions past the end (after a seek) are zero-filled.
        const std::size_t doubled = std::max<std::size_t>(m_buffer.size() * 2, 4096);
        // An empty buffer grows to 4096 bytes and a full one of 4096 to 8192. After a seek to
        // 10000 in an empty stream, m_pos + 1 is larger and gives 10001.
        m_buffer.resize(std::max(m_pos + 1, doubled));
        m_writeLimit = m_buffer.size();
        m_buffer[m_pos++] = byte;
        if (m_pos > m_high)
            m_high = m_pos;
        return *this;
    }
    // The flush writes at m_base, so it must come before m_base moves on. If it throws, the window
    // is unchanged.
    flushWrites();
    m_base += m_pos;
    m_pos = 0;
    m_high = 0;
    m_buffer[m_pos++] = byte;
    m_high = 1;
    return *this;
}

FileIO& FileIO::writeSlow(const unsigned char* bytes, std::size_t count)
{
    // Alternates between filling the room left and letting putSlow make more. With 10 bytes of
    // room on disk and 100 to write, 10 are copied, putSlow flushes and stores one, and the last
    // 89 are copied.
    while (count > 0) {
        if (m_pos >= m_writeLimit) {
            // Full (or not open for writing): put grows, flushes or throws.
            putSlow(*bytes++);
            --count;
            continue;
        }
        const std::size_t n = std::min(count, m_writeLimit - m_pos);
        std::memcpy(m_buffer.data() + m_pos, bytes, n);
        m_pos += n;
        bytes += n;
        count -= n;
        if (m_pos > m_high)
            m_high = m_pos;
    }
    return *this;
}

void FileIO::reserve(std::size_t count)
{
    if (m_fd || m_mode != modeWrite || m_finished || count <= m_buffer.size() - m_pos)
        return;
    // Geometric as in putSlow, so that many small reservations stay linear;
    // the new room is zero-filled as any position past the end is.
    m_buffer.resize(std::max(m_pos + count, m_buffer.size() * 2));
    // m_high stays as it was, so bytes() cuts off reserved room that was never written.
    m_writeLimit = m_buffer.size();
}

void FileIO::flushWrites()
{
    if (!m_fd || m_high == 0)
        return;
    // Writes up to m_high and not m_pos, so bytes behind a position sought backwards are kept.
    // Moving the window afterwards is left to the callers.
    if (!writeAll(m_fd.get(), m_buffer.data(), m_high, m_base))
        throw Exception(tf::cl::errTransfer);
}

bool FileIO::refill()
{
    if (m_mode != modeRead)
        throw Exception(tf::cl::errBadMode);
    if (!m_fd)
        return false;
    // Moves the window to the current position and empties it before reading, so tell() stays
    // right if the read fails and the next get tries again.
    m_base += m_pos;
    m_pos = 0;
    m_readLimit = 0;
    for (;;) {
        const ssize_t n =
            ::pread(m_fd.get(), m_buffer.data(), m_buffer.size(), static_cast<off_t>(m_base));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            throw Exception(tf::cl::errTransfer);
        m_readLimit = static_cast<std::size_t>(n);
        return n > 0;
    }
}

FileIO& FileIO::getSlow(unsigned char& byte)
{
    if (!refill())
        throw Exception(tf::cl::errEndOfData);
    byte = m_buffer[m_pos++];
    return *this;
}

unsigned char FileIO::peek()
{
    if (m_pos < m_readLimit)
        return m_buffer[m_pos];
    if (!refill())
        throw Exception(tf::cl::errEndOfData);
    return m_buffer[m_pos];
}

FileIO& FileIO::writeShort(unsigned short value)
{
    put(static_cast<unsigned char>(value >> 8));
    return put(static_cast<unsigned char>(value));
}

FileIO& FileIO::readShort(unsigned short& value)
{
    unsigned char hi = 0;
    unsigned char lo = 0;
    get(hi).get(lo);
    // The bytes 0x01 and 0xE0 give 0x01E0, which is 480. An early end throws before this line, so
    // value is untouched even if one byte was consumed.
    value = static_cast<unsigned short>((hi << 8) | lo);
    return *this;
}

FileIO& FileIO::writeLong(unsigned long value)
{
    put(static_cast<unsigned char>(value >> 24));
    put(static_cast<unsigned char>(value >> 16));
    put(static_cast<unsigned char>(value >> 8));
    return put(static_cast<unsigned char>(value));
}

FileIO& FileIO::readLong(unsigned long& value)
{
    unsigned char b[4] = {};
    get(b[0]).get(b[1]).get(b[2]).get(b[3]);
    value = (static_cast<unsigned long>(b[0]) << 24) | (static_cast<unsigned long>(b[1]) << 16) |
            (static_cast<unsigned long>(b[2]) << 8) | b[3];
    return *this;
}

void FileIO::seek(unsigned long position)
{
    const unsigned long long target = position;
    if (m_mode == modeRead) {
        // A target inside the window, its end included, keeps the buffered data. A memory stream
        // also accepts a target past its end; the next get then throws errEndOfData.
        if (!m_fd || (target >= m_base && target <= m_base + m_readLimit)) {
            m_pos = static_cast<std::size_t>(target - m_base);
        } else {
            // Nothing is read yet; the empty window makes the next get or peek fetch from the
            // target.
            m_base = target;
            m_pos = 0;
            m_readLimit = 0;
        }
        return;
    }
    if (!m_fd) {
        // The content does not grow here, only when a byte is written at the new position.
        m_pos = static_cast<std::size_t>(target);
        return;
    }
    if (target >= m_base && target <= m_base + m_high) {
        m_pos = static_cast<std::size_t>(target - m_base);
        return;
    }
    // The pending bytes belong to the old offset and must go out before m_base changes.
    flushWrites();
    m_base = target;
    m_pos = 0;
    m_high = 0;
}

const std::vector<unsigned char>& FileIO::bytes() const
{
    static const std::vector<unsigned char> none;
    if (!m_target.empty())
        return none; // a disk file: its buffer is no content
    // After three puts the buffer holds 4096 bytes and is cut to 3. The write limit must shrink
    // with it, or put would store past the end of the vector; the next put there grows the buffer
    // again.
    if (m_mode == modeWrite && m_buffer.size() != m_high) {
        m_buffer.resize(m_high);
        m_writeLimit = m_high;
    }
    return m_buffer;
}

unsigned long FileIO::remaining() const noexcept
{
    if (m_mode != modeRead)
        return 0;
    const unsigned long long at = m_base + m_pos;
    // A position sought past the end gives 0, where the subtraction would wrap around.
    return at >= m_fileSize ? 0 : static_cast<unsigned long>(m_fileSize - at);
}

void FileIO::endTransfer()
{
    if (m_finished)
        return;
    if (m_mode == modeWrite && m_fd) {
        flushWrites();
        // Marks the bytes as written, so a second call after a failed sync or rename does not
        // write them again.
        m_base += m_high;
        m_pos = 0;
        m_high = 0;
        // The data must be on disk before the rename, or a crash could leave the target's name on
        // incomplete content. A throw here or at the rename leaves m_finished false, so the
        // destructor still removes the temporary file.
        if (::fsync(m_fd.get()) != 0)
            throw Exception(tf::cl::errTransfer);
        if (::rename(m_tempName.c_str(), m_target.c_str()) != 0)
            throw Exception(tf::cl::errTransfer);
        m_finished = true;
        m_fd.reset();
        syncDirectory(directoryOf(m_target));
        return;
    }
    // A memory writer counts as finished and can no longer grow; a reader stays usable.
    m_finished = m_mode == modeWrite;
}

WaveFileIO::WaveFileIO(const std::string& name, int mode)
{
    if (mode != FileIO::modeRead)
        throw Exception(tf::cl::errBadMode);
    m_fd = openForReading(name);
    m_buffer.resize(kDiskBufferSize);
}

WaveFileIO::~WaveFileIO() = default;

void WaveFileIO::seek(unsigned long position)
{
    const unsigned long long target = position;
    // As in FileIO::seek, a target within the window or at its end keeps the data, and another one
    // empties it for readSlow to fill.
    if (target >= m_base && target <= m_base + m_limit) {
        m_pos = static_cast<std::size_t>(target - m_base);
    } else {
        m_base = target;
        m_pos = 0;
        m_limit = 0;
    }
}

WaveFileIO& WaveFileIO::readSlow(unsigned char& value)
{
    m_base += m_pos;
    m_pos = 0;
    m_limit = 0;
    ssize_t n = 0;
    do {
        n = ::pread(m_fd.get(), m_buffer.data(), m_buffer.size(), static_cast<off_t>(m_base));
    } while (n < 0 && errno == EINTR);
    if (n < 0)
        throw Exception(tf::cl::errTransfer);
    if (n == 0)
        throw Exception(tf::cl::errEndOfData);
    m_limit = static_cast<std::size_t>(n);
    value = m_buffer[m_pos++];
    return *this;
}

WaveFileIO& WaveFileIO::readShort(unsigned short& value)
{
    unsigned char lo = 0;
    unsigned char hi = 0;
    readChar(lo).readChar(hi);
    // The low byte comes first: 0x44 and 0xAC give 0xAC44, which is 44100.
    value = static_cast<unsigned short>(lo | (hi << 8));
    return *this;
}

WaveFileIO& WaveFileIO::readLong(unsigned long& value)
{
    unsigned char b[4] = {};
    readChar(b[0]).readChar(b[1]).readChar(b[2]).readChar(b[3]);
    // The casts widen before shifting, so a high byte of 0x80 or more does not run into the sign
    // bit of int. The bytes 0x10, 0x27, 0, 0 give 10000.
    value = b[0] | (static_cast<unsigned long>(b[1]) << 8) |
            (static_cast<unsigned long>(b[2]) << 16) | (static_cast<unsigned long>(b[3]) << 24);
    return *this;
}

void WaveFileIO::endTransfer() {}
