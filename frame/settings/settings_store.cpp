#include "frame/settings/settings_store.h"

#include <windows.h>

#include <io.h>

#include <cerrno>
#include <cstring>

#include "frame/host/frame_state.h"

namespace {

SaveFailure g_lastSaveFailure;

// The system's words for an error, without the line end it comes with.
std::string system_reason(DWORD error) {
    char text[512] = {};
    const DWORD length = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, error, 0,
                                        text, sizeof text, nullptr);
    std::string reason(text, length);
    while (!reason.empty() && (reason.back() == '\n' || reason.back() == '\r' || reason.back() == ' '))
        reason.pop_back();
    if (reason.empty()) reason = "error " + std::to_string(error);
    return reason;
}

}  // namespace

const SaveFailure& settings_last_save_failure() { return g_lastSaveFailure; }

bool settings_path(const char* fileName, char (&path)[kSettingsPathSize]) {
    path[0] = '\0';
    const char* directory = g_frame.settingsDirectory;
    if (directory == nullptr || fileName == nullptr) return false;
    const std::size_t directoryLength = std::strlen(directory);
    const std::size_t nameLength = std::strlen(fileName);
    // A path that does not fit is no path at all: a cut one would name
    // another file.
    if (directoryLength + nameLength >= sizeof path) return false;
    std::memcpy(path, directory, directoryLength);
    std::memcpy(path + directoryLength, fileName, nameLength + 1);
    return true;
}

SettingsWriter::SettingsWriter(const char* realName, const char* tempName) {
    g_lastSaveFailure = {};
    if (!settings_path(realName, realPath_) || !settings_path(tempName, tempPath_)) return;
    DeleteFileA(tempPath_);  // a leftover of an interrupted save
    SetLastError(ERROR_SUCCESS);
    file_ = std::fopen(tempPath_, "w");
    if (file_ == nullptr) fail(realPath_);
}

void SettingsWriter::fail(const char* path) {
    DWORD error = GetLastError();
    // The C library may have kept only errno: a full disk is the likely one.
    if (error == ERROR_SUCCESS) error = errno == ENOSPC ? ERROR_DISK_FULL : ERROR_WRITE_FAULT;
    g_lastSaveFailure = {path, system_reason(error)};
}

SettingsWriter::~SettingsWriter() {
    if (file_ == nullptr) return;
    std::fclose(file_);
    DeleteFileA(tempPath_);
}

void SettingsWriter::header(const char* section) {
    if (file_ != nullptr) std::fprintf(file_, "[%s]\n", section ? section : "");
}

void SettingsWriter::value(const char* key, int v) {
    if (file_ != nullptr) std::fprintf(file_, "%s=%d\n", key, v);
}

void SettingsWriter::value(const char* key, const char* text) {
    if (file_ != nullptr) std::fprintf(file_, "%s=%s\n", key, text ? text : "");
}

bool SettingsWriter::commit() {
    if (file_ == nullptr) return false;
    // The successor must be whole on disk before it takes the real file's
    // place; a write that failed (a full disk) must not replace good settings.
    SetLastError(ERROR_SUCCESS);
    errno = 0;
    bool written = std::fflush(file_) == 0 && !std::ferror(file_);
    if (written) written = _commit(_fileno(file_)) == 0;
    if (!written) fail(realPath_);
    const bool closed = std::fclose(file_) == 0;
    if (written && !closed) fail(realPath_);
    written = written && closed;
    file_ = nullptr;
    if (!written) {
        DeleteFileA(tempPath_);
        return false;
    }
    // One atomic replace: at every moment the real file is the old one or the
    // new one, never missing.
    if (MoveFileExA(tempPath_, realPath_, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) == 0) {
        fail(realPath_);
        DeleteFileA(tempPath_);
        return false;
    }
    return true;
}

SettingsReading settings_open(const char* fileName) {
    char path[kSettingsPathSize];
    if (!settings_path(fileName, path)) return {};
    HANDLE file = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return {};
    LARGE_INTEGER size{};
    std::string bytes;
    bool complete = GetFileSizeEx(file, &size) != 0;
    if (complete) {
        const auto wanted = static_cast<unsigned long long>(size.QuadPart);
        complete = wanted <= kSettingsFileLimit;
        bytes.resize(complete ? static_cast<std::size_t>(wanted) : kSettingsFileLimit);
        std::size_t got = 0;
        while (got < bytes.size()) {
            DWORD read = 0;
            if (ReadFile(file, bytes.data() + got, static_cast<DWORD>(bytes.size() - got), &read, nullptr) == 0 ||
                read == 0)
                break;
            got += read;
        }
        // A file that shrank while it was read is taken as far as it went.
        bytes.resize(got);
    }
    CloseHandle(file);
    return SettingsReading(bytes, complete);
}

bool settings_keep_aside_unless_exact(const char* fileName, const SettingsReading& reading) {
    if (reading.readable() && reading.exact()) return false;
    char path[kSettingsPathSize];
    if (!settings_path(fileName, path)) return false;
    if (GetFileAttributesA(path) == INVALID_FILE_ATTRIBUTES) return false;  // no file: nothing to keep
    for (int number = 1; number < 100; ++number) {
        std::string aside = std::string(path) + ".unreadable";
        if (number > 1) aside.append("-").append(std::to_string(number));  // not "-" + ...: GCC 12's -Wrestrict
        if (aside.size() >= kSettingsPathSize) return false;
        if (CopyFileA(path, aside.c_str(), TRUE)) return true;
        if (GetLastError() != ERROR_FILE_EXISTS && GetLastError() != ERROR_ALREADY_EXISTS) return false;
    }
    return false;
}
