// The speech manager procedures of libsmapi.so: one engine per process,
// created by SmOpen and destroyed by SmClose. No exception leaves a
// procedure: the caller is C, so a failed allocation or a thread that cannot
// be started becomes SM_RC_ENGINE_FAILED.

#include "engine.hpp"
#include "pronunciation.hpp"

#include "tfplatform/speech/smapi.h"

#include <cstdio>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace {

// Guards g_engine. It is not recursive, so nothing that runs under withEngine may call another of
// these procedures on the same thread.
std::mutex g_mutex;
std::unique_ptr<tf::speech::Engine> g_engine; // the process's one engine

// Returns the value of the first attribute with this name. A null array counts as empty and
// entries without a name are passed over. An absent attribute gives nullopt, which callers can
// tell from one present with the value 0.
std::optional<std::intptr_t> attribute(std::uint32_t count, const SmAttribute* attributes,
                                       const std::string& name)
{
    for (std::uint32_t i = 0; i < count && attributes != nullptr; ++i)
        if (attributes[i].name != nullptr && name == attributes[i].name)
            return attributes[i].value;
    return std::nullopt;
}

// Runs f and returns its code; an exception becomes SM_RC_ENGINE_FAILED,
// said on stderr, since the procedures' callers cannot take one.
template <typename F> std::int32_t guarded(const char* procedure, F&& f) noexcept
{
    try {
        return f();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "libsmapi: %s failed: %s\n", procedure, e.what());
    } catch (...) {
        std::fprintf(stderr, "libsmapi: %s failed: unknown exception\n", procedure);
    }
    // Reached only from the two handlers, since the try block returns f's own code directly.
    return SM_RC_ENGINE_FAILED;
}

// Runs f on the open engine, or reports that none is open.
template <typename F> std::int32_t withEngine(F&& f)
{
    // Held while f runs, not just for the null check, so SmClose cannot take the engine away in
    // the middle of a call and calls on the engine run one at a time.
    std::lock_guard lock(g_mutex);
    if (!g_engine)
        return SM_RC_NOT_OPEN;
    return f(*g_engine);
}

bool pronounceable(const std::string& word);

// SmEnableVocab and SmDisableVocab.
std::int32_t enableVocabulary(const char* procedure, const char* name, bool enable) noexcept
{
    return guarded(procedure, [&]() -> std::int32_t {
        // Checked before the engine is looked up, so a null name gives SM_RC_BAD_ARGUMENT even
        // when no engine is open.
        if (name == nullptr)
            return SM_RC_BAD_ARGUMENT;
        return withEngine(
            [&](tf::speech::Engine& engine) { return engine.enableVocabulary(name, enable); });
    });
}

} // namespace

