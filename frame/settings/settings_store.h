// The settings file store: paths inside the host's settings directory, the
// writer that replaces the real file only once its successor is complete on
// disk, and the reader that takes the file in once and reads its keys with
// the profile reader's rules and sentinels (settings_document.h).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "frame/settings/settings_document.h"

constexpr int kSettingsPathSize = 1024;
extern const char* const kGlobalSentinel;   // "Empty"
extern const char* const kSectionSentinel;  // "Not found"

// "%s%s" of the settings directory and a file name into a 1024-byte path;
// false (nothing usable) when there is no directory or it does not fit.
bool settings_path(const char* fileName, char (&path)[kSettingsPathSize]);

// Section name "account %d" / "location %d" formatted into 20 bytes.
std::string numbered_section(const char* format, int number);

// Gathers the file in memory, then writes it whole to the temporary file,
// flushes it to disk and moves it over the real file in one atomic step.
// Nothing touches the disk before commit(). A writer for a file the store
// holds (read-only at start, unread, no copy aside) refuses to commit.
class SettingsWriter {
public:
    SettingsWriter(const char* realName, const char* tempName);
    SettingsWriter(const SettingsWriter&) = delete;
    SettingsWriter& operator=(const SettingsWriter&) = delete;

    bool ok() const { return ok_; }
    void header(const char* section);               // "[%s]" and CR LF
    void value(const char* key, int v);             // "key=%d" and CR LF
    void value(const char* key, const char* text);  // "key=%s" and CR LF
    bool commit();                                  // write, flush, replace

private:
    void fail(unsigned long error);
    void fail(std::string reason);
    std::string content_;
    bool ok_ = false;
    char realPath_[kSettingsPathSize] = {};
    char tempPath_[kSettingsPathSize] = {};
};

// The settings file read whole, once; no file (or no path) reads as an empty
// one. A file over kSettingsFileLimit bytes is read that far and is not
// exact. A file that is there but cannot be opened or read (another program
// holds it, access is denied) is tried again for about two seconds; if it
// stays unreadable it reads as empty, the user is to be told that their
// `records` ("accounts", "zipcodes") are kept in it, and no save goes over
// it while the plug-in is loaded (a later read that succeeds lifts that).
constexpr std::size_t kSettingsFileLimit = 64u << 20;
SettingsReading settings_open(const char* fileName, const char* records = "settings");

// Converts like atoi: leading blanks, optional sign, digits; no number gives 0.
int settings_atoi(const char* text);

// Why the last save failed: the file it could not write and the words for
// it ("the disk is full"). `told`, when set, is the whole text to show as it
// stands (a file the store holds, told in the words of the start). Each new
// writer clears them; a refused writer or a failed commit sets them.
struct SaveFailure {
    std::string path;
    std::string reason;
    std::string told;
};
const SaveFailure& settings_last_save_failure();

// "stop": when the last save failed, the settings it would have written are
// kept beside the file ("pop3.ini.unsaved", written whole and moved into
// place); returns the words that tell the user where (or why not), or
// nothing when the last save succeeded, when the file already holds those
// settings (settings_same_records: a read-only file nothing changed), or
// when the file was held (over a held file's settings nothing is written,
// not even beside it).
std::string settings_keep_unsaved();

// What the last loads found to tell the user (a file held, a copy kept
// aside and where), each once, in order; taken by the frame, which shows
// them without holding its thread.
std::vector<std::string> settings_take_notices();

// Whether the bytes of a settings file are something the profile reader can
// make sense of: empty, or text (no NUL nor other control bytes than tab,
// CR and LF) holding at least one section header. Binary junk is not. Pure.
bool settings_text_is_readable(std::string_view bytes);

// Whether two settings files hold the same settings as a save writes them:
// the same lines up to the second section header, and the same sections
// after it whatever their order and numbers (a save numbers the records
// afresh, and pop3 reverses their order at each load). Pure.
bool settings_same_records(std::string_view a, std::string_view b);

// Copies kept beside a file ("pop3.ini.kept", "pop3.ini.kept-2", ...): at
// most kSettingsCopies of one kind; a further one replaces the oldest. Pure.
constexpr int kSettingsCopies = 9;
std::string settings_copy_name(std::string_view path, std::string_view kind, int slot);  // slot 1 to kSettingsCopies
struct SettingsCopySlot {
    bool taken = false;
    unsigned long long writeTime = 0;  // when taken
};
// The slot (index into `slots`) a new copy takes: the first free one, else
// the one written longest ago (the first of equals).
std::size_t settings_copy_slot(const std::vector<SettingsCopySlot>& slots);

// A settings file that is not readable text, or one holding anything a save
// would not write back as it stands (a value its loader could not keep
// exactly, a line no loader reads, a second section or key of one name, a
// section name a save writes otherwise), is copied whole beside it
// ("pop3.ini.kept"), so that the next save, which writes only what was
// understood, loses nothing unseen; the user is to be told where the copy is
// (settings_take_notices).
// When no copy can be made the file is held: nothing is saved over it.
// Called by the loader when it has read everything. True when a copy was
// made.
bool settings_keep_aside_unless_exact(const char* fileName, const SettingsReading& reading);
