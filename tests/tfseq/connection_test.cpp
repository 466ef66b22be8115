/*
 * Checks how a sequencer attaches to the MIDI subsystem: which devices it lists, what opening
 * adds, what closing takes away and which error code a failure gives. The tests arrange virtual
 * devices or injected faults, drive the sequencer, then compare its answers with what the
 * subsystem itself reports. Instance counts are judged against a baseline read before opening,
 * because hardware instances may already be present.
 */
#include "sequencer_fixture.hpp"

#include "tfcl/exception.hpp"
#include "tfseq/errors.hpp"
#include "tfsupport/error_of.hpp"

namespace tfseq_test {
namespace {

using tf::platform::midi::Subsystem;
using tf::platform::midi::VirtualBackend;

// Asks the subsystem rather than the sequencer, so an instance that a failed open or close leaves
// behind still shows up in the count.
std::uint32_t instanceCount()
{
    std::uint32_t count = 0;
    Subsystem::instance().numberOfInstances(&count, 0);
    return count;
}

using tf::test::errorOf;

class ConnectionTest : public SequencerTest {};

TEST_F(ConnectionTest, ListsEveryHardwareInstanceWithNameAndCapabilities)
{
    VirtualBackend::configure({{"Out 1", "Out 2"}, {"Keyboard"}, &clock, true});
    std::unique_ptr<SequencerInfo> info(sequencer->getSequencerInfo());
    // Two outputs and one input make three. Outputs are listed first, so input 0 is found at index
    // 2.
    ASSERT_EQ(info->instanceCount, 3);
    EXPECT_EQ(info->instances[0].instanceId, virt.outputInstance(0));
    EXPECT_EQ(info->instances[0].instanceName, "Out 1");
    EXPECT_EQ(info->instances[0].canReceive, 1u);
    EXPECT_EQ(info->instances[0].canSend, 0u);
    EXPECT_EQ(info->instances[1].instanceName, "Out 2");
    EXPECT_EQ(info->instances[2].instanceId, virt.inputInstance(0));
    EXPECT_EQ(info->instances[2].canReceive, 0u);
    EXPECT_EQ(info->instances[2].canSend, 2u); // bit 1 kept in place
}

TEST_F(ConnectionTest, WithoutHardwareTheListIsEmptyAndOpenThrows42AfterCreatingItsInstance)
{
    VirtualBackend::configure({{}, {}, &clock, true});
    std::unique_ptr<SequencerInfo> info(sequencer->getSequencerInfo());
    EXPECT_EQ(info->instanceCount, 0);
    const std::uint32_t before = instanceCount();
    EXPECT_EQ(errorOf([&] { openDefault(); }), tf::seq::errNoHardware);
    EXPECT_EQ(instanceCount(), before + 1); // left in the subsystem, as documented
    EXPECT_EQ(sequencer->canPlay(), 0u);
    EXPECT_EQ(errorOf([&] { sequencer->close(); }), 0); // not opened: nothing to remove
}

TEST_F(ConnectionTest, DefaultDeviceIsTheLastHardwareInstanceForBothDirections)
{
    VirtualBackend::configure({{"Out 1", "Out 2"}, {"Keyboard"}, &clock, true});
    EXPECT_EQ(sequencer->canPlay(), 0u);
    EXPECT_EQ(sequencer->canRecord(), 0u);
    openDefault();
    // The last instance is the keyboard: it can send but not receive.
    EXPECT_EQ(sequencer->canPlay(), 0u);
    EXPECT_EQ(sequencer->canRecord(), 2u);
}

TEST_F(ConnectionTest, ExplicitDevicesKeepTheCallersFlags)
{
    // The flags deliberately contradict the hardware: the output is said to send (0, 2) and the
    // input to receive (1, 0). canPlay() then gives 0 from the output's receive flag and
    // canRecord() 0 from the input's send flag; flags looked up from the devices would give
    // nonzero answers.
    SequencerInfo::Instance output{virt.outputInstance(0), 0, 2, "mine"};
    SequencerInfo::Instance input{virt.inputInstance(0), 1, 0, "also mine"};
    sequencer->open(output, input, 0);
    EXPECT_EQ(sequencer->canPlay(), 0u);
    EXPECT_EQ(sequencer->canRecord(), 0u);
}

TEST_F(ConnectionTest, OpenLinksTheApplicationInstanceAndCloseRemovesIt)
{
    const std::uint32_t before = instanceCount();
    openDefault();
    EXPECT_EQ(instanceCount(), before + 1);
    // Sized after opening, so the record of the new instance fits. The test relies on the newest
    // instance being listed last.
    std::vector<tf::platform::midi::InstanceRecord> records(instanceCount());
    rt.listInstances(static_cast<std::uint32_t>(records.size()), records.data(), 0);
    // The instance id is a little-endian 32-bit value at byte 4 of the record.
    const std::uint32_t application = tf::platform::midi::readLe32(records.back().data() + 4);
    tf::platform::midi::NameBuffer name{};
    rt.instanceName(application, name, 0);
    EXPECT_EQ(name, tf::platform::midi::makeName(
                        "Tonfolio Sequencer Instance")); // zero-padded to 32 bytes
    // Both links end at the default device, the last hardware instance.
    EXPECT_EQ(rt.removeLink(application, virt.inputInstance(0), 0, 0), tf::platform::midi::rcOk);
    // Removing the link proved that it existed; it is put back so that close() still finds both
    // links to remove.
    EXPECT_EQ(rt.addLink(application, virt.inputInstance(0), 0, 0), tf::platform::midi::rcOk);
    EXPECT_EQ(rt.removeLink(virt.inputInstance(0), application, 0, 0), tf::platform::midi::rcOk);
    EXPECT_EQ(rt.addLink(virt.inputInstance(0), application, 0, 0), tf::platform::midi::rcOk);

    sequencer->close();
    EXPECT_EQ(instanceCount(), before);
    EXPECT_EQ(sequencer->canPlay(), 0u);
    EXPECT_EQ(sequencer->version(), Subsystem::version1);
}

TEST_F(ConnectionTest, CloseTriesEveryStepBeforeReporting45)
{
    const std::uint32_t before = instanceCount();
    openDefault();
    rt.injectFault(Subsystem::Operation::removeLink);
    EXPECT_EQ(errorOf([&] { sequencer->close(); }), tf::seq::errSubsystem);
    EXPECT_EQ(instanceCount(), before); // the instance was deleted all the same
    // The first close threw, yet it left the sequencer closed, so a second one has nothing to undo
    // and succeeds.
    EXPECT_EQ(errorOf([&] { sequencer->close(); }), 0);
}

TEST_F(ConnectionTest, CloseWhenNeverOpenedMakesNoSubsystemCall)
{
    // Armed faults act as tripwires: if close() made one of these calls, the call would fail
    // instead of passing unnoticed.
    for (auto op : {Subsystem::Operation::removeLink, Subsystem::Operation::deleteInstance,
                    Subsystem::Operation::timer})
        rt.injectFault(op);
    EXPECT_EQ(errorOf([&] { sequencer->close(); }), 0);
}

TEST_F(ConnectionTest, FailingSubsystemCallsInOpenThrow45)
{
    rt.injectFault(Subsystem::Operation::createInstance);
    EXPECT_EQ(errorOf([&] { openDefault(); }), tf::seq::errSubsystem);
    rt.injectFault(Subsystem::Operation::setup);
    EXPECT_EQ(errorOf([&] { openDefault(); }), tf::seq::errSubsystem);
    EXPECT_EQ(errorOf([&] { sequencer->close(); }), 0); // not opened
}

} // namespace
} // namespace tfseq_test
