// The two exports the host calls by name, and the library's entry
// notification: the same for every plug-in, which links these objects into
// its DLL and describes itself with its Deliverable record.
#include <windows.h>

#include "frame/plugin/plugin_frame.h"

extern "C" __declspec(dllexport) int VCALL plugin_version() { return 1; }

extern "C" __declspec(dllexport) int VCALL plugin_main(const char* event, void* record) {
    return frame_plugin_main(event, record);
}

BOOL WINAPI DllMain(HINSTANCE instance, DWORD, LPVOID) {
    frame_attach(instance);
    return TRUE;
}
