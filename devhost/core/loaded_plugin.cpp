#include "core/loaded_plugin.h"

#include <mutex>

#include "transcript/call_origin.h"
#include "transcript/code_page.h"
#include "transcript/wide_text.h"

namespace {

// In Windows-1252, as every other text of the transcript and the script.
std::string file_name_of(const std::string& path) {
    std::size_t slash = path.find_last_of("\\/");
    return utf8_to_cp1252(slash == std::string::npos ? path : path.substr(slash + 1));
}

// The GUID is written by the plug-in at "load", on the host thread, while
// worker threads may already look it up for a plug-in loaded earlier.
std::mutex g_guidLock;

// Whether the file starts as every Windows program and DLL does ("MZ").
bool looks_like_windows_binary(const std::string& path) {
    HANDLE file =
        CreateFileW(wide_text(path).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) return true;  // nothing better to say then
    char head[2] = {};
    DWORD got = 0;
    ReadFile(file, head, sizeof head, &got, nullptr);
    CloseHandle(file);
    return got == 2 && head[0] == 'M' && head[1] == 'Z';
}

// Why LoadLibrary failed, in words; the usual ones are said plainly.
std::string load_error_text(const std::string& path, DWORD code) {
    if (!looks_like_windows_binary(path)) return "it is not a Windows DLL";
    if (code == ERROR_MOD_NOT_FOUND) return "a DLL it needs cannot be found";
    if (code == ERROR_BAD_EXE_FORMAT) return "it is not a 32-bit Windows DLL";
    char text[256] = {};
    DWORD length = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0, text,
                                  sizeof text, nullptr);
    while (length > 0 && (text[length - 1] == '\n' || text[length - 1] == '\r' || text[length - 1] == '.')) --length;
    return length > 0 ? std::string(text, length) : "Windows could not load it";
}

}  // namespace

bool load_plugin_module(const std::string& path, LoadedPlugin& plugin, std::string& error) {
    plugin.path = path;
    plugin.fileName = file_name_of(path);
    // By its full path; what it imports is looked for beside it first.
    plugin.module = LoadLibraryExW(wide_text(path).c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    if (plugin.module == nullptr) {
        const DWORD code = GetLastError();
        error = "cannot load the plug-in " + path + ": " + load_error_text(path, code) + " (error " +
                std::to_string(code) + ")";
        return false;
    }
    plugin.main = reinterpret_cast<PluginMainFn>(reinterpret_cast<void*>(GetProcAddress(plugin.module, "plugin_main")));
    plugin.version =
        reinterpret_cast<PluginVersionFn>(reinterpret_cast<void*>(GetProcAddress(plugin.module, "plugin_version")));
    if (plugin.main == nullptr || plugin.version == nullptr) {
        error = path + " does not export plugin_main and plugin_version";
        return false;
    }
    plugin.bitmaps = load_bitmap_resources(plugin.module);
    origin_add_module(plugin.module, plugin.fileName);
    return true;
}

std::vector<std::unique_ptr<LoadedPlugin>>& loaded_plugins() {
    static std::vector<std::unique_ptr<LoadedPlugin>> plugins;
    return plugins;
}

void plugin_set_guid(LoadedPlugin& plugin, const std::string& guid) {
    std::lock_guard<std::mutex> lock(g_guidLock);
    plugin.guid = guid;
}

LoadedPlugin* plugin_by_guid(const char* guid) {
    if (guid == nullptr) return nullptr;
    std::lock_guard<std::mutex> lock(g_guidLock);
    for (auto& plugin : loaded_plugins())
        if (!plugin->guid.empty() && plugin->guid == guid) return plugin.get();
    return nullptr;
}

LoadedPlugin* plugin_by_name(const std::string& fileName) {
    for (auto& plugin : loaded_plugins())
        if (lstrcmpiA(plugin->fileName.c_str(), fileName.c_str()) == 0) return plugin.get();
    return nullptr;
}

LoadedPlugin* plugin_by_page(const std::string& pageName) {
    for (auto& plugin : loaded_plugins())
        if (plugin->pageName == pageName) return plugin.get();
    return nullptr;
}
