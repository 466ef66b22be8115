/*
 * Routes MIDI records between program instances and the endpoints of the backends, with one mutex
 * over the instance, link, timer and fault tables. A record enters through send or through a
 * backend's inbox, routeLocked follows the links of its source one hop, and it ends in a backend's
 * receive or in a program's queue, where retrieve waits on the shared condition variable.
 * Functions ending in Locked expect the caller to hold the mutex. Connecting, disconnecting,
 * sleeping and ending a backend happen after it is released. Optional backends start late, on the
 * first operation that needs the hardware list.
 */
#include "tfplatform/midi/subsystem.hpp"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>

#include "backend_table.hpp"
#include "tfplatform/midi/virtual_backend.hpp"

namespace tf::platform::midi {

// Hardware and program instances share this type, and a null backend pointer marks a program's.
// Both enable flags start false, so a hardware endpoint carries nothing until enableInstance is
// called on it, while createInstance sets both for a program.
struct Subsystem::Instance {
    std::uint32_t number = 0;
    std::uint32_t classNumber = 0;
    std::string name;
    std::uint32_t attributes = 0;
    bool receiveEnabled = false;
    bool sendEnabled = false;
    // Counts enable calls, including one on an input that was already enabled, and disabling does
    // not lower it. waitUntilInputEnabled can therefore notice an enable that was followed by a
    // disable before it looked.
    std::size_t sendEnables = 0;    // how often it was enabled for sending
    BackendSlot* backend = nullptr; // hardware: the backend and its endpoint's id
    std::size_t endpoint = 0;
    // Only followEndpointsLocked sets this. A device that is gone keeps its last position, which
    // may equal that of a listed one; this does no harm, as absent instances are skipped when
    // listing.
    std::size_t listPosition = 0; // hardware: where the backend lists the endpoint
    bool present = true;          // hardware: false while the device is gone
    bool interrupted = false;     // application: the next retrieve ends at once
    std::deque<std::pair<MessageRecord, os::Clock::Duration>> queue; // application: for retrieve
};

// Ends are held by number, not by pointer, so a link can outlast the absence of its device and
// apply again when the number comes back. The word plays no part in routing; removeLink compares
// it to tell links between the same two instances apart.
struct Subsystem::Link {
    std::uint32_t source;
    std::uint32_t target;
    std::uint32_t word;
};

// The backend's way back into the subsystem. It adds the slot to each call, because endpoint ids
// mean something only within one backend. deliver and endpointsChanged take the subsystem's mutex,
// so a backend must not call them from a function that the subsystem calls while holding it, such
// as receive or endpoints; clock takes no lock.
class Subsystem::BackendInbox final : public Inbox {
public:
    BackendInbox(Subsystem& subsystem, BackendSlot& slot) : m_subsystem(subsystem), m_slot(slot) {}
    void deliver(std::size_t endpoint, const MidiBytes& bytes) noexcept override
    {
        m_subsystem.deliverFromBackend(m_slot, endpoint, bytes);
    }
    void endpointsChanged() noexcept override { m_subsystem.followEndpoints(m_slot); }
    os::Clock& clock() noexcept override { return m_subsystem.clock(); }

private:
    Subsystem& m_subsystem;
    BackendSlot& m_slot;
};

// Slots are held by unique_ptr because inboxes and instances keep their addresses, which must stay
// the same when m_backends grows. The backend is declared after the inbox and so is destroyed
// first, since it refers to the inbox.
struct Subsystem::BackendSlot {
    std::string name;
    bool isVirtual = false;
    std::unique_ptr<BackendInbox> inbox;
    std::unique_ptr<Backend> backend;
};

namespace {
const char* const classNames[] = {"", "Hardware", "Application"};
} // namespace

Subsystem& Subsystem::instance()
{
    static Subsystem subsystem;
    return subsystem;
}

// The virtual backend is created here and is always the first slot, which VirtualBackend::get
// relies on. Optional backends are left for startBackendsLocked, so that a configuration with
// onlyVirtual can still keep them from starting.
Subsystem::Subsystem() : m_clock(&os::SteadyClock::instance())
{
    auto slot = std::make_unique<BackendSlot>();
    slot->name = "virtual";
    slot->isVirtual = true;
    slot->inbox = std::make_unique<BackendInbox>(*this, *slot);
    slot->backend = std::make_unique<VirtualBackend>(*slot->inbox);
    m_backends.push_back(std::move(slot));
}

Subsystem::~Subsystem()
{
    // Backends run reader threads that deliver into the instances and links
    // and tell of changed devices: end them (each backend joins its threads)
    // before those are destroyed, outside the lock that those threads take.
    for (auto& slot : m_backends) {
        std::unique_ptr<Backend> ending;
        {
            // Moving the pointer out under the lock lets followEndpointsLocked see a null backend
            // and leave the slot alone, while the object itself is still alive for its threads
            // until the reset below has joined them.
            std::lock_guard lock(m_mutex);
            ending = std::move(slot->backend);
        }
        ending.reset();
    }
}

os::Clock& Subsystem::clock() noexcept
{
    // Read without the mutex, so deliver and send can take the time before they wait for the lock.
    // The acquire pairs with the release in useClock.
    return *m_clock.load(std::memory_order_acquire);
}

void Subsystem::useClock(os::Clock* clock)
{
    // Only the pointer is kept, so a clock passed in has to live until another one replaces it.
    m_clock.store(clock != nullptr ? clock : &os::SteadyClock::instance(),
                  std::memory_order_release);
}

// Reached from addLink, createInstance, numberOfInstances, listInstances and refreshHardware.
// Operations such as send and retrieve can do without it, since a caller needs an instance number
// first and gets it from one of these.
void Subsystem::startBackendsLocked()
{
    if (m_backendsStarted || m_onlyVirtual)
        return;
    // Set before the loop, so each backend gets one attempt per process; one that could not start
    // stays off and its reason stays in m_unavailable.
    m_backendsStarted = true;
    for (const auto& entry : optionalBackends) {
        if (entry.make == nullptr)
            continue;
        auto slot = std::make_unique<BackendSlot>();
        slot->name = entry.name;
        slot->inbox = std::make_unique<BackendInbox>(*this, *slot);
        std::string unavailable;
        // The factory runs with m_mutex held. A reader thread it starts may already deliver, but
        // waits for the mutex until the new slots are listed; the factory itself must not wait for
        // such a delivery.
        slot->backend = entry.make(*slot->inbox, unavailable);
        if (slot->backend == nullptr) {
            m_unavailable.push_back(slot->name + ": " +
                                    (unavailable.empty() ? "not available" : unavailable));
            continue;
        }
        m_backends.push_back(std::move(slot));
    }
    rebuildHardwareLocked();
}

// Replaces the hardware instances by the current endpoints of the backends in
// table order, in front of the programs' instances.
void Subsystem::rebuildHardwareLocked()
{
    // Links name instances by number only, so the hardware numbers are collected before the
    // instances are erased. Links between two programs survive, and so do the programs' queues.
    std::vector<std::uint32_t> gone;
    for (const auto& instance : m_instances)
        if (instance->classNumber == hardwareClass)
            gone.push_back(instance->number);
    std::erase_if(m_links, [&](const Link& link) {
        return std::find(gone.begin(), gone.end(), link.source) != gone.end() ||
               std::find(gone.begin(), gone.end(), link.target) != gone.end();
    });
    // Erasing the instances, instead of marking them absent, is what gives every endpoint a new
    // number afterwards: nothing is left for followEndpointsLocked to match by name.
    std::erase_if(m_instances,
                  [](const auto& instance) { return instance->classNumber == hardwareClass; });

    for (auto& slot : m_backends)
        followEndpointsLocked(*slot); // no links to remake: every hardware link went above
}

namespace {
std::uint32_t attributesOf(const Endpoint& endpoint)
{
    // An endpoint that only receives gives 1, one that only sends gives 2, and one that does both
    // gives 3.
    return (endpoint.canReceive ? record::canReceive : 0u) |
           (endpoint.canSend ? record::canSend : 0u);
}
} // namespace

// Matches instances to endpoints in three steps: the same id, then an absent instance with the
// same name and attributes, then a new instance. Say ids 0 and 1 are instances 1 and 2. Id 0 is
// pulled out and the device returns as id 2: instance 1 goes absent, then is found by name and
// takes endpoint 2. As the backend now lists ids 1 and 2, instance 2 comes before instance 1.
std::vector<Subsystem::Reconnect> Subsystem::followEndpointsLocked(BackendSlot& slot)
{
    std::vector<Reconnect> reconnects;
    if ((m_onlyVirtual && !slot.isVirtual) || slot.backend == nullptr) // hidden, or ending
        return reconnects;
    const std::vector<Endpoint> endpoints = slot.backend->endpoints();
    const auto listed = [&](std::size_t id) {
        return std::any_of(endpoints.begin(), endpoints.end(),
                           [&](const Endpoint& e) { return e.id == id; });
    };
    // Devices that went away keep their number and links, unlisted.
    for (const auto& instance : m_instances)
        if (instance->backend == &slot && instance->present && !listed(instance->endpoint))
            instance->present = false;

    std::size_t position = 0;
    for (const Endpoint& endpoint : endpoints) {
        const std::uint32_t attributes = attributesOf(endpoint);
        Instance* instance = nullptr;
        for (const auto& candidate : m_instances)
            if (candidate->backend == &slot && candidate->present &&
                candidate->endpoint == endpoint.id)
                instance = candidate.get();
        if (instance == nullptr) {
            // A device that comes back takes its old instance and links.
            for (const auto& candidate : m_instances) {
                // Absent instances are marked before this search, so a device that left and
                // returned between two calls under a new id is still recognised. Of two devices
                // alike in name and attributes, the first returning one takes the first absent
                // instance; that one is then present, so the next takes the other.
                if (candidate->backend == &slot && !candidate->present &&
                    candidate->name == endpoint.name && candidate->attributes == attributes) {
                    instance = candidate.get();
                    break;
                }
            }
            if (instance != nullptr) {
                // The enable flags are left as they are, so what setEnabled stored during the
                // absence applies from now on.
                instance->present = true;
                instance->endpoint = endpoint.id;
                for (const Link& link : m_links) {
                    const bool towards = link.target == instance->number;
                    if (!towards && link.source != instance->number)
                        continue;
                    const Instance* other = findLocked(towards ? link.source : link.target);
                    // Only a link with a present program at its other end needs a connection in
                    // the backend, the same rule as in deviceEndOf.
                    if (other != nullptr && other->backend == nullptr)
                        reconnects.push_back({endpoint.id, towards});
                }
            } else {
                auto made = std::make_unique<Instance>();
                made->number = m_nextInstance++;
                made->classNumber = hardwareClass;
                made->name = endpoint.name;
                made->attributes = attributes;
                made->backend = &slot;
                made->endpoint = endpoint.id;
                instance = made.get();
                m_instances.push_back(std::move(made));
            }
        }
        instance->listPosition = position++;
    }
    sortHardwareLocked();
    m_arrived.notify_all(); // a retrieve whose source went away returns
    return reconnects;
}

// The hardware in backend order and each backend's own order, in front of
// the programs' instances (which keep their order).
void Subsystem::sortHardwareLocked()
{
    // Two programs compare as equal, and the stable sort then keeps them in order of creation.
    // Hardware goes by slot first and by list position second.
    std::stable_sort(m_instances.begin(), m_instances.end(), [this](const auto& a, const auto& b) {
        const bool aHardware = a->backend != nullptr;
        const bool bHardware = b->backend != nullptr;
        if (aHardware != bHardware)
            return aHardware;
        if (!aHardware)
            return false;
        const std::size_t aSlot = slotIndexLocked(a->backend);
        const std::size_t bSlot = slotIndexLocked(b->backend);
        return aSlot != bSlot ? aSlot < bSlot : a->listPosition < b->listPosition;
    });
}

std::size_t Subsystem::slotIndexLocked(const BackendSlot* slot) const
{
    for (std::size_t i = 0; i < m_backends.size(); ++i)
        if (m_backends[i].get() == slot)
            return i;
    return m_backends.size();
}

// A backend's thread, after its devices changed. The backend outlives this
// call: ending it joins the thread that makes it.
void Subsystem::followEndpoints(BackendSlot& slot) noexcept
{
    std::vector<Reconnect> reconnects;
    Backend* backend = nullptr;
    try {
        std::lock_guard lock(m_mutex);
        if (slotIndexLocked(&slot) == m_backends.size())
            return; // still starting: the start lists its endpoints
        // Copied under the lock because the destructor moves the slot's pointer away. If it is
        // already null, followEndpointsLocked returns no reconnects and the pointer is not used.
        backend = slot.backend.get();
        reconnects = followEndpointsLocked(slot);
    } catch (const std::bad_alloc&) {
        return; // the list stays as it was until the next change
    }
    // Outside the routing lock, as for addLink. A link that cannot be made
    // again stays and carries nothing, as while the device was gone.
    for (const Reconnect& reconnect : reconnects) {
        try {
            backend->connect(reconnect.endpoint, reconnect.towardsEndpoint);
        } catch (const std::bad_alloc&) {
            continue;
        }
    }
}

// The id alone is not enough, as two backends may use the same one, so the backend's address is
// compared too. Numbering starts at 1, which leaves 0 free to mean none.
std::uint32_t Subsystem::hardwareInstance(const Backend& backend, std::size_t endpoint)
{
    std::lock_guard lock(m_mutex);
    for (const auto& instance : m_instances)
        if (instance->backend != nullptr && instance->backend->backend.get() == &backend &&
            instance->present && instance->endpoint == endpoint)
            return instance->number;
    return 0;
}

void Subsystem::setOnlyVirtual(bool onlyVirtual)
{
    std::lock_guard lock(m_mutex);
    m_onlyVirtual = onlyVirtual;
}

void Subsystem::refreshHardware()
{
    std::lock_guard lock(m_mutex);
    if (!m_onlyVirtual)
        startBackendsLocked();
    rebuildHardwareLocked();
}

// Uses up one planned failure per call. Entries for the same operation add up: injecting 2 and
// then 1 makes three calls fail. Spent entries stay in the list with count 0 until clearFaults.
bool Subsystem::failsLocked(Operation operation)
{
    for (auto& [op, count] : m_faults) {
        if (op == operation && count > 0) {
            --count;
            return true;
        }
    }
    return false;
}

void Subsystem::injectFault(Operation operation, int count)
{
    std::lock_guard lock(m_mutex);
    m_faults.emplace_back(operation, count);
}

void Subsystem::clearFaults()
{
    std::lock_guard lock(m_mutex);
    m_faults.clear();
}

Subsystem::Instance* Subsystem::findAnyLocked(std::uint32_t number)
{
    for (const auto& instance : m_instances)
        if (instance->number == number)
            return instance.get();
    return nullptr;
}

// A device that is gone counts as missing here, which is how routing, linking and listing a source
// in send pass it over. Callers that must still reach it use findAnyLocked.
Subsystem::Instance* Subsystem::findLocked(std::uint32_t number)
{
    Instance* found = findAnyLocked(number);
    return found != nullptr && found->present ? found : nullptr;
}

// A record goes one hop: what reaches a program waits in its queue and is not passed on along that
// program's own links. Links are not checked for duplicates, so two links between the same
// instances deliver the record twice.
void Subsystem::routeLocked(const Instance& source, const MessageRecord& record,
                            os::Clock::Duration time)
{
    if (!source.sendEnabled)
        return;
    bool queued = false;
    for (const Link& link : m_links) {
        if (link.source != source.number)
            continue;
        Instance* target = findLocked(link.target);
        if (target == nullptr || !target->receiveEnabled)
            continue;
        if (target->backend != nullptr) {
            MidiBytes bytes{};
            std::memcpy(bytes.data(), record.data() + record::messageBytes, bytes.size());
            // Called with m_mutex held, which keeps the order of messages the same for every
            // target but makes a slow receive hold up the whole subsystem. Only the four MIDI
            // bytes go to a device; the source number and the two fields are dropped.
            target->backend->backend->receive(target->endpoint, bytes, time);
        } else {
            target->queue.emplace_back(record, time);
            queued = true;
        }
    }
    // Retrieves for different instances wait on the same condition variable, so all are woken;
    // waking one could pick a thread whose queue is still empty. One call after the loop serves
    // every target.
    if (queued)
        m_arrived.notify_all();
}

void Subsystem::deliverFromBackend(const BackendSlot& slot, std::size_t endpoint,
                                   const MidiBytes& bytes) noexcept
{
    // Taken before the lock, so time spent waiting for the mutex does not count as a later
    // arrival.
    const os::Clock::Duration time = clock().now();
    std::lock_guard lock(m_mutex);
    for (const auto& instance : m_instances) {
        if (instance->backend == &slot && instance->present && instance->endpoint == endpoint) {
            MessageRecord record{};
            // The source is filled in from the matching instance, as the backend knows only its
            // endpoint id. The two fields at bytes 4 to 11 stay zero. A message from an endpoint
            // without a present instance is dropped.
            writeLe32(record.data() + record::messageSource, instance->number);
            std::memcpy(record.data() + record::messageBytes, bytes.data(), bytes.size());
            try {
                routeLocked(*instance, record, time);
            } catch (const std::bad_alloc&) {
                // Out of memory while queueing: this message is lost.
            }
            return;
        }
    }
}

// From a program to an output gives the output's endpoint and true; from an input to a program
// gives the input's endpoint and false. Two programs, or two devices, give no slot, and such a
// link exists only in m_links, where routeLocked serves it.
Subsystem::DeviceEnd Subsystem::deviceEndOf(const Instance* from, const Instance* to) noexcept
{
    if (from == nullptr || to == nullptr)
        return {};
    if (to->backend != nullptr && from->backend == nullptr)
        return {to->backend, to->endpoint, true};
    if (from->backend != nullptr && to->backend == nullptr)
        return {from->backend, from->endpoint, false};
    return {};
}

int Subsystem::addLink(std::uint32_t source, std::uint32_t target, std::uint32_t linkWord,
                       std::uint32_t flags)
{
    DeviceEnd device;
    {
        std::lock_guard lock(m_mutex);
        startBackendsLocked();
        if (failsLocked(Operation::addLink))
            return rcInjectedFault;
        if (flags != 0)
            return rcBadArgument;
        Instance* from = findLocked(source);
        Instance* to = findLocked(target);
        if (from == nullptr || to == nullptr)
            return rcNoInstance;
        device = deviceEndOf(from, to);
    }
    // The medium's own connection is made outside the routing lock: it may
    // talk to a server.
    if (device.slot != nullptr &&
        !device.slot->backend->connect(device.endpoint, device.towardsEndpoint))
        return rcConnectFailed;
    // Either instance may have been deleted or unplugged while the lock was released for
    // connecting, so both are looked up again before the link is stored.
    std::lock_guard lock(m_mutex);
    if (findLocked(source) == nullptr || findLocked(target) == nullptr)
        return rcNoInstance;
    m_links.push_back(Link{source, target, linkWord});
    return rcOk;
}

int Subsystem::removeLink(std::uint32_t source, std::uint32_t target, std::uint32_t linkWord,
                          std::uint32_t flags)
{
    DeviceEnd device;
    {
        std::lock_guard lock(m_mutex);
        if (failsLocked(Operation::removeLink))
            return rcInjectedFault;
        if (flags != 0)
            return rcBadArgument;
        // The search goes by numbers, so the link of a device that is gone can be removed as well.
        // deviceEndOf then gets a null instance and no disconnect is made.
        const auto found = std::find_if(m_links.begin(), m_links.end(), [&](const Link& link) {
            return link.source == source && link.target == target && link.word == linkWord;
        });
        if (found == m_links.end())
            return rcNoLink;
        m_links.erase(found);
        device = deviceEndOf(findLocked(source), findLocked(target));
    }
    if (device.slot != nullptr)
        device.slot->backend->disconnect(device.endpoint, device.towardsEndpoint);
    return rcOk;
}

int Subsystem::createInstance(std::uint32_t classNumber, std::uint32_t* newInstance,
                              const NameBuffer& name, std::uint32_t flags)
{
    std::lock_guard lock(m_mutex);
    startBackendsLocked();
    if (failsLocked(Operation::createInstance))
        return rcInjectedFault;
    if (flags != 0 || newInstance == nullptr)
        return rcBadArgument;
    // Hardware is a known class whose instances come only from backends, hence a bad argument; an
    // unknown number such as 3 gives rcNoClass.
    if (classNumber != applicationClass)
        return classNumber == hardwareClass ? rcBadArgument : rcNoClass;
    auto instance = std::make_unique<Instance>();
    instance->number = m_nextInstance++;
    instance->classNumber = applicationClass;
    instance->name = std::string(nameOf(name));
    instance->attributes = record::canReceive | record::canSend;
    instance->receiveEnabled = true;
    instance->sendEnabled = true;
    *newInstance = instance->number;
    // Programs are appended and sorting keeps them behind the hardware, so the last hardware
    // instance stays directly in front of the first program.
    m_instances.push_back(std::move(instance));
    return rcOk;
}

int Subsystem::deleteInstance(std::uint32_t instance, std::uint32_t flags)
{
    std::vector<std::pair<BackendSlot*, std::pair<std::size_t, bool>>> disconnects;
    {
        std::lock_guard lock(m_mutex);
        if (failsLocked(Operation::deleteInstance))
            return rcInjectedFault;
        if (flags != 0)
            return rcBadArgument;
        Instance* doomed = findLocked(instance);
        if (doomed == nullptr)
            return rcNoInstance;
        if (doomed->classNumber == hardwareClass)
            return rcBadArgument;
        // The disconnects are gathered before the links are erased, because the links are the only
        // record of which devices were connected. An outgoing link points towards the device, so
        // its flag is the one that addLink passed to connect.
        for (const Link& link : m_links) {
            const bool outgoing = link.source == instance;
            if (!outgoing && link.target != instance)
                continue;
            Instance* other = findLocked(outgoing ? link.target : link.source);
            if (other != nullptr && other->backend != nullptr)
                disconnects.push_back({other->backend, {other->endpoint, outgoing}});
        }
        std::erase_if(m_links, [&](const Link& link) {
            return link.source == instance || link.target == instance;
        });
        std::erase_if(m_instances,
                      [&](const auto& candidate) { return candidate->number == instance; });
        m_arrived.notify_all(); // a retrieve blocked on it returns
    }
    for (const auto& [slot, where] : disconnects)
        slot->backend->disconnect(where.first, where.second);
    return rcOk;
}

int Subsystem::disableInstance(std::uint32_t instance, std::uint32_t what)
{
    return setEnabled(Operation::disableInstance, instance, what, false);
}

int Subsystem::enableInstance(std::uint32_t instance, std::uint32_t what)
{
    return setEnabled(Operation::enableInstance, instance, what, true);
}

// what: 1 receiving, 2 sending.
int Subsystem::setEnabled(Operation operation, std::uint32_t instance, std::uint32_t what,
                          bool enabled)
{
    std::lock_guard lock(m_mutex);
    if (failsLocked(operation))
        return rcInjectedFault;
    Instance* found = findAnyLocked(instance); // a device that is gone keeps it for its return
    if (found == nullptr)
        return rcNoInstance;
    if (what != 1 && what != 2)
        return rcBadArgument;
    (what == 1 ? found->receiveEnabled : found->sendEnabled) = enabled;
    if (enabled && what == 2)
        ++found->sendEnables;
    m_arrived.notify_all(); // for VirtualBackend::waitUntilInputEnabled
    return rcOk;
}

int Subsystem::numberOfClasses(std::uint32_t* count, std::uint32_t flags)
{
    std::lock_guard lock(m_mutex);
    if (failsLocked(Operation::numberOfClasses))
        return rcInjectedFault;
    if (count == nullptr || flags != 0)
        return rcBadArgument;
    *count = 2;
    return rcOk;
}

int Subsystem::listClasses(std::uint32_t count, ClassRecord* records, std::uint32_t flags)
{
    std::lock_guard lock(m_mutex);
    if (failsLocked(Operation::listClasses))
        return rcInjectedFault;
    if (flags != 0 || (count > 0 && records == nullptr))
        return rcBadArgument;
    // With too little room nothing is written. Records beyond the second are left untouched.
    if (count < 2)
        return rcBufferTooSmall;
    for (std::uint32_t number = hardwareClass; number <= applicationClass; ++number) {
        ClassRecord& out = records[number - 1];
        out.fill(0);
        writeLe32(out.data() + record::classNumber, number);
        // The name may take 48 - 8 - 1 = 39 bytes; the last byte keeps the zero from fill, so the
        // text is always terminated.
        std::strncpy(reinterpret_cast<char*>(out.data() + record::className), classNames[number],
                     out.size() - record::className - 1);
    }
    return rcOk;
}

int Subsystem::numberOfInstances(std::uint32_t* count, std::uint32_t flags)
{
    std::lock_guard lock(m_mutex);
    startBackendsLocked();
    if (failsLocked(Operation::numberOfInstances))
        return rcInjectedFault;
    if (count == nullptr || flags != 0)
        return rcBadArgument;
    *count = static_cast<std::uint32_t>(
        std::count_if(m_instances.begin(), m_instances.end(),
                      [](const auto& instance) { return instance->present; }));
    return rcOk;
}

int Subsystem::listInstances(std::uint32_t count, InstanceRecord* records, std::uint32_t flags)
{
    std::lock_guard lock(m_mutex);
    startBackendsLocked();
    if (failsLocked(Operation::listInstances))
        return rcInjectedFault;
    if (flags != 0 || (count > 0 && records == nullptr))
        return rcBadArgument;
    const auto listed = std::count_if(m_instances.begin(), m_instances.end(),
                                      [](const auto& instance) { return instance->present; });
    // All or nothing: with 5 present instances and room for 4, no record is written. With none
    // present, a count of 0 and a null pointer succeed.
    if (count < static_cast<std::size_t>(listed))
        return rcBufferTooSmall;
    std::size_t index = 0;
    for (const auto& instance : m_instances) {
        if (!instance->present)
            continue;
        InstanceRecord& out = records[index++];
        out.fill(0);
        writeLe32(out.data() + record::instanceNumber, instance->number);
        writeLe32(out.data() + record::instanceClass, instance->classNumber);
        writeLe32(out.data() + record::instanceAttributes, instance->attributes);
    }
    return rcOk;
}

int Subsystem::instanceName(std::uint32_t instance, NameBuffer& name, std::uint32_t flags)
{
    std::lock_guard lock(m_mutex);
    if (failsLocked(Operation::instanceName))
        return rcInjectedFault;
    if (flags != 0)
        return rcBadArgument;
    // Also finds a device that is gone, so a program can still show the name of what it lost.
    const Instance* found = findAnyLocked(instance);
    if (found == nullptr)
        return rcNoInstance;
    name = makeName(found->name);
    return rcOk;
}

int Subsystem::version(std::uint32_t* value)
{
    std::lock_guard lock(m_mutex);
    if (failsLocked(Operation::version))
        return rcInjectedFault;
    if (value == nullptr)
        return rcBadArgument;
    *value = version1;
    return rcOk;
}

int Subsystem::retrieve(std::uint32_t instance, MessageRecord& buffer, std::uint32_t* length,
                        std::uint32_t flags, os::Clock::Duration* arrival)
{
    std::unique_lock lock(m_mutex);
    if (flags != 0 || length == nullptr)
        return rcBadArgument;
    // length is the caller's room on entry and the bytes written on success, so it must be set
    // before each call. With the 16-byte record, 15 is refused.
    if (*length < buffer.size())
        return rcBufferTooSmall;
    for (;;) {
        // Looked up afresh after every wake-up, because the wait releases the mutex and the
        // instance may have been deleted meanwhile; a pointer kept across the wait could dangle.
        Instance* found = findLocked(instance);
        if (found == nullptr || found->backend != nullptr)
            return rcNoInstance;
        // Comes before the queue, so an interrupt ends the call even when records are waiting, and
        // those stay for the next call. The flag is not a counter: two interrupts before a
        // retrieve end only one.
        if (found->interrupted) {
            found->interrupted = false;
            return rcInterrupted;
        }
        if (sourceGoneLocked(instance))
            return rcSourceGone;
        if (!found->queue.empty()) {
            // Checked only once a record is there, so an injected fault does not fire on an idle
            // receiver. The record stays queued and the next call gets it.
            if (failsLocked(Operation::retrieve))
                return rcInjectedFault;
            buffer = found->queue.front().first;
            if (arrival != nullptr)
                *arrival = found->queue.front().second;
            found->queue.pop_front();
            *length = static_cast<std::uint32_t>(buffer.size());
            return rcOk;
        }
        m_arrived.wait(lock);
    }
}

// Whether a device linked towards the instance has gone away.
bool Subsystem::sourceGoneLocked(std::uint32_t instance)
{
    return std::any_of(m_links.begin(), m_links.end(), [&](const Link& link) {
        if (link.target != instance)
            return false;
        const Instance* source = findAnyLocked(link.source);
        return source != nullptr && !source->present;
    });
}

int Subsystem::interruptRetrieve(std::uint32_t instance)
{
    std::lock_guard lock(m_mutex);
    Instance* found = findLocked(instance);
    if (found == nullptr || found->backend != nullptr)
        return rcNoInstance;
    found->interrupted = true;
    m_arrived.notify_all();
    return rcOk;
}

int Subsystem::send(const MessageRecord* records, std::uint32_t count, std::uint32_t flags)
{
    // One time for the whole batch, so records sent together arrive with equal times.
    const os::Clock::Duration time = clock().now();
    std::lock_guard lock(m_mutex);
    if (failsLocked(Operation::send))
        return rcInjectedFault;
    if (flags != 0 || (count > 0 && records == nullptr))
        return rcBadArgument;
    for (std::uint32_t i = 0; i < count; ++i) {
        const Instance* source = findLocked(readLe32(records[i].data() + record::messageSource));
        // Records before the bad one have already been routed: with an unknown source in the
        // second of three, the first is delivered and the third is not. A source that exists but
        // is not enabled for sending is passed over silently and the call still succeeds.
        if (source == nullptr)
            return rcNoInstance;
        routeLocked(*source, records[i], time);
    }
    return rcOk;
}

int Subsystem::setup(SetupBlock& block, std::uint32_t flags)
{
    std::lock_guard lock(m_mutex);
    if (failsLocked(Operation::setup))
        return rcInjectedFault;
    // The length shows that the caller's block has the same layout. With 8-byte pointers it is 4 +
    // 4 padding + 8 + 8 + 16 = 40.
    if (flags != 0 || block.length != sizeof(SetupBlock))
        return rcBadArgument;
    if (block.result != nullptr)
        *block.result = 0;
    if (block.handle != nullptr)
        *block.handle = nullptr;
    return rcOk;
}

int Subsystem::timer(std::uint32_t action, std::uint32_t flags)
{
    std::lock_guard lock(m_mutex);
    if (failsLocked(Operation::timer))
        return rcInjectedFault;
    if (flags != 0)
        return rcBadArgument;
    // Starts are counted so that several users can share the timer: after two starts and one stop
    // it still runs. The check for 0 keeps the count from going negative.
    switch (action) {
    case 1:
        ++m_timerStarts;
        return rcOk;
    case 2:
        if (m_timerStarts == 0)
            return rcTimerNotRunning;
        --m_timerStarts;
        return rcOk;
    default:
        return rcBadArgument;
    }
}

bool Subsystem::timerRunning() const
{
    std::lock_guard lock(m_mutex);
    return m_timerStarts > 0;
}

int Subsystem::delay(std::uint32_t milliseconds, std::uint32_t flags)
{
    {
        std::lock_guard lock(m_mutex);
        if (failsLocked(Operation::delay))
            return rcInjectedFault;
        if (flags != 0)
            return rcBadArgument;
    }
    // Sleeps after the lock is released, so other threads can send and retrieve meanwhile. The
    // clock is the one set by useClock, so a test's clock decides how the delay passes.
    clock().sleepFor(std::chrono::milliseconds(milliseconds));
    return rcOk;
}

std::vector<std::string> Subsystem::unavailableBackends() const
{
    std::lock_guard lock(m_mutex);
    return m_unavailable;
}

std::uint64_t Subsystem::lostMessages() const
{
    std::lock_guard lock(m_mutex);
    std::uint64_t lost = 0;
    for (const auto& slot : m_backends)
        lost += slot->backend->lostMessages();
    return lost;
}

// The virtual backend's configuration reaches into the subsystem: it changes
// the hardware list and the clock.
void VirtualBackend::configure(const VirtualConfig& config)
{
    // The order matters: the endpoints and the onlyVirtual flag must be in place before
    // refreshHardware, which reads the endpoints and would otherwise start the optional backends.
    Subsystem& subsystem = Subsystem::instance();
    get().setEndpoints(config);
    subsystem.useClock(config.clock);
    subsystem.setOnlyVirtual(config.onlyVirtual);
    subsystem.refreshHardware();
}

void VirtualBackend::waitUntilInputEnabled(std::size_t input)
{
    const std::uint32_t number = inputInstance(input);
    // Entries are kept by instance number, so a new configuration with its new numbers starts
    // again from 0. The iterator is held across the wait below, so a second thread must not add
    // entries at the same time.
    auto seen = std::find_if(m_enablesSeen.begin(), m_enablesSeen.end(),
                             [&](const auto& entry) { return entry.first == number; });
    if (seen == m_enablesSeen.end())
        seen = m_enablesSeen.insert(m_enablesSeen.end(), {number, 0});
    Subsystem& subsystem = Subsystem::instance();
    std::unique_lock lock(subsystem.m_mutex);
    std::size_t enables = 0;
    subsystem.m_arrived.wait(lock, [&] {
        const Subsystem::Instance* found = subsystem.findAnyLocked(number);
        enables = found != nullptr ? found->sendEnables : 0;
        // With 0 seen, the first enable raises the count to 1 and the call returns; the next call
        // then waits for 2. Several enables before a call are taken together, since the latest
        // count is stored afterwards. A number without an instance counts as 0 and keeps waiting.
        return enables > seen->second;
    });
    seen->second = enables;
}

VirtualBackend& VirtualBackend::get()
{
    Subsystem& subsystem = Subsystem::instance();
    std::lock_guard lock(subsystem.m_mutex);
    // The cast holds because the constructor puts the virtual backend in the first slot and later
    // slots are only appended.
    return static_cast<VirtualBackend&>(*subsystem.m_backends.front()->backend);
}

} // namespace tf::platform::midi
