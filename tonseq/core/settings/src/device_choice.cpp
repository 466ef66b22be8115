/*
 * Turns stored playback and recording device numbers and names into indexes that are valid in the
 * current device list. A stored name outranks the stored number, so a device that has moved in the
 * list is found again. Both roles must resolve, or chooseDevices returns a default-constructed
 * choice.
 */
#include "tonseq/settings/device_choice.hpp"

#include <cstdlib>

namespace tf::settings {

namespace {

bool inList(const SequencerInfo& info, std::int32_t index)
{
    return index >= 0 && index < info.instanceCount;
}

bool canServe(const SequencerInfo::Instance& instance, DeviceRole role)
{
    return (role == DeviceRole::playback ? instance.canReceive : instance.canSend) != 0;
}

} // namespace

int chooseDeviceIndex(const SequencerInfo& info, std::int32_t storedIndex,
                      const std::string& storedName, DeviceRole role)
{
    if (inList(info, storedIndex) &&
        (storedName.empty() || (info.instances[storedIndex].instanceName == storedName &&
                                canServe(info.instances[storedIndex], role))))
        return storedIndex;
    // Without a name there is nothing to search for, so an index outside the list gives -1.
    if (storedName.empty())
        return -1;
    int best = -1;
    for (int i = 0; i < info.instanceCount; ++i) {
        const auto& instance = info.instances[i];
        if (instance.instanceName != storedName || !canServe(instance, role))
            continue;
        // The strict comparison keeps the lower index on a tie: with stored index 3 and matches at
        // 2 and 4, both at distance 1, 2 wins.
        if (best < 0 || std::abs(i - storedIndex) < std::abs(best - storedIndex))
            best = i;
    }
    return best;
}

DeviceChoice chooseDevices(const SequencerInfo& info, const DeviceSettings& stored)
{
    const int playback =
        chooseDeviceIndex(info, stored.playback, stored.playbackName, DeviceRole::playback);
    const int recording =
        chooseDeviceIndex(info, stored.recording, stored.recordingName, DeviceRole::recording);
    if (playback < 0 || recording < 0)
        return {};
    return {playback, recording, stored.recordToPlay};
}

std::string deviceNameAt(const SequencerInfo& info, std::int32_t index)
{
    return inList(info, index) ? info.instances[index].instanceName : std::string();
}

} // namespace tf::settings
