#include "tonseq/settings/device_choice.hpp"

#include "tfsupport/temp_dir.hpp"

#include <gtest/gtest.h>

#include <initializer_list>
#include <memory>

using namespace tf::settings;

namespace {

struct Device {
    const char* name;
    bool canReceive;
    bool canSend;
};

// A device list as getSequencerInfo reports it.
std::unique_ptr<SequencerInfo> deviceList(std::initializer_list<Device> devices)
{
    auto info = std::make_unique<SequencerInfo>();
    info->instanceCount = static_cast<unsigned char>(devices.size());
    info->instances = new SequencerInfo::Instance[devices.size()];
    unsigned long number = 1;
    for (const Device& device : devices) {
        auto& instance = info->instances[number - 1];
        instance = {number * 10, device.canReceive ? 1ul : 0ul, device.canSend ? 2ul : 0ul,
                    device.name};
        ++number;
    }
    return info;
}

TEST(DeviceChoiceTest, ReorderedDevicesBetweenTwoStartsAreChosenAgainByName)
{
    tf::test::TempDir dir;
    const std::string ini = (dir.path() / "tonseq.ini").string();

    // First start: the user picks the external synthesizer and the keyboard.
    const auto first = deviceList({{"Midi Through:Port-0", true, true},
                                   {"USB Keyboard:MIDI 1", false, true},
                                   {"Ext Synth:In", true, false},
                                   {"Tonfolio Synthesizer", true, false}});
    SettingsProfile(ini).writeDevices({2, 1, 1, deviceNameAt(*first, 2), deviceNameAt(*first, 1)});

    // Second start: another device came first and the two moved.
    const auto second = deviceList({{"Ext Synth:In", true, false},
                                    {"Midi Through:Port-0", true, true},
                                    {"Drum Pad:MIDI 1", false, true},
                                    {"USB Keyboard:MIDI 1", false, true},
                                    {"Tonfolio Synthesizer", true, false}});
    const DeviceChoice choice = chooseDevices(*second, SettingsProfile(ini).readDevices());
    EXPECT_EQ(choice, (DeviceChoice{0, 3, 1}));
    EXPECT_EQ(second->instances[choice.playback].instanceName, "Ext Synth:In");
    EXPECT_EQ(second->instances[choice.recording].instanceName, "USB Keyboard:MIDI 1");
}

TEST(DeviceChoiceTest, IndexFirstThenNameThenNothing)
{
    const auto list = deviceList({{"A", true, false},    // 0
                                  {"Twin", true, false}, // 1
                                  {"B", false, true},    // 2
                                  {"Twin", false, true}, // 3: can only send
                                  {"Twin", true, false}, // 4
                                  {"Synth", true, false}});
    const struct {
        std::int32_t index;
        const char* name;
        DeviceRole role;
        int expected;
    } cases[] = {
        {2, "B", DeviceRole::recording, 2}, // still there: used as it is
        {2, "", DeviceRole::playback, 2},   // no name stored (earlier version): the index counts
        {9, "", DeviceRole::playback, -1},  // ... unless it is not in the list
        {-1, "", DeviceRole::playback, -1},
        {0, "B", DeviceRole::recording, 2},    // moved: found by name
        {9, "A", DeviceRole::playback, 0},     // index past the end, the name is there
        {0, "Gone", DeviceRole::playback, -1}, // gone: not the device that took its place
        {3, "Twin", DeviceRole::playback, 4},  // several of that name: the nearest that can play
        {3, "Twin", DeviceRole::recording, 3},
        {0, "Twin", DeviceRole::playback, 1},
        {5, "Twin", DeviceRole::recording, 3},   // the only one that can send
        {5, "Synth:", DeviceRole::playback, -1}, // names compare whole
    };
    for (const auto& c : cases)
        EXPECT_EQ(chooseDeviceIndex(*list, c.index, c.name, c.role), c.expected)
            << c.index << " " << c.name;
}

TEST(DeviceChoiceTest, EitherDeviceMissingOrAnEmptyListGivesTheDefaults)
{
    const auto list = deviceList({{"Out", true, false}, {"In", false, true}});
    EXPECT_EQ(chooseDevices(*list, {0, 1, 1, "Out", "In"}), (DeviceChoice{0, 1, 1}));
    EXPECT_EQ(chooseDevices(*list, {0, 1, 1, "Out", "Unplugged"}), DeviceChoice{});
    EXPECT_EQ(chooseDevices(*list, {5, 1, 1, "", ""}), DeviceChoice{});
    EXPECT_EQ(chooseDevices(SequencerInfo{}, {0, 0, 1, "", ""}), DeviceChoice{});
    EXPECT_EQ(deviceNameAt(*list, 1), "In");
    EXPECT_EQ(deviceNameAt(*list, 2), "");
}

} // namespace
