#include "frame/plugin/plugin_frame.h"

#include <cstdlib>
#include <cstring>
#include <string>

#include "frame/engine/worker_thread.h"
#include "frame/host/host_calls.h"
#include "frame/host/host_dialog.h"
#include "frame/host/notice_boxes.h"
#include "frame/settings/settings_store.h"
#include "frame/socket/socket_io.h"
#include "frame/text/text_routines.h"

namespace {

// Copies the text and its NUL into a host char array, cut to fit.
template <std::size_t N>
void write_text(char (&field)[N], const char* text) {
    // Null counts as empty. In a field of 8 bytes, "preferences" is cut to its first 7 characters,
    // "prefere", and the NUL takes the eighth.
    if (text == nullptr) text = "";
    std::size_t length = std::strlen(text);
    if (length > N - 1) length = N - 1;
    std::memcpy(field, text, length);
    field[length] = '\0';
}

// Clears the pointer so that a second "load" or "unload" does not free it again.
void release_settings_directory() {
    std::free(g_frame.settingsDirectory);
    g_frame.settingsDirectory = nullptr;
}

void run(void (*hook)()) {
    if (hook != nullptr) hook();
}

void on_load(PluginInfo* info) {
    if (info == nullptr) return;
    write_text(info->guid, kDeliverable.guid);
    write_text(info->name, kDeliverable.name);
    write_text(info->company, kDeliverable.company);
    write_text(info->version, kDeliverable.version);
    write_text(info->description, kDeliverable.description);

    // A repeated "load" replaces the earlier copy. Without a directory, or without memory for the
    // copy, the pointer stays null.
    release_settings_directory();
    if (info->configDirectory != nullptr) {
        const std::size_t size = std::strlen(info->configDirectory) + 1;
        g_frame.settingsDirectory = static_cast<char*>(std::malloc(size));
        if (g_frame.settingsDirectory != nullptr) std::memcpy(g_frame.settingsDirectory, info->configDirectory, size);
    }
    g_frame.hostService = info->hostService;
}

void on_plugin_functions(const PluginFunctionsRecord* record) {
    if (record == nullptr || record->functions == nullptr) return;
    // The name is a host array: never read past it.
    const std::string table(record->tableName, strnlen(record->tableName, sizeof record->tableName));
    if (ascii_iequals(table.c_str(), "proxy")) {
        // The whole struct is copied, so the host's table must be at least as large as the one
        // declared here.
        std::memcpy(&g_frame.proxy, record->functions, sizeof g_frame.proxy);
        if (g_frame.proxy.registerProxyClient != nullptr)
            g_frame.proxy.registerProxyClient(kDeliverable.proxy.tag, kDeliverable.proxy.clientId);
    } else if (kDeliverable.takesEvents && ascii_iequals(table.c_str(), "events")) {
        std::memcpy(&g_frame.events, record->functions, sizeof g_frame.events);
        if (g_frame.events.registerEvent != nullptr && kDeliverable.hostEventName != nullptr)
            g_frame.events.registerEvent(kDeliverable.hostEventName);
    } else if (kDeliverable.takesXml && ascii_iequals(table.c_str(), "xml")) {
        std::memcpy(&g_frame.xml, record->functions, sizeof g_frame.xml);
    }
}

void on_start() {
    run(kDeliverable.loadBitmaps);
    run(kDeliverable.beforeLoadSettings);
    // The loader keeps aside a file it could not read exactly
    // (settings_keep_aside_unless_exact): the next save writes only what it
    // understood. A file there but unreadable is held: no save goes over it.
    run(kDeliverable.loadSettings);
    for (const std::string& notice : settings_take_notices()) show_notice_once("Info", notice, notice);
    PrefsInitRecord prefs{};
    prefs.enabled = 1;
    prefs.pageName = kDeliverable.pageName;
    host_call("prefsInitialize", &prefs);
    run(kDeliverable.setUpContactList);
    if (!worker_running()) worker_start(kDeliverable.workerBody);
}

void on_stop() {
    if (!host_available()) return;
    run(kDeliverable.stop);
    // The last save of the run: what it could not write is kept beside the
    // file, and the user told where. Shown from this thread, which is ending
    // the run anyway: a notice queued now would be answered at once below.
    const std::string unsaved = settings_keep_unsaved();
    if (!unsaved.empty()) MessageBoxA(nullptr, unsaved.c_str(), "Error", MB_OK | MB_ICONERROR);
    if (kDeliverable.workerEndsAtStop) worker_end();
    end_notice_boxes();
}

void destroy_page() {
    if (g_frame.page == nullptr) return;
    destroy_host_dialog(g_frame.page);
    g_frame.page = nullptr;
}

void on_unload() {
    // The worker is ended first, before the directory, sockets and bitmaps are released, since its
    // body could otherwise still reach them.
    worker_end();
    end_notice_boxes();
    release_settings_directory();
    net_release_all();
    run(kDeliverable.deleteBitmaps);
    // The page and every dialog opened from it: none may outlive the code.
    destroy_all_host_dialogs();
    g_frame.page = nullptr;
    g_frame.hostService = nullptr;
    run(kDeliverable.unloaded);
}

void on_final_unload() {
    // Has no initial value, so it is read only if settings_path succeeds.
    char path[kSettingsPathSize];
    if (settings_path(kDeliverable.settingsFileName, path)) DeleteFileA(path);
}

void show_page(const PrefsRecord& record) {
    if (g_frame.page == nullptr) {
        g_frame.page = create_host_dialog(g_frame.instance, kDeliverable.pageTemplateId,
                                          static_cast<HWND>(record.parent), kDeliverable.pageProc);
        // Placed only on creation; showing the page again leaves it where it is. SWP_NOSIZE makes
        // the two zero sizes ignored.
        if (g_frame.page != nullptr)
            SetWindowPos(g_frame.page, nullptr, record.x, record.y, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
    }
    if (g_frame.page != nullptr) ShowWindow(g_frame.page, SW_SHOW);
}

void on_prefs_show(PrefsRecord* record) {
    if (record == nullptr || record->pageName == nullptr) return;
    // The page name must match in case, unlike the event names. A request for a different page
    // leaves the record untouched.
    if (std::strcmp(record->pageName, kDeliverable.pageName) != 0) return;
    write_text(record->title, kDeliverable.pageName);
    const std::string description = kDeliverable.pageDescription ? kDeliverable.pageDescription() : std::string();
    write_text(record->description, description.c_str());
    record->bitmap = kDeliverable.pageBitmap ? kDeliverable.pageBitmap() : nullptr;
    // 1 shows the page and 0 only hides it, keeping the window and its contents; on_prefs_action
    // is what destroys it.
    if (record->action == 1) {
        show_page(*record);
    } else if (record->action == 0) {
        if (g_frame.page != nullptr) ShowWindow(g_frame.page, SW_HIDE);
    }
}

// The settings stay in memory after a failed save, and the next apply, OK
// or "stop" tries again; the user is told now, so that nothing is lost unseen.
void save_and_tell(HWND owner) {
    run(kDeliverable.saveSettings);
    const SaveFailure& failure = settings_last_save_failure();
    if (failure.path.empty()) return;
    const std::string text = !failure.told.empty() ? failure.told
                                                   : "The settings could not be saved to " + failure.path + ": " +
                                                         failure.reason + ".\n\nThey are kept until the next save.";
    MessageBoxA(owner, text.c_str(), "Error", MB_OK | MB_ICONERROR);
}

// The window the preferences are shown in, or the page itself.
HWND preferences_window() {
    if (g_frame.page == nullptr) return nullptr;
    HWND root = GetAncestor(g_frame.page, GA_ROOT);
    return root != nullptr ? root : g_frame.page;
}

// Action 0 drops the page without applying it, 1 applies and keeps it, 2 applies and destroys it.
// Both 1 and 2 save even when no page is open.
void on_prefs_action(const PrefsRecord* record) {
    if (record == nullptr) return;
    switch (record->action) {
    case 0: destroy_page(); break;
    case 1:
        if (g_frame.page != nullptr) run(kDeliverable.applyPage);
        save_and_tell(preferences_window());
        break;
    case 2: {
        // Looked up before destroy_page, because the root window is found through the page.
        HWND owner = preferences_window();
        if (g_frame.page != nullptr) {
            run(kDeliverable.applyPage);
            destroy_page();
        }
        // The owner may be the page itself, destroyed just above; the message then goes without an
        // owner.
        save_and_tell(owner != nullptr && IsWindow(owner) ? owner : nullptr);
        break;
    }
    default: break;
    }
}

}  // namespace

int frame_plugin_main(const char* event, void* record) {
    if (event == nullptr) return 0;
    if (ascii_iequals(event, "load")) {
        on_load(static_cast<PluginInfo*>(record));
    } else if (ascii_iequals(event, "pluginFunctions")) {
        on_plugin_functions(static_cast<const PluginFunctionsRecord*>(record));
    } else if (ascii_iequals(event, "start")) {
        on_start();
    } else if (ascii_iequals(event, "stop")) {
        on_stop();
    } else if (ascii_iequals(event, "unload")) {
        on_unload();
    } else if (ascii_iequals(event, "finalUnload")) {
        on_final_unload();
    } else if (ascii_iequals(event, "prefsShow")) {
        on_prefs_show(static_cast<PrefsRecord*>(record));
    } else if (ascii_iequals(event, "prefsAction")) {
        on_prefs_action(static_cast<const PrefsRecord*>(record));
    }
    return 0;
}

// Needed before the page is first shown, as its dialog is created with this instance.
void frame_attach(HINSTANCE instance) { g_frame.instance = instance; }
