#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "tfplatform/midi/export.hpp"
#include "tfplatform/midi/midi_bytes.hpp"
#include "tfplatform/os/clock.hpp"

// The interface between the MIDI subsystem and the media it reaches. A
// backend only translates: it names its endpoints, plays what the subsystem
// hands to its receiving endpoints, and hands what its sending endpoints
// produce to the subsystem. Instances, links, enabling, queues and blocking
// retrieval are the subsystem's business.
namespace tf::platform::midi {

// A port of a backend, as the subsystem lists it: a "Hardware" instance.
struct Endpoint {
    std::string name;        // at most 31 bytes are shown to programs
    bool canReceive = false; // takes MIDI to play (an output device)
    bool canSend = false;    // produces MIDI (an input device)
    // The backend's own number for the endpoint: what receive, connect,
    // disconnect and Inbox::deliver name it by. It stays the same while the
    // endpoint exists and is never given to another endpoint later.
    std::size_t id = 0;
};

// Where a backend hands what its sending endpoints produce. Thread-safe: may
// be called from any thread of the backend (MIDI callbacks, reader threads),
// but never from within Backend::receive.
class TF_MIDI_SUBSYSTEM_EXPORT Inbox {
public:
    // `endpoint` is the id of one of the backend's endpoints(). Messages of an
    // endpoint that is not enabled for sending, or not linked, are dropped.
    virtual void deliver(std::size_t endpoint, const MidiBytes& bytes) noexcept = 0;
    // The backend's endpoints() have changed (a device came or went): the
    // subsystem reads them again before this returns. Never called with a
    // lock of the backend held that endpoints() or receive() take.
    virtual void endpointsChanged() noexcept = 0;
    // The subsystem's clock, for backends that schedule or stamp.
    virtual os::Clock& clock() noexcept = 0;

protected:
    Inbox() = default;
    Inbox(const Inbox&) = default;
    Inbox& operator=(const Inbox&) = default;
    ~Inbox() = default;
};

class TF_MIDI_SUBSYSTEM_EXPORT Backend {
public:
    virtual ~Backend() = default;

    // The endpoints that exist now, in the order they are listed. A backend
    // whose devices come and go tells its inbox (endpointsChanged). Receiving
    // endpoints (outputs) and sending ones (inputs) may be one port or two.
    virtual std::vector<Endpoint> endpoints() const = 0;

    // Plays one message on a receiving endpoint (by id; one that has gone
    // meanwhile is ignored); `sendTime` is the subsystem
    // clock's time of the send. Called on the sender's thread with the
    // subsystem's routing lock held: it must return quickly, must not block
    // on the medium, and must not call back into the subsystem.
    virtual void receive(std::size_t endpoint, const MidiBytes& bytes,
                         os::Clock::Duration sendTime) noexcept = 0;

    // A link between the endpoint and a program's instance was added or
    // removed (`towardsEndpoint`: the program sends to it). Media that need a
    // connection of their own (JACK connections, ALSA subscriptions) make or
    // break it here; the default does nothing. Called without the routing
    // lock held. A failure is reported with false and makes the link call fail.
    // connect is also called again for each link of an endpoint that went
    // away and has come back (under a new id): the link is made anew.
    virtual bool connect(std::size_t /*endpoint*/, bool /*towardsEndpoint*/) { return true; }
    virtual void disconnect(std::size_t /*endpoint*/, bool /*towardsEndpoint*/) noexcept {}

    // Messages the backend had to drop since it started because a queue of its own was
    // full (receive never waits for room). Called with the routing lock held; cheap.
    virtual std::uint64_t lostMessages() const noexcept { return 0; }

protected:
    Backend() = default;
    Backend(const Backend&) = delete;
    Backend& operator=(const Backend&) = delete;
};

// Makes a backend that delivers into `inbox` (which outlives it). Returns
// nullptr when its medium is not there (no server, no device node), with the
// reason in `unavailable`, so that the subsystem can tell why it is off.
using BackendFactory = std::unique_ptr<Backend> (*)(Inbox& inbox, std::string& unavailable);

// The factory's work for a backend that opens its medium in
// `bool start(std::string& unavailable)` once constructed on its inbox.
template <typename DeviceBackend>
std::unique_ptr<Backend> startedBackend(Inbox& inbox, std::string& unavailable)
{
    auto backend = std::make_unique<DeviceBackend>(inbox);
    if (!backend->start(unavailable))
        return nullptr;
    return backend;
}

// Factories of the optional backends. Each is defined in its own folder
// under backends/ and is listed in the subsystem's backend table only when
// compiled in (TF_HAVE_ALSA, TF_HAVE_JACK, TF_HAVE_SYNTH).
std::unique_ptr<Backend> makeAlsaBackend(Inbox& inbox, std::string& unavailable);
std::unique_ptr<Backend> makeJackBackend(Inbox& inbox, std::string& unavailable);
std::unique_ptr<Backend> makeSynthBackend(Inbox& inbox, std::string& unavailable);

} // namespace tf::platform::midi
