// The live microphone path: a private, headless PulseAudio server whose
// default source is a pipe, fed from a WAV file at the pace of real time.

#include "speech_audio.hpp"
#include "voice_harness.hpp"

#include "tfsupport/temp_dir.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <future>
#include <thread>

namespace {

using ::testing::ElementsAre;

// Runs a command and returns what it printed.
std::string output(const std::string& command)
{
    std::string text;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr)
        return text;
    char buffer[256];
    while (std::fgets(buffer, sizeof buffer, pipe) != nullptr)
        text += buffer;
    ::pclose(pipe);
    return text;
}

class PrivatePulseServer {
public:
    explicit PrivatePulseServer(const tf::test::TempDir& dir)
        : m_env("PULSE_RUNTIME_PATH=" + tf::test::quoted(dir.file("run")) +
                " HOME=" + tf::test::quoted(dir.path().string()) + " "),
          m_socket(dir.file("native")), m_pipe(dir.file("microphone"))
    {
        // Daemonised, the command returns once the server is ready.
        m_running = tf::test::run(
            m_env +
            "pulseaudio --system=false -n --daemonize=yes --exit-idle-time=-1 "
            "--disallow-exit --log-target=stderr "
            "-L " +
            tf::test::quoted("module-native-protocol-unix auth-anonymous=1 socket=" + m_socket) +
            " -L " +
            tf::test::quoted("module-pipe-source source_name=microphone format=s16le "
                             "rate=16000 channels=1 file=" +
                             m_pipe) +
            " -L module-null-sink");
    }
    ~PrivatePulseServer() { stop(); }
    PrivatePulseServer(const PrivatePulseServer&) = delete;
    PrivatePulseServer& operator=(const PrivatePulseServer&) = delete;

    bool running() const { return m_running; }
    void stop()
    {
        if (m_running)
            tf::test::run(m_env + "pulseaudio -k");
        m_running = false;
    }
    std::string address() const { return "unix:" + m_socket; }
    const std::string& pipe() const { return m_pipe; }

    // Whether some program records from the server.
    bool hasRecordingStream() const
    {
        return !output("PULSE_SERVER=" + tf::test::quoted(address()) +
                       " pactl list short source-outputs 2>/dev/null")
                    .empty();
    }

private:
    std::string m_env;
    std::string m_socket;
    std::string m_pipe;
    bool m_running = false;
};

const std::vector<QString> englishWords = {
    "play", "record", "pause", "stop", "fast forward", "rewind", "next piece", "previous piece"};

// The words the engine hears when samples are spoken into the private
// server's microphone at the pace of real time; listening ends once
// wordsWanted words have come or after timeoutMs.
tf::test::Recognition hearThroughMicrophone(const std::vector<std::int16_t>& samples,
                                            std::size_t wordsWanted, int timeoutMs)
{
    tf::test::TempDir dir;
    PrivatePulseServer server(dir);
    if (!server.running()) {
        ADD_FAILURE() << "the private PulseAudio server did not start";
        return {};
    }
    // NOLINTNEXTLINE(concurrency-mt-unsafe): no other thread runs yet
    ::setenv("PULSE_SERVER", server.address().c_str(), 1);

    tf::test::application();
    tf::test::VoiceWindow window;
    tf::test::WordCollector voice(&window);
    std::atomic<bool> stopFeeding{false};
    std::thread feeder;

    tf::test::Recognition r = tf::test::listen(
        englishWords, voice, window,
        [&](QEventLoop& loop) {
            voice.onWord = [&] {
                if (voice.words.size() == wordsWanted)
                    loop.quit();
            };
            // The reader first: the engine's recording stream must exist
            // before the pipe is written, or the words fall on the floor.
            QTimer* poll = new QTimer(&loop);
            QObject::connect(poll, &QTimer::timeout, [&, poll] {
                if (!server.hasRecordingStream())
                    return;
                poll->stop();
                feeder = std::thread([&] {
                    const int fd = ::open(server.pipe().c_str(), O_WRONLY);
                    if (fd < 0)
                        return;
                    // 100 ms pieces at the pace a microphone delivers them.
                    constexpr std::size_t piece = 1600;
                    const auto start = std::chrono::steady_clock::now();
                    for (std::size_t at = 0; at < samples.size() && !stopFeeding; at += piece) {
                        const std::size_t n = std::min(piece, samples.size() - at);
                        if (::write(fd, samples.data() + at, n * 2) < 0)
                            break;
                        std::this_thread::sleep_until(
                            start + std::chrono::milliseconds((at + n) * 1000 / 16000));
                    }
                    ::close(fd);
                });
            });
            poll->start(20);
        },
        timeoutMs);
    stopFeeding = true;
    if (feeder.joinable())
        feeder.join();
    // NOLINTNEXTLINE(concurrency-mt-unsafe): the engine is closed
    ::unsetenv("PULSE_SERVER");
    return r;
}

