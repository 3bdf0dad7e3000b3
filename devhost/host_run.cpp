/*
 * Sets the host up, runs its message loop and takes it all down again on the host thread. While
 * the loop runs, work arrives as messages and timers at an invisible pump window, whose procedure
 * steps the script, releases menus, refreshes the windows or asks for the exit. The options, the
 * plug-in list and the exit code are state shared with the rest of the host. Bad options, paths,
 * transcript or proxy return exit code 2 before any plug-in is loaded; a plug-in that fails to
 * load skips the loop but still goes through the teardown.
 */
#include "host_run.h"

#include <winsock2.h>
#include <windows.h>
#include <commctrl.h>

#include <cstdio>

#include "core/host_dialogs.h"
#include "core/host_events.h"
#include "core/host_state.h"
#include "core/loaded_plugin.h"
#include "core/menu_protocol.h"
#include "core/message_box_watcher.h"
#include "core/prefs_frame.h"
#include "script/script_actions.h"
#include "script/script_runner.h"
#include "tables/tables.h"
#include "transcript/call_origin.h"
#include "transcript/code_page.h"
#include "transcript/json_text.h"
#include "transcript/transcript.h"
#include "transcript/wide_text.h"
#include "windows/alert_window.h"
#include "windows/main_window.h"
#include "windows/prefs_window.h"

namespace {

// Must differ from the timer ids of the script, because pump_proc hands every other id on to
// script_timer.
constexpr UINT_PTR kSecondsTimerId = 2;
constexpr int kUsageExitCode = 2;

LRESULT CALLBACK pump_proc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case kMsgScriptStep: script_step(); return 0;
    case kMsgDeferred: menu_run_deferred(); return 0;
    case kMsgViewsChanged:
        views_change_taken();
        alerts_give_back_replaced();
        main_window_refresh();
        prefs_window_pages_changed();
        return 0;
    case WM_TIMER:
        if (wParam == kSecondsTimerId) {
            // A window timer repeats until it is killed, and the exit should be requested only
            // once.
            KillTimer(window, kSecondsTimerId);
            request_host_exit(0);
        } else {
            script_timer(wParam);
        }
        return 0;
    // DefWindowProc would destroy the window on WM_CLOSE; answering it here keeps the pump alive
    // while the plug-ins are stopped and unloaded.
    case WM_CLOSE: request_host_exit(0); return 0;
    }
    return DefWindowProcA(window, message, wParam, lParam);
}

HWND create_pump_window() {
    WNDCLASSA windowClass{};
    windowClass.lpfnWndProc = pump_proc;
    windowClass.hInstance = GetModuleHandleA(nullptr);
    windowClass.lpszClassName = "VelmoraDevhostPump";
    RegisterClassA(&windowClass);
    // HWND_MESSAGE makes a message-only window: it is never shown, is not enumerated and gets no
    // broadcasts, but it receives posted messages and timers.
    return CreateWindowExA(0, windowClass.lpszClassName, "", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                           GetModuleHandleA(nullptr), nullptr);
}

// Windows calls this on a thread of its own, so it only posts to the pump and leaves the work to
// the host thread. The handler is installed before the pump window is created, hence the null
// test. Returning TRUE keeps Ctrl+C from ending the process through the default handler.
BOOL WINAPI console_break(DWORD) {
    if (pump_window() != nullptr) PostMessageA(pump_window(), WM_CLOSE, 0, 0);
    return TRUE;
}

// Configures the table even without a proxy address, since remoteNames applies on its own. False,
// with the error set, only when the address cannot be parsed.
bool configure_proxy(const HostOptions& options, std::string& error) {
    ProxyConfig config;
    config.remoteNames = options.proxyRemoteNames;
    // Its names and credentials go out as the plug-ins' texts do, in Windows-1252.
    if (!options.proxy.empty() && !parse_proxy_url(utf8_to_cp1252(options.proxy), config, error)) return false;
    // A command line is visible to every user of the machine: the password
    // may come from the environment instead (user@ in the address).
    char password[256] = {};
    // On success the length excludes the terminator; when the buffer is too small it is the size
    // needed. So length < 256 accepts at most 255 characters and never a cut password.
    DWORD length = GetEnvironmentVariableA("VELMORA_PROXY_PASSWORD", password, sizeof password);
    if (!config.user.empty() && config.password.empty() && length > 0 && length < sizeof password)
        config.password = password;
    // Unlike a plain memset, this is not optimised away for a buffer that is not read again.
    SecureZeroMemory(password, sizeof password);
    proxy_table_configure(config);
    SecureZeroMemory(config.password.data(), config.password.size());
    return true;
}

