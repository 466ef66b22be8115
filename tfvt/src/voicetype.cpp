/*
 * Implements the engine wrapper on top of the loaded procedure table. Opening loads the library,
 * opens a session and connects it, handing the engine the address of a WindowPost. The engine
 * calls back through that address, deliver() posts an EngineEvent to the window, and the event
 * filter passes it to dispatchHandlerEvent on the window's thread. There the message is fetched
 * and becomes calls of wordRecognized or a microphone switch. The library pointer doubles as the
 * open state, and failing engine results become exceptions through check().
 */
#include "tfvt/voicetype.hpp"

#include "engine_library.hpp"

#include <QCoreApplication>
#include <QObject>
#include <QStringList>

#include <new>
#include <utility>
#include <vector>

namespace tf::vt {
namespace {

constexpr unsigned long voiceTypeErrorId = 1;

[[noreturn]] void raiseVoiceTypeException()
{
    throw tf::ui::UiException(QStringLiteral("VoiceType Exception"), voiceTypeErrorId,
                              tf::ui::UiException::recoverable);
}

// The result passes through 32 unsigned bits so that a negative one is not sign-extended where
// unsigned long has 64 bits: -1 gives the id 4294967295.
void check(std::int32_t result)
{
    if (result != SM_RC_OK)
        throw tf::ui::UiException(QStringLiteral("SMAPI Exception"),
                                  static_cast<unsigned long>(static_cast<std::uint32_t>(result)),
                                  tf::ui::UiException::recoverable);
}

SmAttribute attribute(const char* name, std::intptr_t value)
{
    return SmAttribute{name, value};
}

} // namespace

EngineEvent::EngineEvent(unsigned long connectionId, std::uintptr_t firstParameter)
    : QEvent(typeFor(connectionId)), m_firstParameter(firstParameter)
{
}

QEvent::Type EngineEvent::typeFor(unsigned long connectionId)
{
    // QEvent::User is 1000 and QEvent::MaxUser 65535, so connection id 5 gives type 1005, 64535 is
    // the last usable id, and 64536 gives None.
    const unsigned long type = static_cast<unsigned long>(QEvent::User) + connectionId;
    if (type > static_cast<unsigned long>(QEvent::MaxUser))
        return QEvent::None;
    return static_cast<QEvent::Type>(type);
}

// Runs on the engine's thread: turns a notification into an event posted to
// the window (postEvent is safe from any thread).
struct WindowPost {
    SmWindowPost post{};
    QObject* window = nullptr;

    static void deliver(void* context, std::uint32_t connectionId,
                        std::uintptr_t messageId) noexcept
    {
        auto* self = static_cast<WindowPost*>(context);
        // An id without a usable event type is dropped here, since dispatchHandlerEvent would not
        // accept the event anyway.
        if (self->window == nullptr || EngineEvent::typeFor(connectionId) == QEvent::None)
            return;
        // Nothing may throw back into the engine's C code: without memory for
        // the event, the notification is dropped.
        if (auto* event = new (std::nothrow) EngineEvent(connectionId, messageId))
            QCoreApplication::postEvent(self->window, event);
    }
};

class EventFilter : public QObject {
public:
    explicit EventFilter(VoiceType& owner) : m_owner(owner) {}

protected:
    bool eventFilter(QObject* /*watched*/, QEvent* event) override
    {
        try {
            // True stops the event before it reaches the watched object; false lets it continue
            // there as usual.
            return m_owner.dispatchHandlerEvent(*event);
        } catch (const tf::ui::UiException& failure) {
            m_owner.notificationFailed(failure);
            // A failed notification still counts as handled, so the watched object does not see
            // it.
            return true;
        }
    }

private:
    VoiceType& m_owner;
};

} // namespace tf::vt

using tf::vt::EngineEvent;

VoiceType::VoiceType(QObject* window, const QString& applicationName, unsigned long connectionId)
    : m_window(window), m_connectionId(connectionId), m_applicationName(applicationName),
      m_post(std::make_unique<tf::vt::WindowPost>()),
      m_filter(std::make_unique<tf::vt::EventFilter>(*this))
{
    // The post carries its own WindowPost as context, which deliver() casts back. The object lives
    // on the heap and must keep its address while the engine is open.
    m_post->post = SmWindowPost{&tf::vt::WindowPost::deliver, m_post.get()};
    m_post->window = window;
}

