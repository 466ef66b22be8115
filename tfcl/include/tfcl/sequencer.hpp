#pragma once

#include "tfcl/export.hpp"

#include <string>

class MidiTrackChunk;

// The application's side of a sequencer. Called on the sequencer thread.
class TFCL_EXPORT SequencerHandler {
public:
    virtual void endReached() = 0;
    virtual void positionChanged(unsigned long milliseconds) = 0;

protected:
    SequencerHandler() = default;
    ~SequencerHandler() = default;
    SequencerHandler(const SequencerHandler&) = default;
    SequencerHandler& operator=(const SequencerHandler&) = default;
};

// The device list a sequencer reports. Made with new; the caller owns it, and
// deleting it frees the instance array.
class TFCL_EXPORT SequencerInfo {
public:
    struct Instance {
        unsigned long instanceId = 0; // 0: the default device
        unsigned long canReceive = 0;
        unsigned long canSend = 0;
        std::string instanceName;
    };

    SequencerInfo() = default;
    ~SequencerInfo() { delete[] instances; }
    SequencerInfo(const SequencerInfo&) = delete;
    SequencerInfo& operator=(const SequencerInfo&) = delete;

    unsigned char instanceCount = 0;
    Instance* instances = nullptr;
};

// The abstract sequencer. Objects are destroyed through their concrete type:
// there is no virtual destructor, so the destructor is protected here.
class TFCL_EXPORT Sequencer {
public:
    explicit Sequencer(SequencerHandler* handler) : m_handler(handler) {}

    Sequencer(const Sequencer&) = delete;
    Sequencer& operator=(const Sequencer&) = delete;

    virtual SequencerInfo* getSequencerInfo() = 0;
    virtual void open(SequencerInfo::Instance output, SequencerInfo::Instance input, int thru) = 0;
    virtual void close() = 0;
    virtual unsigned long canRecord() = 0;
    virtual unsigned long canPlay() = 0;
    virtual void record() = 0;
    virtual void play() = 0;
    virtual void stop() = 0;
    virtual void pause() = 0;
    virtual void fastforward() = 0;
    virtual void fastbackward() = 0;
    virtual unsigned long position() = 0;
    virtual void setDivision(unsigned short ticksPerQuarter) = 0;
    virtual void setMidiTrackChunk(MidiTrackChunk& chunk) = 0;
    virtual void resetMidiTrackChunk(MidiTrackChunk& chunk) = 0;
    virtual void unsetMidiTrackChunk() = 0;

    SequencerHandler* handler() const noexcept { return m_handler; }

protected:
    ~Sequencer() = default;

private:
    SequencerHandler* m_handler;
};
