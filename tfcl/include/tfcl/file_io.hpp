#pragma once

#include <cstddef>
#include <cstring>
#include <string>
#include <vector>

#include "tfcl/export.hpp"
#include "tfcl/io.hpp"
#include "tfplatform/posix/file_descriptor.hpp"

// A buffered disk file (or an in-memory image of one), big-endian multi-byte
// values, with byte positions for tell and seek.
//
// Mode 0 reads. Mode 1 writes atomically: the bytes go into a temporary file
// beside the target, and endTransfer() flushes, syncs and renames it over the
// target. A stream destroyed before endTransfer() removes the temporary file
// and leaves the target as it was, so a failed save never destroys a song.
//
// Reading past the end throws tf::cl::errEndOfData; a failing open or
// transfer throws tf::cl::errOpen or tf::cl::errTransfer.
class TFCL_EXPORT FileIO final : public IO {
public:
    enum : int { modeRead = 0, modeWrite = 1 };

    FileIO(const std::string& name, int mode);
    // An in-memory stream holding the given bytes, opened for reading.
    explicit FileIO(std::vector<unsigned char> bytes);
    // An empty in-memory stream opened for writing; bytes() yields the result.
    FileIO();
    ~FileIO() override;

    FileIO(const FileIO&) = delete;
    FileIO& operator=(const FileIO&) = delete;

    FileIO& put(unsigned char byte) override
    {
        if (m_pos < m_writeLimit) {
            m_buffer[m_pos++] = byte;
            if (m_pos > m_high)
                m_high = m_pos;
            return *this;
        }
        return putSlow(byte);
    }
    FileIO& get(unsigned char& byte) override
    {
        if (m_pos < m_readLimit) {
            byte = m_buffer[m_pos++];
            return *this;
        }
        return getSlow(byte);
    }
    unsigned char peek() override;

    // Writes `count` bytes as put() would one by one, with one copy where the
    // buffer has room.
    FileIO& write(const unsigned char* bytes, std::size_t count)
    {
        if (m_pos < m_writeLimit && count <= m_writeLimit - m_pos) {
            std::memcpy(m_buffer.data() + m_pos, bytes, count);
            m_pos += count;
            if (m_pos > m_high)
                m_high = m_pos;
            return *this;
        }
        return writeSlow(bytes, count);
    }
    // Makes room for `count` more bytes behind the position of an in-memory
    // stream being written, so that a writer that knows about how much it
    // will write grows the buffer once; nothing for other streams. Only a
    // hint: what is written decides the content.
    void reserve(std::size_t count);

    FileIO& writeChar(unsigned char value) { return put(value); }
    FileIO& readChar(unsigned char& value) { return get(value); }
    FileIO& writeShort(unsigned short value);
    FileIO& readShort(unsigned short& value);
    // 32-bit values; bits above the 32nd are not written.
    FileIO& writeLong(unsigned long value);
    FileIO& readLong(unsigned long& value);

    unsigned long tell() const noexcept { return static_cast<unsigned long>(m_base + m_pos); }
    void seek(unsigned long position);

    // Ends a transfer. Writing: flush, sync, and rename into place. Reading:
    // nothing to do. Calling it twice is harmless.
    void endTransfer();

    // The in-memory content (memory streams only; empty for disk files).
    const std::vector<unsigned char>& bytes() const;
    // Bytes left to read: known for memory streams and for disk files opened
    // for reading. Lets readers refuse a declared length the data cannot hold.
    unsigned long remaining() const noexcept;

private:
    FileIO& putSlow(unsigned char byte);
    FileIO& writeSlow(const unsigned char* bytes, std::size_t count);
    FileIO& getSlow(unsigned char& byte);
    bool refill();
    void flushWrites();
    void closeQuietly() noexcept;

    // An in-memory writer keeps room beyond its content (m_high) and trims it
    // when the content is asked for, hence mutable.
    mutable std::vector<unsigned char> m_buffer;
    std::size_t m_pos = 0;                // position in the buffer
    std::size_t m_readLimit = 0;          // bytes valid for reading in the buffer
    mutable std::size_t m_writeLimit = 0; // how far put may write without the slow path
    std::size_t m_high = 0;               // end of the bytes written into the buffer
    unsigned long long m_base = 0;        // file offset of m_buffer[0]
    unsigned long long m_fileSize = 0;
    tf::posix::FileDescriptor m_fd; // none: in-memory stream
    int m_mode = modeRead;
    bool m_finished = false;
    std::string m_target;
    std::string m_tempName;
};

// The file stream for audio files: read-only, little-endian multi-byte values.
// Reading past the end throws tf::cl::errEndOfData.
class TFCL_EXPORT WaveFileIO {
public:
    WaveFileIO(const std::string& name, int mode);
    ~WaveFileIO();

    WaveFileIO(const WaveFileIO&) = delete;
    WaveFileIO& operator=(const WaveFileIO&) = delete;

    void seek(unsigned long position);
    unsigned long tell() const noexcept { return static_cast<unsigned long>(m_base + m_pos); }

    WaveFileIO& readChar(unsigned char& value)
    {
        if (m_pos < m_limit) {
            value = m_buffer[m_pos++];
            return *this;
        }
        return readSlow(value);
    }
    WaveFileIO& readShort(unsigned short& value);
    WaveFileIO& readLong(unsigned long& value);

    void endTransfer();

private:
    WaveFileIO& readSlow(unsigned char& value);

    std::vector<unsigned char> m_buffer;
    std::size_t m_pos = 0;
    std::size_t m_limit = 0;
    unsigned long long m_base = 0;
    tf::posix::FileDescriptor m_fd;
};
