// A stand-in engine for the wrapper's tests: every procedure records its call
// and returns the result the test chose.

#include "tfplatform/speech/smapi_double.hpp"
#include "tfplatform/speech/smapi.h"

#include <map>
#include <memory>
#include <mutex>

namespace tf::speech::testing {
namespace {

// The entries of words point into the strings of texts, so texts must stay unchanged once words is
// built. Messages are passed on by unique_ptr, which leaves the object and those pointers in
// place.
struct Message {
    std::uint32_t type = 0;
    std::vector<std::string> texts;
    std::vector<SmFirmWord> words;
};

// What the test sets up and what the engine procedures record, shared by the whole process. The
// mutex guards every other field, since the wrapper may call from a thread other than the test's.
struct State {
    std::mutex mutex;
    std::vector<Call> calls;
    std::map<std::string, std::int32_t> results;
    // Messages made but not yet fetched, by id.
    std::map<std::uintptr_t, std::unique_ptr<Message>> messages;
    // The message fetched last. It is kept alive here because the wrapper holds only a bare
    // pointer to it.
    std::unique_ptr<Message> received;
    // Starts at 1 so that postMessage can return 0 for "not posted". reset() leaves it alone, so
    // an id from before a reset never names a later message.
    std::uintptr_t nextId = 1;
    SmWindowPost window{};
    std::uint32_t connectionId = 0;
};

// Built on first use, which C++ makes safe against two threads arriving at once.
State& state()
{
    static State s;
    return s;
}

// Logs the call and looks up its result under one lock. A result set by the test holds for every
// later call of that procedure until reset(); without one the call succeeds. The mutex is not
// recursive, so callers must not hold it.
std::int32_t record(const char* procedure, std::vector<std::string> arguments)
{
    State& s = state();
    std::lock_guard lock(s.mutex);
    s.calls.push_back(Call{procedure, std::move(arguments)});
    const auto result = s.results.find(procedure);
    return result == s.results.end() ? SM_RC_OK : result->second;
}

// Makes a null pointer visible in the record, where building a std::string from it would be
// undefined.
std::string text(const char* s)
{
    return s == nullptr ? "(null)" : s;
}

// Puts the count first, then one "name=value" per attribute: a window and connection 7 give "2",
// "windowHandle=set", "connectionId=7". A window's address differs from run to run, so only
// whether it is set is recorded. A null array leaves just the count.
std::vector<std::string> renderAttributes(std::uint32_t count, const SmAttribute* attributes)
{
    std::vector<std::string> out{std::to_string(count)};
    for (std::uint32_t i = 0; i < count && attributes != nullptr; ++i) {
        const std::string name = text(attributes[i].name);
        const std::intptr_t value = attributes[i].value;
        if (name == "applicationName" || name == "userId" || name == "enrollId" || name == "task")
            // The attribute carries the text's address.
            // NOLINTNEXTLINE(performance-no-int-to-ptr)
            out.push_back(name + "=" + text(reinterpret_cast<const char*>(value)));
        else if (name == "windowHandle")
            out.push_back(name + (value != 0 ? "=set" : "=0"));
        else
            out.push_back(name + "=" + std::to_string(value));
    }
    return out;
}

// Copies the window structure, so the caller's own need not outlive the call. A zero handle or a
// missing attribute keeps what was stored before.
void storeWindow(std::uint32_t count, const SmAttribute* attributes)
{
    State& s = state();
    std::lock_guard lock(s.mutex);
    for (std::uint32_t i = 0; i < count && attributes != nullptr; ++i) {
        const std::string name = text(attributes[i].name);
        if (name == "windowHandle" && attributes[i].value != 0)
            // The attribute carries the window's address.
            // NOLINTNEXTLINE(performance-no-int-to-ptr)
            s.window = *reinterpret_cast<const SmWindowPost*>(attributes[i].value);
        if (name == "connectionId")
            s.connectionId = static_cast<std::uint32_t>(attributes[i].value);
    }
}

} // namespace

// Returns a copy, which the test can examine while other threads go on recording.
std::vector<Call> calls()
{
    std::lock_guard lock(state().mutex);
    return state().calls;
}

std::vector<std::string> procedureNames()
{
    std::vector<std::string> names;
    for (const Call& call : calls())
        names.push_back(call.procedure);
    return names;
}

void reset()
{
    State& s = state();
    std::lock_guard lock(s.mutex);
    s.calls.clear();
    s.results.clear();
    s.messages.clear();
    s.received.reset();
    s.window = SmWindowPost{};
    s.connectionId = 0;
}

// Keeps results, messages and the window, so a test can connect first and then look only at what
// follows.
void clearCalls()
{
    std::lock_guard lock(state().mutex);
    state().calls.clear();
}

void setResult(const std::string& procedure, std::int32_t result)
{
    std::lock_guard lock(state().mutex);
    state().results[procedure] = result;
}

// Stores a message for SmReceiveMsg to fetch by the returned id, without telling the window about
// it.
std::uintptr_t makeMessage(std::uint32_t type, const std::vector<std::string>& words)
{
    auto message = std::make_unique<Message>();
    message->type = type;
    // All strings must be in place before their addresses are taken below; adding one later could
    // move the others.
    message->texts = words;
    for (const std::string& word : message->texts)
        message->words.push_back(SmFirmWord{0, 0, 0, word.c_str(), 0});
    State& s = state();
    std::lock_guard lock(s.mutex);
    const std::uintptr_t id = s.nextId++;
    s.messages[id] = std::move(message);
    return id;
}

std::uintptr_t postMessage(std::uint32_t type, const std::vector<std::string>& words)
{
    const std::uintptr_t id = makeMessage(type, words);
    SmWindowPost window;
    std::uint32_t connectionId = 0;
    {
        // Only the copying happens under the lock. The window's post function may fetch the
        // message at once through SmReceiveMsg, which locks the same mutex and would deadlock if
        // it were still held.
        std::lock_guard lock(state().mutex);
        window = state().window;
        connectionId = state().connectionId;
    }
    // No window has been given through SmOpen since the last reset.
    if (window.post == nullptr)
        return 0;
    window.post(window.context, connectionId, id);
    return id;
}

} // namespace tf::speech::testing

