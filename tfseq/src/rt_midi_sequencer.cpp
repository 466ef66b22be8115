// The connection to the MIDI subsystem and the caller's side of the
// sequencer thread: device listing, open and close, the transport commands
// and the hand-over of tracks. Everything here runs on the caller's thread.
#include "tfseq/rt_midi_sequencer.hpp"

#include <algorithm>
#include <cstring>
#include <string_view>
#include <vector>

#include "midi_subsystem.hpp"
#include "recording.hpp"
#include "tfcl/exception.hpp"
#include "tfseq/errors.hpp"

namespace {

using tf::seq::midiSubsystem;

void check(int result)
{
    if (result != tf::platform::midi::rcOk)
        throw Exception(tf::seq::errSubsystem);
}

bool equalsIgnoringCase(std::string_view a, std::string_view b)
{
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               auto lower = [](char c) {
                   return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
               };
               return lower(x) == lower(y);
           });
}

// One of the subsystem's lists: how many records it has, then the records.
template <typename Record>
std::vector<Record>
listAll(int (tf::platform::midi::Subsystem::*numberOf)(std::uint32_t*, std::uint32_t),
        int (tf::platform::midi::Subsystem::*list)(std::uint32_t, Record*, std::uint32_t))
{
    std::uint32_t count = 0;
    check((midiSubsystem().*numberOf)(&count, 0));
    std::vector<Record> records(count);
    check((midiSubsystem().*list)(count, records.data(), 0));
    return records;
}

std::vector<tf::platform::midi::ClassRecord> listClasses()
{
    return listAll(&tf::platform::midi::Subsystem::numberOfClasses,
                   &tf::platform::midi::Subsystem::listClasses);
}

// The number of the last class of that name, in any letter case; 0 when none.
std::uint32_t lastClassNamed(const std::vector<tf::platform::midi::ClassRecord>& classes,
                             std::string_view name)
{
    std::uint32_t found = 0;
    for (const auto& record : classes)
        if (equalsIgnoringCase(
                tf::platform::midi::nameOf(record, tf::platform::midi::record::className), name))
            found = tf::platform::midi::readLe32(record.data() +
                                                 tf::platform::midi::record::classNumber);
    return found;
}

std::vector<tf::platform::midi::InstanceRecord> listInstances()
{
    return listAll(&tf::platform::midi::Subsystem::numberOfInstances,
                   &tf::platform::midi::Subsystem::listInstances);
}

std::uint32_t classOf(const tf::platform::midi::InstanceRecord& record)
{
    return tf::platform::midi::readLe32(record.data() + tf::platform::midi::record::instanceClass);
}

std::uint32_t numberOf(const tf::platform::midi::InstanceRecord& record)
{
    return tf::platform::midi::readLe32(record.data() + tf::platform::midi::record::instanceNumber);
}

std::uint32_t attributesOf(const tf::platform::midi::InstanceRecord& record)
{
    return tf::platform::midi::readLe32(record.data() +
                                        tf::platform::midi::record::instanceAttributes);
}

void takeDefault(SequencerInfo::Instance& device, const tf::platform::midi::InstanceRecord& record)
{
    device.instanceId = numberOf(record);
    device.canReceive = attributesOf(record) & tf::platform::midi::record::canReceive;
    device.canSend = attributesOf(record) & tf::platform::midi::record::canSend;
}

} // namespace

RTMidiSequencer::RTMidiSequencer(SequencerHandler* handler)
    : Sequencer(handler), m_clock(midiSubsystem().clock())
{
}

RTMidiSequencer::~RTMidiSequencer()
{
    try {
        close();
    } catch (const Exception&) {
        // The connection is gone as far as it could be removed; a destructor
        // has nobody to tell.
    }
    endThreads();
    joinReceiver();
}

