/*
 * Exercises FileIO on disk and in memory, and WaveFileIO on a small file: byte order, seeking,
 * block writes and error numbers. Tests on disk write through one object, call endTransfer to put
 * the result in place, and compare the bytes or read them through a second object. Failures are
 * checked by number with errorOf, which gives 0 when nothing is thrown.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <sys/stat.h>

#include "tfcl/errors.hpp"
#include "tfcl/file_io.hpp"
#include "tfsupport/byte_builder.hpp"
#include "tfsupport/error_of.hpp"
#include "tfsupport/temp_dir.hpp"

using tf::test::ByteBuilder;
using tf::test::errorOf;
using tf::test::TempDir;
namespace fs = std::filesystem;

namespace {

// Counts everything in the directory, so a temporary file left beside the target shows up.
std::size_t entriesIn(const fs::path& dir)
{
    return static_cast<std::size_t>(
        std::distance(fs::directory_iterator(dir), fs::directory_iterator()));
}

} // namespace

TEST(FileIO, WritesBigEndianValuesAndReadsThemBack)
{
    TempDir dir;
    const auto name = dir.file("values.bin");
    {
        FileIO out(name, FileIO::modeWrite);
        // One, two and four bytes, seven in all, which tell() must report after they are read
        // back.
        out.writeChar(0x12).writeShort(0x3456).writeLong(0x789ABCDEul);
        out.endTransfer();
    }
    EXPECT_EQ(tf::test::readFileBytes(name),
              (std::vector<unsigned char>{0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC, 0xDE}));

    FileIO in(name, FileIO::modeRead);
    unsigned char c = 0;
    unsigned short s = 0;
    unsigned long l = 0;
    in.readChar(c).readShort(s).readLong(l);
    EXPECT_EQ(c, 0x12);
    EXPECT_EQ(s, 0x3456);
    EXPECT_EQ(l, 0x789ABCDEul);
    EXPECT_EQ(in.tell(), 7ul);
    // All seven bytes are used up, so both reading and peeking must report the end.
    EXPECT_EQ(errorOf([&] { in.readChar(c); }), tf::cl::errEndOfData);
    EXPECT_EQ(errorOf([&] { in.peek(); }), tf::cl::errEndOfData);
}

TEST(FileIO, SaveReplacesTargetOnlyWhenTransferEnds)
{
    TempDir dir;
    const auto name = dir.file("song.mid");
    tf::test::writeFileBytes(name, {1, 2, 3});
    {
        FileIO out(name, FileIO::modeWrite);
        out.put(9).put(9);
        // Destroyed without endTransfer: a failed save.
    }
    // The old content survives, since the writer went away without endTransfer.
    EXPECT_EQ(tf::test::readFileBytes(name), (std::vector<unsigned char>{1, 2, 3}));
    EXPECT_EQ(entriesIn(dir.path()), 1u) << "the temporary file must be gone";

    {
        FileIO out(name, FileIO::modeWrite);
        out.put(7);
        out.endTransfer();
        out.endTransfer(); // harmless twice
    }
    EXPECT_EQ(tf::test::readFileBytes(name), (std::vector<unsigned char>{7}));
    EXPECT_EQ(entriesIn(dir.path()), 1u);
}

TEST(FileIO, SavedFileKeepsTheModeOfTheFileItReplaces)
{
    TempDir dir;
    const auto name = dir.file("shared.mid");
    tf::test::writeFileBytes(name, {1});
    ::chmod(name.c_str(), 0640);
    // Still open when the mode is checked below, so the mode must be right as soon as endTransfer
    // returns.
    FileIO out(name, FileIO::modeWrite);
    out.put(2);
    out.endTransfer();
    struct stat st {};
    ASSERT_EQ(::stat(name.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
}

TEST(FileIO, PatchesAPlaceholderFarBehindTheBuffer)
{
    // A track chunk's length is patched by seeking back over everything written.
    TempDir dir;
    const auto name = dir.file("big.bin");
    const unsigned long count = 200000; // more than one buffer
    {
        FileIO out(name, FileIO::modeWrite);
        // Holds the place of the length until the size is known.
        out.writeLong(0);
        for (unsigned long i = 0; i < count; ++i)
            out.put(static_cast<unsigned char>(i));
        // The length leaves out its own four bytes: end is 200004, so 200000 is written at the
        // start.
        const unsigned long end = out.tell();
        out.seek(0);
        out.writeLong(end - 4);
        // Without going back to the end, the marker would overwrite the first data byte.
        out.seek(end);
        out.put(0xEE);
        out.endTransfer();
    }
    FileIO in(name, FileIO::modeRead);
    unsigned long length = 0;
    in.readLong(length);
    EXPECT_EQ(length, count);
    // The data and the one marker byte behind it.
    EXPECT_EQ(in.remaining(), count + 1);
    // The last data byte, just before the marker: 199999 modulo 256 is 63.
    in.seek(4 + count - 1);
    unsigned char last = 0;
    unsigned char marker = 0;
    in.get(last).get(marker);
    EXPECT_EQ(last, static_cast<unsigned char>(count - 1));
    EXPECT_EQ(marker, 0xEE);
    // The lowest byte of the big-endian length: 200000 modulo 256 is 64.
    in.seek(3);
    EXPECT_EQ(in.peek(), static_cast<unsigned char>(count & 0xFF));
}

TEST(FileIO, InMemoryStreamsReadAndWrite)
{
    FileIO out;
    out.writeShort(0xABCD).writeLong(1);
    // Overwrites one byte in place: 0xAB becomes 0xAA, and the five bytes behind it stay.
    out.seek(0);
    out.put(0xAA);
    EXPECT_EQ(out.bytes(), (std::vector<unsigned char>{0xAA, 0xCD, 0, 0, 0, 1}));

    FileIO in(ByteBuilder().text("MThd").u32(6).build());
    EXPECT_EQ(in.remaining(), 8ul);
    unsigned long tag = 0;
    unsigned long size = 0;
    in.readLong(tag).readLong(size);
    // The letters "MThd" read as one big-endian number.
    EXPECT_EQ(tag, 0x4D546864ul);
    EXPECT_EQ(size, 6ul);
    unsigned char b = 0;
    EXPECT_EQ(errorOf([&] { in.get(b); }), tf::cl::errEndOfData);
}

// Blocks written at once give the bytes put one by one would: across the disk
// stream's buffer, over bytes written before and behind a seek past the end.
TEST(FileIO, BlockWritesAreBytesPutInOrder)
{
    // As 7 is odd, the pattern passes through all 256 byte values before it repeats, so a block
    // shifted by a few bytes does not compare equal.
    std::vector<unsigned char> big(150000);
    for (std::size_t i = 0; i < big.size(); ++i)
        big[i] = static_cast<unsigned char>(i * 7);
    const unsigned char few[] = {0xA1, 0xA2, 0xA3};
    const auto writeAll = [&](FileIO& out, bool asBlocks) {
        const auto block = [&](const unsigned char* bytes, std::size_t count) {
            if (asBlocks) {
                out.write(bytes, count);
                return;
            }
            for (std::size_t i = 0; i < count; ++i)
                out.put(bytes[i]);
        };
        block(few, 3);
        block(big.data(), big.size());
        // An empty block must change neither the content nor the position.
        block(few, 0);
        const unsigned long end = out.tell();
        // Overwrites offsets 1 to 3, the last two bytes of the first block and the first byte of
        // the big one.
        out.seek(1);
        block(few, 3);
        // end is 150003, so offsets 150003 and 150004 are never written and the next block starts
        // at 150005.
        out.seek(end + 2); // the gap reads as zeros
        block(few, 2);
    };
    TempDir dir;
    std::vector<std::vector<unsigned char>> results;
    for (const bool asBlocks : {false, true}) {
        FileIO memory;
        // Room for 10 bytes is far less than what follows, so the stream must also grow past its
        // reservation.
        memory.reserve(asBlocks ? 10 : 0);
        writeAll(memory, asBlocks);
        results.push_back(memory.bytes());
        const auto name = dir.file(asBlocks ? "blocks.bin" : "bytes.bin");
        FileIO disk(name, FileIO::modeWrite);
        writeAll(disk, asBlocks);
        disk.endTransfer();
        results.push_back(tf::test::readFileBytes(name));
    }
    // The first result, put byte by byte in memory, is the yardstick for the other three. Its size
    // is 3 + 150000, then two bytes of gap and two written behind it.
    ASSERT_EQ(results[0].size(), 3 + big.size() + 4);
    EXPECT_EQ(results[0][150003], 0);
    EXPECT_EQ(results[0][150004], 0);
    for (const auto& result : results)
        EXPECT_EQ(result, results[0]);
}

// A reservation is room, not content.
TEST(FileIO, ReservedRoomIsNoContent)
{
    FileIO out;
    out.reserve(1000);
    out.put(1).put(2);
    EXPECT_EQ(out.bytes(), (std::vector<unsigned char>{1, 2}));
    // Less than was reserved before; the two bytes already written must stay.
    out.reserve(4);
    const unsigned char more[] = {3, 4, 5};
    out.write(more, 3);
    EXPECT_EQ(out.bytes(), (std::vector<unsigned char>{1, 2, 3, 4, 5}));
}

TEST(FileIO, RefusesWhatItCannotDo)
{
    TempDir dir;
    struct Case {
        const char* what;
        std::function<void()> action;
        int number;
    };
    // The actions run in the loop below and refer to dir, which outlives them. An action that
    // throws nothing gives 0 and fails against the expected number.
    const std::vector<Case> cases = {
        {"missing file", [&] { FileIO f(dir.file("none.mid"), FileIO::modeRead); },
         tf::cl::errOpen},
        {"directory", [&] { FileIO f(dir.path().string(), FileIO::modeRead); }, tf::cl::errOpen},
        {"unwritable place", [&] { FileIO f(dir.file("no/such/dir/x.mid"), FileIO::modeWrite); },
         tf::cl::errOpen},
        {"unknown mode", [&] { FileIO f(dir.file("x.mid"), 2); }, tf::cl::errBadMode},
        {"read on a writer",
         [] {
             // A stream made without arguments is a writer.
             FileIO f;
             unsigned char b;
             f.get(b);
         },
         tf::cl::errBadMode},
        {"write on a reader",
         [] {
             // A stream made from bytes is a reader.
             FileIO f(std::vector<unsigned char>{1});
             f.put(1);
         },
         tf::cl::errBadMode},
        {"block write on a reader",
         [] {
             FileIO f(std::vector<unsigned char>{1});
             const unsigned char b[2] = {1, 2};
             f.write(b, 2);
         },
         tf::cl::errBadMode},
        {"wave file for writing", [&] { WaveFileIO w(dir.file("x.wav"), 1); }, tf::cl::errBadMode},
    };
    for (const auto& c : cases)
        EXPECT_EQ(errorOf(c.action), c.number) << c.what;
}

TEST(WaveFileIO, ReadsLittleEndianValuesFromAnyPosition)
{
    TempDir dir;
    const auto name = dir.file("a.wav");
    // The tag fills offsets 0 to 3, the long 4 to 7 and the short 8 and 9, ten bytes in all.
    tf::test::writeFileBytes(name,
                             ByteBuilder().text("RIFF").u32le(0x01020304).u16le(0xBEEF).build());
    WaveFileIO wave(name, 0);
    unsigned long riffSize = 0;
    unsigned short value = 0;
    wave.seek(4);
    wave.readLong(riffSize).readShort(value);
    EXPECT_EQ(riffSize, 0x01020304ul);
    EXPECT_EQ(value, 0xBEEF);
    EXPECT_EQ(wave.tell(), 10ul);
    unsigned char b = 0;
    EXPECT_EQ(errorOf([&] { wave.readChar(b); }), tf::cl::errEndOfData);
    // Seeking back makes the stream readable again after the failed read at the end.
    wave.seek(0);
    wave.readChar(b);
    EXPECT_EQ(b, 'R');
    // Called on a reader too, where it must not throw.
    wave.endTransfer();
}
