// Profile writers in separate processes: concurrent writers and killed writers.
#include "tfplatform/profile/profile_error.hpp"
#include "tfplatform/profile/profile_file.hpp"

#include "tfsupport/temp_dir.hpp"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

using tf::profile::ProfileFile;

namespace {

// A child process running body; it ends with status 0 when body returns and
// with status 2 when it throws. The alarm ends a child that hangs.
template <class Body> pid_t startProcess(Body&& body)
{
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::alarm(50);
        int status = 0;
        try {
            body();
        } catch (const std::exception&) {
            status = 2;
        }
        ::_exit(status);
    }
    return pid;
}

int exitStatusOf(pid_t pid)
{
    int status = 0;
    if (::waitpid(pid, &status, 0) != pid)
        return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// Blocks children until the parent opens it, so that they start together.
class StartGate {
public:
    StartGate() { EXPECT_EQ(::pipe(m_fds), 0); }
    ~StartGate() { open(); }
    StartGate(const StartGate&) = delete;
    StartGate& operator=(const StartGate&) = delete;

    void wait() // in a child
    {
        ::close(m_fds[1]);
        char c;
        (void)::read(m_fds[0], &c, 1);
    }
    void open() // in the parent
    {
        for (int& fd : m_fds)
            if (fd >= 0)
                ::close(std::exchange(fd, -1));
    }

private:
    int m_fds[2] = {-1, -1};
};

constexpr int writesPerProcess = 1000;

// A directory in memory where there is one: this test is about locking, and
// two thousand syncs on a busy disk would only make it slow.
std::filesystem::path lockingTestParent()
{
    return std::filesystem::is_directory("/dev/shm") ? std::filesystem::path("/dev/shm")
                                                     : std::filesystem::temp_directory_path();
}

} // namespace

TEST(ProfileProcesses, ConcurrentWritersOfDifferentApplicationsKeepEveryEntry)
{
    tf::test::TempDir dir(lockingTestParent());
    const std::string name = dir.file("shared.ini");
    StartGate gate;
    pid_t writers[2];
    for (int w = 0; w < 2; ++w) {
        writers[w] = startProcess([&, w] {
            gate.wait();
            ProfileFile profile(name);
            const std::string application = "Writer " + std::to_string(w);
            for (int i = 0; i < writesPerProcess; ++i)
                profile.writeInteger("Key " + std::to_string(i), i * 7 + w, application);
        });
    }
    gate.open();
    EXPECT_EQ(exitStatusOf(writers[0]), 0);
    EXPECT_EQ(exitStatusOf(writers[1]), 0);

    const ProfileFile profile(name);
    EXPECT_EQ(profile.applicationNames().size(), 2u);
    int missing = 0;
    for (int w = 0; w < 2; ++w)
        for (int i = 0; i < writesPerProcess; ++i)
            if (!profile.containsKey("Key " + std::to_string(i), "Writer " + std::to_string(w)) ||
                profile.readInteger("Key " + std::to_string(i), "Writer " + std::to_string(w)) !=
                    i * 7 + w)
                ++missing;
    EXPECT_EQ(missing, 0);
}

// A writer stores a counter and a large value derived from it in one write and
// reports each finished write through a pipe; it is killed while it is inside
// a later write. The profile must hold a consistent pair from a finished write.
TEST(ProfileProcesses, AKilledWriterLeavesTheOldOrTheNewProfile)
{
    tf::test::TempDir dir;
    const std::string name = dir.file("tonseq.ini");
    const auto filler = [](int counter) {
        return std::string(200000, static_cast<char>('a' + counter % 26));
    };
    {
        ProfileFile profile(name);
        profile.writeString("Anzeigen", "1", "Toolbar");
    }
    for (int round = 0; round < 20; ++round) {
        int report[2];
        ASSERT_EQ(::pipe(report), 0);
        const pid_t writer = startProcess([&] {
            ::close(report[0]);
            ProfileFile profile(name);
            for (int counter = 0;; ++counter) {
                profile.modify([&](tf::profile::ProfileDocument& document) {
                    document.set("Writer", "Zähler", std::to_string(counter));
                    document.set("Writer", "Fülle", filler(counter));
                });
                if (::write(report[1], &counter, sizeof counter) != sizeof counter)
                    return;
            }
        });
        ::close(report[1]);
        int finished = -1;
        for (int reports = 0; reports <= round % 5; ++reports)
            ASSERT_EQ(::read(report[0], &finished, sizeof finished),
                      static_cast<ssize_t>(sizeof finished));
        ::kill(writer, SIGKILL);
        EXPECT_EQ(exitStatusOf(writer), 128 + SIGKILL);
        ::close(report[0]);

        const ProfileFile profile(name);
        const int stored = profile.readInteger("Zähler", "Writer");
        EXPECT_GE(stored, finished);
        EXPECT_LE(stored, finished + 1);
        EXPECT_EQ(profile.readString("Fülle", "Writer"), filler(stored));
        EXPECT_EQ(profile.readString("Anzeigen", "Toolbar"), "1");
    }
    // The next write clears whatever temporary file a killed writer left behind.
    ProfileFile(name).writeString("Anzeigen", "0", "Toolbar");
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()),
                            std::filesystem::directory_iterator()),
              1);
}
