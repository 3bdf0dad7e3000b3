// The calling convention and callback types shared with the host.
// One convention for the exports, every callback we hand the host and every
// host function pointer we call, written once here.
#pragma once

#include <cstdint>

#if defined(_WIN32)
#define VCALL __cdecl
#else
#define VCALL __attribute__((cdecl))
#endif

// A Windows socket handle is a 32-bit unsigned integer on this platform.
using SocketHandle = std::uintptr_t;
constexpr SocketHandle kInvalidSocket = ~SocketHandle(0);

// Handles (windows, bitmaps, instances) cross the interface as plain pointers.
using OpaqueHandle = void*;

// The host's single service entry: (plug-in GUID, service name, record) -> int.
using HostService = int(VCALL*)(const char* guid, const char* service, void* record);

// Every callback placed in a host record takes five 32-bit arguments: two the
// plug-ins ignore, the event name, and two event-dependent words.
using HostCallback = int(VCALL*)(int unused1, int unused2, const char* event, void* arg4, void* arg5);
using ListCallback = HostCallback;
using MenuCallback = HostCallback;
using AlertCallback = HostCallback;

// Lookups by key return this value (all bits set) when nothing matches.
template <typename T>
inline T* not_found() {
    return reinterpret_cast<T*>(~std::uintptr_t(0));
}
template <typename T>
inline bool is_found(const T* p) {
    return p != nullptr && p != not_found<T>();
}