using tf::speech::testing::record;
using tf::speech::testing::state;

extern "C" {

int32_t SmOpen(uint32_t count, const SmAttribute* attributes)
{
    // Happens before the result is looked up, so the window is stored even when the test makes
    // SmOpen fail.
    tf::speech::testing::storeWindow(count, attributes);
    return record("SmOpen", tf::speech::testing::renderAttributes(count, attributes));
}

int32_t SmConnect(uint32_t count, const SmAttribute* attributes, SmReply* reply)
{
    // Refused before recording, so such a call does not show up in calls().
    if (reply == nullptr)
        return SM_RC_BAD_ARGUMENT;
    return record("SmConnect", tf::speech::testing::renderAttributes(count, attributes));
}

int32_t SmRequestFocus(SmReply* /*reply*/)
{
    return record("SmRequestFocus", {});
}

int32_t SmDisconnect(uint32_t count, const SmAttribute* attributes, SmReply* /*reply*/)
{
    return record("SmDisconnect", tf::speech::testing::renderAttributes(count, attributes));
}

int32_t SmClose(void)
{
    return record("SmClose", {});
}
int32_t SmMicOn(SmReply* /*reply*/)
{
    return record("SmMicOn", {});
}
int32_t SmMicOff(SmReply* /*reply*/)
{
    return record("SmMicOff", {});
}

// Records each word as "flags:size:text", so "stop" with flags 0 and size 4 becomes "0:4:stop".
int32_t SmDefineVocab(const char* name, uint16_t count, SmVocabWord** words, SmReply* /*reply*/)
{
    std::vector<std::string> arguments{tf::speech::testing::text(name), std::to_string(count)};
    for (uint16_t i = 0; i < count; ++i)
        arguments.push_back(std::to_string(words[i]->flags) + ":" + std::to_string(words[i]->size) +
                            ":" + tf::speech::testing::text(words[i]->text));
    return record("SmDefineVocab", std::move(arguments));
}

int32_t SmUndefineVocab(const char* name, SmReply* /*reply*/)
{
    return record("SmUndefineVocab", {tf::speech::testing::text(name)});
}

int32_t SmEnableVocab(const char* name, SmReply* /*reply*/)
{
    return record("SmEnableVocab", {tf::speech::testing::text(name)});
}

int32_t SmDisableVocab(const char* name, SmReply* /*reply*/)
{
    return record("SmDisableVocab", {tf::speech::testing::text(name)});
}

int32_t SmRecognizeNextWord(SmReply* /*reply*/)
{
    return record("SmRecognizeNextWord", {});
}

int32_t SmReceiveMsg(uintptr_t messageId, SmMessage* message)
{
    // record() has released the mutex again when it returns, so it can be locked below.
    const int32_t result = record("SmReceiveMsg", {std::to_string(messageId)});
    if (result != SM_RC_OK)
        return result;
    auto& s = state();
    std::lock_guard lock(s.mutex);
    const auto found = s.messages.find(messageId);
    if (found == s.messages.end())
        return SM_RC_NO_SUCH_MESSAGE;
    // Replaces the message fetched before, which ends the life of its handle and of the words
    // SmGetFirmWords gave out for it. The id is then erased, so fetching it a second time yields
    // SM_RC_NO_SUCH_MESSAGE.
    s.received = std::move(found->second);
    s.messages.erase(found);
    *message = reinterpret_cast<SmMessage>(s.received.get());
    return SM_RC_OK;
}

int32_t SmGetMsgType(SmMessage message, uint32_t* type)
{
    // A failure chosen by the test returns before the output is touched.
    const int32_t result = record("SmGetMsgType", {});
    if (result != SM_RC_OK)
        return result;
    *type = reinterpret_cast<tf::speech::testing::Message*>(message)->type;
    return SM_RC_OK;
}

// The words stay the property of the message and hold until the next successful SmReceiveMsg or
// reset(); the caller frees nothing.
int32_t SmGetFirmWords(SmMessage message, uint32_t* count, SmFirmWord** words)
{
    const int32_t result = record("SmGetFirmWords", {});
    if (result != SM_RC_OK)
        return result;
    auto* m = reinterpret_cast<tf::speech::testing::Message*>(message);
    *count = static_cast<uint32_t>(m->words.size());
    *words = m->words.data();
    return SM_RC_OK;
}
}