// Whether condition holds within timeout, asked every 20 ms: for states of
// other processes, which announce nothing.
bool becomes(const std::function<bool()>& condition, std::chrono::seconds timeout)
{
    const auto end = std::chrono::steady_clock::now() + timeout;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

// Switches voice control off on another thread while the engine thread waits,
// as the window does on quit: with microphoneFirst the microphone goes off
// first, and microphoneReleased (a bounded wait) must then hold; then the
// engine closes. Closing may take 20 s at most; past that, unblock breaks the
// engine's wait so that the test can end.
void expectSwitchOff(tf::test::WordCollector& voice, bool microphoneFirst,
                     const std::function<bool()>& microphoneReleased,
                     const std::function<void()>& unblock)
{
    bool released = true;
    auto closing = std::async(std::launch::async, [&] {
        if (microphoneFirst) {
            voice.micOff();
            released = microphoneReleased();
        }
        voice.closeEngine();
    });
    if (closing.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
        ADD_FAILURE() << "closing the engine hangs";
        unblock();
    }
    closing.get();
    EXPECT_TRUE(released) << "switching the microphone off left it open";
}

// Whether the window learns within timeout that the audio ended, running the
// event loop meanwhile.
bool audioEnds(tf::test::VoiceWindow& window, std::chrono::milliseconds timeout)
{
    QEventLoop loop;
    bool ended = false;
    window.onEngineEvent = [&] {
        ended = true;
        loop.quit();
    };
    QTimer guard;
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, &loop, &QEventLoop::quit);
    guard.start(timeout);
    loop.exec();
    window.onEngineEvent = nullptr;
    return ended;
}

class Microphone : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!tf::test::run("command -v pulseaudio"))
            GTEST_SKIP() << "pulseaudio is not installed";
    }
    tf::test::TempDir dir;
};

TEST_F(Microphone, WordsSpokenIntoTheMicrophoneAreRecognised)
{
    std::vector<std::string> words;
    for (const char* word : {"play", "stop", "next piece"}) {
        words.push_back(dir.file(std::string(word) + ".wav"));
        ASSERT_TRUE(tf::test::speakEnglish("slt", word, words.back()));
    }
    ASSERT_TRUE(tf::test::joinWithPauses(words, 1.0, dir.file("spoken.wav")));
    const std::vector<std::int16_t> samples = tf::test::samplesOf(dir.file("spoken.wav"));
    ASSERT_FALSE(samples.empty());

    const tf::test::Recognition r = hearThroughMicrophone(samples, 3, 30000);
    ASSERT_TRUE(r.opened);
    EXPECT_FALSE(r.timedOut);
    EXPECT_THAT(r.words, ElementsAre("play", "stop", "next piece"));
}

// The first command after the microphone has listened to a quiet room for a
// while is heard as well as one said at once.
TEST_F(Microphone, ACommandAfterLongQuietIsHeard)
{
    ASSERT_TRUE(tf::test::speakEnglish("awb", "stop", dir.file("stop.wav")));
    for (const double quiet : {0.3, 5.0, 30.0}) {
        const std::string file = dir.file("quiet" + std::to_string(quiet) + ".wav");
        ASSERT_TRUE(tf::test::afterQuiet(dir.file("stop.wav"), quiet, file));
        const tf::test::Recognition r = hearThroughMicrophone(
            tf::test::samplesOf(file), 1, static_cast<int>((quiet + 15) * 1000));
        ASSERT_TRUE(r.opened);
        EXPECT_THAT(r.words, ElementsAre("stop")) << quiet << " s of quiet before the word";
    }
}

// Voice control connected through a private server whose microphone delivers
// nothing (a suspended or stalled source; here the pipe nobody writes to).
class SilentMicrophone {
public:
    explicit SilentMicrophone(const tf::test::TempDir& dir) : server(dir) {}
    ~SilentMicrophone()
    {
        // NOLINTNEXTLINE(concurrency-mt-unsafe): the tests close the engine first
        ::unsetenv("PULSE_SERVER");
    }
    SilentMicrophone(const SilentMicrophone&) = delete;
    SilentMicrophone& operator=(const SilentMicrophone&) = delete;

