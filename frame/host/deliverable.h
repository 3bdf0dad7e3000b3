// How a deliverable describes itself to the frame: its identity, page,
// settings file and hooks. Defined once by each plug-in; every room reads it.
#pragma once

#include <windows.h>

#include <string>

#include "frame/host/host_records.h"
#include "frame/host/proxy_client.h"

struct Deliverable {
    // Identity written into the host's record at "load".
    const char* guid;
    const char* name;
    const char* company;
    const char* version;
    const char* description;
    // The plug-in as a client of the host's proxy functions.
    ProxyClient proxy;
    // Preferences page.
    const char* pageName;
    std::string (*pageDescription)();
    int pageTemplateId;
    DLGPROC pageProc;
    OpaqueHandle (*pageBitmap)();  // the 48 by 48 page bitmap, may be null
    // Settings file name inside the host's settings directory.
    const char* settingsFileName;
    // Which optional table the deliverable takes: "events" (pop3) or "xml" (skyvane).
    bool takesEvents;
    bool takesXml;
    // The host event registered when the "events" table arrives; may be null.
    const char* hostEventName;
    // Hooks, in the order the dispatcher runs them.
    void (*loadBitmaps)();         // "start": load each bitmap still null
    void (*beforeLoadSettings)();  // "start": mutex (pop3) or empty lists (skyvane)
    void (*loadSettings)();
    void (*saveSettings)();
    void (*setUpContactList)();  // "start", after "prefsInitialize"
    DWORD(WINAPI* workerBody)(void*);
    void (*stop)();           // the deliverable's whole "stop" sequence
    bool workerEndsAtStop;    // skyvane: true; pop3: ended at "unload"
    void (*applyPage)();      // "prefsAction" 1 and 2; may be null
    void (*deleteBitmaps)();  // "unload"
    void (*unloaded)();       // "unload", after the frame's own steps; may be null
};

// The deliverable linked into this library; defined by each deliverable.
extern const Deliverable kDeliverable;
