#include "engine.hpp"

#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <utility>

namespace tf::speech {
namespace {

// The client learns of a failed source as the end of the audio; the reason
// goes to stderr, as a failed procedure's does.
void reportAudioFailure(const std::runtime_error& error)
{
    std::fprintf(stderr, "libsmapi: the audio failed: %s\n", error.what());
}

// 32 ms of audio per step: short enough for a quick answer after speech ends.
constexpr std::size_t samplesPerStep = 512;
// Notifications the client never fetched are dropped beyond this many.
constexpr std::size_t mostPendingMessages = 64;

} // namespace

AudioChoice AudioChoice::fromEnvironment()
{
    AudioChoice choice;
    if (const char* file = std::getenv("TONFOLIO_SMAPI_AUDIO"); file != nullptr && *file != '\0')
        choice.file = file;
    if (const char* pace = std::getenv("TONFOLIO_SMAPI_AUDIO_PACE");
        pace != nullptr && std::string(pace) == "fast")
        choice.realTimePace = false;
    if (const char* timeout = std::getenv("TONFOLIO_SMAPI_MICROPHONE_TIMEOUT_MS");
        timeout != nullptr) {
        // Anything but a whole number of milliseconds up to an hour keeps
        // the default.
        const char* end = timeout + std::strlen(timeout);
        long long ms = 0;
        const auto [rest, error] = std::from_chars(timeout, end, ms);
        if (error == std::errc() && rest == end && ms > 0 &&
            std::chrono::milliseconds(ms) <= std::chrono::hours(1))
            choice.microphone.openTimeout = std::chrono::milliseconds(ms);
    }
    return choice;
}

Engine::Engine(SmWindowPost window, std::uint32_t connectionId, std::string applicationName)
    : m_window(window), m_connectionId(connectionId), m_applicationName(std::move(applicationName))
{
}

Engine::~Engine()
{
    stopThread();
}

std::int32_t Engine::connect(const AudioChoice& audio)
{
    if (m_connected)
        return SM_RC_OK;
    // A file that cannot be heard is the caller's error, said now rather than
    // as an end of audio that looks like a file in which nothing was said.
    if (audio.file) {
        try {
            readWaveFile(*audio.file);
        } catch (const WaveFileError&) {
            return SM_RC_AUDIO_FAILED;
        }
    }
    std::unique_ptr<Recognizer> recognizer;
    try {
        recognizer = std::make_unique<Recognizer>(defaultRecognizerSettings());
    } catch (const std::exception&) {
        return SM_RC_ENGINE_FAILED;
    }
    m_audio = audio;
    {
        std::lock_guard lock(m_mutex);
        m_stopping = false;
        m_vocabulariesChanged = true;
    }
    m_thread = std::thread(&Engine::run, this, std::move(recognizer));
    m_connected = true;
    return SM_RC_OK;
}

std::int32_t Engine::disconnect()
{
    if (!m_connected)
        return SM_RC_NOT_CONNECTED;
    stopThread();
    m_connected = false;
    std::lock_guard lock(m_mutex);
    m_microphoneOn = false;
    m_wordRequested = false;
    return SM_RC_OK;
}

void Engine::stopThread()
{
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
        interruptRead();
    }
    m_wake.notify_all();
    if (m_thread.joinable())
        m_thread.join();
}

// With the lock held.
void Engine::interruptRead()
{
    if (m_reading == nullptr)
        return;
    m_reading->interrupt();
    m_readInterrupted = true;
}

std::int32_t Engine::requestFocus()
{
    if (!m_connected)
        return SM_RC_NOT_CONNECTED;
    // The only client has the focus at once; the engine asks it to switch
    // its microphone on.
    post(SM_MSG_MIC_ON_REQUEST);
    return SM_RC_OK;
}

std::int32_t Engine::setMicrophone(bool on)
{
    if (!m_connected)
        return SM_RC_NOT_CONNECTED;
    {
        std::lock_guard lock(m_mutex);
        if (on && !m_microphoneOn)
            m_audioRestart = true;
        // A switched-off microphone is closed, even while its read waits for
        // samples; a file only waits, so that none of it is lost.
        if (!on && !m_audio.file)
            interruptRead();
        m_microphoneOn = on;
    }
    m_wake.notify_all();
    return SM_RC_OK;
}

std::int32_t Engine::defineVocabulary(const std::string& name, std::vector<std::string> words)
{
    {
        std::lock_guard lock(m_mutex);
        if (m_vocabularies.contains(name))
            return SM_RC_VOCAB_EXISTS;
        m_vocabularies.emplace(name, Vocabulary{std::move(words), false});
    }
    return SM_RC_OK;
}

std::int32_t Engine::undefineVocabulary(const std::string& name)
{
    {
        std::lock_guard lock(m_mutex);
        const auto found = m_vocabularies.find(name);
        if (found == m_vocabularies.end())
            return SM_RC_NO_SUCH_VOCAB;
        if (found->second.enabled)
            m_vocabulariesChanged = true;
        m_vocabularies.erase(found);
    }
    m_wake.notify_all();
    return SM_RC_OK;
}

std::int32_t Engine::enableVocabulary(const std::string& name, bool enable)
{
    {
        std::lock_guard lock(m_mutex);
        const auto found = m_vocabularies.find(name);
        if (found == m_vocabularies.end())
            return SM_RC_NO_SUCH_VOCAB;
        if (found->second.enabled != enable)
            m_vocabulariesChanged = true;
        found->second.enabled = enable;
    }
    m_wake.notify_all();
    return SM_RC_OK;
}

