#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "tfplatform/midi/backend.hpp"
#include "tfplatform/midi/export.hpp"
#include "tfplatform/midi/records.hpp"
#include "tfplatform/os/clock.hpp"

namespace tf::platform::midi {

class VirtualBackend;

// Return codes of the subsystem's operations: 0 on success.
enum : int {
    rcOk = 0,
    rcNoClass = 1,         // no class with that number
    rcNoInstance = 2,      // no instance with that number
    rcBadArgument = 3,     // a flags, action or length argument the operation does not know
    rcNoLink = 4,          // remove link: no such link
    rcBufferTooSmall = 5,  // list: fewer records offered than exist; retrieve: length below 16
    rcTimerNotRunning = 6, // timer stop without a start
    rcConnectFailed = 7,   // the backend could not connect the endpoint
    rcInterrupted = 8,     // retrieve: ended by interruptRetrieve, no record
    rcSourceGone = 9,      // retrieve: a device linked to the instance has gone away
    rcInjectedFault = 99,  // a test asked for this call to fail
};

// The process-wide MIDI subsystem: classes, instances and links, sending,
// blocking retrieval, the MIDI timer and the millisecond delay. Hardware
// endpoints come from the backends; programs create instances of the class
// "Application". A record sent from an instance travels along every link
// from it to each target that is enabled for receiving; a program's instance
// is created enabled both ways, and what reaches it is queued for retrieve.
// A hardware input passes what it produces only while enabled for sending.
// Every operation is thread-safe.
//
// The hardware instances follow the backends' endpoints as devices come and
// go: listed in backend order (the built-in synthesizer last), a device that
// stays keeps its instance number, a new one gets a new number. A device that
// goes away is no longer listed; its links stay but carry nothing (sending to
// it does nothing, enabling it is remembered), and a program's instance that
// it was linked to has its retrieve end with rcSourceGone once. When a device
// of the same backend, name and kind comes back it takes its old number again
// and its links are made anew.
class TF_MIDI_SUBSYSTEM_EXPORT Subsystem {
public:
    enum : std::uint32_t { hardwareClass = 1, applicationClass = 2 };
    enum : std::uint32_t { version1 = 0x00010000 };
    // Operation numbers, for fault injection in tests.
    enum class Operation : int {
        addLink = 1,
        createInstance = 2,
        deleteInstance = 3,
        disableInstance = 4,
        enableInstance = 5,
        listClasses = 6,
        listInstances = 10,
        instanceName = 11,
        numberOfClasses = 12,
        numberOfInstances = 14,
        version = 15,
        removeLink = 16,
        retrieve = 17,
        send = 18,
        setup = 23,
        timer = 26,
        delay = 28,
    };

    static Subsystem& instance();

    Subsystem(const Subsystem&) = delete;
    Subsystem& operator=(const Subsystem&) = delete;

    int addLink(std::uint32_t source, std::uint32_t target, std::uint32_t linkWord,
                std::uint32_t flags);
    int createInstance(std::uint32_t classNumber, std::uint32_t* newInstance,
                       const NameBuffer& name, std::uint32_t flags);
    int deleteInstance(std::uint32_t instance, std::uint32_t flags);
    int disableInstance(std::uint32_t instance, std::uint32_t what);
    int enableInstance(std::uint32_t instance, std::uint32_t what);
    int listClasses(std::uint32_t count, ClassRecord* records, std::uint32_t flags);
    int listInstances(std::uint32_t count, InstanceRecord* records, std::uint32_t flags);
    int instanceName(std::uint32_t instance, NameBuffer& name, std::uint32_t flags);
    int numberOfClasses(std::uint32_t* count, std::uint32_t flags);
    int numberOfInstances(std::uint32_t* count, std::uint32_t flags);
    int version(std::uint32_t* value);
    int removeLink(std::uint32_t source, std::uint32_t target, std::uint32_t linkWord,
                   std::uint32_t flags);
    // Blocks until a record for `instance` is there. `arrival`, when given,
    // receives the clock time at which the record reached the subsystem.
    // Ends with rcNoInstance when the instance is deleted meanwhile, with
    // rcInterrupted after interruptRetrieve, with rcSourceGone when a device
    // linked to it goes away.
    int retrieve(std::uint32_t instance, MessageRecord& buffer, std::uint32_t* length,
                 std::uint32_t flags, os::Clock::Duration* arrival = nullptr);
    int send(const MessageRecord* records, std::uint32_t count, std::uint32_t flags);
    int setup(SetupBlock& block, std::uint32_t flags);
    int timer(std::uint32_t action, std::uint32_t flags);
    int delay(std::uint32_t milliseconds, std::uint32_t flags);
    // Makes the retrieve blocked on `instance` return rcInterrupted at once,
    // or the next one when none is blocked now. Needs no message and no link,
    // so it works when nothing else does: a program's way to end its own
    // receiver. Not subject to injected faults.
    int interruptRetrieve(std::uint32_t instance);

