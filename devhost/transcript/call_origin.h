// Which thread and which plug-in a call comes from. The host thread knows
// which plug-in it is calling into; a worker thread is told apart by the
// module that holds its start address, or learned from its service calls.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

// The calling thread becomes the host thread.
void origin_set_host_thread();
bool origin_on_host_thread();
DWORD origin_host_thread_id();

// Registers a plug-in's module under its DLL file name; a module loaded
// again under the same name replaces the one before it.
void origin_add_module(HMODULE module, const std::string& name);

// The threads of this process that started in the module's code.
std::vector<DWORD> origin_threads_started_in(HMODULE module);

// Marks the plug-in the host thread is calling into, for as long as it lives.
class PluginCallScope {
public:
    explicit PluginCallScope(const std::string& plugin);
    ~PluginCallScope();
    PluginCallScope(const PluginCallScope&) = delete;
    PluginCallScope& operator=(const PluginCallScope&) = delete;

private:
    std::string previous_;
};

// The plug-in the host thread is inside of (empty when none).
std::string origin_host_plugin();

// A service call on a worker thread tells which plug-in the thread is for.
void origin_learn_thread(DWORD threadId, const std::string& plugin);

// The plug-in that a thread works for (empty when not known).
std::string origin_plugin_of_thread(DWORD threadId);

// The plug-in of the calling thread.
std::string origin_current_plugin();
