#include "frame/settings/settings_store.h"

#include <windows.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <utility>

#include "frame/host/frame_state.h"

namespace {

// A file held by another program is tried again after these waits (about
// two seconds in all): a virus scanner or a backup tool lets go quickly.
constexpr DWORD kOpenRetryWaitsMs[] = {250, 250, 500, 1000};
// Attributes of the real file that its successor takes over; read-only
// refuses the save instead, as Windows' own rename does.
constexpr DWORD kKeptAttributes = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;

SaveFailure g_lastSaveFailure;
// The settings the last failed save would have written, for "stop".
struct Unsaved {
    std::string path;
    std::string content;
};
Unsaved g_unsaved;
// Files the store will not save over, by path, with the words that say why.
std::map<std::string, std::string> g_held;
// What the user is to be told, in order, until the frame takes it.
std::vector<std::string> g_notices;

// The system's words for an error, without the line end and full stop it
// comes with.
std::string system_reason(DWORD error) {
    char text[512] = {};
    const DWORD length = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, error, 0,
                                        text, sizeof text, nullptr);
    std::string reason(text, length);
    while (!reason.empty() &&
           (reason.back() == '\n' || reason.back() == '\r' || reason.back() == ' ' || reason.back() == '.'))
        reason.pop_back();
    if (reason.empty()) reason = "error " + std::to_string(error);
    return reason;
}

// What happened, in the words a user knows.
std::string reason_for(DWORD error) {
    switch (error) {
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL: return "the disk is full";
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION: return "it is in use by another program";
    case ERROR_ACCESS_DENIED: return "access to it is denied";
    case ERROR_WRITE_PROTECT: return "the disk is write-protected";
    default: return system_reason(error);
    }
}

// A rename over a file another program holds open fails as "access
// denied"; asked for the access a rename needs, the file tells whether that
// is the cause.
DWORD replace_error(const char* path, DWORD error) {
    if (error != ERROR_ACCESS_DENIED) return error;
    HANDLE file = CreateFileA(path, DELETE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file != INVALID_HANDLE_VALUE) {
        CloseHandle(file);
        return error;
    }
    return GetLastError() == ERROR_SHARING_VIOLATION ? ERROR_SHARING_VIOLATION : error;
}

bool is_missing(DWORD error) { return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND; }

const char* file_name_of(const char* path) {
    const char* name = path;
    for (const char* p = path; *p != '\0'; ++p)
        if (*p == '\\' || *p == '/') name = p + 1;
    return name;
}

// Writes `bytes` to `path` whole and flushes them to disk; ERROR_SUCCESS or
// why not. A file that could not be finished is deleted.
DWORD write_whole(const char* path, const std::string& bytes, DWORD attributes) {
    DeleteFileA(path);  // a leftover of an interrupted save
    HANDLE file = CreateFileA(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                              attributes != 0 ? attributes : FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return GetLastError();
    DWORD error = ERROR_SUCCESS;
    for (std::size_t done = 0; done < bytes.size() && error == ERROR_SUCCESS;) {
        DWORD written = 0;
        const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size() - done, 1u << 20));
        if (WriteFile(file, bytes.data() + done, chunk, &written, nullptr) == 0)
            error = GetLastError();
        else if (written == 0)
            error = ERROR_WRITE_FAULT;
        done += written;
    }
    if (error == ERROR_SUCCESS && FlushFileBuffers(file) == 0) error = GetLastError();
    if (CloseHandle(file) == 0 && error == ERROR_SUCCESS) error = GetLastError();
    if (error != ERROR_SUCCESS) DeleteFileA(path);
    return error;
}

