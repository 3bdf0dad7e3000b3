/*
 * Takes one LoadedPlugin through stop, unload, free and a fresh load, reusing the same object.
 * Between the unload and FreeLibrary it looks for threads started in the module and for windows
 * whose procedures lie in it, and gives up with the DLL still mapped if it finds one. The
 * plug-in's list entries go before its code does, and its old state is cleared before
 * load_plugin_module is called on it again. No send_start is made here.
 */
#include "core/plugin_reload.h"

#include <windows.h>

#include <vector>

#include "core/host_dialogs.h"
#include "core/host_events.h"
#include "core/host_state.h"
#include "core/menu_protocol.h"
#include "transcript/call_origin.h"
#include "transcript/json_text.h"
#include "transcript/transcript.h"
#include "transcript/wide_text.h"

namespace {

// UNCHANGED_REFCOUNT matters: a lookup that added a reference would keep the DLL mapped after
// FreeLibrary. An address outside every module makes the call fail and counts as not the
// plug-in's.
bool code_in_module(const void* address, HMODULE module) {
    HMODULE holder = nullptr;
    return address != nullptr &&
           GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                              static_cast<const char*>(address), &holder) &&
           holder == module;
}

struct WindowSearch {
    HMODULE module;
    std::vector<HWND> found;
};

// A window whose procedure, or dialog procedure, is the plug-in's code.
BOOL CALLBACK check_window(HWND window, LPARAM param) {
    auto& search = *reinterpret_cast<WindowSearch*>(param);
    const void* procedure = reinterpret_cast<const void*>(GetWindowLongPtrA(window, GWLP_WNDPROC));
    // Only dialogs keep a dialog procedure at DWLP_DLGPROC; in another class that offset means
    // something else or nothing. A dialog's window procedure is usually the system's, so this
    // second look is what ties it to the plug-in.
    const void* dialogProcedure = window_class(window) == "#32770"
                                      ? reinterpret_cast<const void*>(GetWindowLongPtrA(window, DWLP_DLGPROC))
                                      : nullptr;
    if (code_in_module(procedure, search.module) || code_in_module(dialogProcedure, search.module))
        search.found.push_back(window);
    return TRUE;
}

BOOL CALLBACK check_top_level(HWND window, LPARAM param) {
    DWORD process = 0;
    GetWindowThreadProcessId(window, &process);
    if (process != GetCurrentProcessId()) return TRUE;
    check_window(window, param);
    // Reaches grandchildren too, so a plug-in's control deep inside a host window is found.
    EnumChildWindows(window, check_window, param);
    return TRUE;
}

std::vector<HWND> windows_of_module(HMODULE module) {
    WindowSearch search{module, {}};
    EnumWindows(check_top_level, reinterpret_cast<LPARAM>(&search));
    return search.found;
}

// Freeing the DLL under a running thread or a live window would crash the
// host at its next instruction or message, which is the plug-in's fault to
// report rather than the host's crash.
bool left_behind(const LoadedPlugin& plugin, std::string& error) {
    std::vector<DWORD> threads = origin_threads_started_in(plugin.module);
    if (!threads.empty()) {
        error = plugin.fileName + " still runs thread " + std::to_string(threads.front()) + " after unload";
        return true;
    }
    std::vector<HWND> windows = windows_of_module(plugin.module);
    if (!windows.empty()) {
        error = plugin.fileName + " left the window \"" + window_caption(windows.front()) + "\" (" +
                window_class(windows.front()) + ") after unload";
        return true;
    }
    return false;
}

void record_freed(const LoadedPlugin& plugin, std::size_t entriesDropped) {
    // "freed" is asked of the system by path after FreeLibrary: it is false while another
    // reference still holds the DLL.
    JsonFields fields;
    fields.text("plugin", plugin.fileName.c_str())
        .boolean("freed", GetModuleHandleW(wide_text(plugin.path).c_str()) == nullptr)
        .number("entriesDropped", static_cast<long long>(entriesDropped));
    transcript_record("pluginFreed", fields);
}

}  // namespace

bool reload_plugin(LoadedPlugin& plugin, std::string& error) {
    if (plugin.started) send_stop(plugin);
    if (!plugin.unloaded && plugin.info) send_unload(plugin);
    // Set even if no "unload" was sent. When the check below refuses to free the DLL, the flag
    // keeps stop_and_unload from sending this plug-in another "stop" or "unload" at exit.
    plugin.unloaded = true;
    // Deferred menu releases call into the plug-in, so they have to run while its code is still
    // mapped.
    menu_run_deferred();
    if (plugin.module == nullptr) {
        error = plugin.fileName + " is not loaded";
        return false;
    }
    if (left_behind(plugin, error)) return false;

    // Velmora forgets what a freed DLL still had in the list: its callbacks
    // are gone with the code.
    const std::size_t dropped = contact_list().remove_plugin(plugin.fileName).size();
    if (dropped > 0) notify_views_changed();
    FreeLibrary(plugin.module);
    // These pointed into the freed DLL; a null module also keeps run_host from freeing it a second
    // time.
    plugin.module = nullptr;
    plugin.main = nullptr;
    plugin.version = nullptr;
    record_freed(plugin, dropped);

    plugin.info.reset();
    plugin.pageName.clear();
    plugin.page = nullptr;
    plugin_set_guid(plugin, "");
    if (!load_plugin_module(plugin.path, plugin, error)) return false;
    ask_plugin_version(plugin);
    send_load(plugin);
    send_tables(plugin);
    return true;
}
