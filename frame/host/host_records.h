// Records exchanged with the host. Fixed 32-bit little-endian layouts: every
// offset and size below is part of the interface with a separately built host,
// so each one is checked at compile time. No <windows.h> here, so the pure
// code that builds these records also compiles natively (-m32).
#pragma once

#include <cstddef>
#include <cstdint>

#include "frame/host/host_abi.h"

static_assert(sizeof(void*) == 4, "the host interface is 32-bit");

// Record of event "load"; owned by the host.
struct PluginInfo {
    std::int32_t reserved0;
    const char* configDirectory;  // ends with a path separator
    std::int32_t reserved8[2];
    HostService hostService;
    char guid[128];
    char name[256];
    char company[256];
    char version[64];
    char description[256];  // the interface promises at least 48
};

// Record of event "pluginFunctions"; owned by the host.
struct PluginFunctionsRecord {
    char tableName[256];
    void** functions;
};

// Record of service "prefsInitialize"; built by the plug-in.
struct PrefsInitRecord {
    std::int32_t reserved0;
    std::int32_t enabled;
    const char* pageName;
    std::int32_t reserved12;
};

// Record of events "prefsShow" and "prefsAction"; owned by the host.
struct PrefsRecord {
    std::int32_t reserved0;
    std::int32_t action;  // prefsShow: 1 show, 0 hide; prefsAction: 0 cancel, 1 apply, 2 OK
    const char* pageName;
    std::int32_t reserved12;
    OpaqueHandle parent;  // HWND
    std::int32_t x;
    std::int32_t y;
    std::int32_t reserved28;
    char title[128];
    char description[1024];
    OpaqueHandle bitmap;  // HBITMAP, 48 by 48
};

// Record of services "dialogAdd" and "dialogRemove"; built by the plug-in.
struct DialogPage {
    std::int32_t reserved0;
    OpaqueHandle window;  // HWND
};

// Pointed to by ListEntry::icon; heap-allocated by the plug-in.
struct ListIcon {
    std::int32_t reserved0;
    std::int32_t count;     // 1
    OpaqueHandle* bitmaps;  // heap array of `count` HBITMAPs (16 by 16)
    std::int32_t* frame;    // heap block of four ints: 0, 0, 16, 16
    std::int32_t reserved16[8];
};

struct MenuEntry;

// Private to the plug-in: the host only stores the pointer and hands it back.
struct MenuData {
    std::int32_t itemId;  // 0 in a template; 4000 and up in an item
    char* key;            // owned: account address or zipcode
};

// One menu item, or the template standing for an entry's whole menu.
struct MenuEntry {
    std::int32_t reserved0;  // 0
    std::int32_t reserved4;  // -1
    std::int32_t reserved8;  // 0
    std::int32_t type;       // 0 item, 1 separator, 4 template
    std::int32_t reserved16[3];
    char* name;   // owned: item identifier
    char* text;   // owned: label
    char* extra;  // owned; never set by the plug-ins
    MenuData* data;
    std::int32_t reserved44;
    MenuEntry* submenu;
    MenuEntry* next;
    MenuCallback callback;
};

enum MenuEntryType : std::int32_t { kMenuItem = 0, kMenuSeparator = 1, kMenuTemplate = 4 };

// Record of every list service; built zero-filled by the plug-in for each call.
struct ListEntry {
    std::int32_t reserved0;
    std::int32_t iconSet;
    ListIcon* icon;
    std::int32_t reserved12[3];
    std::int32_t iconNamed;
    std::int32_t reserved28[6];
    const char* iconForeground;
    const char* iconBackground;
    std::int32_t otherIds[6];  // always -1
    std::int32_t sectionId;
    std::int32_t groupId;
    std::int32_t placement;
    std::int32_t entryId;
    std::int32_t isGroup;
    std::int32_t isSection;
    std::int32_t shown;
    std::int32_t editable;
    std::int32_t reserved116;
    std::int32_t expandState;
    std::int32_t reserved124[8];
    const char* tooltip;
    const char* text;
    const char* name;
    const char* sectionKey;
    const char* data;
    MenuEntry* menu;
    ListCallback callback;
};