// A copy of `bytes` beside `path` under the name of `kind` ("kept",
// "unsaved"): written whole under a name of its own and then moved into a
// free slot, or over the oldest copy, so that no name ever holds a torn one.
// The name it took, or empty with `error` set.
std::string put_beside(const char* path, const char* kind, const std::string& bytes, DWORD& error) {
    const std::string partial = settings_copy_name(path, kind, 1) + "-partial";
    if (partial.size() >= kSettingsPathSize) {
        error = ERROR_FILENAME_EXCED_RANGE;
        return {};
    }
    std::vector<SettingsCopySlot> slots(kSettingsCopies);
    for (int slot = 1; slot <= kSettingsCopies; ++slot) {
        WIN32_FILE_ATTRIBUTE_DATA data{};
        if (GetFileAttributesExA(settings_copy_name(path, kind, slot).c_str(), GetFileExInfoStandard, &data) == 0)
            continue;
        slots[slot - 1].taken = true;
        slots[slot - 1].writeTime = static_cast<unsigned long long>(data.ftLastWriteTime.dwHighDateTime) << 32 |
                                    data.ftLastWriteTime.dwLowDateTime;
    }
    const std::size_t slot = settings_copy_slot(slots);
    const std::string name = settings_copy_name(path, kind, static_cast<int>(slot) + 1);
    error = write_whole(partial.c_str(), bytes, 0);
    if (error != ERROR_SUCCESS) return {};
    const DWORD flags = MOVEFILE_WRITE_THROUGH | (slots[slot].taken ? MOVEFILE_REPLACE_EXISTING : 0);
    if (MoveFileExA(partial.c_str(), name.c_str(), flags) == 0) {
        error = GetLastError();
        DeleteFileA(partial.c_str());
        return {};
    }
    return name;
}

void hold(const std::string& path, const std::string& words) {
    g_held[path] = words;
    g_notices.push_back(words);
}

// The bytes of an existing file, read whole: ERROR_SUCCESS, or the error
// that kept it from being opened or read.
DWORD read_whole(const char* path, std::string& bytes, bool& complete) {
    HANDLE file = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return GetLastError();
    DWORD error = ERROR_SUCCESS;
    LARGE_INTEGER size{};
    if (GetFileSizeEx(file, &size) == 0) {
        error = GetLastError();
    } else {
        const auto wanted = static_cast<unsigned long long>(size.QuadPart);
        complete = wanted <= kSettingsFileLimit;
        bytes.resize(complete ? static_cast<std::size_t>(wanted) : kSettingsFileLimit);
        std::size_t got = 0;
        while (got < bytes.size()) {
            DWORD read = 0;
            if (ReadFile(file, bytes.data() + got, static_cast<DWORD>(bytes.size() - got), &read, nullptr) == 0) {
                error = GetLastError();
                break;
            }
            if (read == 0) break;  // it shrank while it was read: taken as far as it went
            got += read;
        }
        bytes.resize(got);
    }
    CloseHandle(file);
    return error;
}

}  // namespace

const SaveFailure& settings_last_save_failure() { return g_lastSaveFailure; }

std::vector<std::string> settings_take_notices() { return std::exchange(g_notices, {}); }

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
    g_unsaved = {};
    if (!settings_path(realName, realPath_) || !settings_path(tempName, tempPath_)) return;
    const auto held = g_held.find(realPath_);
    if (held != g_held.end()) {
        g_lastSaveFailure = {realPath_, held->second, held->second};
        return;
    }
    ok_ = true;
}

void SettingsWriter::fail(unsigned long error) { fail(reason_for(error)); }

void SettingsWriter::fail(std::string reason) {
    g_lastSaveFailure = {realPath_, std::move(reason), {}};
    g_unsaved = {realPath_, std::move(content_)};
}

void SettingsWriter::header(const char* section) {
    if (!ok_) return;
    content_ += '[';
    content_ += section ? section : "";
    content_ += "]\r\n";
}

void SettingsWriter::value(const char* key, int v) { value(key, std::to_string(v).c_str()); }

void SettingsWriter::value(const char* key, const char* text) {
    if (!ok_) return;
    content_ += key;
    content_ += '=';
    content_ += text ? text : "";
    content_ += "\r\n";
}

