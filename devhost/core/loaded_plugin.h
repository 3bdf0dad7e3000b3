// One plug-in DLL loaded by the host, and the state the host keeps for it.
#pragma once

#include <windows.h>

#include <memory>
#include <string>
#include <vector>

#include "core/bitmap_pixels.h"
#include "frame/host/host_records.h"

using PluginMainFn = int(VCALL*)(const char* event, void* record);
using PluginVersionFn = int(VCALL*)();

struct LoadedPlugin {
    std::string path;      // UTF-8
    std::string fileName;  // how the transcript names it
    HMODULE module = nullptr;
    PluginMainFn main = nullptr;
    PluginVersionFn version = nullptr;
    std::vector<BitmapResource> bitmaps;

    std::unique_ptr<PluginInfo> info;  // the record of "load", kept for the plug-in's life
    std::string configDirectory;
    std::string guid;      // as written at "load"
    std::string pageName;  // announced with "prefsInitialize"
    bool started = false;
    bool unloaded = false;
    HWND page = nullptr;  // its latest preferences page window
};

// Loads the DLL and finds both exports; false with `error` set otherwise.
bool load_plugin_module(const std::string& path, LoadedPlugin& plugin, std::string& error);

// The plug-ins, in command-line order. Filled before any plug-in runs and
// not changed afterwards, so any thread may read the list. A record's DLL
// is freed and loaded again in place (script "reload") only while none of
// the plug-in's threads runs.
std::vector<std::unique_ptr<LoadedPlugin>>& loaded_plugins();

// The GUID the plug-in wrote at "load"; worker threads look plug-ins up by it.
void plugin_set_guid(LoadedPlugin& plugin, const std::string& guid);
LoadedPlugin* plugin_by_guid(const char* guid);
LoadedPlugin* plugin_by_name(const std::string& fileName);  // ASCII case-insensitive
LoadedPlugin* plugin_by_page(const std::string& pageName);
