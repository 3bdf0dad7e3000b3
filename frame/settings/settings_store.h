// The settings file store: paths inside the host's settings directory, the
// writer that replaces the real file only once its successor is complete on
// disk, and the reader through the platform's profile reader with sentinels.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

constexpr int kSettingsPathSize = 1024;
constexpr int kSettingsValueSize = 1024;    // at most 1023 characters of a value are seen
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

// Reads one key with the platform's profile reader. Returns false when the
// result equals `sentinel` exactly (the key is missing).
bool settings_read(const char* fileName, const char* section, const char* key, const char* sentinel,
                   std::string& value);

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

// A settings file that exists but is not readable text is copied beside it
// ("pop3.ini.unreadable", or with "-2", "-3", ... when that name is taken)
// before a save can replace it. True when a copy was made.
bool settings_keep_aside_if_unreadable(const char* fileName);
