/*
 * Works out which plug-in a call belongs to from the thread it runs on. For the host thread that
 * is the name set by the innermost live PluginCallScope; for a worker it is the registered module
 * holding the thread's start address, or a name learned from a service call. The name, module and
 * thread tables share g_lock, while a worker's answer about itself sits in thread-local variables
 * and needs no lock. Set the host thread and register modules before workers ask about themselves,
 * because an empty answer is cached too.
 */
#include "transcript/call_origin.h"

#include <tlhelp32.h>

#include <map>
#include <mutex>
#include <vector>

namespace {

DWORD g_hostThread = 0;

std::mutex g_lock;
std::string g_hostPlugin;  // guarded: the watcher reads it
std::vector<std::pair<HMODULE, std::string>> g_modules;
std::map<DWORD, std::string> g_threads;  // worker thread -> plug-in

using QueryThread = LONG(WINAPI*)(HANDLE, int, void*, ULONG, ULONG*);
constexpr int kThreadStartAddress = 9;  // ThreadQuerySetWin32StartAddress

// The module holding the thread's start routine: a plug-in's worker starts
// in the plug-in's own code.
HMODULE start_module(DWORD threadId) {
    // Looked up once, on the first call. ntdll is mapped into every Windows process, so its handle
    // can be fetched without loading it.
    static QueryThread query = reinterpret_cast<QueryThread>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA("ntdll.dll"), "NtQueryInformationThread")));
    if (query == nullptr) return nullptr;
    HANDLE thread = OpenThread(THREAD_QUERY_INFORMATION, FALSE, threadId);
    if (thread == nullptr) return nullptr;
    void* start = nullptr;
    LONG status = query(thread, kThreadStartAddress, &start, sizeof start, nullptr);
    CloseHandle(thread);
    HMODULE module = nullptr;
    // The reference count stays unchanged, so no FreeLibrary is due, but the handle does not keep
    // the module loaded either.
    if (status != 0 || start == nullptr ||
        !GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                            static_cast<const char*>(start), &module))
        return nullptr;
    return module;
}

}  // namespace

void origin_set_host_thread() { g_hostThread = GetCurrentThreadId(); }
bool origin_on_host_thread() { return GetCurrentThreadId() == g_hostThread; }
DWORD origin_host_thread_id() { return g_hostThread; }

void origin_add_module(HMODULE module, const std::string& name) {
    std::lock_guard<std::mutex> guard(g_lock);
    for (auto& entry : g_modules)
        if (entry.second == name) {
            entry.first = module;
            return;
        }
    g_modules.emplace_back(module, name);
}

std::vector<DWORD> origin_threads_started_in(HMODULE module) {
    std::vector<DWORD> threads;
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
    if (snapshot == INVALID_HANDLE_VALUE) return threads;
    THREADENTRY32 entry{};
    entry.dwSize = sizeof entry;
    // The snapshot lists the threads of the whole system, so the owner is compared first, before a
    // thread is opened. Pass a real module: start_module gives null for a thread it cannot
    // resolve, and null would match those.
    for (BOOL more = Thread32First(snapshot, &entry); more; more = Thread32Next(snapshot, &entry))
        if (entry.th32OwnerProcessID == GetCurrentProcessId() && start_module(entry.th32ThreadID) == module)
            threads.push_back(entry.th32ThreadID);
    CloseHandle(snapshot);
    return threads;
}

PluginCallScope::PluginCallScope(const std::string& plugin) {
    std::lock_guard<std::mutex> guard(g_lock);
    // Scopes nest: a call into B made while inside A saves "A" here and puts it back at the end.
    // They must therefore end in reverse order.
    previous_ = g_hostPlugin;
    g_hostPlugin = plugin;
}

PluginCallScope::~PluginCallScope() {
    std::lock_guard<std::mutex> guard(g_lock);
    g_hostPlugin = previous_;
}

std::string origin_host_plugin() {
    std::lock_guard<std::mutex> guard(g_lock);
    return g_hostPlugin;
}

namespace {

// What the calling worker thread is known to work for; it dies with the
// thread, so a thread id used again later starts afresh.
thread_local bool t_known = false;
// Empty while t_known is true means that the lookup ran and found no plug-in.
thread_local std::string t_plugin;

std::string plugin_of_module(HMODULE module) {
    std::lock_guard<std::mutex> guard(g_lock);
    for (const auto& [handle, name] : g_modules)
        if (module != nullptr && handle == module) return name;
    return {};
}

}  // namespace

void origin_learn_thread(DWORD threadId, const std::string& plugin) {
    // The host thread's plug-in changes with each scope, so no fixed name is stored for it.
    if (threadId == g_hostThread || plugin.empty()) return;
    // This overrides an earlier cached answer, even an empty one. The map entry below serves other
    // threads that ask about this one.
    if (threadId == GetCurrentThreadId()) {
        t_known = true;
        t_plugin = plugin;
    }
    std::lock_guard<std::mutex> guard(g_lock);
    g_threads[threadId] = plugin;
}

std::string origin_plugin_of_thread(DWORD threadId) {
    if (threadId == g_hostThread) return origin_host_plugin();
    if (threadId == GetCurrentThreadId()) return origin_current_plugin();
    // plugin_of_module takes g_lock itself and the mutex is not recursive, so this must stay ahead
    // of the guard below.
    std::string plugin = plugin_of_module(start_module(threadId));
    if (!plugin.empty()) return plugin;
    std::lock_guard<std::mutex> guard(g_lock);
    auto known = g_threads.find(threadId);
    return known != g_threads.end() ? known->second : std::string();
}

std::string origin_current_plugin() {
    if (origin_on_host_thread()) return origin_host_plugin();
    if (!t_known) {
        t_plugin = plugin_of_module(start_module(GetCurrentThreadId()));
        t_known = true;
    }
    return t_plugin;
}