// Record of service "systraySetAlert"; built by the plug-in.
struct AlertRecord {
    std::int32_t reserved0;
    const char* text;  // markup: "&" as "&amp;", "<" as "&lt;"
    const char* kind;  // "mail"
    std::int32_t reserved12[2];
    std::int32_t enabled;
    AlertCallback callback;
    char* data;  // heap text owned by the plug-in until "alert_destroy"
};

// The host's proxy configuration; filled by getProxySettings.
struct ProxySettings {
    char reserved0[1024];
    char host[1024];
    char reserved2048[1024];
    char port[1024];
    char reserved4096[1024];
    std::int32_t reserved5120;
    std::int32_t type;  // 1 SOCKS4, 2 SOCKS5, 3 HTTP
    std::int32_t enabled;
    std::int32_t auth;         // credentials are configured
    std::int32_t remoteNames;  // hand the host name to the proxy
    std::int32_t reserved5140;
};

enum ProxyType : std::int32_t { kProxySocks4 = 1, kProxySocks5 = 2, kProxyHttp = 3 };

// An IPv4 socket address as the platform lays it out (sockaddr_in).
struct ServerAddress {
    std::int16_t family;    // 2 = IPv4
    std::uint16_t port;     // network order
    std::uint32_t address;  // network order
    std::uint8_t zero[8];
};

// The host's twelve proxy functions. Scratch is a 1024-byte caller buffer.
struct ProxyFunctions {
    int(VCALL* getProxySettings)(int clientId, ProxySettings* settings);
    int(VCALL* socks4SendRequest)(SocketHandle s, ServerAddress server, char* scratch, int size);
    int(VCALL* socks4ReadReply)(SocketHandle s, char* scratch, int size);
    int(VCALL* socks5SendGreeting)(const char* label, SocketHandle s, char* scratch, int size);
    int(VCALL* socks5ReadGreetingReply)(SocketHandle s, char* scratch, int size);
    int(VCALL* socks5SendConnect)(SocketHandle s, const char* nameOrNull, ServerAddress server, char* scratch,
                                  int size);
    int(VCALL* socks5ReadConnectReply)(SocketHandle s, char* scratch, int size);
    int(VCALL* socks5SendAuth)(const char* label, SocketHandle s, ServerAddress server, char* scratch, int size);
    int(VCALL* socks5ReadAuthReply)(SocketHandle s, char* scratch, int size);
    int(VCALL* httpSendConnect)(const char* label, SocketHandle s, const char* nameOrNull, ServerAddress server,
                                char* scratch, int size);
    int(VCALL* httpReadConnectReply)(SocketHandle s, char* scratch, int size);
    int(VCALL* registerProxyClient)(const char* tag, int clientId);
};

// The host's "events" table. Slot 0 raises an event, slot 3 registers one;
// slots 1, 2 and 4 are never called.
struct EventFunctions {
    int(VCALL* fireEvent)(int one, const char* name, void* a, void* b);
    void* slot1;
    void* slot2;
    int(VCALL* registerEvent)(const char* name);
    void* slot4;
};

struct XmlNode;

// One cell of a node's child list.
struct XmlLink {
    XmlLink* next;
    std::int32_t reserved4;
    XmlNode* node;
};

struct XmlNode {
    std::int32_t reserved0;
    std::int32_t reserved4;
    XmlLink* children;  // null when the node has no children
    const char* text;   // element tag, character data, or null (document node)
};

struct XmlDocument {
    std::int32_t reserved0;
    void* handle;  // given back to the release function
    XmlNode* root;
};

// The host's "xml" table. Slot 2 parses, slot 1 releases; slot 0 is never called.
struct XmlFunctions {
    void* slot0;
    int(VCALL* release)(void* handle);
    XmlDocument*(VCALL* parse)(const char* text);
};

// ---- Compile-time checks of every offset and size ----
#define VCHECK(rec, field, off) static_assert(offsetof(rec, field) == (off), #rec "." #field)

VCHECK(PluginInfo, configDirectory, 4);
VCHECK(PluginInfo, hostService, 16);
VCHECK(PluginInfo, guid, 20);
VCHECK(PluginInfo, name, 148);
VCHECK(PluginInfo, company, 404);
VCHECK(PluginInfo, version, 660);
VCHECK(PluginInfo, description, 724);