extern "C" {

int32_t SmOpen(uint32_t count, const SmAttribute* attributes)
{
    return guarded("SmOpen", [&]() -> std::int32_t {
        const auto window = attribute(count, attributes, "windowHandle");
        const auto connectionId = attribute(count, attributes, "connectionId");
        const auto applicationName = attribute(count, attributes, "applicationName");
        // The window value is dereferenced below as a pointer, so 0 is refused. The connection id
        // is narrowed to 32 bits, so it must fit: 4294967296 would otherwise become 0.
        if (!window || *window == 0 || !connectionId || *connectionId < 0 ||
            *connectionId > static_cast<std::intptr_t>(UINT32_MAX))
            return SM_RC_BAD_ARGUMENT;
        // Attribute values carry pointers as integers, as the interface defines.
        const char* name =
            applicationName && *applicationName != 0
                // NOLINTNEXTLINE(performance-no-int-to-ptr): the attribute carries the pointer
                ? reinterpret_cast<const char*>(*applicationName)
                : "speech";
        // The test and the assignment share one lock, so of two simultaneous opens one creates the
        // engine and the other gets SM_RC_ALREADY_OPEN.
        std::lock_guard lock(g_mutex);
        if (g_engine)
            return SM_RC_ALREADY_OPEN;
        // If the constructor throws, g_engine stays empty and guarded reports the failure, so a
        // later SmOpen can try again.
        g_engine = std::make_unique<tf::speech::Engine>(
            // NOLINTNEXTLINE(performance-no-int-to-ptr): the attribute carries the pointer
            *reinterpret_cast<const SmWindowPost*>(*window),
            static_cast<std::uint32_t>(*connectionId), name);
        return SM_RC_OK;
    });
}

int32_t SmConnect(uint32_t count, const SmAttribute* attributes, SmReply* /*reply*/)
{
    return guarded("SmConnect", [&]() -> std::int32_t {
        // A missing "recognize" is accepted; only an explicit 0 is refused.
        const auto recognize = attribute(count, attributes, "recognize");
        if (recognize && *recognize == 0)
            return SM_RC_BAD_ARGUMENT; // only recognition is offered
        return withEngine([](tf::speech::Engine& engine) {
            return engine.connect(tf::speech::AudioChoice::fromEnvironment());
        });
    });
}

int32_t SmRequestFocus(SmReply* /*reply*/)
{
    return guarded("SmRequestFocus", [&]() -> std::int32_t {
        return withEngine([](tf::speech::Engine& engine) { return engine.requestFocus(); });
    });
}

int32_t SmDisconnect(uint32_t /*count*/, const SmAttribute* /*attributes*/, SmReply* /*reply*/)
{
    return guarded("SmDisconnect", [&]() -> std::int32_t {
        return withEngine([](tf::speech::Engine& engine) { return engine.disconnect(); });
    });
}

int32_t SmClose(void)
{
    return guarded("SmClose", [&]() -> std::int32_t {
        // Declared outside the inner block so that the engine outlives the lock. Once it is moved
        // out, other procedures get SM_RC_NOT_OPEN at once instead of waiting for the join, and an
        // engine thread that needed g_mutex to finish could still get it.
        std::unique_ptr<tf::speech::Engine> engine;
        {
            std::lock_guard lock(g_mutex);
            if (!g_engine)
                return SM_RC_NOT_OPEN;
            engine = std::move(g_engine);
        }
        engine.reset(); // joins the engine thread outside the lock
        return SM_RC_OK;
    });
}

int32_t SmMicOn(SmReply* /*reply*/)
{
    return guarded("SmMicOn", [&]() -> std::int32_t {
        return withEngine([](tf::speech::Engine& engine) { return engine.setMicrophone(true); });
    });
}

int32_t SmMicOff(SmReply* /*reply*/)
{
    return guarded("SmMicOff", [&]() -> std::int32_t {
        return withEngine([](tf::speech::Engine& engine) { return engine.setMicrophone(false); });
    });
}

int32_t SmDefineVocab(const char* name, uint16_t count, SmVocabWord** words, SmReply* /*reply*/)
{
    return guarded("SmDefineVocab", [&]() -> std::int32_t {
        // A null array is allowed when count is 0; the vocabulary is then defined with an empty
        // list.
        if (name == nullptr || (count > 0 && words == nullptr))
            return SM_RC_BAD_ARGUMENT;
        // The words are copied and checked before the engine is touched, so one bad entry refuses
        // the whole list and leaves the engine's vocabularies as they were.
        std::vector<std::string> texts;
        for (uint16_t i = 0; i < count; ++i) {
            // A size of 0 must be refused here, because size - 1U below would wrap around to a
            // huge length.
            if (words[i] == nullptr || words[i]->text == nullptr || words[i]->size == 0)
                return SM_RC_BAD_ARGUMENT;
            // The size counts the terminating zero; the text must end there.
            const std::string text(words[i]->text, words[i]->size - 1U);
            // "play" comes with size 5: four characters are copied and the byte at index 4 must be
            // zero. A zero among the copied characters means that the text ends earlier than its
            // size says.
            if (text.find('\0') != std::string::npos || words[i]->text[words[i]->size - 1U] != '\0')
                return SM_RC_BAD_ARGUMENT;
            // A word without a pronunciation gets a code of its own, so the caller can tell it
            // from a malformed argument.
            if (!pronounceable(text))
                return SM_RC_BAD_WORD;
            texts.push_back(text);
        }
        // withEngine calls this at most once, so the list can be moved out of texts.
        return withEngine([&](tf::speech::Engine& engine) {
            return engine.defineVocabulary(name, std::move(texts));
        });
    });
}

int32_t SmUndefineVocab(const char* name, SmReply* /*reply*/)
{
    return guarded("SmUndefineVocab", [&]() -> std::int32_t {
        if (name == nullptr)
            return SM_RC_BAD_ARGUMENT;
        return withEngine(
            [&](tf::speech::Engine& engine) { return engine.undefineVocabulary(name); });
    });
}

int32_t SmEnableVocab(const char* name, SmReply* /*reply*/)
{
    return enableVocabulary("SmEnableVocab", name, true);
}

int32_t SmDisableVocab(const char* name, SmReply* /*reply*/)
{
    return enableVocabulary("SmDisableVocab", name, false);
}

int32_t SmRecognizeNextWord(SmReply* /*reply*/)
{
    return guarded("SmRecognizeNextWord", [&]() -> std::int32_t {
        return withEngine([](tf::speech::Engine& engine) { return engine.recognizeNextWord(); });
    });
}

int32_t SmReceiveMsg(uintptr_t messageId, SmMessage* message)
{
    return guarded("SmReceiveMsg", [&]() -> std::int32_t {
        if (message == nullptr)
            return SM_RC_BAD_ARGUMENT;
        return withEngine(
            [&](tf::speech::Engine& engine) { return engine.receive(messageId, message); });
    });
}

int32_t SmGetMsgType(SmMessage message, uint32_t* type)
{
    return guarded("SmGetMsgType", [&]() -> std::int32_t {
        if (message == nullptr || type == nullptr)
            return SM_RC_BAD_ARGUMENT;
        // The engine itself is not used, but going through withEngine gives the open check and the
        // lock. The message must point to a live EngineMessage, since the cast cannot verify it.
        return withEngine([&](tf::speech::Engine&) {
            *type = reinterpret_cast<const tf::speech::EngineMessage*>(message)->type;
            return static_cast<std::int32_t>(SM_RC_OK);
        });
    });
}

int32_t SmGetFirmWords(SmMessage message, uint32_t* count, SmFirmWord** words)
{
    return guarded("SmGetFirmWords", [&]() -> std::int32_t {
        if (message == nullptr || count == nullptr || words == nullptr)
            return SM_RC_BAD_ARGUMENT;
        return withEngine([&](tf::speech::Engine&) {
            // Nothing is copied: the caller gets a pointer into the message's own word array,
            // valid only while the message lives and its words are unchanged. When there are no
            // words the count is 0 and the pointer must not be read.
            auto* m = reinterpret_cast<tf::speech::EngineMessage*>(message);
            // A message of another type leaves count and words unwritten.
            if (m->type != SM_MSG_RECOGNIZED_WORDS)
                return static_cast<std::int32_t>(SM_RC_WRONG_MESSAGE);
            *count = static_cast<std::uint32_t>(m->words.size());
            *words = m->words.data();
            // The cast gives both returns the same type, which the lambda needs for its return
            // type to be deduced.
            return static_cast<std::int32_t>(SM_RC_OK);
        });
    });
}

} // extern "C"

namespace {

// An empty result from germanPronunciation means that the word cannot be spoken, and SmDefineVocab
// then refuses it.
bool pronounceable(const std::string& word)
{
    return !tf::speech::germanPronunciation(word).empty();
}

} // namespace
