#include "tfplatform/midi/virtual_backend.hpp"

#include <stdexcept>

#include "tfplatform/midi/subsystem.hpp"

namespace tf::midi {

VirtualBackend::VirtualBackend(Inbox& inbox) : m_inbox(inbox) {}

std::vector<Endpoint> VirtualBackend::endpoints() const
{
    std::lock_guard lock(m_mutex);
    std::vector<Endpoint> result;
    for (const auto& name : m_outputs)
        result.push_back(Endpoint{name, true, false});
    for (const auto& name : m_inputs)
        result.push_back(Endpoint{name, false, true});
    return result;
}

void VirtualBackend::receive(std::size_t endpoint, const MidiBytes& bytes,
                             os::Clock::Duration sendTime) noexcept
{
    {
        std::lock_guard lock(m_mutex);
        if (endpoint >= m_received.size())
            return;
        try {
            m_received[endpoint].push_back(Received{sendTime, bytes});
        } catch (const std::bad_alloc&) {
            return; // a test double out of memory loses the record
        }
    }
    m_arrived.notify_all();
}

void VirtualBackend::setEndpoints(const VirtualConfig& config)
{
    std::lock_guard lock(m_mutex);
    m_outputs = config.outputs;
    m_inputs = config.inputs;
    m_received.assign(m_outputs.size(), {});
    m_enablesSeen.assign(m_inputs.size(), 0);
    m_instances.clear();
}

void VirtualBackend::setInstanceNumbers(std::vector<std::uint32_t> numbers)
{
    std::lock_guard lock(m_mutex);
    m_instances = std::move(numbers);
}

std::uint32_t VirtualBackend::outputInstance(std::size_t output) const
{
    std::lock_guard lock(m_mutex);
    return output < m_outputs.size() && output < m_instances.size() ? m_instances[output] : 0;
}

std::uint32_t VirtualBackend::inputInstance(std::size_t input) const
{
    std::lock_guard lock(m_mutex);
    const std::size_t index = m_outputs.size() + input;
    return input < m_inputs.size() && index < m_instances.size() ? m_instances[index] : 0;
}

std::vector<VirtualBackend::Received> VirtualBackend::received(std::size_t output) const
{
    std::lock_guard lock(m_mutex);
    return output < m_received.size() ? m_received[output] : std::vector<Received>{};
}

std::size_t VirtualBackend::receivedCount(std::size_t output) const
{
    std::lock_guard lock(m_mutex);
    return output < m_received.size() ? m_received[output].size() : 0;
}

void VirtualBackend::waitForReceived(std::size_t output, std::size_t count) const
{
    std::unique_lock lock(m_mutex);
    if (output >= m_received.size())
        throw std::out_of_range("no such virtual output");
    m_arrived.wait(lock, [&] { return m_received[output].size() >= count; });
}

void VirtualBackend::clearReceived()
{
    std::lock_guard lock(m_mutex);
    for (auto& list : m_received)
        list.clear();
}

void VirtualBackend::inject(std::size_t input, const MidiBytes& bytes)
{
    std::size_t endpoint = 0;
    {
        std::lock_guard lock(m_mutex);
        if (input >= m_inputs.size())
            throw std::out_of_range("no such virtual input");
        endpoint = m_outputs.size() + input;
    }
    m_inbox.deliver(endpoint, bytes);
}

} // namespace tf::midi
