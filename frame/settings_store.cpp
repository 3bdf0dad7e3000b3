#include "settings_store.h"

#include <windows.h>

#include <io.h>

#include <cstring>

#include "frame_state.h"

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
    if (!settings_path(realName, realPath_) || !settings_path(tempName, tempPath_)) return;
    DeleteFileA(tempPath_);  // a leftover of an interrupted save
    file_ = std::fopen(tempPath_, "w");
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
    bool written = std::fflush(file_) == 0 && !std::ferror(file_);
    if (written) written = _commit(_fileno(file_)) == 0;
    written = std::fclose(file_) == 0 && written;
    file_ = nullptr;
    if (!written) {
        DeleteFileA(tempPath_);
        return false;
    }
    // One atomic replace: at every moment the real file is the old one or the
    // new one, never missing.
    return MoveFileExA(tempPath_, realPath_, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
}

bool settings_read(const char* fileName, const char* section, const char* key,
                   const char* sentinel, std::string& value) {
    char path[kSettingsPathSize];
    if (!settings_path(fileName, path)) return false;
    char buffer[kSettingsValueSize] = {};
    GetPrivateProfileStringA(section, key, sentinel, buffer, sizeof buffer, path);
    if (std::strcmp(buffer, sentinel) == 0) return false;
    value = buffer;
    return true;
}
