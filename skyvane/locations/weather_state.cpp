#include "skyvane/locations/weather_state.h"

#include <windows.h>

WeatherListIds g_weather;

namespace {

// A critical section that lives as long as the library: the guard is taken
// from the first "start" until the last connection is released at "unload".
class ListLock {
public:
    ListLock() { InitializeCriticalSection(&section_); }
    ~ListLock() { DeleteCriticalSection(&section_); }
    void enter() { EnterCriticalSection(&section_); }
    void leave() { LeaveCriticalSection(&section_); }

private:
    CRITICAL_SECTION section_;
};

ListLock& list_lock() {
    static ListLock lock;
    return lock;
}

}  // namespace

ListGuard::ListGuard() { list_lock().enter(); }

ListGuard::~ListGuard() { list_lock().leave(); }
