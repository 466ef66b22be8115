/*
 * Puts two bytes through the base-class reference and reads them back in order; peek leaves its
 * byte in place, and a get on the emptied stream throws.
 */
#include <gtest/gtest.h>

#include "tfcl/errors.hpp"
#include "tfcl/memory_io.hpp"
#include "tfsupport/error_of.hpp"

using tf::test::errorOf;

TEST(MemoryIO, IsAFifoThatThrowsAtItsEnd)
{
    MemoryIO io;
    SequencerIO& stream = io; // usable wherever a sequencer stream is expected
    stream.put(0x90).put(0x3C);
    unsigned char b = 0;
    EXPECT_EQ(stream.peek(), 0x90);
    stream.get(b);
    EXPECT_EQ(b, 0x90);
    stream.get(b);
    EXPECT_EQ(b, 0x3C);
    EXPECT_EQ(io.remaining(), 0u);
    EXPECT_EQ(errorOf([&] { stream.get(b); }), tf::cl::errEndOfData);
}
