/*
 * Checks two owners of C resources, one for file descriptors and one for handles that a library
 * function releases. Ownership is followed through moves, release, reset and close, by asking the
 * system whether a real descriptor is still open and by counting the releases of a fake handle.
 */
#include "tfplatform/posix/c_handle.hpp"
#include "tfplatform/posix/file_descriptor.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/eventfd.h>

#include <utility>

namespace tf::posix {
namespace {

// The system gives freed numbers out again, so the answer is about the old descriptor only as long
// as no new one has been opened since it was closed.
bool isOpen(int fd)
{
    return ::fcntl(fd, F_GETFD) != -1;
}

TEST(FileDescriptorTest, ClosesWhatItOwnsExactlyOnce)
{
    int raw = -1;
    {
        const FileDescriptor fd(::eventfd(0, EFD_CLOEXEC));
        ASSERT_TRUE(fd);
        raw = fd.get();
        EXPECT_TRUE(isOpen(raw));
    }
    EXPECT_FALSE(isOpen(raw));

    FileDescriptor first(::eventfd(0, EFD_CLOEXEC));
    raw = first.get();
    FileDescriptor second(std::move(first));
    EXPECT_FALSE(first); // NOLINT(bugprone-use-after-move): a moved-from descriptor owns nothing
    EXPECT_EQ(second.get(), raw);
    FileDescriptor third(::eventfd(0, EFD_CLOEXEC));
    const int replaced = third.get();
    third = std::move(second);
    EXPECT_FALSE(isOpen(replaced)) << "assignment must close the descriptor it replaces";
    EXPECT_TRUE(isOpen(raw));

    const int released = third.release();
    EXPECT_FALSE(third);
    EXPECT_TRUE(isOpen(released)) << "release hands the descriptor over open";
    FileDescriptor adopt;
    // With an argument reset takes ownership, without one it closes what is held.
    adopt.reset(released);
    adopt.reset();
    EXPECT_FALSE(isOpen(released));

    // close() closes now and reports the result; the owner then holds nothing to close again.
    FileDescriptor closing(::eventfd(0, EFD_CLOEXEC));
    raw = closing.get();
    EXPECT_EQ(closing.close(), 0);
    EXPECT_FALSE(closing);
    EXPECT_FALSE(isOpen(raw));
}

// Counts and frees nothing, so a second release would show as 2.
struct FakeHandle {
    int releases = 0;
};
void releaseFake(FakeHandle* handle)
{
    ++handle->releases;
}

TEST(CHandleTest, ReleasesThroughTheLibraryFunctionOnceAndNeverWhenEmpty)
{
    FakeHandle fake;
    {
        CHandle<FakeHandle, releaseFake> handle(&fake);
        CHandle<FakeHandle, releaseFake> moved(std::move(handle));
        // Three handles end with this scope, but the moved-from and the empty one own nothing, so
        // one release remains.
        const CHandle<FakeHandle, releaseFake> empty;
        EXPECT_EQ(fake.releases, 0);
    }
    EXPECT_EQ(fake.releases, 1);
}

} // namespace
} // namespace tf::posix
