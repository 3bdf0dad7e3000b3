// The settings file store: paths inside the host's settings directory, the
// writer that replaces the real file only once its successor is complete on
// disk, and the reader that takes the file in once and reads its keys with
// the profile reader's rules and sentinels (settings_document.h).
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

#include "frame/settings/settings_document.h"

constexpr int kSettingsPathSize = 1024;
extern const char* const kGlobalSentinel;   // "Empty"
extern const char* const kSectionSentinel;  // "Not found"

// "%s%s" of the settings directory and a file name into a 1024-byte path;
// false (nothing usable) when there is no directory or it does not fit.
bool settings_path(const char* fileName, char (&path)[kSettingsPathSize]);

// Section name "account %d" / "location %d" formatted into 20 bytes.
std::string numbered_section(const char* format, int number);

// Writes the temporary file and then moves it over the real file in one
// atomic step, after flushing it to disk. A writer that could not open its
// file writes nothing and commits nothing.
class SettingsWriter {
public:
    SettingsWriter(const char* realName, const char* tempName);
    ~SettingsWriter();  // closes and drops an uncommitted temporary file
    SettingsWriter(const SettingsWriter&) = delete;
    SettingsWriter& operator=(const SettingsWriter&) = delete;

    bool ok() const { return file_ != nullptr; }
    void header(const char* section);               // "[%s]\n"
    void value(const char* key, int v);             // "key=%d\n"
    void value(const char* key, const char* text);  // "key=%s\n"
    bool commit();                                  // flush, close, replace

private:
    void fail(const char* path);
    std::FILE* file_ = nullptr;
    char realPath_[kSettingsPathSize] = {};
    char tempPath_[kSettingsPathSize] = {};
};

// The settings file read whole, once; no file (or no path) reads as an empty
// one. A file over kSettingsFileLimit bytes is read that far and is not
// exact.
constexpr std::size_t kSettingsFileLimit = 64u << 20;
SettingsReading settings_open(const char* fileName);

// Converts like atoi: leading blanks, optional sign, digits; no number gives 0.
int settings_atoi(const char* text);

// Why the last save failed: the file it could not write and the system's
// words for it. Each new writer clears them; a failed open or commit sets them.
struct SaveFailure {
    std::string path;
    std::string reason;
};
const SaveFailure& settings_last_save_failure();

// Whether the bytes of a settings file are something the profile reader can
// make sense of: empty, or text (no NUL nor other control bytes than tab,
// CR and LF) holding at least one section header. Binary junk is not. Pure.
bool settings_text_is_readable(std::string_view bytes);

// A settings file that is not readable text, or one that held a value its
// loader could not keep exactly, is copied beside it ("pop3.ini.unreadable",
// or with "-2", "-3", ... when that name is taken), so that the next save,
// which writes only what was understood, loses nothing unseen. Called by the
// loader when it has read everything. True when a copy was made.
bool settings_keep_aside_unless_exact(const char* fileName, const SettingsReading& reading);