VoiceType::~VoiceType()
{
    // If closing fails, m_library is still set and is released with the members. It is declared
    // last, so it goes first, before the WindowPost whose address the engine holds.
    if (isOpen()) {
        try {
            closeEngine();
        } catch (const tf::ui::UiException&) {
            // The engine refused to close; the library is unloaded below anyway.
        }
    }
}

const tf::vt::EngineLibrary& VoiceType::openLibrary() const
{
    if (!m_library)
        tf::vt::raiseVoiceTypeException();
    return *m_library;
}

void VoiceType::openEngine()
{
    if (isOpen())
        tf::vt::raiseVoiceTypeException();

    m_library = tf::vt::EngineLibrary::load();
    if (!m_library)
        return; // no engine: voice control stays off
    const tf::vt::EngineProcedures& sm = m_library->procedures();

    // From here on the engine counts as open even when a step fails, so that
    // closeEngine can be called.
    const QByteArray name = m_applicationName.toUtf8();
    // The attributes carry bare addresses as integers, so name has to stay alive until open
    // returns. The count passed with the array must match its length.
    const SmAttribute openAttributes[] = {
        tf::vt::attribute("applicationName", reinterpret_cast<std::intptr_t>(name.constData())),
        tf::vt::attribute("windowHandle", reinterpret_cast<std::intptr_t>(&m_post->post)),
        tf::vt::attribute("connectionId", static_cast<std::intptr_t>(m_connectionId)),
    };
    tf::vt::check(sm.open(3, openAttributes));

    const SmAttribute connectAttributes[] = {
        tf::vt::attribute("userId", reinterpret_cast<std::intptr_t>("")),
        tf::vt::attribute("enrollId", reinterpret_cast<std::intptr_t>("")),
        tf::vt::attribute("task", reinterpret_cast<std::intptr_t>("")),
        tf::vt::attribute("recognize", 1),
    };
    SmReply reply = 0;
    tf::vt::check(sm.connect(4, connectAttributes, &reply));

    // Without the focus the engine may not listen; switching the microphone
    // on is the fallback.
    try {
        tf::vt::check(sm.requestFocus(&reply));
    } catch (const tf::ui::UiException&) {
        // If the microphone fails too, that exception leaves openEngine, with the engine still
        // counted as open.
        micOn();
    }
}

void VoiceType::closeEngine()
{
    const tf::vt::EngineProcedures& sm = openLibrary().procedures();
    SmReply reply = 0;
    // Disconnect, close and unload run in this order, because the procedures live in the library
    // being released. When either call fails, m_library stays set, so isOpen() remains true and
    // closeEngine can be called again.
    tf::vt::check(sm.disconnect(0, nullptr, &reply));
    tf::vt::check(sm.close());
    m_library.reset();
}

void VoiceType::micOn()
{
    SmReply reply = 0;
    tf::vt::check(openLibrary().procedures().micOn(&reply));
}

void VoiceType::micOff()
{
    SmReply reply = 0;
    tf::vt::check(openLibrary().procedures().micOff(&reply));
}

void VoiceType::defineVocabular(const QString& name, unsigned long count, const QString* words)
{
    const tf::vt::EngineProcedures& sm = openLibrary().procedures();
    // The engine takes the count as 16 bits; more words cannot be passed.
    if (count > 0xFFFF || (count > 0 && words == nullptr))
        tf::vt::check(SM_RC_BAD_ARGUMENT);

    // Three parallel arrays: texts owns the UTF-8 bytes, records point into them, and pointers
    // refer to the records. All must live until defineVocab returns. The pointers are taken only
    // once records is complete, so no growth can move what they refer to.
    std::vector<QByteArray> texts;
    std::vector<SmVocabWord> records;
    std::vector<SmVocabWord*> pointers;
    texts.reserve(count);
    records.reserve(count);
    pointers.reserve(count);
    for (unsigned long i = 0; i < count; ++i) {
        texts.push_back(words[i].toUtf8());
        const QByteArray& text = texts.back();
        // The size field has 16 bits and includes the terminating zero: a word of 65534 bytes just
        // fits, one of 65535 is refused. The limit counts UTF-8 bytes, not characters.
        if (text.size() + 1 > 0xFFFF)
            tf::vt::check(SM_RC_BAD_ARGUMENT);
        records.push_back(
            SmVocabWord{0, static_cast<std::uint16_t>(text.size() + 1), 0, text.constData()});
    }
    for (SmVocabWord& record : records)
        pointers.push_back(&record);

    const QByteArray vocabulary = name.toUtf8();
    SmReply reply = 0;
    tf::vt::check(sm.defineVocab(vocabulary.constData(), static_cast<std::uint16_t>(count),
                                 pointers.data(), &reply));
}

