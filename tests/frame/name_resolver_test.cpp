// The name resolver natively, with lookups of the test's own: a slow name
// holds no other, connections asking for one name share its lookup, a
// lookup nobody waits for any more is not made, and the bound on threads.
#include "frame/socket/name_resolver.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace {

// A gate a lookup waits at until the test opens it.
class Gate {
public:
    // The gate stays open once opened, so lookups that arrive later pass straight through.
    void open() {
        std::lock_guard<std::mutex> held(lock_);
        open_ = true;
        changed_.notify_all();
    }
    void pass() {
        std::unique_lock<std::mutex> held(lock_);
        // Waiting on the flag and not just on the signal lets a thread through that arrives after
        // open has already been called.
        changed_.wait(held, [this] { return open_; });
    }

private:
    std::mutex lock_;
    std::condition_variable changed_;
    bool open_ = false;
};

// Byte 4 carries the number, so a test can tell which lookup an answer came from.
NetAddress address_numbered(int n) {
    NetAddress a;
    a.length = 16;
    a.bytes[4] = static_cast<std::uint8_t>(n);
    return a;
}

// Threads the resolver starts, joined at the end of each test.
class Resolving : public ::testing::Test {
protected:
    // A lookup still held at a gate would block this join for ever, so each test opens its gate
    // before it ends.
    void TearDown() override {
        for (std::thread& t : threads_) t.join();
    }

    NameResolver::Spawn spawn() {
        return [this](std::function<void()> body) {
            // Locked because threads_started reads the same vector. Returning true tells the
            // resolver that its thread is running.
            std::lock_guard<std::mutex> held(lock_);
            threads_.emplace_back(std::move(body));
            return true;
        };
    }

    int threads_started() {
        std::lock_guard<std::mutex> held(lock_);
        return static_cast<int>(threads_.size());
    }

