/*
 * Exercises the MIDI subsystem through its record-based calls, with a virtual backend in place of
 * devices and a virtual clock in place of real time. The fixture sets up two outputs and one
 * input; a test then creates application instances, links them, enables a device for its direction
 * and sends or injects messages. What arrives is read back from the backend's received list or
 * through retrieve. Subsystem and backend are process-wide objects, so instances that one test
 * leaves behind are still there for the next.
 */
#include <gtest/gtest.h>

#include <thread>

#include "tfplatform/midi/subsystem.hpp"
#include "tfplatform/midi/virtual_backend.hpp"

using namespace std::chrono_literals;
using namespace tf::platform::midi;

namespace {

class SubsystemTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The backend gets the address of this fixture's clock, so it has to be configured anew
        // for each test, before any call that reads the time. Out A and Out B become outputs 0 and
        // 1, In becomes input 0.
        VirtualBackend::configure({{"Out A", "Out B"}, {"In"}, &clock, true});
        rt.clearFaults();
    }
    // Faults live in the shared subsystem, so those still armed at the end of a test must not
    // reach the next one.
    void TearDown() override { rt.clearFaults(); }

    std::uint32_t createApp(const char* name = "App")
    {
        std::uint32_t number = 0;
        EXPECT_EQ(rt.createInstance(Subsystem::applicationClass, &number, makeName(name), 0), rcOk);
        return number;
    }
    // Lays out a record as the subsystem reads it: the source number in little-endian order at
    // offset 0, the MIDI bytes from record::messageBytes on, zeros elsewhere. With the rest zero,
    // a retrieved record can be compared as a whole with one built here.
    static MessageRecord message(std::uint32_t source, MidiBytes bytes)
    {
        MessageRecord record{};
        writeLe32(record.data(), source);
        std::copy(bytes.begin(), bytes.end(), record.begin() + record::messageBytes);
        return record;
    }

    // The listed instances as number and name, in list order, without the
    // programs' instances that earlier tests left (made before this test's
    // configuration, so numbered lower).
    std::vector<std::pair<std::uint32_t, std::string>> listed()
    {
        std::uint32_t count = 0;
        // The count has to be asked first, since it sizes the array that listInstances fills.
        EXPECT_EQ(rt.numberOfInstances(&count, 0), rcOk);
        std::vector<InstanceRecord> records(count);
        EXPECT_EQ(rt.listInstances(count, records.data(), 0), rcOk);
        std::vector<std::pair<std::uint32_t, std::string>> result;
        for (const auto& record : records) {
            const std::uint32_t number = readLe32(record.data() + record::instanceNumber);
            NameBuffer name{};
            EXPECT_EQ(rt.instanceName(number, name, 0), rcOk);
            if (number >= virt.outputInstance(0))
                result.emplace_back(number, std::string(nameOf(name)));
        }
        return result;
    }
    int retrieveFrom(std::uint32_t app, MessageRecord& buffer)
    {
        // The length goes in as the buffer's size: 16 is accepted, 15 gets rcBufferTooSmall. It is
        // set anew for each call.
        std::uint32_t length = 16;
        return rt.retrieve(app, buffer, &length, 0);
    }

    // A new clock for each test starts at zero, so expected times such as 7 ms are absolute.
    tf::os::VirtualClock clock;
    Subsystem& rt = Subsystem::instance();
    VirtualBackend& virt = VirtualBackend::get();
};

