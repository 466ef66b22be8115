#pragma once

#include "tfvt/export.hpp"
#include "tfvt/uiexception.hpp"

#include <QEvent>
#include <QString>

#include <cstdint>
#include <memory>

namespace tf::vt {

class EngineLibrary;
class EventFilter;

// An engine notification, delivered as an event of the connected window. Its
// type is derived from the connection id; its first parameter names the
// engine's message.
class TFVT_EXPORT EngineEvent : public QEvent {
public:
    EngineEvent(unsigned long connectionId, std::uintptr_t firstParameter);

    // QEvent::User + connectionId; connection ids beyond the user range map to
    // QEvent::None and never match.
    static QEvent::Type typeFor(unsigned long connectionId);

    std::uintptr_t firstParameter() const { return m_firstParameter; }

private:
    std::uintptr_t m_firstParameter;
};

// The address the engine posts to: handed to the engine as "windowHandle".
struct WindowPost;

} // namespace tf::vt

// The speech engine wrapper. Loads the engine library libsmapi.so at run time
// from the program's own library directory, connects a window to it, controls
// vocabularies and microphone, and turns engine notifications (events of the
// window) into calls of wordRecognized.
//
// All operations run on the window's thread. The window must outlive the open
// engine. Failures raise tf::ui::UiException: "VoiceType Exception" (id 1)
// when the engine is not open, "SMAPI Exception" (id = the engine's result)
// when an engine procedure fails.
class TFVT_EXPORT VoiceType {
public:
    VoiceType(QObject* window, const QString& applicationName, unsigned long connectionId);
    virtual ~VoiceType();
    VoiceType(const VoiceType&) = delete;
    VoiceType& operator=(const VoiceType&) = delete;

    // Returns normally with the engine still closed when the library or one of
    // its procedures is missing.
    void openEngine();
    void closeEngine();

    void micOn();
    void micOff();

    void defineVocabular(const QString& name, unsigned long count, const QString* words);
    void undefineVocabular(const QString& name);
    void enableVocabular(const QString& name, int enable);
    void disableVocabular(const QString& name, int disable) { enableVocabular(name, disable == 0); }

    bool isOpen() const { return m_library != nullptr; }

    // Asks the engine for the next word.
    void startRecognition();

    // Processes an engine notification; returns whether the event was one.
    virtual bool dispatchHandlerEvent(QEvent& event);

    // Called once per recognised word, in order.
    virtual void wordRecognized(const QString& word);

    // Attaches the wrapper as event filter to target (the window, its tool
    // bar, ...), so engine notifications reaching target are dispatched.
    void handleEventsFor(QObject* target);
    void stopHandlingEventsFor(QObject* target);

protected:
    // An engine notification arrived through the event filter but failed
    // (dispatchHandlerEvent raised). Exceptions must not cross Qt's event
    // dispatch, so the filter hands the failure here; the default ignores it.
    virtual void notificationFailed(const tf::ui::UiException& failure);

private:
    friend class tf::vt::EventFilter;

    const tf::vt::EngineLibrary& openLibrary() const;

    QObject* m_window;
    unsigned long m_connectionId;
    QString m_applicationName;
    std::unique_ptr<tf::vt::WindowPost> m_post;
    std::unique_ptr<tf::vt::EventFilter> m_filter;
    std::unique_ptr<tf::vt::EngineLibrary> m_library;
};
