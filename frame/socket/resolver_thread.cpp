#include "frame/socket/resolver_thread.h"

#include <windows.h>

#include <memory>

namespace {

struct ThreadStart {
    std::function<void()> body;
    HMODULE module = nullptr;  // a reference on this module, or null
};

DWORD WINAPI resolver_thread(void* parameter) {
    std::unique_ptr<ThreadStart> start(static_cast<ThreadStart*>(parameter));
    start->body();
    const HMODULE module = start->module;
    start.reset();
    if (module != nullptr) FreeLibraryAndExitThread(module, 0);
    return 0;
}

}  // namespace

bool start_resolver_thread(std::function<void()> body) {
    auto start = std::make_unique<ThreadStart>();
    start->body = std::move(body);
    // The reference is taken before the thread exists, so that no "unload"
    // can come between.
    if (GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS, reinterpret_cast<LPCSTR>(&resolver_thread),
                           &start->module) == 0)
        start->module = nullptr;
    const HMODULE module = start->module;
    HANDLE thread = CreateThread(nullptr, 0, resolver_thread, start.get(), 0, nullptr);
    if (thread == nullptr) {
        if (module != nullptr) FreeLibrary(module);
        return false;
    }
    start.release();
    CloseHandle(thread);
    return true;
}