std::int32_t Engine::recognizeNextWord()
{
    if (!m_connected)
        return SM_RC_NOT_CONNECTED;
    {
        std::lock_guard lock(m_mutex);
        m_wordRequested = true;
    }
    m_wake.notify_all();
    return SM_RC_OK;
}

std::int32_t Engine::receive(std::uintptr_t messageId, SmMessage* message)
{
    std::lock_guard lock(m_mutex);
    const auto found = m_pending.find(messageId);
    if (found == m_pending.end())
        return SM_RC_NO_SUCH_MESSAGE;
    m_received = std::move(found->second);
    m_pending.erase(found);
    *message = reinterpret_cast<SmMessage>(m_received.get());
    return SM_RC_OK;
}

std::vector<std::string> Engine::enabledWords() const
{
    std::vector<std::string> words;
    for (const auto& [name, vocabulary] : m_vocabularies)
        if (vocabulary.enabled)
            words.insert(words.end(), vocabulary.words.begin(), vocabulary.words.end());
    return words;
}

void Engine::post(std::uint32_t type, const std::vector<RecognizedWord>& words)
{
    auto message = std::make_unique<EngineMessage>();
    message->type = type;
    for (const RecognizedWord& word : words)
        message->texts.push_back(word.text);
    for (std::size_t i = 0; i < words.size(); ++i)
        message->words.push_back(SmFirmWord{0, words[i].startMs, words[i].endMs,
                                            message->texts[i].c_str(), words[i].score});
    std::uintptr_t id = 0;
    {
        std::lock_guard lock(m_mutex);
        id = m_nextMessageId++;
        m_pending.emplace(id, std::move(message));
        while (m_pending.size() > mostPendingMessages)
            m_pending.erase(m_pending.begin());
    }
    // Outside the lock: the client's post may take locks of its own.
    if (m_window.post != nullptr)
        m_window.post(m_window.context, m_connectionId, id);
}

// Engine thread.
void Engine::run(std::unique_ptr<Recognizer> recognizer) noexcept
{
    try {
        listen(*recognizer);
    } catch (const std::exception&) {
        // The recogniser failed: the client learns that the audio has ended.
        post(SM_MSG_AUDIO_ENDED);
    }
}

// Engine thread: one step of audio at a time while the microphone is on and a
// word is wanted. A live microphone keeps being drained (and its samples
// dropped) while no word is wanted; a file waits, so that none of it is lost.
void Engine::listen(Recognizer& recognizer)
{
    std::unique_ptr<AudioSource> source;
    bool audioEnded = false;
    std::vector<std::int16_t> buffer(samplesPerStep);
    const bool live = !m_audio.file.has_value();

    for (;;) {
        bool wanted = false;
        std::optional<std::vector<std::string>> newWords;
        {
            std::unique_lock lock(m_mutex);
            m_wake.wait(lock, [&] {
                if (m_audioRestart)
                    audioEnded = false;
                m_audioRestart = false;
                return m_stopping || (m_microphoneOn && !audioEnded && (m_wordRequested || live)) ||
                       (!m_microphoneOn && live && source);
            });
            if (m_stopping)
                return;
            if (m_vocabulariesChanged) {
                newWords = enabledWords();
                m_vocabulariesChanged = false;
            }
            wanted = m_wordRequested;
            if (!m_microphoneOn) {
                source.reset(); // a switched-off microphone is closed
                continue;
            }
        }
        if (newWords)
            recognizer.setCommands(*newWords);

        if (!source) {
            // The microphone connects on its first read, below, where it can
            // be interrupted.
            try {
                source = live ? makeMicrophoneSource(m_applicationName, m_audio.microphone)
                              : makeFileSource(*m_audio.file, m_audio.realTimePace);
            } catch (const std::runtime_error& e) {
                reportAudioFailure(e);
                audioEnded = true;
                post(SM_MSG_AUDIO_ENDED);
                continue;
            }
        }

        {
            std::lock_guard lock(m_mutex);
            if (m_stopping)
                return;
            if (!m_microphoneOn)
                continue; // the wait above closes or keeps the source
            m_reading = source.get();
        }
        std::size_t count = 0;
        try {
            count = source->read(buffer);
        } catch (const std::runtime_error& e) {
            reportAudioFailure(e);
            count = 0;
        }
        bool interrupted = false;
        {
            std::lock_guard lock(m_mutex);
            m_reading = nullptr;
            if (m_stopping)
                return;
            interrupted = std::exchange(m_readInterrupted, false);
        }
        if (interrupted) {
            // The microphone was switched off during the read: its samples
            // are not listened to, and it is opened afresh when it goes on.
            source.reset();
            continue;
        }
        std::vector<RecognizedWord> words;
        if (count == 0) {
            words = recognizer.finish();
            audioEnded = true;
            source.reset();
        } else if (wanted) {
            words = recognizer.process(std::span(buffer.data(), count));
        }
        if (!words.empty()) {
            {
                std::lock_guard lock(m_mutex);
                m_wordRequested = false;
            }
            post(SM_MSG_RECOGNIZED_WORDS, words);
        }
        if (audioEnded)
            post(SM_MSG_AUDIO_ENDED);
    }
}

} // namespace tf::speech
