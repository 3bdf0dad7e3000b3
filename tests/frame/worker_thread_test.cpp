// Ending the worker: asked and waited for, its message boxes answered, and
// terminated only when it does not end within the bound.
#include "frame/engine/worker_thread.h"

#include <gtest/gtest.h>

#include <atomic>

#include "frame/host/message_box.h"

namespace {

std::atomic<bool> g_bodyReturned{false};
std::atomic<bool> g_bodyStarted{false};

void reset_flags() {
    g_bodyReturned = false;
    g_bodyStarted = false;
}

void wait_started() {
    while (!g_bodyStarted) Sleep(1);
}

DWORD WINAPI polite_body(void*) {
    g_bodyStarted = true;
    while (worker_sleep(60000)) {
    }
    g_bodyReturned = true;
    return 0;
}

DWORD WINAPI message_box_body(void*) {
    g_bodyStarted = true;
    show_info("Fatal error: select() %d", 10038);
    while (worker_sleep(60000)) {
    }
    g_bodyReturned = true;
    return 0;
}

std::atomic<int> g_wakes{0};

DWORD WINAPI waking_body(void*) {
    g_bodyStarted = true;
    while (worker_sleep(60000)) ++g_wakes;
    g_bodyReturned = true;
    return 0;
}

// Never looks at the stop request.
DWORD WINAPI stubborn_body(void*) {
    g_bodyStarted = true;
    for (;;) Sleep(10);
}

TEST(WorkerThread, EndsByRequestWithoutBeingKilled) {
    reset_flags();
    ASSERT_TRUE(worker_start(polite_body));
    EXPECT_TRUE(worker_running());
    wait_started();
    EXPECT_FALSE(worker_stop_requested());
    worker_end(30000);
    EXPECT_TRUE(g_bodyReturned);
    EXPECT_FALSE(worker_running());
}

TEST(WorkerThread, SecondStartKeepsTheRunningWorker) {
    reset_flags();
    ASSERT_TRUE(worker_start(polite_body));
    wait_started();
    ASSERT_TRUE(worker_start(stubborn_body));  // already running: nothing new
    worker_end(30000);
    EXPECT_TRUE(g_bodyReturned);
}

// The box the worker shows, once it is on the screen.
HWND wait_for_info_box() {
    for (int i = 0; i < 1000; ++i) {
        if (HWND box = FindWindowA("#32770", "Info")) return box;
        Sleep(10);
    }
    return nullptr;
}

TEST(WorkerThread, MessageBoxOfTheWorkerIsAnsweredSoItCanEnd) {
    reset_flags();
    ASSERT_TRUE(worker_start(message_box_body));
    wait_started();
    ASSERT_NE(wait_for_info_box(), nullptr);
    EXPECT_FALSE(g_bodyReturned);
    worker_end(30000);
    EXPECT_TRUE(g_bodyReturned);
    EXPECT_FALSE(worker_running());
}

TEST(WorkerThread, WorkerThatIgnoresTheRequestIsTerminatedAtTheBound) {
    reset_flags();
    ASSERT_TRUE(worker_start(stubborn_body));
    wait_started();
    worker_end(200);
    EXPECT_FALSE(worker_running());
    EXPECT_FALSE(g_bodyReturned);
    // A new worker starts cleanly afterwards, with no stop request pending.
    reset_flags();
    ASSERT_TRUE(worker_start(polite_body));
    wait_started();
    EXPECT_FALSE(worker_stop_requested());
    worker_end(30000);
    EXPECT_TRUE(g_bodyReturned);
}

TEST(WorkerThread, WakeEndsOneSleepEarlyAndIsNoStopRequest) {
    reset_flags();
    g_wakes = 0;
    worker_wake();  // no worker: nothing to wake, nothing kept
    ASSERT_TRUE(worker_start(waking_body));
    wait_started();
    worker_wake();
    while (g_wakes < 1) Sleep(1);  // a 60-second sleep ended at once
    EXPECT_FALSE(worker_stop_requested());
    worker_wake();
    while (g_wakes < 2) Sleep(1);
    Sleep(50);
    EXPECT_EQ(g_wakes, 2);  // one sleep per wake, then sleeping again
    EXPECT_FALSE(g_bodyReturned);
    worker_end(30000);
    EXPECT_TRUE(g_bodyReturned);
}

TEST(WorkerThread, EndWithoutWorkerDoesNothing) {
    worker_end();
    EXPECT_FALSE(worker_running());
}

}  // namespace
