#pragma once

// A window and a word-recording VoiceType, shared by the wrapper's tests and
// the tests that run the real engine through it.

#include "tfvt/voicetype.hpp"

#include <QEvent>
#include <QObject>

#include <functional>
#include <string>
#include <vector>

namespace tf::test {

// The window: counts the engine events of its connection that reach it (those
// the wrapper left unhandled) and calls onEngineEvent for each.
class EngineEventWindow : public QObject {
public:
    explicit EngineEventWindow(unsigned long connection) : m_connection(connection) {}

    int unhandledEngineEvents = 0;
    std::function<void()> onEngineEvent;

protected:
    bool event(QEvent* e) override
    {
        if (e->type() == tf::vt::EngineEvent::typeFor(m_connection)) {
            ++unhandledEngineEvents;
            if (onEngineEvent)
                onEngineEvent();
        }
        return QObject::event(e);
    }

private:
    unsigned long m_connection;
};

// Keeps the recognised words in order and calls onWord after each.
class WordRecorder : public VoiceType {
public:
    WordRecorder(QObject* window, unsigned long connection)
        : VoiceType(window, QStringLiteral("Tonfolio Sequencer"), connection)
    {
    }
    void wordRecognized(const QString& word) override
    {
        words.push_back(word.toStdString());
        if (onWord)
            onWord();
    }

    std::vector<std::string> words;
    std::function<void()> onWord;
};

} // namespace tf::test
