// The named mutex "POP3mtx" that guards the accounts and their connections:
// the host's thread links new connections and looks records up under it, the
// worker unlinks under it, and the account texts the account dialog may
// replace are read and replaced under it. Never held across a wait, a receive
// or a host call.
#pragma once

// The list's mutex: created at "start" when not yet held.
void create_list_mutex();

// Holds "POP3mtx" for its lifetime: waits 1000 ms at a time, with 100 ms
// pauses between attempts, until it has it. Without a mutex it holds nothing.
class MailListLock {
public:
    MailListLock();
    ~MailListLock();
    MailListLock(const MailListLock&) = delete;
    MailListLock& operator=(const MailListLock&) = delete;

private:
    bool held_ = false;
};