// Of the proxy, only whether one was given is written, not its address or user. A size above 1
// means that the array already holds an element and needs a comma: two plug-ins give
// ["a.dll","b.dll"].
void record_host_start(const HostOptions& options) {
    std::string plugins = "[";
    for (const auto& plugin : options.plugins) plugins += (plugins.size() > 1 ? "," : "") + json_quote(plugin);
    JsonFields fields;
    fields.raw("plugins", plugins + "]")
        .utf8("settingsDir", options.settingsDir)
        .boolean("script", !options.script.empty())
        .boolean("testMode", options.testMode)
        .boolean("window", !options.noWindow)
        .boolean("proxyTable", !options.noProxyTable)
        .boolean("proxy", !options.proxy.empty());
    transcript_record("hostStart", fields);
}

// A folder or file named on the command line that is not there would give
// a run that loses its settings or says only an error number: said in words
// before anything starts.
bool path_problem(const std::string& path, bool wantFolder, const char* what, std::string& problem) {
    // Trailing separators are dropped, so "C:\data\" becomes "C:\data", but three characters are
    // kept: "C:\" is a root, while "C:" would mean the current folder of that drive.
    std::string bare = path;
    while (bare.size() > 3 && (bare.back() == '\\' || bare.back() == '/')) bare.pop_back();
    const DWORD attributes = GetFileAttributesW(wide_text(bare).c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        // Read before the message is put together, as allocating the strings could change the last
        // error.
        const DWORD error = GetLastError();
        problem =
            std::string(what) + " " + path +
            (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ? " does not exist" : " cannot be reached");
        return true;
    }
    const bool folder = (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    if (folder == wantFolder) return false;
    problem = std::string(what) + " " + path + (wantFolder ? " is a file, not a folder" : " is a folder, not a DLL");
    return true;
}

bool command_line_paths_usable(const HostOptions& options) {
    std::string problem;
    bool usable = !path_problem(options.settingsDir, true, "the settings folder", problem);
    // The loop ends at the first problem, so its message is the one printed.
    for (std::size_t i = 0; usable && i < options.plugins.size(); ++i)
        usable = !path_problem(options.plugins[i], false, "the plug-in", problem);
    if (!usable) std::fprintf(stderr, "velmora-devhost: %s\n", problem.c_str());
    return usable;
}

// Stops at the first plug-in that fails. Those loaded before it stay in the list, and run_host
// frees their modules.
bool load_plugins(const HostOptions& options) {
    for (const auto& path : options.plugins) {
        auto plugin = std::make_unique<LoadedPlugin>();
        std::string error;
        if (!load_plugin_module(path, *plugin, error)) {
            JsonFields fields;
            fields.utf8("path", path).text("error", utf8_to_cp1252(error).c_str());
            transcript_record("loadError", fields);
            std::fprintf(stderr, "velmora-devhost: %s\n", error.c_str());
            return false;
        }
        ask_plugin_version(*plugin);
        // Only the unique_ptr moves; the LoadedPlugin keeps its address when the list grows.
        loaded_plugins().push_back(std::move(plugin));
    }
    return true;
}

void run_message_loop() {
    MSG message;
    // GetMessage gives 0 for WM_QUIT and -1 for an error, and both end the loop. A message taken
    // by one of the three routes is not dispatched a second time.
    while (GetMessageA(&message, nullptr, 0, 0) > 0) {
        if (main_window_route(message) || prefs_window_route(message) || dialogs_route(message)) continue;
        TranslateMessage(&message);
        DispatchMessageA(&message);
    }
}

// What Velmora does when it closes: every running plug-in is stopped, then
// every plug-in still loaded is unloaded.
void stop_and_unload() {
    // run_message_loop has ended and no longer picks up kMsgDeferred, so the releases that are due
    // are run by hand, here and after each round of calls.
    menu_run_deferred();
    alerts_give_back_replaced();
    for (auto& plugin : loaded_plugins())
        if (plugin->started && !plugin->unloaded) send_stop(*plugin);
    menu_run_deferred();
    for (auto& plugin : loaded_plugins())
        if (!plugin->unloaded && plugin->info) send_unload(*plugin);
    // The DLLs are still mapped after "unload", so the plug-ins can still be called for what they
    // left; run_host frees the modules later.
    menu_run_deferred();
}

}  // namespace

