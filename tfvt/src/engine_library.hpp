#pragma once

#include "tfplatform/speech/smapi.h"

#include <memory>
#include <string>

namespace tf::vt {

// The fifteen engine procedures, resolved by name.
struct EngineProcedures {
    SmOpenFn open = nullptr;
    SmConnectFn connect = nullptr;
    SmRequestFocusFn requestFocus = nullptr;
    SmDisconnectFn disconnect = nullptr;
    SmCloseFn close = nullptr;
    SmMicOnFn micOn = nullptr;
    SmMicOffFn micOff = nullptr;
    SmDefineVocabFn defineVocab = nullptr;
    SmUndefineVocabFn undefineVocab = nullptr;
    SmEnableVocabFn enableVocab = nullptr;
    SmDisableVocabFn disableVocab = nullptr;
    SmRecognizeNextWordFn recognizeNextWord = nullptr;
    SmReceiveMsgFn receiveMsg = nullptr;
    SmGetMsgTypeFn getMsgType = nullptr;
    SmGetFirmWordsFn getFirmWords = nullptr;
};

// A loaded engine library with its resolved procedures; unloaded on
// destruction.
class EngineLibrary {
public:
    // The library at the configured location, or nullptr when it is missing
    // or lacks a procedure.
    static std::unique_ptr<EngineLibrary> load();

    ~EngineLibrary();
    EngineLibrary(const EngineLibrary&) = delete;
    EngineLibrary& operator=(const EngineLibrary&) = delete;

    const EngineProcedures& procedures() const { return m_procedures; }

private:
    explicit EngineLibrary(void* handle) : m_handle(handle) {}
    bool resolve();

    void* m_handle;
    EngineProcedures m_procedures;
};

// Where load() looks: libsmapi.so in the directory libtfvt.so was loaded
// from, or the path a test set. Empty when no safe location is known.
std::string engineLibraryPath();

} // namespace tf::vt
