// The connection list natively under the sanitizers: where records are
// linked, which a removal pass frees, and many threads linking, looking up
// and marking while a worker walks and removes.
#include "frame/engine/connection_list.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

struct Record : ConnectionCore {
    explicit Record(int t) : tag(t) { lastCheck = 12345; }
    int tag;
    std::atomic<Record*> next{nullptr};
};

std::mutex g_lock;
std::atomic<int> g_holds{0};
struct TestLock {
    TestLock() {
        g_lock.lock();
        ++g_holds;
    }
    ~TestLock() { g_lock.unlock(); }
};

std::atomic<int> g_freed{0};
struct CountAndDelete {
    void operator()(Record* c) const {
        ++g_freed;
        delete c;
    }
};

using List = ConnectionList<Record, TestLock, CountAndDelete>;

std::string tags(const List& list) {
    std::string out;
    for (Record* c = list.first(); c != nullptr; c = List::next(*c)) out += std::to_string(c->tag);
    return out;
}

TEST(ConnectionList, LinksWhereAskedAndMakesDue) {
    struct Case {
        std::vector<LinkAt> links;
        std::string order;  // tags 1, 2, 3 ... in link order
    };
    const Case cases[] = {
        {{LinkAt::Head, LinkAt::Head, LinkAt::Head}, "321"},
        {{LinkAt::Tail, LinkAt::Tail, LinkAt::Tail}, "123"},
        {{LinkAt::Tail, LinkAt::Head, LinkAt::Tail}, "213"},
        {{LinkAt::Head}, "1"},
    };
    for (const Case& c : cases) {
        List list;
        int tag = 0;
        for (LinkAt at : c.links) {
            auto* r = new Record(++tag);
            list.link(r, at);
            EXPECT_EQ(r->lastCheck, 0);  // due at the next pass
        }
        EXPECT_EQ(tags(list), c.order);
        list.release_all();
        EXPECT_EQ(list.first(), nullptr);
    }
}

// A batch links in the order single links would, every record due, in one
// hold of the lock.
TEST(ConnectionList, ABatchLinksAsSingleLinksInOneHold) {
    for (LinkAt at : {LinkAt::Head, LinkAt::Tail}) {
        List list;
        list.link(new Record(1), LinkAt::Tail);
        std::vector<Record*> batch{new Record(2), new Record(3), new Record(4)};
        const int holds = g_holds;
        list.link_all(batch, at);
        EXPECT_EQ(g_holds - holds, 1);
        EXPECT_EQ(tags(list), at == LinkAt::Head ? "4321" : "1234");
        for (Record* r : batch) EXPECT_EQ(r->lastCheck, 0);
        list.release_all();
    }
}

TEST(ConnectionList, TheRemovalPassFreesExactlyTheMarked) {
    struct Case {
        std::string marked;  // tags marked for removal
        std::string left;
    };
    const Case cases[] = {
        {"", "12345"}, {"1", "2345"}, {"5", "1234"}, {"3", "1245"}, {"135", "24"}, {"12345", ""}, {"24", "135"},
    };
    for (const Case& c : cases) {
        List list;
        for (int tag = 1; tag <= 5; ++tag) list.link(new Record(tag), LinkAt::Tail);
        for (Record* r = list.first(); r != nullptr; r = List::next(*r))
            if (c.marked.find(std::to_string(r->tag)) != std::string::npos) store_shared(r->removeRequested, 1);
        g_freed = 0;
        list.remove_marked();
        EXPECT_EQ(tags(list), c.left) << c.marked;
        EXPECT_EQ(g_freed, static_cast<int>(c.marked.size()));
        list.release_all();
    }
}

TEST(ConnectionList, RemovesOneFindsAndMarksAll) {
    List list;
    for (int tag = 1; tag <= 4; ++tag) list.link(new Record(tag), LinkAt::Tail);
    Record* third = list.find([](const Record& r) { return r.tag == 3; });
    ASSERT_NE(third, nullptr);
    EXPECT_EQ(list.find([](const Record& r) { return r.tag == 9; }), nullptr);
    g_freed = 0;
    list.remove(third);
    EXPECT_EQ(tags(list), "124");
    Record stranger(7);
    list.remove(&stranger);  // not in the list: ignored
    EXPECT_EQ(tags(list), "124");
    EXPECT_EQ(g_freed, 1);
    list.mark_all();
    list.remove_marked();
    EXPECT_EQ(tags(list), "");
    EXPECT_EQ(g_freed, 4);
}

// Host threads link records and mark some found ones for removal while the
// worker walks the list without the lock and runs its removal pass: every
// record is freed exactly once, and nothing is touched after its free (the
// sanitizers watch).
TEST(ConnectionList, ManyThreadsLinkAndMarkWhileTheWorkerWalks) {
    constexpr int kLinkers = 4;
    constexpr int kEach = 500;
    List list;
    g_freed = 0;
    std::atomic<bool> linking{true};
    std::atomic<long> walked{0};
    std::thread worker([&] {
        while (linking || list.first() != nullptr) {
            list.remove_marked();
            for (Record* r = list.first(); r != nullptr; r = List::next(*r)) {
                walked += r->tag >= 0 ? 1 : 0;
                if (!linking) store_shared(r->removeRequested, 1);
            }
        }
    });
    std::vector<std::thread> linkers;
    for (int t = 0; t < kLinkers; ++t) {
        linkers.emplace_back([&, t] {
            for (int i = 0; i < kEach; ++i) {
                const int tag = t * kEach + i;
                list.link(new Record(tag), i % 2 == 0 ? LinkAt::Head : LinkAt::Tail);
                // A lookup under the lock, as the host's thread makes them,
                // marking every third record it links.
                if (i % 3 == 0) {
                    TestLock lock;
                    if (Record* found = list.find([tag](const Record& r) { return r.tag == tag; }))
                        store_shared(found->removeRequested, 1);
                }
            }
        });
    }
    for (std::thread& t : linkers) t.join();
    linking = false;
    worker.join();
    EXPECT_EQ(g_freed, kLinkers * kEach);
    EXPECT_GT(walked, 0);
}

}  // namespace
