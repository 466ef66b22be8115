/*
 * Keeps a set of named ports in memory in place of real devices: what the subsystem plays on an
 * output is recorded for a test to read or wait for, and a test can feed messages into an input.
 * Tests name a port by its position among the outputs or inputs, which is turned into the port's
 * lasting id before use. One mutex guards the port list and the records, and it is released before
 * the inbox is called, because the subsystem then calls back into methods that take it.
 */
#include "tfplatform/midi/virtual_backend.hpp"

#include <algorithm>
#include <stdexcept>

#include "tfplatform/midi/subsystem.hpp"

namespace tf::platform::midi {

VirtualBackend::VirtualBackend(Inbox& inbox) : m_inbox(inbox) {}

std::vector<Endpoint> VirtualBackend::endpoints() const
{
    std::lock_guard lock(m_mutex);
    std::vector<Endpoint> result;
    for (const Port& port : m_ports)
        result.push_back(Endpoint{port.name, port.output, !port.output, port.id});
    return result;
}

// The caller holds m_mutex, and may use the pointer only while it does: plugging or unplugging can
// move or remove the ports.
const VirtualBackend::Port* VirtualBackend::portLocked(std::size_t id) const
{
    for (const Port& port : m_ports)
        if (port.id == id)
            return &port;
    return nullptr;
}

void VirtualBackend::receive(std::size_t endpoint, const MidiBytes& bytes,
                             os::Clock::Duration sendTime) noexcept
{
    {
        std::lock_guard lock(m_mutex);
        auto* port = const_cast<Port*>(portLocked(endpoint));
        if (port == nullptr || !port->output)
            return;
        // With room for 2 records, a third message is counted as lost instead; clearReceived()
        // makes room again.
        if (port->received.size() >= m_outputRoom) {
            m_lost.fetch_add(1);
            return;
        }
        try {
            port->received.push_back(Received{sendTime, bytes});
        } catch (const std::bad_alloc&) {
            return; // a test double out of memory loses the record
        }
    }
    m_arrived.notify_all();
}

std::uint64_t VirtualBackend::lostMessages() const noexcept
{
    return m_lost.load();
}

// Replaces all ports and their records without telling the inbox, unlike plug(). The id counter
// runs on, so an id from before never names a new port.
void VirtualBackend::setEndpoints(const VirtualConfig& config)
{
    std::lock_guard lock(m_mutex);
    m_ports.clear();
    for (const auto& name : config.outputs)
        m_ports.push_back(Port{m_nextId++, name, true, {}});
    for (const auto& name : config.inputs)
        m_ports.push_back(Port{m_nextId++, name, false, {}});
    m_enablesSeen.clear();
    m_outputRoom = config.outputRoom;
    m_lost.store(0);
}

void VirtualBackend::plug(const std::string& name, bool output)
{
    {
        std::lock_guard lock(m_mutex);
        m_ports.push_back(Port{m_nextId++, name, output, {}});
    }
    m_inbox.endpointsChanged();
}

void VirtualBackend::plugOutput(const std::string& name)
{
    plug(name, true);
}

void VirtualBackend::plugInput(const std::string& name)
{
    plug(name, false);
}

void VirtualBackend::unplug(const std::string& name)
{
    {
        std::lock_guard lock(m_mutex);
        // Removes every port of that name, outputs and inputs alike, together with their records.
        std::erase_if(m_ports, [&](const Port& port) { return port.name == name; });
    }
    m_inbox.endpointsChanged();
}

std::size_t VirtualBackend::idOf(std::size_t index, bool output) const
{
    std::lock_guard lock(m_mutex);
    // The index drops only on ports of the wanted direction. With output A, input B and output C,
    // output 1 is C: A lowers the index to 0, B is skipped, C matches.
    for (const Port& port : m_ports)
        if (port.output == output && index-- == 0)
            return port.id;
    throw std::out_of_range(output ? "no such virtual output" : "no such virtual input");
}

std::uint32_t VirtualBackend::outputInstance(std::size_t output) const
{
    try {
        return Subsystem::instance().hardwareInstance(*this, idOf(output, true));
    } catch (const std::out_of_range&) {
        // An output that does not exist gives 0 rather than an exception.
        return 0;
    }
}

std::uint32_t VirtualBackend::inputInstance(std::size_t input) const
{
    try {
        return Subsystem::instance().hardwareInstance(*this, idOf(input, false));
    } catch (const std::out_of_range&) {
        return 0;
    }
}

std::vector<VirtualBackend::Received> VirtualBackend::received(std::size_t output) const
{
    std::size_t id = 0;
    try {
        id = idOf(output, true);
    } catch (const std::out_of_range&) {
        return {};
    }
    // idOf() took and released the mutex itself, so the port may have been unplugged since; the
    // result is then empty.
    std::lock_guard lock(m_mutex);
    const Port* port = portLocked(id);
    return port != nullptr ? port->received : std::vector<Received>{};
}

std::size_t VirtualBackend::receivedCount(std::size_t output) const
{
    return received(output).size();
}

// Counts all records held, not just new ones, so it returns at once if enough are there already.
// The id is looked up once, so the wait stays with the same port when positions shift.
void VirtualBackend::waitForReceived(std::size_t output, std::size_t count) const
{
    const std::size_t id = idOf(output, true);
    std::unique_lock lock(m_mutex);
    m_arrived.wait(lock, [&] {
        const Port* port = portLocked(id);
        if (port == nullptr)
            throw std::out_of_range("the virtual output was unplugged");
        return port->received.size() >= count;
    });
}

void VirtualBackend::clearReceived()
{
    std::lock_guard lock(m_mutex);
    for (Port& port : m_ports)
        port.received.clear();
}

void VirtualBackend::inject(std::size_t input, const MidiBytes& bytes)
{
    // Throws std::out_of_range if there is no such input.
    m_inbox.deliver(idOf(input, false), bytes);
}

} // namespace tf::platform::midi
