// The connection list both plug-ins keep, with one rule for its lock:
// - the host's thread links new records (at the head or the tail) and looks
//   records up, holding the plug-in's lock while it uses what it found;
// - the worker walks the list without the lock, being the only thread that
//   unlinks and frees, which it does in one removal pass at the start of
//   each of its passes, unlinking under the lock;
// - a record is marked for removal by any thread (removeRequested), never
//   freed by the one that marks it.
// A record's birth only builds and links it and makes it due: its first
// check starts on the worker like every other.
//
// `Record` derives from ConnectionCore and has `std::atomic<Record*> next`;
// `Lock` is the plug-in's guard, held for its lifetime ("POP3mtx" in pop3);
// `Free` ends a removed record (by default: its exchange dropped, the record
// deleted). Pure: the plug-ins and the native tests share it.
#pragma once

#include <atomic>
#include <vector>

#include "frame/engine/connection.h"
#include "frame/engine/connection_engine.h"

enum class LinkAt { Head, Tail };

struct DropAndDelete {
    template <class Record>
    void operator()(Record* c) const {
        drop_exchange(*c);
        delete c;
    }
};

template <class Record, class Lock, class Free = DropAndDelete>
class ConnectionList {
public:
    // Links `c`, made due at the engine's next pass; the caller then wakes
    // the worker (worker_wake).
    void link(Record* c, LinkAt at) {
        make_due_now(*c);
        Lock lock;
        link_locked(c, at);
    }

    // Links every record as `link` would, one after the other, in one hold
    // of the lock: thousands of accounts at "start" cost one wait, not one
    // each.
    void link_all(const std::vector<Record*>& records, LinkAt at) {
        for (Record* c : records) make_due_now(*c);
        Lock lock;
        for (Record* c : records) link_locked(c, at);
    }

    Record* first() const { return head_.load(std::memory_order_acquire); }
    static Record* next(const Record& c) { return c.next.load(std::memory_order_acquire); }

    // The first record for which `matches` holds, or null; the caller holds
    // the lock while it uses the record.
    template <class Matches>
    Record* find(Matches matches) const {
        for (Record* c = first(); c != nullptr; c = next(*c))
            if (matches(*c)) return c;
        return nullptr;
    }

    // The worker's removal pass: every record marked for removal is
    // unlinked under the lock, then its exchange dropped and the record freed.
    void remove_marked() {
        std::vector<Record*> removed;
        {
            Lock lock;
            std::atomic<Record*>* link = &head_;
            while (Record* c = link->load()) {
                if (load_shared(c->removeRequested) == 1) {
                    link->store(c->next.load());
                    removed.push_back(c);
                } else {
                    link = &c->next;
                }
            }
        }
        for (Record* c : removed) free_record(c);
    }

    // Unlinks and frees one record; one not in the list is ignored. Worker
    // only, or any thread once no worker runs.
    void remove(Record* wanted) {
        {
            Lock lock;
            std::atomic<Record*>* link = &head_;
            while (link->load() != nullptr && link->load() != wanted) link = &link->load()->next;
            if (link->load() == nullptr) return;
            link->store(wanted->next.load());
        }
        free_record(wanted);
    }

    // Every record marked for removal ("stop"); the worker frees them.
    void mark_all() {
        for (Record* c = first(); c != nullptr; c = next(*c)) store_shared(c->removeRequested, 1);
    }

    // Frees every record, marked or not. Only while no worker runs.
    void release_all() {
        Record* c;
        {
            Lock lock;
            c = head_.exchange(nullptr);
        }
        while (c != nullptr) {
            Record* after = c->next.load();
            free_record(c);
            c = after;
        }
    }

private:
    void link_locked(Record* c, LinkAt at) {
        if (at == LinkAt::Head || head_.load() == nullptr) {
            c->next.store(head_.load());
            head_.store(c, std::memory_order_release);
        } else {
            Record* tail = head_.load();
            while (Record* after = tail->next.load()) tail = after;
            tail->next.store(c, std::memory_order_release);
        }
    }

    static void free_record(Record* c) { Free{}(c); }

    std::atomic<Record*> head_{nullptr};
};
