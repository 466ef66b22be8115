// Plays a short phrase on the built-in synthesizer through the MIDI subsystem on a virtual
// clock, as the sequencer would, and exits; with TONFOLIO_SYNTH_WAV set the WAV file is
// complete when the process has ended. Prints what it found for the calling test to check.
#include "../subsystem_client.hpp"

#include "tfplatform/midi/virtual_backend.hpp"

#include <chrono>
#include <cstdio>

using namespace tf::platform::midi;
using namespace std::chrono_literals;

int main()
{
    static tf::os::VirtualClock clock; // outlives the subsystem's backends
    VirtualBackend::configure({{}, {}, &clock, false});
    Subsystem& rt = Subsystem::instance();

    const auto hardware = tf::test::hardwareInstances(rt);
    for (const auto& reason : rt.unavailableBackends())
        std::printf("unavailable: %s\n", reason.c_str());
    if (hardware.empty())
        return 3;
    const auto& last = hardware.back();
    std::printf("last hardware: %s attributes %u\n", last.name.c_str(), last.attributes);

    std::uint32_t app = 0;
    if (rt.createInstance(Subsystem::applicationClass, &app,
                          makeName("Tonfolio Sequencer Instance"), 0) != rcOk ||
        rt.addLink(app, last.number, 0, 0) != rcOk || rt.enableInstance(last.number, 1) != rcOk)
        return 4;

    // An organ chord held for half a second, released, then the sequencer's silencing.
    const std::pair<std::chrono::milliseconds, MidiBytes> phrase[] = {
        {100ms, {0xC0, 16, 0, 0}}, {0ms, {0x90, 60, 100, 0}}, {0ms, {0x90, 64, 100, 0}},
        {500ms, {0x80, 60, 0, 0}}, {0ms, {0x80, 64, 0, 0}},   {300ms, {0xB0, 123, 0, 0}},
        {2ms, {0xFF, 0, 0, 0}},
    };
    for (const auto& [delay, bytes] : phrase) {
        clock.sleepFor(delay);
        const MessageRecord record = tf::test::messageRecord(app, bytes);
        if (rt.send(&record, 1, 0) != rcOk)
            return 5;
    }
    clock.sleepFor(98ms); // 1000 ms in all
    std::printf("sent, %llu lost\n", static_cast<unsigned long long>(rt.lostMessages()));
    return 0;
}
