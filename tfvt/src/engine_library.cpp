/*
 * Locates the speech engine's shared library, loads it and fills the table of procedure pointers
 * that the wrapper calls through. EngineLibrary::load() takes a path from engineLibraryPath(),
 * opens it and resolves the procedures by name; a step that fails ends in nullptr, not in an
 * exception. The path set by the testing functions is shared state behind a mutex and is read at
 * each load, so it has to be set before the engine is opened.
 */
#include "engine_library.hpp"

#include "tfvt/testing.hpp"

#include <dlfcn.h>

#include <filesystem>
#include <mutex>

namespace tf::vt {
namespace {

std::mutex g_overrideMutex;
std::string g_overridePath; // set by test suites only

template <typename Fn> bool lookUp(void* handle, const char* name, Fn& target)
{
    void* address = ::dlsym(handle, name);
    if (address == nullptr)
        return false;
    // POSIX guarantees that object pointers from dlsym convert to functions.
    target = reinterpret_cast<Fn>(address);
    return true;
}

} // namespace

std::string engineLibraryPath()
{
    {
        std::lock_guard lock(g_overrideMutex);
        // A relative override yields an empty path, so load() gives up instead of falling back to
        // the default directory.
        if (!g_overridePath.empty())
            return std::filesystem::path(g_overridePath).is_absolute() ? g_overridePath
                                                                       : std::string();
    }
    // The directory this library was loaded from. Only an absolute location
    // is trusted: a relative one would make the current directory decide which
    // code is loaded.
    Dl_info info{};
    if (::dladdr(reinterpret_cast<void*>(&engineLibraryPath), &info) == 0 ||
        info.dli_fname == nullptr)
        return {};
    const std::filesystem::path self(info.dli_fname);
    if (!self.is_absolute())
        return {};
    return (self.parent_path() / "libsmapi.so").string();
}

std::unique_ptr<EngineLibrary> EngineLibrary::load()
{
    const std::string path = engineLibraryPath();
    if (path.empty())
        return nullptr;
    // RTLD_NOW makes unresolved symbols fail here, where nullptr can report it, and not at a later
    // call. RTLD_LOCAL keeps the engine's symbols out of the lookup for libraries loaded
    // afterwards.
    void* handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr)
        return nullptr;
    // Ownership starts before resolve(), so a missing procedure still closes the handle through
    // the destructor.
    std::unique_ptr<EngineLibrary> library(new EngineLibrary(handle));
    if (!library->resolve())
        return nullptr;
    return library;
}

EngineLibrary::~EngineLibrary()
{
    ::dlclose(m_handle);
}

bool EngineLibrary::resolve()
{
    EngineProcedures& p = m_procedures;
    // The chain stops at the first missing name and leaves the later pointers null; load() then
    // discards the whole object.
    return lookUp(m_handle, "SmOpen", p.open) && lookUp(m_handle, "SmConnect", p.connect) &&
           lookUp(m_handle, "SmRequestFocus", p.requestFocus) &&
           lookUp(m_handle, "SmDisconnect", p.disconnect) && lookUp(m_handle, "SmClose", p.close) &&
           lookUp(m_handle, "SmMicOn", p.micOn) && lookUp(m_handle, "SmMicOff", p.micOff) &&
           lookUp(m_handle, "SmDefineVocab", p.defineVocab) &&
           lookUp(m_handle, "SmUndefineVocab", p.undefineVocab) &&
           lookUp(m_handle, "SmEnableVocab", p.enableVocab) &&
           lookUp(m_handle, "SmDisableVocab", p.disableVocab) &&
           lookUp(m_handle, "SmRecognizeNextWord", p.recognizeNextWord) &&
           lookUp(m_handle, "SmReceiveMsg", p.receiveMsg) &&
           lookUp(m_handle, "SmGetMsgType", p.getMsgType) &&
           lookUp(m_handle, "SmGetFirmWords", p.getFirmWords);
}

} // namespace tf::vt

namespace tf::vt::testing {

void useEngineLibrary(const std::string& absolutePath)
{
    std::lock_guard lock(g_overrideMutex);
    g_overridePath = absolutePath;
}

void useDefaultEngineLibrary()
{
    std::lock_guard lock(g_overrideMutex);
    g_overridePath.clear();
}

} // namespace tf::vt::testing