// Reads the lists as raw records at fixed offsets: in an instance record the number is at 4, the
// class at 8 and the attributes at 48; in a class record the name is at 8.
TEST_F(SubsystemTest, ListsTheTwoClassesAndTheHardwareInOrder)
{
    std::uint32_t count = 0;
    ASSERT_EQ(rt.numberOfClasses(&count, 0), rcOk);
    ASSERT_EQ(count, 2u);
    ClassRecord classes[2];
    ASSERT_EQ(rt.listClasses(2, classes, 0), rcOk);
    EXPECT_EQ(readLe32(classes[0].data() + 4), Subsystem::hardwareClass);
    EXPECT_EQ(nameOf(classes[0], 8), "Hardware");
    EXPECT_EQ(nameOf(classes[1], 8), "Application");
    // Room for one record is too little for two classes; the call reports that as an error.
    EXPECT_EQ(rt.listClasses(1, classes, 0), rcBufferTooSmall);

    const std::uint32_t app = createApp("Tonfolio Sequencer Instance");
    ASSERT_EQ(rt.numberOfInstances(&count, 0), rcOk);
    // Two outputs, one input and the new application. An application left by another test in the
    // same process would be counted too, so this test has to run before those that leave one.
    ASSERT_EQ(count, 4u);
    std::vector<InstanceRecord> instances(count);
    ASSERT_EQ(rt.listInstances(count, instances.data(), 0), rcOk);
    const std::uint32_t expectedNumber[] = {virt.outputInstance(0), virt.outputInstance(1),
                                            virt.inputInstance(0), app};
    const std::uint32_t expectedClass[] = {1, 1, 1, 2};
    // Outputs show 1, the input 2 and the application 3, both bits. The tests enable an output
    // with 1 and an input with 2.
    const std::uint32_t expectedAttributes[] = {1, 1, 2, 3};
    for (std::size_t i = 0; i < count; ++i) {
        EXPECT_EQ(readLe32(instances[i].data() + 4), expectedNumber[i]) << i;
        EXPECT_EQ(readLe32(instances[i].data() + 8), expectedClass[i]) << i;
        EXPECT_EQ(readLe32(instances[i].data() + 48), expectedAttributes[i]) << i;
    }
    NameBuffer name{};
    ASSERT_EQ(rt.instanceName(app, name, 0), rcOk);
    EXPECT_EQ(name, makeName("Tonfolio Sequencer Instance"));
    EXPECT_EQ(rt.deleteInstance(app, 0), rcOk);
    EXPECT_EQ(rt.deleteInstance(app, 0), rcNoInstance);
    // A device instance exists but cannot be deleted, hence rcBadArgument and not rcNoInstance.
    EXPECT_EQ(rt.deleteInstance(virt.outputInstance(0), 0), rcBadArgument);
}

// Link and enabling must both stand at the moment of sending. The same note is sent three times,
// and only the second, sent at 7 ms between enabling and disabling, arrives.
TEST_F(SubsystemTest, SendReachesLinkedOutputsOnlyWhileEnabledForReceiving)
{
    const std::uint32_t app = createApp();
    const std::uint32_t outA = virt.outputInstance(0);
    const std::uint32_t outB = virt.outputInstance(1);
    ASSERT_EQ(rt.addLink(app, outA, 0, 0), rcOk);
    const MessageRecord note = message(app, {0x90, 60, 100, 0});

    ASSERT_EQ(rt.send(&note, 1, 0), rcOk); // not enabled yet
    // Sending to a disabled output is no error; the note is dropped, not kept until the output is
    // enabled, or the list below would hold two.
    EXPECT_EQ(virt.receivedCount(0), 0u);
    ASSERT_EQ(rt.enableInstance(outA, 1), rcOk);
    ASSERT_EQ(rt.enableInstance(outB, 1), rcOk); // enabled, but not linked
    clock.advanceTo(7ms);
    ASSERT_EQ(rt.send(&note, 1, 0), rcOk);
    ASSERT_EQ(rt.disableInstance(outA, 1), rcOk);
    ASSERT_EQ(rt.send(&note, 1, 0), rcOk);

    const std::vector<VirtualBackend::Received> expected{{7ms, {0x90, 60, 100, 0}}};
    EXPECT_EQ(virt.received(0), expected);
    EXPECT_TRUE(virt.received(1).empty());
    EXPECT_EQ(rt.removeLink(app, outA, 0, 0), rcOk);
    EXPECT_EQ(rt.removeLink(app, outA, 0, 0), rcNoLink);
    // A message that reaches nobody still gives rcOk, but a source number that belongs to no
    // instance is refused.
    const MessageRecord stranger = message(9999, {0xF8, 0, 0, 0});
    EXPECT_EQ(rt.send(&stranger, 1, 0), rcNoInstance);
}

// Follows the other direction, with inject in the role of the device. The first message is lost
// because the input is not enabled yet, so the first retrieve already gives the second one,
// stamped with the clock's 5 ms.
TEST_F(SubsystemTest, InputPassesToTheApplicationOnlyWhileEnabledForSending)
{
    const std::uint32_t app = createApp();
    const std::uint32_t in = virt.inputInstance(0);
    ASSERT_EQ(rt.addLink(in, app, 0, 0), rcOk);
    virt.inject(0, {0x90, 1, 2, 0}); // dropped: not enabled
    ASSERT_EQ(rt.enableInstance(in, 2), rcOk);
    clock.advanceTo(5ms);
    virt.inject(0, {0x80, 1, 0, 0});

    MessageRecord buffer{};
    std::uint32_t length = 16;
    tf::os::Clock::Duration arrival{};
    ASSERT_EQ(rt.retrieve(app, buffer, &length, 0, &arrival), rcOk);
    EXPECT_EQ(buffer, message(in, {0x80, 1, 0, 0}));
    EXPECT_EQ(arrival, 5ms);
    // The queue is empty by now, so the size must be checked before waiting; otherwise this call
    // would block.
    length = 15;
    EXPECT_EQ(rt.retrieve(app, buffer, &length, 0), rcBufferTooSmall);
    rt.deleteInstance(app, 0);
}