bool SettingsWriter::commit() {
    if (!ok_) return false;
    ok_ = false;
    // Windows refuses to rename over a read-only file; Wine would replace it
    // and drop the mark. Either way the user chose it: refused in words.
    const DWORD attributes = GetFileAttributesA(realPath_);
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY) != 0) {
        fail(std::string("the file is read-only"));
        return false;
    }
    // The successor is whole on disk, with the marks the file had (hidden),
    // before it takes the real file's place: a write that failed (a full
    // disk) never replaces good settings.
    const DWORD kept = attributes != INVALID_FILE_ATTRIBUTES ? attributes & kKeptAttributes : 0;
    const DWORD error = write_whole(tempPath_, content_, kept);
    if (error != ERROR_SUCCESS) {
        fail(error);
        return false;
    }
    // One atomic replace: at every moment the real file is the old one or the
    // new one, never missing.
    if (MoveFileExA(tempPath_, realPath_, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) == 0) {
        fail(replace_error(realPath_, GetLastError()));
        DeleteFileA(tempPath_);
        return false;
    }
    return true;
}

std::string settings_keep_unsaved() {
    if (g_unsaved.path.empty()) return {};
    const Unsaved unsaved = std::move(g_unsaved);
    g_unsaved = {};
    // Nothing changed since the file was written (a read-only file kept as
    // it is): nothing is lost, and nothing to tell.
    std::string current;
    bool complete = true;
    if (read_whole(unsaved.path.c_str(), current, complete) == ERROR_SUCCESS && complete &&
        settings_same_records(current, unsaved.content))
        return {};
    const std::string failed =
        "The settings could not be saved to " + unsaved.path + ": " + g_lastSaveFailure.reason + ".";
    DWORD error = ERROR_SUCCESS;
    const std::string name = put_beside(unsaved.path.c_str(), "unsaved", unsaved.content, error);
    if (name.empty())
        return failed + "\n\nThey could not be kept beside it either (" + reason_for(error) +
               "): the changes since the last save are lost.";
    return failed + "\n\nThey were written to " + name + " instead; once the fault is put right, copy that file over " +
           file_name_of(unsaved.path.c_str()) + ".";
}

SettingsReading settings_open(const char* fileName, const char* records) {
    char path[kSettingsPathSize];
    if (!settings_path(fileName, path)) return {};
    std::string bytes;
    bool complete = true;
    DWORD error = read_whole(path, bytes, complete);
    for (DWORD wait : kOpenRetryWaitsMs) {
        if (error == ERROR_SUCCESS || is_missing(error)) break;
        Sleep(wait);
        bytes.clear();
        complete = true;
        error = read_whole(path, bytes, complete);
    }
    if (error == ERROR_SUCCESS || is_missing(error)) {
        g_held.erase(path);  // read now: saves may go over it again
        return error == ERROR_SUCCESS ? SettingsReading(bytes, complete) : SettingsReading();
    }
    // Taking it for "no file" would save an empty one over the user's.
    const bool inUse = error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION;
    std::string words =
        std::string(fileName) + " could not be read: " + reason_for(error) + ". Your " + records + " are kept; ";
    words += inUse ? "close that program and restart Velmora." : "put that right and restart Velmora.";
    hold(path, words);
    return {};
}

bool settings_keep_aside_unless_exact(const char* fileName, const SettingsReading& reading) {
    if (reading.readable() && reading.exact()) return false;
    char path[kSettingsPathSize];
    if (!settings_path(fileName, path)) return false;
    if (GetFileAttributesA(path) == INVALID_FILE_ATTRIBUTES) return false;  // no file: nothing to keep
    DWORD error = ERROR_SUCCESS;
    const std::string name = put_beside(path, "kept", reading.bytes(), error);
    if (name.empty()) {
        hold(path, std::string(fileName) +
                       " holds lines Velmora will not write back as they stand, and no copy of it could be kept "
                       "aside (" +
                       reason_for(error) + "). Nothing is saved over it; put that right and restart Velmora.");
        return false;
    }
    const std::string words = std::string(fileName) +
                              " holds lines Velmora will not write back as they stand (hand edits, comments, or "
                              "values it cannot keep exactly). The whole file was copied to " +
                              name + " before it is saved again.";
    g_notices.push_back(words);
    return true;
}
