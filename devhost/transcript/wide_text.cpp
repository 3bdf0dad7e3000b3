/*
 * Converts between UTF-8 and UTF-16 through Windows, asking for the length first and then filling
 * a string of that size. To find a path spelling for plug-ins, it converts to Windows-1252 and
 * back; an unchanged result proves that no character was lost.
 */
#include "transcript/wide_text.h"

#include <windows.h>
#include <shellapi.h>

#include "transcript/code_page.h"

std::vector<std::string> command_line_arguments() {
    int count = 0;
    LPWSTR* arguments = CommandLineToArgvW(GetCommandLineW(), &count);
    std::vector<std::string> out;
    // Index 0 is the program's name. A null array gives an empty list, and LocalFree accepts null.
    for (int i = 1; arguments != nullptr && i < count; ++i) out.push_back(utf8_text(arguments[i]));
    LocalFree(arguments);
    return out;
}

std::wstring wide_text(const std::string& utf8) {
    // Windows treats a length of 0 as an error, so empty text is answered here.
    if (utf8.empty()) return {};
    const int length = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(length), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), wide.data(), length);
    return wide;
}

std::string utf8_text(const std::wstring& wide) {
    if (wide.empty()) return {};
    const int length =
        WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), nullptr, 0, nullptr, nullptr);
    std::string utf8(static_cast<std::size_t>(length), '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), utf8.data(), length, nullptr, nullptr);
    return utf8;
}

std::string plugin_readable_path(const std::string& utf8) {
    const std::string cp1252 = utf8_to_cp1252(utf8);
    if (cp1252_to_utf8(cp1252) == utf8) return cp1252;
    const std::wstring wide = wide_text(utf8);
    const DWORD length = GetShortPathNameW(wide.c_str(), nullptr, 0);
    if (length == 0) return cp1252;
    std::wstring shortPath(length, L'\0');
    // The first call counted the terminator, the second does not, so this trims it off.
    shortPath.resize(GetShortPathNameW(wide.c_str(), shortPath.data(), length));
    const std::string shortUtf8 = utf8_text(shortPath);
    const std::string shortCp1252 = utf8_to_cp1252(shortUtf8);
    // The short form can hold characters outside the code page too, so it has to pass the same
    // test.
    return cp1252_to_utf8(shortCp1252) == shortUtf8 ? shortCp1252 : cp1252;
}