SequencerInfo* RTMidiSequencer::getSequencerInfo()
{
    const auto classes = listClasses();
    const std::uint32_t hardware = lastClassNamed(classes, "Hardware");
    const auto instances = listInstances();

    auto info = std::make_unique<SequencerInfo>();
    const auto isHardware = [&](const auto& record) {
        return hardware != 0 && classOf(record) == hardware;
    };
    const auto count =
        std::min<std::size_t>(255, std::count_if(instances.begin(), instances.end(), isHardware));
    info->instanceCount = static_cast<unsigned char>(count);
    info->instances = new SequencerInfo::Instance[count];
    std::size_t next = 0;
    for (const auto& record : instances) {
        if (next == count)
            break;
        if (!isHardware(record))
            continue;
        SequencerInfo::Instance& entry = info->instances[next++];
        entry.instanceId = numberOf(record);
        tf::platform::midi::NameBuffer name{};
        check(midiSubsystem().instanceName(numberOf(record), name, 0));
        entry.instanceName = std::string(tf::platform::midi::nameOf(name));
        entry.canReceive = attributesOf(record) & tf::platform::midi::record::canReceive;
        entry.canSend = attributesOf(record) & tf::platform::midi::record::canSend;
    }
    return info.release();
}

void RTMidiSequencer::open(SequencerInfo::Instance output, SequencerInfo::Instance input, int thru)
{
    m_output = std::move(output);
    m_input = std::move(input);
    m_thru = thru;

    const auto classes = listClasses();
    const std::uint32_t hardware = lastClassNamed(classes, "Hardware");
    if (const std::uint32_t application = lastClassNamed(classes, "Application"); application != 0)
        m_applicationClass = application;

    const tf::platform::midi::NameBuffer name =
        tf::platform::midi::makeName("Tonfolio Sequencer Instance");
    check(midiSubsystem().createInstance(m_applicationClass, &m_applicationInstance, name, 0));

    const auto instances = listInstances();
    const auto lastHardware =
        std::find_if(instances.rbegin(), instances.rend(), [&](const auto& record) {
            return hardware != 0 && classOf(record) == hardware;
        });
    if (lastHardware == instances.rend())
        throw Exception(tf::seq::errNoHardware);

    if (m_output.instanceId == 0)
        takeDefault(m_output, *lastHardware);
    check(midiSubsystem().addLink(m_applicationInstance,
                                  static_cast<std::uint32_t>(m_output.instanceId), m_linkWord, 0));
    if (m_input.instanceId == 0)
        takeDefault(m_input, *lastHardware);
    check(midiSubsystem().addLink(static_cast<std::uint32_t>(m_input.instanceId),
                                  m_applicationInstance, m_linkWord, 0));

    std::uint32_t setupResult = 0;
    void* setupHandle = nullptr;
    tf::platform::midi::SetupBlock block;
    block.result = &setupResult;
    block.handle = &setupHandle;
    check(midiSubsystem().setup(block, 0));
    m_opened = 1;
}

void RTMidiSequencer::close()
{
    // The thread (and with it the receiver) has ended before the application
    // instance it sends from is deleted.
    unsetMidiTrackChunk();
    waitForThreadEnd();

    bool failed = false;
    if (m_opened != 0) {
        const auto output = static_cast<std::uint32_t>(m_output.instanceId);
        const auto input = static_cast<std::uint32_t>(m_input.instanceId);
        failed |= midiSubsystem().removeLink(m_applicationInstance, output, m_linkWord, 0) !=
                  tf::platform::midi::rcOk;
        failed |= midiSubsystem().removeLink(input, m_applicationInstance, m_linkWord, 0) !=
                  tf::platform::midi::rcOk;
        // Deleting the instance also ends a receiver left blocked in retrieve
        // by a failed wake-up; it must be gone before the devices are reset.
        failed |=
            midiSubsystem().deleteInstance(m_applicationInstance, 0) != tf::platform::midi::rcOk;
        joinReceiver();
        m_output = SequencerInfo::Instance();
        m_input = SequencerInfo::Instance();
        m_opened = 0;
    }
    timerStop();
    if (failed)
        throw Exception(tf::seq::errSubsystem);
}