    // Opens the engine with the microphone on; whether the engine came to
    // record (and so to wait for samples).
    bool record()
    {
        if (!server.running()) {
            ADD_FAILURE() << "the private PulseAudio server did not start";
            return false;
        }
        // NOLINTNEXTLINE(concurrency-mt-unsafe): no other thread runs yet
        ::setenv("PULSE_SERVER", server.address().c_str(), 1);
        voice.handleEventsFor(&window);
        voice.openEngine();
        if (!voice.isOpen())
            return false;
        voice.micOn();
        return becomes([&] { return server.hasRecordingStream(); }, std::chrono::seconds(10));
    }

    QCoreApplication& application = tf::test::application();
    PrivatePulseServer server;
    tf::test::VoiceWindow window;
    tf::test::WordCollector voice{&window};
};

// Waiting for samples that never come must not keep voice control from
// switching off: the window thread closes the engine, or switches the
// microphone off first, while the engine thread reads.
TEST_F(Microphone, VoiceControlSwitchesOffWhileTheMicrophoneDeliversNothing)
{
    for (const bool microphoneOffFirst : {false, true}) {
        SCOPED_TRACE(microphoneOffFirst ? "microphone off, then disconnect" : "disconnect");
        tf::test::TempDir serverDir;
        SilentMicrophone microphone(serverDir);
        ASSERT_TRUE(microphone.record());

        expectSwitchOff(
            microphone.voice, microphoneOffFirst,
            [&] {
                return becomes([&] { return !microphone.server.hasRecordingStream(); },
                               std::chrono::seconds(10));
            },
            // A server that is gone fails the engine's read, which lets the
            // engine close.
            [&] { microphone.server.stop(); });
    }
}

// The server going away while the engine waits for samples ends the audio:
// the window learns it, and the engine closes.
TEST_F(Microphone, TheAudioEndsWhenTheServerGoesAwayDuringARead)
{
    SilentMicrophone microphone(dir);
    ASSERT_TRUE(microphone.record());
    microphone.server.stop();

    EXPECT_TRUE(audioEnds(microphone.window, std::chrono::seconds(10)))
        << "the window never learnt that the audio ended";

    auto closing = std::async(std::launch::async, [&] { microphone.voice.closeEngine(); });
    EXPECT_EQ(closing.wait_for(std::chrono::seconds(20)), std::future_status::ready);
    closing.get();
}

// An environment variable set for the life of the object.
class EnvironmentVariable {
public:
    EnvironmentVariable(const char* name, const std::string& value) : m_name(name)
    {
        // NOLINTNEXTLINE(concurrency-mt-unsafe): set before the engine's thread starts
        ::setenv(name, value.c_str(), 1);
    }
    ~EnvironmentVariable()
    {
        // NOLINTNEXTLINE(concurrency-mt-unsafe): the tests close the engine first
        ::unsetenv(m_name);
    }
    EnvironmentVariable(const EnvironmentVariable&) = delete;
    EnvironmentVariable& operator=(const EnvironmentVariable&) = delete;

private:
    const char* m_name;
};

// A sound server that takes connections and never answers: a Unix socket
// listening at a private path. The waits below are bounded polls.
class UnansweringServer {
public:
    explicit UnansweringServer(std::string path) : m_path(std::move(path))
    {
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        if (m_path.size() >= sizeof address.sun_path)
            return;
        std::memcpy(address.sun_path, m_path.c_str(), m_path.size() + 1);
        m_listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (m_listener >= 0 &&
            (::bind(m_listener, reinterpret_cast<const sockaddr*>(&address), sizeof address) < 0 ||
             ::listen(m_listener, 4) < 0)) {
            ::close(m_listener);
            m_listener = -1;
        }
    }
    ~UnansweringServer()
    {
        hangUp();
        if (m_listener >= 0)
            ::close(m_listener);
    }
    UnansweringServer(const UnansweringServer&) = delete;
    UnansweringServer& operator=(const UnansweringServer&) = delete;

    bool listening() const { return m_listener >= 0; }
    std::string address() const { return "unix:" + m_path; }

