#pragma once

// Runs the real engine through VoiceType and collects the words it
// recognises.

#include "voice_test_window.hpp"

#include "tfvt/voicetype.hpp"

#include <QCoreApplication>
#include <QEventLoop>
#include <QObject>
#include <QTimer>

#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

namespace tf::test {

inline QCoreApplication& application()
{
    static int argc = 1;
    static char name[] = "speech_tests";
    static char* argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);
    return app;
}

constexpr unsigned long voiceConnection = 230;

// The window: learns when the audio has ended (a notification the wrapper
// leaves to the window) through onEngineEvent.
class VoiceWindow : public EngineEventWindow {
public:
    VoiceWindow() : EngineEventWindow(voiceConnection) {}
};

class WordCollector : public WordRecorder {
public:
    explicit WordCollector(QObject* window) : WordRecorder(window, voiceConnection) {}
};

struct Recognition {
    bool opened = false;
    bool timedOut = false;
    std::vector<std::string> words;
};

// Opens the engine, defines and enables the vocabulary, starts recognition
// and runs the event loop until arm's condition quits it (or the time-out
// guard fires); then closes the engine.
inline Recognition listen(const std::vector<QString>& vocabulary, WordCollector& voice,
                          VoiceWindow& window, const std::function<void(QEventLoop&)>& arm,
                          int timeoutMs)
{
    Recognition result;
    voice.handleEventsFor(&window);
    voice.openEngine();
    result.opened = voice.isOpen();
    if (!result.opened)
        return result;
    voice.defineVocabular("Sequencer", vocabulary.size(), vocabulary.data());
    voice.enableVocabular("Sequencer", 1);
    voice.startRecognition();

    QEventLoop loop;
    arm(loop);
    QTimer guard;
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, [&] {
        result.timedOut = true;
        loop.quit();
    });
    guard.start(timeoutMs);
    loop.exec();

    voice.disableVocabular("Sequencer", 1);
    voice.undefineVocabular("Sequencer");
    voice.closeEngine();
    result.words = voice.words;
    return result;
}

// The words recognised in a WAV file, read as fast as the engine can.
inline Recognition recognizeFile(const std::string& wav, const std::vector<QString>& vocabulary)
{
    application();
    // The engine reads these when it connects, on this thread; no other
    // thread runs while they change.
    // NOLINTBEGIN(concurrency-mt-unsafe)
    ::setenv("TONFOLIO_SMAPI_AUDIO", wav.c_str(), 1);
    ::setenv("TONFOLIO_SMAPI_AUDIO_PACE", "fast", 1);
    // NOLINTEND(concurrency-mt-unsafe)
    VoiceWindow window;
    WordCollector voice(&window);
    Recognition result = listen(
        vocabulary, voice, window,
        [&](QEventLoop& loop) { window.onEngineEvent = [&loop] { loop.quit(); }; }, 60000);
    // The engine and its thread are closed again.
    // NOLINTBEGIN(concurrency-mt-unsafe)
    ::unsetenv("TONFOLIO_SMAPI_AUDIO");
    ::unsetenv("TONFOLIO_SMAPI_AUDIO_PACE");
    // NOLINTEND(concurrency-mt-unsafe)
    return result;
}

} // namespace tf::test
