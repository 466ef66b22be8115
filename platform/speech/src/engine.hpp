#pragma once

#include "audio_source.hpp"
#include "recognizer.hpp"

#include "tfplatform/speech/smapi.h"

#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace tf::speech {

// Where the engine listens: the microphone, or a WAV file named by the
// environment (for tests and demos).
struct AudioChoice {
    std::optional<std::string> file; // TONFOLIO_SMAPI_AUDIO
    bool realTimePace = true;        // TONFOLIO_SMAPI_AUDIO_PACE=fast turns it off
    // TONFOLIO_SMAPI_MICROPHONE_TIMEOUT_MS (1 to 3600000) sets the
    // microphone's open timeout.
    MicrophoneSettings microphone;

    static AudioChoice fromEnvironment();
};

// A notification's content, handed out as SmMessage.
struct EngineMessage {
    std::uint32_t type = 0;
    std::vector<std::string> texts;
    std::vector<SmFirmWord> words; // pointing into texts
};

// One connected client of the speech engine. Procedures run on the client's
// window thread; recognition runs on the engine's own thread, which posts
// notifications to the window and never calls into the client otherwise.
class Engine {
public:
    Engine(SmWindowPost window, std::uint32_t connectionId, std::string applicationName);
    ~Engine();
    Engine(const Engine&) = delete;
    Engine& operator=(const Engine&) = delete;

    std::int32_t connect(const AudioChoice& audio);
    std::int32_t disconnect();
    std::int32_t requestFocus();
    std::int32_t setMicrophone(bool on);
    std::int32_t defineVocabulary(const std::string& name, std::vector<std::string> words);
    std::int32_t undefineVocabulary(const std::string& name);
    std::int32_t enableVocabulary(const std::string& name, bool enable);
    std::int32_t recognizeNextWord();
    std::int32_t receive(std::uintptr_t messageId, SmMessage* message);

private:
    struct Vocabulary {
        std::vector<std::string> words;
        bool enabled = false;
    };

    void run(std::unique_ptr<Recognizer> recognizer) noexcept;
    void listen(Recognizer& recognizer);
    void post(std::uint32_t type, const std::vector<RecognizedWord>& words = {});
    std::vector<std::string> enabledWords() const; // with the lock held
    void stopThread();
    void interruptRead(); // with the lock held

    const SmWindowPost m_window;
    const std::uint32_t m_connectionId;
    const std::string m_applicationName;
    AudioChoice m_audio;

    mutable std::mutex m_mutex;
    std::condition_variable m_wake;
    std::map<std::string, Vocabulary> m_vocabularies;
    bool m_connected = false;
    bool m_vocabulariesChanged = false;
    bool m_microphoneOn = false;
    bool m_audioRestart = false; // the microphone went on again: retry ended audio
    bool m_wordRequested = false;
    bool m_stopping = false;
    // The source the engine thread is reading from, for the window thread to
    // interrupt a read that waits for samples or, on the microphone's first
    // read, for the sound server to answer; set only during a read.
    AudioSource* m_reading = nullptr;
    bool m_readInterrupted = false;
    std::map<std::uintptr_t, std::unique_ptr<EngineMessage>> m_pending;
    std::uintptr_t m_nextMessageId = 1;
    std::unique_ptr<EngineMessage> m_received; // the window thread's current message

    std::thread m_thread;
};

} // namespace tf::speech
