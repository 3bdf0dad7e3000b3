/*
 * Runs name lookups on a bounded number of threads that take their work from one queue. Asking
 * joins an unanswered lookup of the same name and port or queues a new one, and starts a thread
 * while fewer than the bound are counted. A thread serves the queue until it is empty, stores the
 * addresses, sets `done` and calls the notifier. The queue, the map, the thread count and the stop
 * flag change under one lock, while lookups, thread starts and notifications run outside it.
 */
#include "frame/socket/name_resolver.h"

#include <deque>
#include <map>
#include <mutex>
#include <utility>

// What the resolver's threads share with it; each thread holds it, so that
// a lookup still running when the resolver ends writes into live memory.
struct NameResolver::Shared {
    Lookup lookup;
    Notify notify;
    int mostThreads = 1;

    std::mutex lock;
    std::deque<std::shared_ptr<NameLookup>> queue;
    // Weak, so that an entry here does not count as a waiting connection in next_wanted's
    // use_count test.
    std::map<std::pair<std::string, std::uint16_t>, std::weak_ptr<NameLookup>> unanswered;
    int threads = 0;
    bool stopped = false;

    // The next lookup someone still waits for, or null when the thread is to
    // end (nothing queued, or stopped). Under `lock`.
    std::shared_ptr<NameLookup> next_wanted() {
        while (!stopped && !queue.empty()) {
            std::shared_ptr<NameLookup> wanted = std::move(queue.front());
            queue.pop_front();
            // Only the queue holds it: every connection that asked has gone.
            if (wanted.use_count() > 1) return wanted;
            unanswered.erase({wanted->name, wanted->port});
        }
        // Counted out under the same lock that saw the queue empty, so that the next ask() starts
        // a new thread instead of relying on this one.
        --threads;
        return nullptr;
    }

    void serve() {
        for (;;) {
            std::shared_ptr<NameLookup> wanted;
            {
                std::lock_guard<std::mutex> held(lock);
                wanted = next_wanted();
            }
            if (!wanted) return;
            std::vector<NetAddress> addresses = lookup(wanted->name, wanted->port);
            bool tell;
            {
                std::lock_guard<std::mutex> held(lock);
                // From here on an ask() for the same name queues a fresh lookup; answers are not
                // cached.
                unanswered.erase({wanted->name, wanted->port});
                tell = !stopped;
            }
            wanted->addresses = std::move(addresses);
            // The release store makes the addresses visible to a waiter that reads `done` with
            // acquire.
            wanted->done.store(true, std::memory_order_release);
            if (tell) notify();
        }
    }
};

NameResolver::NameResolver(Lookup lookup, Spawn spawn, Notify notify, int mostThreads)
    : shared_(std::make_shared<Shared>()), spawn_(std::move(spawn)) {
    shared_->lookup = std::move(lookup);
    shared_->notify = std::move(notify);
    shared_->mostThreads = mostThreads > 0 ? mostThreads : 1;
}

NameResolver::~NameResolver() { stop(); }

std::shared_ptr<const NameLookup> NameResolver::ask(const std::string& name, std::uint16_t port) {
    std::shared_ptr<NameLookup> wanted;
    bool startThread = false;
    {
        std::lock_guard<std::mutex> held(shared_->lock);
        auto found = shared_->unanswered.find({name, port});
        if (found != shared_->unanswered.end()) {
            if (std::shared_ptr<NameLookup> running = found->second.lock()) return running;
        }
        wanted = std::make_shared<NameLookup>();
        wanted->name = name;
        wanted->port = port;
        if (shared_->stopped) {
            wanted->done.store(true, std::memory_order_release);
            return wanted;
        }
        shared_->unanswered[{name, port}] = wanted;
        shared_->queue.push_back(wanted);
        if (shared_->threads < shared_->mostThreads) {
            // The place is taken before the lock is let go, so that callers asking at once cannot
            // exceed the bound.
            ++shared_->threads;
            startThread = true;
        }
    }
    if (startThread) {
        std::shared_ptr<Shared> shared = shared_;
        if (!spawn_([shared] { shared->serve(); })) {
            // No thread: the name is answered as unresolved rather than never.
            std::lock_guard<std::mutex> held(shared_->lock);
            --shared_->threads;
            // Threads still counted will serve the queue; only when none is left must the queued
            // lookups be answered here.
            if (shared_->threads == 0) {
                for (const std::shared_ptr<NameLookup>& queued : shared_->queue) {
                    queued->done.store(true, std::memory_order_release);
                    shared_->unanswered.erase({queued->name, queued->port});
                }
                shared_->queue.clear();
            }
        }
    }
    return wanted;
}

// Does not wait for running threads: each keeps Shared alive and ends when it next asks for work.
void NameResolver::stop() {
    std::lock_guard<std::mutex> held(shared_->lock);
    shared_->stopped = true;
    shared_->queue.clear();
    shared_->unanswered.clear();
}