// Neither half depends on which thread comes first. A message sent before the receiver waits stays
// queued for it, and a deletion before or during the wait gives rcNoInstance either way.
TEST_F(SubsystemTest, RetrieveBlocksUntilAWakeUpArrivesOrTheInstanceIsDeleted)
{
    const std::uint32_t app = createApp();
    const std::uint32_t temp = createApp("InstanceTemp");
    // A link between two applications carries messages without any enableInstance, unlike the
    // links to devices.
    ASSERT_EQ(rt.addLink(temp, app, 0, 0), rcOk);
    MessageRecord buffer{};
    std::uint32_t length = 16;
    int result = -1;
    std::thread receiver([&] { result = rt.retrieve(app, buffer, &length, 0); });
    const MessageRecord wakeUp = message(temp, {0xF6, 0, 0, 0});
    ASSERT_EQ(rt.send(&wakeUp, 1, 0), rcOk);
    // The receiver writes result and buffer without a lock, so they may be read only after the
    // join.
    receiver.join();
    EXPECT_EQ(result, rcOk);
    EXPECT_EQ(buffer, wakeUp);

    std::thread blocked([&] { result = rt.retrieve(app, buffer, &length, 0); });
    ASSERT_EQ(rt.deleteInstance(app, 0), rcOk);
    blocked.join();
    EXPECT_EQ(result, rcNoInstance);
    rt.deleteInstance(temp, 0);
}

TEST_F(SubsystemTest, DevicesThatComeAndGoAreListedNowAndThoseThatStayKeepTheirNumbers)
{
    const std::uint32_t outA = virt.outputInstance(0);
    const std::uint32_t outB = virt.outputInstance(1);
    const std::uint32_t in = virt.inputInstance(0);
    const std::uint32_t app = createApp();

    virt.plugInput("Keyboard");
    const std::uint32_t keyboard = virt.inputInstance(1);
    EXPECT_NE(keyboard, 0u);
    // The list does not follow the order of creation: the keyboard was plugged in after the
    // application was made and still stands before it, with the other devices.
    EXPECT_EQ(
        listed(),
        (std::vector<std::pair<std::uint32_t, std::string>>{
            {outA, "Out A"}, {outB, "Out B"}, {in, "In"}, {keyboard, "Keyboard"}, {app, "App"}}));

    virt.unplug("Out B");
    EXPECT_EQ(listed(), (std::vector<std::pair<std::uint32_t, std::string>>{
                            {outA, "Out A"}, {in, "In"}, {keyboard, "Keyboard"}, {app, "App"}}));
    // While the device is away its number is unknown to new links, although links made earlier
    // survive, as the next test shows.
    EXPECT_EQ(rt.addLink(app, outB, 0, 0), rcNoInstance);

    // Another device of another name is new; the one that was there comes
    // back under its old number.
    virt.plugOutput("Out C");
    virt.plugOutput("Out B");
    const auto now = listed();
    // Out A, In, Keyboard, Out C, Out B and the application. Out B has its old number back but now
    // stands last among the devices, so a position says nothing about a number.
    ASSERT_EQ(now.size(), 6u);
    EXPECT_EQ(now[3].second, "Out C");
    EXPECT_NE(now[3].first, outB);
    EXPECT_EQ(now[4], std::make_pair(outB, std::string("Out B")));
    rt.deleteInstance(app, 0);
}

// Link and enabling belong to the instance number and outlast the unplugging: after the return the
// note plays without a second addLink, and the enabling made during the absence counts.
TEST_F(SubsystemTest, ALinkedOutputThatGoesAwayTakesNothingAndPlaysAgainWhenItComesBack)
{
    const std::uint32_t app = createApp();
    const std::uint32_t outB = virt.outputInstance(1);
    ASSERT_EQ(rt.addLink(app, outB, 0, 0), rcOk);
    ASSERT_EQ(rt.enableInstance(outB, 1), rcOk);
    const MessageRecord note = message(app, {0x90, 60, 100, 0});

    virt.unplug("Out B");
    EXPECT_EQ(rt.send(&note, 1, 0), rcOk);        // nothing to play it: nothing happens
    EXPECT_EQ(rt.disableInstance(outB, 1), rcOk); // remembered for its return
    EXPECT_EQ(rt.enableInstance(outB, 1), rcOk);

    virt.plugOutput("Out B");
    ASSERT_EQ(virt.outputInstance(1), outB);
    clock.advanceTo(3ms);
    EXPECT_EQ(rt.send(&note, 1, 0), rcOk);
    // Only the note sent at 3 ms is there; the one sent while the output was away is not played
    // later.
    EXPECT_EQ(virt.received(1), (std::vector<VirtualBackend::Received>{{3ms, {0x90, 60, 100, 0}}}));
    EXPECT_EQ(rt.removeLink(app, outB, 0, 0), rcOk);
    rt.deleteInstance(app, 0);
}