    os::Clock& clock() noexcept;
    // Whether the MIDI timer has been started more often than stopped.
    bool timerRunning() const;
    // Why each optional backend that was not started is off ("alsa: no
    // /dev/snd/seq"), for a program's diagnostics.
    std::vector<std::string> unavailableBackends() const;
    // Messages the backends dropped because a queue of theirs was full (the built-in
    // synthesizer's while its SoundFont loads, JACK's ring), for a program's diagnostics.
    std::uint64_t lostMessages() const;

    // Test hooks. The next `count` calls of `operation` fail with
    // rcInjectedFault (retrieve: the next call that has a record).
    void injectFault(Operation operation, int count = 1);
    void clearFaults();

private:
    friend class VirtualBackend;
    struct Instance;
    struct Link;
    class BackendInbox;
    struct BackendSlot;

    Subsystem();
    ~Subsystem();

    struct Reconnect {
        std::size_t endpoint;
        bool towardsEndpoint;
    };
    // The device end of a link between two instances: its backend, its
    // endpoint and whether the link points towards it. No slot when neither
    // end, or both, are devices (or an instance is missing).
    struct DeviceEnd {
        BackendSlot* slot = nullptr;
        std::size_t endpoint = 0;
        bool towardsEndpoint = false;
    };
    static DeviceEnd deviceEndOf(const Instance* from, const Instance* to) noexcept;

    void startBackendsLocked();
    void rebuildHardwareLocked();
    // Brings the slot's instances in line with its backend's endpoints now;
    // returns the links of devices that came back, to be connected unlocked.
    std::vector<Reconnect> followEndpointsLocked(BackendSlot& slot);
    void followEndpoints(BackendSlot& slot) noexcept;
    void sortHardwareLocked();
    bool sourceGoneLocked(std::uint32_t instance);
    // Present instances only; findAnyLocked also finds devices that are gone.
    Instance* findAnyLocked(std::uint32_t number);
    // The instance of a backend's endpoint, 0 when it has none.
    std::uint32_t hardwareInstance(const Backend& backend, std::size_t endpoint);
    bool failsLocked(Operation operation);
    int setEnabled(Operation operation, std::uint32_t instance, std::uint32_t what, bool enabled);
    Instance* findLocked(std::uint32_t number);
    void routeLocked(const Instance& source, const MessageRecord& record, os::Clock::Duration time);
    void deliverFromBackend(const BackendSlot& slot, std::size_t endpoint,
                            const MidiBytes& bytes) noexcept;
    // Called by VirtualBackend::configure.
    void useClock(os::Clock* clock);
    void setOnlyVirtual(bool onlyVirtual);
    void refreshHardware();
    std::size_t slotIndexLocked(const BackendSlot* slot) const;

    mutable std::mutex m_mutex;
    std::condition_variable m_arrived;
    std::atomic<os::Clock*> m_clock;
    std::vector<std::unique_ptr<BackendSlot>> m_backends;
    bool m_backendsStarted = false;
    bool m_onlyVirtual = false;
    std::vector<std::string> m_unavailable;
    std::vector<std::unique_ptr<Instance>> m_instances;
    std::vector<Link> m_links;
    std::uint32_t m_nextInstance = 1;
    int m_timerStarts = 0;
    std::vector<std::pair<Operation, int>> m_faults;
};

} // namespace tf::platform::midi