    // Whether a client connects within timeout; its connection is kept open
    // and never answered (one at a time).
    bool accepts(std::chrono::milliseconds timeout)
    {
        hangUp();
        pollfd listener{m_listener, POLLIN, 0};
        if (::poll(&listener, 1, static_cast<int>(timeout.count())) != 1)
            return false;
        m_client = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
        return m_client >= 0;
    }
    // Whether the client closes its connection within timeout.
    bool clientHangsUp(std::chrono::milliseconds timeout) const
    {
        pollfd client{m_client, POLLRDHUP, 0};
        return ::poll(&client, 1, static_cast<int>(timeout.count())) == 1 &&
               (client.revents & (POLLRDHUP | POLLHUP)) != 0;
    }
    // Closes the client's connection: its wait for an answer fails.
    void hangUp()
    {
        if (m_client >= 0)
            ::close(m_client);
        m_client = -1;
    }

private:
    std::string m_path;
    int m_listener = -1;
    int m_client = -1;
};

// Voice control with the microphone on and PULSE_SERVER naming a server that
// never answers; the microphone gives up opening after openTimeout.
// PulseAudio's own wait for an answer lasts 30 s: the tests' bounded waits
// stay well below it, so that only the engine's own interruption or timeout
// can pass them.
class OpeningMicrophone {
public:
    OpeningMicrophone(const tf::test::TempDir& dir, std::chrono::milliseconds openTimeout)
        : server(dir.file("native")), m_serverAddress("PULSE_SERVER", server.address()),
          m_openTimeout("TONFOLIO_SMAPI_MICROPHONE_TIMEOUT_MS", std::to_string(openTimeout.count()))
    {
    }

    // Opens the engine and switches the microphone on; whether the engine
    // came to connect to the server.
    bool connect()
    {
        if (!server.listening()) {
            ADD_FAILURE() << "the unanswering server does not listen";
            return false;
        }
        voice.handleEventsFor(&window);
        voice.openEngine();
        if (!voice.isOpen())
            return false;
        voice.micOn();
        return server.accepts(wait);
    }

    static constexpr std::chrono::seconds wait{10};
    UnansweringServer server;

private:
    // Set until the engine (below) has closed.
    EnvironmentVariable m_serverAddress;
    EnvironmentVariable m_openTimeout;

public:
    QCoreApplication& application = tf::test::application();
    tf::test::VoiceWindow window;
    tf::test::WordCollector voice{&window};
};

// Voice control switches off while the microphone waits for the server to
// answer: the window thread closes the engine, or switches the microphone off
// first, which drops the connection.
TEST(UnansweringSoundServer, VoiceControlSwitchesOffWhileTheMicrophoneOpens)
{
    for (const bool microphoneOffFirst : {false, true}) {
        SCOPED_TRACE(microphoneOffFirst ? "microphone off, then disconnect" : "disconnect");
        tf::test::TempDir dir;
        // Longer than every wait here: only an interruption ends the open.
        OpeningMicrophone microphone(dir, std::chrono::minutes(10));
        ASSERT_TRUE(microphone.connect()) << "the engine never connected to the server";

        expectSwitchOff(
            microphone.voice, microphoneOffFirst,
            [&] { return microphone.server.clientHangsUp(OpeningMicrophone::wait); },
            // A connection that breaks fails the open, which lets the engine
            // close.
            [&] { microphone.server.hangUp(); });
    }
}

// A server that never answers fails the microphone after its open timeout:
// the window learns that the audio ended, the connection is dropped, and the
// microphone switched on again tries afresh.
TEST(UnansweringSoundServer, OpeningTheMicrophoneGivesUpAfterItsTimeout)
{
    tf::test::TempDir dir;
    OpeningMicrophone microphone(dir, std::chrono::milliseconds(200));
    ASSERT_TRUE(microphone.connect()) << "the engine never connected to the server";

    EXPECT_TRUE(audioEnds(microphone.window, OpeningMicrophone::wait))
        << "the window never learnt that the microphone failed";
    EXPECT_TRUE(microphone.server.clientHangsUp(OpeningMicrophone::wait))
        << "the engine kept the connection to the unanswering server";

    microphone.voice.micOff();
    microphone.voice.micOn();
    EXPECT_TRUE(microphone.server.accepts(OpeningMicrophone::wait))
        << "switching the microphone on again did not try again";

    auto closing = std::async(std::launch::async, [&] { microphone.voice.closeEngine(); });
    EXPECT_EQ(closing.wait_for(OpeningMicrophone::wait), std::future_status::ready);
    closing.get();
}

} // namespace
