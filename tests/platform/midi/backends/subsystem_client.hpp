/*
 * Lists the MIDI subsystem's hardware endpoints as plain structs, finds one by its exact name, at
 * once or by polling, and packs and unpacks message records. The listing reads little-endian
 * fields from the subsystem's records at fixed offsets. The search takes a fresh listing on every
 * call and the wait repeats the search, so nothing is cached between calls and a device that comes
 * or goes is noticed.
 */
#pragma once

#include "tfplatform/midi/subsystem.hpp"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace tf::test {

// What the backend tests do with the MIDI subsystem, the way the sequencer does it.
struct HardwareInstance {
    std::uint32_t number = 0;
    std::uint32_t attributes = 0;
    std::string name;
};

// Asks for the count first, because listInstances fills a buffer that the caller has sized. If
// either call fails the list is empty, which a caller cannot tell from a system without hardware.
inline std::vector<HardwareInstance> hardwareInstances(tf::platform::midi::Subsystem& rt)
{
    using namespace tf::platform::midi;
    std::uint32_t count = 0;
    if (rt.numberOfInstances(&count, 0) != rcOk)
        return {};
    std::vector<InstanceRecord> records(count);
    if (count > 0 && rt.listInstances(count, records.data(), 0) != rcOk)
        return {};
    std::vector<HardwareInstance> result;
    for (const auto& record : records) {
        if (readLe32(record.data() + record::instanceClass) != Subsystem::hardwareClass)
            continue;
        HardwareInstance instance;
        instance.number = readLe32(record.data() + record::instanceNumber);
        instance.attributes = readLe32(record.data() + record::instanceAttributes);
        NameBuffer name{};
        rt.instanceName(instance.number, name, 0);
        instance.name = std::string(nameOf(name));
        result.push_back(instance);
    }
    return result;
}

// Where two devices share a name, the first in listing order wins.
inline std::optional<HardwareInstance> findHardware(tf::platform::midi::Subsystem& rt,
                                                    const std::string& name)
{
    const auto all = hardwareInstances(rt);
    const auto found =
        std::find_if(all.begin(), all.end(), [&](const auto& i) { return i.name == name; });
    if (found == all.end())
        return std::nullopt;
    return *found;
}

// The same, once the subsystem lists it: a device that has just come is listed as soon as
// its backend has heard of it. Waits at most ten seconds.
inline std::optional<HardwareInstance> waitForHardware(tf::platform::midi::Subsystem& rt,
                                                       const std::string& name)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    for (;;) {
        if (auto found = findHardware(rt, name))
            return found;
        // Looked at only after a search has failed, so at least one search is made however late
        // the thread runs.
        if (std::chrono::steady_clock::now() > deadline)
            return std::nullopt;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

inline tf::platform::midi::MessageRecord messageRecord(std::uint32_t source,
                                                       tf::platform::midi::MidiBytes bytes)
{
    // Zeroed first, so whatever lies outside the source number and the message bytes is 0.
    tf::platform::midi::MessageRecord record{};
    tf::platform::midi::writeLe32(record.data(), source);
    std::copy(bytes.begin(), bytes.end(),
              record.begin() + tf::platform::midi::record::messageBytes);
    return record;
}

inline tf::platform::midi::MidiBytes messageBytes(const tf::platform::midi::MessageRecord& record)
{
    tf::platform::midi::MidiBytes bytes{};
    std::copy_n(record.begin() + tf::platform::midi::record::messageBytes, 4, bytes.begin());
    return bytes;
}

} // namespace tf::test