// Without its linked input retrieve returns rcSourceGone where it would otherwise wait. The second
// call shows that this lasts as long as the input is away and is not reported just once.
TEST_F(SubsystemTest, ALinkedInputThatGoesAwayEndsRetrieveUntilItComesBack)
{
    const std::uint32_t app = createApp();
    const std::uint32_t in = virt.inputInstance(0);
    ASSERT_EQ(rt.addLink(in, app, 0, 0), rcOk);
    ASSERT_EQ(rt.enableInstance(in, 2), rcOk);
    MessageRecord buffer{};
    int result = -1;
    std::thread receiver([&] { result = retrieveFrom(app, buffer); });
    virt.unplug("In"); // before or while the receiver waits: the same end
    receiver.join();
    EXPECT_EQ(result, rcSourceGone);
    EXPECT_EQ(retrieveFrom(app, buffer), rcSourceGone);

    virt.plugInput("In");
    ASSERT_EQ(virt.inputInstance(0), in);
    // The input is still enabled from before the unplugging; otherwise this message would be
    // dropped and the retrieve below would not return it.
    virt.inject(0, {0x90, 64, 1, 0});
    EXPECT_EQ(retrieveFrom(app, buffer), rcOk);
    EXPECT_EQ(buffer, message(in, {0x90, 64, 1, 0}));
    rt.deleteInstance(app, 0);
}

// An interrupt that finds no waiting retrieve is kept for the next one, so the thread below may
// start waiting before or after the call with the same result.
TEST_F(SubsystemTest, InterruptEndsTheBlockedOrTheNextRetrieveWhateverFails)
{
    const std::uint32_t app = createApp();
    MessageRecord buffer{};
    // Retrieve itself is among the failing operations: an interrupt must win over an injected
    // fault.
    for (auto operation : {Subsystem::Operation::send, Subsystem::Operation::retrieve,
                           Subsystem::Operation::createInstance, Subsystem::Operation::addLink})
        rt.injectFault(operation, 100);
    ASSERT_EQ(rt.interruptRetrieve(app), rcOk);
    EXPECT_EQ(retrieveFrom(app, buffer), rcInterrupted); // the next one

    int result = -1;
    std::thread receiver([&] { result = retrieveFrom(app, buffer); });
    ASSERT_EQ(rt.interruptRetrieve(app), rcOk);
    receiver.join();
    EXPECT_EQ(result, rcInterrupted);
    // A device instance counts as missing here, whereas deleteInstance answers rcBadArgument for
    // it.
    EXPECT_EQ(rt.interruptRetrieve(virt.outputInstance(0)), rcNoInstance);
    rt.deleteInstance(app, 0);
    EXPECT_EQ(rt.interruptRetrieve(app), rcNoInstance);
}

TEST_F(SubsystemTest, TimerDelaySetupVersionAndFaults)
{
    // Operation 1 starts the timer and 2 stops it; stopping one that does not run is an error, and
    // 3 is no operation.
    EXPECT_EQ(rt.timer(2, 0), rcTimerNotRunning);
    EXPECT_EQ(rt.timer(1, 0), rcOk);
    EXPECT_TRUE(rt.timerRunning());
    EXPECT_EQ(rt.timer(2, 0), rcOk);
    EXPECT_EQ(rt.timer(3, 0), rcBadArgument);
    EXPECT_EQ(rt.delay(40, 0), rcOk);
    EXPECT_EQ(clock.now(), 40ms);

    // Result and handle start as something other than zero and null, so the checks show that setup
    // writes both.
    std::uint32_t result = 7;
    void* handle = &result;
    SetupBlock block;
    block.result = &result;
    block.handle = &handle;
    EXPECT_EQ(rt.setup(block, 0), rcOk);
    EXPECT_EQ(result, 0u);
    EXPECT_EQ(handle, nullptr);
    std::uint32_t version = 0;
    EXPECT_EQ(rt.version(&version), rcOk);
    EXPECT_NE(version, 0u);

    // Without a count the fault strikes once: the first start fails, the second works, and the
    // stop succeeds because the timer then runs.
    rt.injectFault(Subsystem::Operation::timer);
    EXPECT_EQ(rt.timer(1, 0), rcInjectedFault);
    EXPECT_EQ(rt.timer(1, 0), rcOk);
    EXPECT_EQ(rt.timer(2, 0), rcOk);
}

} // namespace