void VoiceType::undefineVocabular(const QString& name)
{
    const tf::vt::EngineProcedures& sm = openLibrary().procedures();
    const QByteArray vocabulary = name.toUtf8();
    SmReply reply = 0;
    tf::vt::check(sm.undefineVocab(vocabulary.constData(), &reply));
}

void VoiceType::enableVocabular(const QString& name, int enable)
{
    const tf::vt::EngineProcedures& sm = openLibrary().procedures();
    const QByteArray vocabulary = name.toUtf8();
    SmReply reply = 0;
    // disableVocabular arrives here with its flag inverted: disable 1 becomes enable 0 and takes
    // the second branch, while disable 0 enables the vocabulary.
    if (enable != 0)
        tf::vt::check(sm.enableVocab(vocabulary.constData(), &reply));
    else
        tf::vt::check(sm.disableVocab(vocabulary.constData(), &reply));
}

void VoiceType::startRecognition()
{
    SmReply reply = 0;
    tf::vt::check(openLibrary().procedures().recognizeNextWord(&reply));
}

bool VoiceType::dispatchHandlerEvent(QEvent& event)
{
    // Notifications still queued when the engine was closed end here, before the null library is
    // used.
    if (!isOpen())
        return false;
    const QEvent::Type expected = EngineEvent::typeFor(m_connectionId);
    if (expected == QEvent::None || event.type() != expected)
        return false;
    // Another user event may carry the same type number; only a real EngineEvent has the parameter
    // read below.
    const auto* notification = dynamic_cast<const EngineEvent*>(&event);
    if (notification == nullptr)
        return false;

    // This reference points into m_library, so it must not be used after wordRecognized, which may
    // close the engine.
    const tf::vt::EngineProcedures& sm = m_library->procedures();
    SmMessage message = nullptr;
    tf::vt::check(sm.receiveMsg(notification->firstParameter(), &message));
    std::uint32_t type = 0;
    tf::vt::check(sm.getMsgType(message, &type));

    switch (type) {
    case SM_MSG_RECOGNIZED_WORDS: {
        std::uint32_t count = 0;
        SmFirmWord* firmWords = nullptr;
        tf::vt::check(sm.getFirmWords(message, &count, &firmWords));
        // Copied first: a wordRecognized that closes the engine ends the
        // message's life.
        QStringList words;
        for (std::uint32_t i = 0; i < count && firmWords != nullptr; ++i) {
            const char* text = firmWords[i].text;
            words.append(QString::fromUtf8(text != nullptr ? text : ""));
        }
        for (const QString& word : std::as_const(words))
            wordRecognized(word);
        // Requested once per message, after its last word was handed over, and also when it held
        // no words.
        startRecognition();
        return true;
    }
    case SM_MSG_MIC_ON_REQUEST:
        micOn();
        return true;
    case SM_MSG_MIC_OFF_REQUEST:
        micOff();
        return true;
    default:
        // Other message types have been received by now but are reported as not handled, so the
        // filter lets the event continue to its target.
        return false;
    }
}

void VoiceType::wordRecognized(const QString& /*word*/) {}

void VoiceType::notificationFailed(const tf::ui::UiException& /*failure*/) {}

void VoiceType::handleEventsFor(QObject* target)
{
    // Qt requires filter and target to live in the same thread. It also drops a destroyed filter
    // from its targets, so they may outlive the wrapper.
    if (target != nullptr)
        target->installEventFilter(m_filter.get());
}

void VoiceType::stopHandlingEventsFor(QObject* target)
{
    if (target != nullptr)
        target->removeEventFilter(m_filter.get());
}