VCHECK(PluginFunctionsRecord, functions, 256);
static_assert(sizeof(PluginFunctionsRecord) == 260);

VCHECK(PrefsInitRecord, enabled, 4);
VCHECK(PrefsInitRecord, pageName, 8);
static_assert(sizeof(PrefsInitRecord) == 16);

VCHECK(PrefsRecord, action, 4);
VCHECK(PrefsRecord, pageName, 8);
VCHECK(PrefsRecord, parent, 16);
VCHECK(PrefsRecord, x, 20);
VCHECK(PrefsRecord, y, 24);
VCHECK(PrefsRecord, title, 32);
VCHECK(PrefsRecord, description, 160);
VCHECK(PrefsRecord, bitmap, 1184);
static_assert(sizeof(PrefsRecord) == 1188);

VCHECK(DialogPage, window, 4);
static_assert(sizeof(DialogPage) == 8);

VCHECK(ListIcon, count, 4);
VCHECK(ListIcon, bitmaps, 8);
VCHECK(ListIcon, frame, 12);
static_assert(sizeof(ListIcon) == 48);

VCHECK(MenuEntry, reserved4, 4);
VCHECK(MenuEntry, type, 12);
VCHECK(MenuEntry, name, 28);
VCHECK(MenuEntry, text, 32);
VCHECK(MenuEntry, extra, 36);
VCHECK(MenuEntry, data, 40);
VCHECK(MenuEntry, submenu, 48);
VCHECK(MenuEntry, next, 52);
VCHECK(MenuEntry, callback, 56);
static_assert(sizeof(MenuEntry) == 60);

VCHECK(ListEntry, iconSet, 4);
VCHECK(ListEntry, icon, 8);
VCHECK(ListEntry, iconNamed, 24);
VCHECK(ListEntry, iconForeground, 52);
VCHECK(ListEntry, iconBackground, 56);
VCHECK(ListEntry, otherIds, 60);
VCHECK(ListEntry, sectionId, 84);
VCHECK(ListEntry, groupId, 88);
VCHECK(ListEntry, placement, 92);
VCHECK(ListEntry, entryId, 96);
VCHECK(ListEntry, isGroup, 100);
VCHECK(ListEntry, isSection, 104);
VCHECK(ListEntry, shown, 108);
VCHECK(ListEntry, editable, 112);
VCHECK(ListEntry, expandState, 120);
VCHECK(ListEntry, tooltip, 156);
VCHECK(ListEntry, text, 160);
VCHECK(ListEntry, name, 164);
VCHECK(ListEntry, sectionKey, 168);
VCHECK(ListEntry, data, 172);
VCHECK(ListEntry, menu, 176);
VCHECK(ListEntry, callback, 180);
static_assert(sizeof(ListEntry) == 184);

VCHECK(AlertRecord, text, 4);
VCHECK(AlertRecord, kind, 8);
VCHECK(AlertRecord, enabled, 20);
VCHECK(AlertRecord, callback, 24);
VCHECK(AlertRecord, data, 28);
static_assert(sizeof(AlertRecord) == 32);

VCHECK(ProxySettings, host, 1024);
VCHECK(ProxySettings, port, 3072);
VCHECK(ProxySettings, type, 5124);
VCHECK(ProxySettings, enabled, 5128);
VCHECK(ProxySettings, auth, 5132);
VCHECK(ProxySettings, remoteNames, 5136);
static_assert(sizeof(ProxySettings) == 5144);

static_assert(sizeof(ServerAddress) == 16);
static_assert(sizeof(ProxyFunctions) == 12 * 4);
static_assert(sizeof(EventFunctions) == 5 * 4);
static_assert(sizeof(XmlFunctions) == 3 * 4);

VCHECK(XmlDocument, handle, 4);
VCHECK(XmlDocument, root, 8);
VCHECK(XmlNode, children, 8);
VCHECK(XmlNode, text, 12);
VCHECK(XmlLink, next, 0);
VCHECK(XmlLink, node, 8);

#undef VCHECK