    static bool wait_done(const std::shared_ptr<const NameLookup>& lookup) {
        // Gives up after about ten seconds, so a lookup that never finishes fails the test instead
        // of hanging it.
        for (int i = 0; i < 2000 && !lookup->done.load(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        return lookup->done.load();
    }

    std::mutex lock_;
    std::vector<std::thread> threads_;
    // The counters belong to the fixture and not to the test body, so a thread that ends late can
    // still reach them until TearDown has joined it.
    std::atomic<int> notified_{0};
    std::atomic<int> lookups_{0};
};

// The bound of 8 leaves a thread free for the second name while the first is held at the gate.
// Addresses are read only after done is set.
TEST_F(Resolving, ASlowNameHoldsNoOther) {
    Gate slowAnswers;
    NameResolver resolver(
        [&](const std::string& name, std::uint16_t) {
            ++lookups_;
            if (name == "slow") slowAnswers.pass();
            return std::vector<NetAddress>{address_numbered(name == "slow" ? 1 : 2)};
        },
        spawn(), [&] { ++notified_; }, 8);
    auto slow = resolver.ask("slow", 110);
    auto good = resolver.ask("good", 110);
    ASSERT_TRUE(wait_done(good));
    EXPECT_FALSE(slow->done.load());
    ASSERT_EQ(good->addresses.size(), 1u);
    EXPECT_EQ(good->addresses[0].bytes[4], 2);
    slowAnswers.open();
    ASSERT_TRUE(wait_done(slow));
    EXPECT_EQ(slow->addresses[0].bytes[4], 1);
    EXPECT_EQ(notified_, 2);
}

// The gate keeps the first lookup unfinished while the others are asked for, since only an
// unfinished one can be shared. The port is part of what is compared, so 110 and 995 make two
// lookups, and asking again after the answer makes the third.
TEST_F(Resolving, OneNameAskedTwiceIsLookedUpOnce) {
    Gate answer;
    NameResolver resolver(
        [&](const std::string&, std::uint16_t) {
            ++lookups_;
            answer.pass();
            return std::vector<NetAddress>{address_numbered(7)};
        },
        spawn(), [&] { ++notified_; }, 8);
    auto first = resolver.ask("mail.test", 110);
    auto second = resolver.ask("mail.test", 110);
    auto otherPort = resolver.ask("mail.test", 995);
    EXPECT_EQ(first, second);
    EXPECT_NE(first, otherPort);
    answer.open();
    ASSERT_TRUE(wait_done(first));
    ASSERT_TRUE(wait_done(otherPort));
    EXPECT_EQ(lookups_, 2);
    // Answered: the next ask looks the name up afresh.
    auto later = resolver.ask("mail.test", 110);
    ASSERT_TRUE(wait_done(later));
    EXPECT_EQ(lookups_, 3);
}

TEST_F(Resolving, ThreadsAreBoundedAndALookupNobodyWaitsForIsNotMade) {
    Gate answer;
    std::vector<std::string> looked;
    std::mutex lookedLock;
    NameResolver resolver(
        [&](const std::string& name, std::uint16_t) {
            {
                std::lock_guard<std::mutex> held(lookedLock);
                looked.push_back(name);
            }
            answer.pass();
            return std::vector<NetAddress>{};
        },
        spawn(), [&] { ++notified_; }, 2);
    // The first two names take both threads and stop at the gate, which leaves "c" and "gone"
    // waiting in the queue.
    auto a = resolver.ask("a", 1);
    auto b = resolver.ask("b", 1);
    auto c = resolver.ask("c", 1);
    // The returned handle is the sign that somebody is waiting. It is thrown away here, so the
    // queued lookup has no holder by the time a thread comes free.
    resolver.ask("gone", 1);  // dropped at once, as a removed connection's
    EXPECT_EQ(threads_started(), 2);
    answer.open();
    ASSERT_TRUE(wait_done(c));
    EXPECT_TRUE(a->done && b->done);
    EXPECT_TRUE(c->addresses.empty());  // did not resolve
    std::lock_guard<std::mutex> held(lookedLock);
    EXPECT_EQ(looked.size(), 3u);
    EXPECT_EQ(std::count(looked.begin(), looked.end(), "gone"), 0);
}

// When no thread can be started, the ask itself finishes the lookup with no addresses, so the
// caller is not left waiting for an answer that cannot come.
TEST_F(Resolving, WithoutAThreadANameIsAnsweredUnresolved) {
    NameResolver resolver(
        [&](const std::string&, std::uint16_t) { return std::vector<NetAddress>{address_numbered(1)}; },
        [](std::function<void()>) { return false; }, [] {}, 4);
    auto lookup = resolver.ask("mail.test", 110);
    EXPECT_TRUE(lookup->done);
    EXPECT_TRUE(lookup->addresses.empty());
}

TEST_F(Resolving, AfterStopNothingIsLookedUpOrTold) {
    Gate answer;
    NameResolver resolver(
        [&](const std::string&, std::uint16_t) {
            ++lookups_;
            answer.pass();
            return std::vector<NetAddress>{address_numbered(1)};
        },
        spawn(), [&] { ++notified_; }, 1);
    auto running = resolver.ask("first", 1);
    // With a bound of one thread this stays queued. The loop below then waits until the first
    // lookup is really under way, or stop could come before it and the count of 1 would not hold.
    auto queued = resolver.ask("second", 1);
    while (lookups_ == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // Stopping does not break off the running lookup. It still ends and is marked done, but nobody
    // is notified and the queued name is never started.
    resolver.stop();
    answer.open();
    ASSERT_TRUE(wait_done(running));
    // Joined here so that the counts below are final. The vector is then cleared because TearDown
    // would otherwise join the same threads again, which throws.
    for (std::thread& t : threads_) t.join();
    threads_.clear();
    EXPECT_EQ(lookups_, 1);
    EXPECT_FALSE(queued->done);
    EXPECT_EQ(notified_, 0);
    EXPECT_TRUE(resolver.ask("third", 1)->done);
}

}  // namespace
