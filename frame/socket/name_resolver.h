// Names resolved beside the engine: a lookup may wait on the network for
// seconds, and the worker that serves every connection must not wait with
// it. The engine asks for a name and goes on with its pass; a thread of the
// resolver looks the name up and rings the worker when the answer is there.
// Several names are looked up at once (one thread each, up to a bound), so
// that a slow name holds no other; connections asking for the same name at
// the same time share one lookup. Pure: the lookup itself, the way a thread
// starts and the ring are given to it.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "frame/socket/socket_io.h"

// One name being resolved, shared by the thread looking it up and every
// connection waiting for it. `addresses` is written before `done` is set
// and never after.
struct NameLookup {
    std::string name;
    std::uint16_t port = 0;
    std::atomic<bool> done{false};
    std::vector<NetAddress> addresses;
};

class NameResolver {
public:
    using Lookup = std::function<std::vector<NetAddress>(const std::string& name, std::uint16_t port)>;
    // Starts `body` on a thread of its own; false when none could be made.
    using Spawn = std::function<bool(std::function<void()> body)>;
    using Notify = std::function<void()>;

    NameResolver(Lookup lookup, Spawn spawn, Notify notify, int mostThreads);
    ~NameResolver();
    NameResolver(const NameResolver&) = delete;
    NameResolver& operator=(const NameResolver&) = delete;

    // The lookup of `name` with `port`: a running one when the same is being
    // resolved, else a new one queued. Its `done` turns true once answered
    // (an empty answer: the name did not resolve), after which `notify` runs.
    std::shared_ptr<const NameLookup> ask(const std::string& name, std::uint16_t port);

    // No lookup starts any more; those running end on their own and tell
    // nobody. Called by the destructor.
    void stop();

private:
    struct Shared;
    std::shared_ptr<Shared> shared_;
    Spawn spawn_;
};
