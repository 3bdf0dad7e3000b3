#include "pop3/accounts/mail_list_lock.h"

#include <windows.h>

namespace {

constexpr DWORD kLockWaitMs = 1000;
constexpr DWORD kLockRetryPauseMs = 100;

HANDLE g_listMutex = nullptr;

}  // namespace

void create_list_mutex() {
    if (g_listMutex == nullptr) g_listMutex = CreateMutexA(nullptr, FALSE, "POP3mtx");
}

MailListLock::MailListLock() {
    if (g_listMutex == nullptr) return;
    for (;;) {
        const DWORD result = WaitForSingleObject(g_listMutex, kLockWaitMs);
        // An owner that was ended while holding it leaves it abandoned, and
        // ours from then on.
        if (result == WAIT_OBJECT_0 || result == WAIT_ABANDONED) {
            held_ = true;
            return;
        }
        if (result == WAIT_FAILED) return;
        Sleep(kLockRetryPauseMs);
    }
}

MailListLock::~MailListLock() {
    if (held_) ReleaseMutex(g_listMutex);
}