unsigned long RTMidiSequencer::canRecord()
{
    return m_input.canSend;
}

unsigned long RTMidiSequencer::canPlay()
{
    return m_output.canReceive;
}

unsigned long RTMidiSequencer::version()
{
    std::uint32_t value = 0;
    midiSubsystem().version(&value);
    return value;
}

std::uint64_t RTMidiSequencer::lostMessages() const
{
    return midiSubsystem().lostMessages();
}

void RTMidiSequencer::command(std::uint16_t word)
{
    m_command.store(word);
    if (m_commandSemaphoreOpen.load())
        m_commandSemaphore.post();
    m_clock.wakeUp(); // a delta-time wait looks whether it must end early
}

void RTMidiSequencer::record()
{
    command(cmdRecord);
}

void RTMidiSequencer::play()
{
    command(cmdPlay);
}

void RTMidiSequencer::stop()
{
    command(cmdStop);
}

void RTMidiSequencer::pause()
{
    command(cmdPause);
}

void RTMidiSequencer::fastforward()
{
    command(static_cast<std::uint16_t>((m_command.load() & cmdPlay) | cmdForward));
}

void RTMidiSequencer::fastbackward()
{
    command(cmdBackward);
}

unsigned long RTMidiSequencer::position()
{
    return m_position.load();
}

void RTMidiSequencer::setDivision(unsigned short ticksPerQuarter)
{
    m_division.store(ticksPerQuarter);
    recomputeTimeBase();
}

void RTMidiSequencer::setTempo(unsigned long tempo)
{
    m_tempo.store(static_cast<std::uint32_t>(tempo));
    recomputeTimeBase();
}

void RTMidiSequencer::recomputeTimeBase()
{
    std::lock_guard lock(m_timeBaseMutex);
    // A division of 0 (no time base) counts as 1, and at least one
    // microsecond per tick: tempo / division is divided by when recording.
    const std::uint32_t division = std::max<std::uint32_t>(1, m_division.load());
    m_microsecondsPerTick.store(std::max<std::uint32_t>(1, m_tempo.load() / division));
}

void RTMidiSequencer::setMidiTrackChunk(MidiTrackChunk& chunk)
{
    std::lock_guard lock(m_threadMutex);
    // One sequencer is served by one thread: a previous thread, even one that
    // has not yet seen its unset, ends before the next starts.
    if (m_thread.joinable()) {
        if (m_threadRunning.load()) {
            m_waitTimeout.store(0);
            command(cmdUnset);
        }
        m_thread.join();
    }
    m_command.store(cmdStop);
    m_waitTimeout.store(tf::os::EventSemaphore::waitForever);
    m_threadRunning.store(true);
    m_thread = std::thread([this, &chunk] { threadMain(&chunk); });
}

void RTMidiSequencer::resetMidiTrackChunk(MidiTrackChunk& chunk)
{
    if (!m_threadRunning.load())
        return;
    m_replySemaphore.reset();
    m_replySemaphoreOpen.store(true);
    // The thread may have ended since the check above; it posts the reply
    // only when it sees the semaphore open, so look again now that it is.
    if (!m_threadRunning.load()) {
        m_replySemaphoreOpen.store(false);
        return;
    }
    m_pendingChunk.store(&chunk);
    m_waitTimeout.store(0);
    command(cmdReset);
    m_replySemaphore.wait(30000);
    m_waitTimeout.store(tf::os::EventSemaphore::waitForever);
    m_replySemaphoreOpen.store(false);
}

void RTMidiSequencer::unsetMidiTrackChunk()
{
    if (!m_threadRunning.load())
        return;
    m_waitTimeout.store(0);
    command(cmdUnset);
    std::this_thread::yield();
}

void RTMidiSequencer::waitForThreadEnd()
{
    std::lock_guard lock(m_threadMutex);
    if (m_thread.joinable())
        m_thread.join();
}

void RTMidiSequencer::endThreads()
{
    unsetMidiTrackChunk();
    waitForThreadEnd();
}
