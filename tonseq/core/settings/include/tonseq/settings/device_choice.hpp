#pragma once

#include "tonseq/settings/settings_profile.hpp"

#include "tfcl/sequencer.hpp"

#include <cstdint>
#include <string>

// Finding the stored devices in the device list the sequencer reports now,
// where devices may have come, gone or moved since they were chosen.
namespace tf::settings {

enum class DeviceRole { playback, recording };

// The index into info.instances of the instance that stands for a stored
// choice, or -1 when none does:
//  1. the stored index, when it lies in the list and no name is stored, or
//     its instance has the stored name and can play (playback) or send
//     (recording);
//  2. otherwise an instance of the stored name that can play or send, the
//     one nearest the stored index when several can;
//  3. otherwise -1.
int chooseDeviceIndex(const SequencerInfo& info, std::int32_t storedIndex,
                      const std::string& storedName, DeviceRole role);

// Both devices as the program opens them: the instances that stand for the
// stored choices, or, when either has none or the list is empty, the
// defaults: no instance for either (-1: an unset instance, which the
// sequencer takes as its default device) and recordToPlay 0.
struct DeviceChoice {
    int playback = -1;
    int recording = -1;
    std::int32_t recordToPlay = 0;
    friend bool operator==(const DeviceChoice&, const DeviceChoice&) = default;
};
DeviceChoice chooseDevices(const SequencerInfo& info, const DeviceSettings& stored);

// The name to store beside a chosen index: that instance's name, empty when
// the index is not in the list.
std::string deviceNameAt(const SequencerInfo& info, std::int32_t index);

} // namespace tf::settings