int run_host(const std::vector<std::string>& args) {
    // Its windows are laid out for the display's DPI, not stretched by the system.
    SetProcessDPIAware();
    HostOptions& options = host_options();
    std::string error;
    if (!parse_host_options(args, options, error)) {
        std::fprintf(stderr, "velmora-devhost: %s\n%s", error.c_str(), kHostUsage);
        return kUsageExitCode;
    }
    if (!command_line_paths_usable(options)) return kUsageExitCode;
    if (!transcript_open(options.transcript)) {
        std::fprintf(stderr, "velmora-devhost: cannot write %s\n", options.transcript.c_str());
        return kUsageExitCode;
    }
    transcript_keep_lines(!options.script.empty());  // for the script's "wait-for"
    if (!configure_proxy(options, error)) {
        std::fprintf(stderr, "velmora-devhost: --proxy: %s\n", error.c_str());
        return kUsageExitCode;
    }
    // Comes before the watcher starts, which compares a box's thread with this one.
    origin_set_host_thread();
    // DLLs are never looked for in the current folder.
    SetDllDirectoryW(L"");
    INITCOMMONCONTROLSEX controls{sizeof controls, ICC_WIN95_CLASSES | ICC_STANDARD_CLASSES};
    InitCommonControlsEx(&controls);
    WSADATA winsock;
    WSAStartup(MAKEWORD(2, 2), &winsock);
    SetConsoleCtrlHandler(console_break, TRUE);

    set_pump_window(create_pump_window());
    prefs_window_set_handlers({.press = prefs_press, .show = prefs_show_all});
    set_prefs_frame({.open = prefs_window_open,
                     .handle = prefs_window_handle,
                     .page_origin = prefs_page_origin,
                     .close = prefs_window_close,
                     .page_shown = prefs_window_page_shown,
                     .pages_changed = prefs_window_pages_changed,
                     .shown_page = prefs_window_shown_page});
    record_host_start(options);
    // Started before the first DLL is loaded, so that boxes shown while loading are seen too.
    message_box_watcher_start(options.testMode);
    main_window_create(!options.noWindow);

    int exitCode = 0;
    if (!load_plugins(options)) {
        exitCode = kUsageExitCode;
    } else {
        // Each plug-in has its tables before the next one is loaded. Without a script, the starts
        // follow once all of them are loaded; with one, no start is sent here.
        for (auto& plugin : loaded_plugins()) {
            send_load(*plugin);
            send_tables(*plugin);
        }
        if (!options.script.empty()) {
            if (!script_start(options.script)) {
                std::fprintf(stderr, "velmora-devhost: cannot read the script %s\n", options.script.c_str());
                // Requested rather than returned, so that the plug-ins already loaded are still
                // stopped and unloaded below.
                request_host_exit(kUsageExitCode);
            }
        } else {
            for (auto& plugin : loaded_plugins()) send_start(*plugin);
        }
        // A negative value means no time limit; 5 sets the timer to 5000 ms.
        if (options.seconds >= 0)
            SetTimer(pump_window(), kSecondsTimerId, static_cast<UINT>(options.seconds) * 1000, nullptr);
        run_message_loop();
        exitCode = host_exit_code();
        stop_and_unload();
        record_contact_list();
    }

    // Reached after a failed load as well. The windows go before the DLLs, since destroying a
    // window can still run plug-in code.
    prefs_window_close();
    alert_windows_close_all();
    if (main_window() != nullptr) DestroyWindow(main_window());
    message_box_watcher_stop();
    // The module is null for a plug-in that a reload left unloaded.
    for (auto& plugin : loaded_plugins())
        if (plugin->module != nullptr) FreeLibrary(plugin->module);
    WSACleanup();
    transcript_close();
    return exitCode;
}
