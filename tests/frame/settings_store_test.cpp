// The settings store in a temporary settings folder of its own: the writer,
// and the reader checked against Windows' own profile reader.
#include "frame/settings/settings_store.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "frame/host/frame_state.h"
#include "settings_cases.h"

namespace {

// Both names are relative to the settings folder. The writer fills the temporary file, and only
// commit() puts it in the place of the real one.
constexpr const char* kFile = "test.ini";
constexpr const char* kTempFile = "test-temp.ini";

// One record of a small file of the kind the plug-ins write: a global
// section, then one numbered section per record that is not removed.
struct Record {
    std::string address;
    int interval;
    bool removed;
};

// No test saves 7, so a 7 after load() proves that the key was not read, whereas 0 or 1 must have
// come from a file.
struct Loaded {
    int useAlert = 7;  // the built-in default
    std::vector<Record> records;
};

// Gives false when the writer cannot start or the commit fails. Nothing touches the real file
// before commit(), so a false result leaves the old settings in place.
bool save(int useAlert, const std::vector<Record>& records) {
    SettingsWriter writer(kFile, kTempFile);
    if (!writer.ok()) return false;
    writer.header("test");
    writer.value("use_alert", useAlert);
    // Counts the records written and not their place in the list. With the second of three
    // removed, the first and third become record 0 and record 1.
    int number = 0;
    for (const Record& record : records) {
        if (record.removed) continue;
        writer.header(numbered_section("record %d", number++).c_str());
        writer.value("address", record.address.c_str());
        writer.value("interval", record.interval);
    }
    return writer.commit();
}

// Reads the sections in order of their numbers, whatever their order in the file. A missing file
// needs no case of its own: every lookup comes back empty and the defaults stand.
Loaded load() {
    Loaded loaded;
    SettingsReading file = settings_open(kFile);
    if (std::optional<int> useAlert = file.number("test", "use_alert", kGlobalSentinel)) loaded.useAlert = *useAlert;
    for (int number : file.numbered_sections("record ")) {
        // The name can be rebuilt from the number because numbered_sections() gives only numbers
        // whose section is named just as a save would name it.
        const std::string section = numbered_section("record %d", number);
        const std::optional<std::string> address = file.text(section, "address", kSectionSentinel);
        // The address is what makes a record. A section without one is skipped, even if it has an
        // interval.
        if (!address) continue;
        // 300 stays when the interval is missing or holds the sentinel.
        Record record{*address, 300, false};
        if (std::optional<int> interval = file.number(section, "interval", kSectionSentinel))
            record.interval = *interval;
        loaded.records.push_back(record);
    }
    return loaded;
}

// What Windows' own profile reader gives for a key, or nothing when it gives
// the sentinel.
std::optional<std::string> profile_value(const std::string& path, const char* section, const char* key) {
    // The same size as the limit our reader keeps, so both cut a long value at the same place.
    char buffer[kSettingsValueSize] = {};
    GetPrivateProfileStringA(section, key, kSectionSentinel, buffer, sizeof buffer, path.c_str());
    // The sentinel is passed as the default, so a missing key and a key whose value is the
    // sentinel look the same here. Our text() treats them alike too, which is what makes the two
    // comparable.
    if (std::strcmp(buffer, kSectionSentinel) == 0) return std::nullopt;
    return std::string(buffer);
}

// Points the global g_frame.settingsDirectory at a folder made for one test. TearDown removes only
// the two usual files, and RemoveDirectoryA takes only an empty folder, so a test that leaves
// copies beside the file has to delete them itself.
class SettingsStore : public ::testing::Test {
protected:
    void SetUp() override {
        char temp[MAX_PATH];
        ASSERT_NE(GetTempPathA(sizeof temp, temp), 0u);
        // The process id and the test's name keep runs side by side out of each other's files.
        // GetTempPathA ends its result with a backslash, so none is added before the name.
        directory_ = std::string(temp) + "velmora-settings-" + std::to_string(GetCurrentProcessId()) + "-" +
                     ::testing::UnitTest::GetInstance()->current_test_info()->name() + "\\";
        CreateDirectoryA(directory_.c_str(), nullptr);
        use_directory(directory_);
    }

    void TearDown() override {
        // The notices outlive a test. Taking them here keeps them from showing up in the next test
        // that counts its own.
        settings_take_notices();
        DeleteFileA(path(kFile).c_str());
        DeleteFileA(path(kTempFile).c_str());
        RemoveDirectoryA(directory_.c_str());
        use_directory("");
    }

    // The global owns a string from malloc, so the old one is freed and the new one made with
    // _strdup. An empty argument leaves a null pointer, which means no settings folder.
    void use_directory(const std::string& directory) {
        std::free(g_frame.settingsDirectory);
        g_frame.settingsDirectory = directory.empty() ? nullptr : _strdup(directory.c_str());
    }

    // Built from directory_ and not from the global, so the helpers still find this test's files
    // while use_directory() points the store elsewhere.
    std::string path(const char* name) const { return directory_ + name; }

    bool exists(const char* name) const { return GetFileAttributesA(path(name).c_str()) != INVALID_FILE_ATTRIBUTES; }

    // Binary mode keeps "\r\n" as it is on disk, so tests can compare line ends. A file that
    // cannot be opened gives an empty string.
    std::string bytes(const char* name) const {
        std::ifstream in(path(name), std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

    void write_bytes(const char* name, const std::string& content) const {
        std::ofstream out(path(name), std::ios::binary);
        out << content;
    }

    std::string directory_;
};

TEST_F(SettingsStore, WithoutRecordsTheGlobalSectionStandsAlone) {
    // A list with only removed records must save the same bytes as an empty list. The second round
    // also saves over the file of the first.
    for (const auto& records : {std::vector<Record>{}, std::vector<Record>{{"gone@example.com", 5, true}}}) {
        ASSERT_TRUE(save(1, records));
        EXPECT_EQ(bytes(kFile), "[test]\r\nuse_alert=1\r\n");
        EXPECT_FALSE(exists(kTempFile));
        const Loaded loaded = load();
        EXPECT_EQ(loaded.useAlert, 1);
        EXPECT_TRUE(loaded.records.empty());
    }
}

TEST_F(SettingsStore, RemovedRecordsAreSkippedAndNumbersHaveNoGaps) {
    ASSERT_TRUE(save(0, {{"a@example.com", 60, false}, {"b@example.com", 120, true}, {"c@example.com", -5, false}}));
    EXPECT_EQ(bytes(kFile),
              "[test]\r\nuse_alert=0\r\n"
              "[record 0]\r\naddress=a@example.com\r\ninterval=60\r\n"
              "[record 1]\r\naddress=c@example.com\r\ninterval=-5\r\n");
    const Loaded loaded = load();
    EXPECT_EQ(loaded.useAlert, 0);
    ASSERT_EQ(loaded.records.size(), 2u);
    EXPECT_EQ(loaded.records[0].address, "a@example.com");
    EXPECT_EQ(loaded.records[0].interval, 60);
    EXPECT_EQ(loaded.records[1].address, "c@example.com");
    EXPECT_EQ(loaded.records[1].interval, -5);
}

TEST_F(SettingsStore, SaveReplacesTheWholeOldFile) {
    ASSERT_TRUE(save(1, {{"a@example.com", 60, false}, {"b@example.com", 60, false}}));
    // The second file is shorter than the first, so any old text left behind its end would show.
    ASSERT_TRUE(save(0, {{"z@example.com", 1, false}}));
    EXPECT_EQ(bytes(kFile), "[test]\r\nuse_alert=0\r\n[record 0]\r\naddress=z@example.com\r\ninterval=1\r\n");
    EXPECT_FALSE(exists(kTempFile));
}

TEST_F(SettingsStore, LeftoverTemporaryFileIsNeverReadAndIsReplaced) {
    // What a save cut off midway would leave: its last line has no end. It says use_alert=1, so
    // the 7 expected below shows that load() did not look at it.
    const std::string leftover = "[test]\r\nuse_alert=1\r\n[record 0]\r\naddress=half";
    write_bytes(kTempFile, leftover);
    const Loaded before = load();
    EXPECT_EQ(before.useAlert, 7);
    EXPECT_TRUE(before.records.empty());

    ASSERT_TRUE(save(0, {{"new@example.com", 30, false}}));
    EXPECT_FALSE(exists(kTempFile));
    EXPECT_EQ(bytes(kFile), "[test]\r\nuse_alert=0\r\n[record 0]\r\naddress=new@example.com\r\ninterval=30\r\n");
}

TEST_F(SettingsStore, UncommittedWriterLeavesTheRealFileAlone) {
    ASSERT_TRUE(save(1, {}));
    {
        // The inner block ends the writer's life before the checks, because it is the destructor,
        // without a commit(), that has to remove the temporary file.
        SettingsWriter writer(kFile, kTempFile);
        ASSERT_TRUE(writer.ok());
        writer.header("test");
        writer.value("use_alert", 0);
    }
    EXPECT_FALSE(exists(kTempFile));
    EXPECT_EQ(bytes(kFile), "[test]\r\nuse_alert=1\r\n");
}

TEST_F(SettingsStore, NumberedSectionsAreReadAcrossGaps) {
    write_bytes(kFile,
                "[test]\r\nuse_alert=1\r\n[record 2]\r\naddress=c@example.com\r\n"
                "[record 0]\r\naddress=a@example.com\r\n[record 5]\r\ninterval=9\r\n");
    const Loaded loaded = load();
    // Two and not three: [record 5] has no address and is dropped. The others come in number
    // order, 0 before 2, though the file has them the other way round.
    ASSERT_EQ(loaded.records.size(), 2u);
    EXPECT_EQ(loaded.records[0].address, "a@example.com");
    EXPECT_EQ(loaded.records[0].interval, 300);  // missing key: the field keeps its value
    EXPECT_EQ(loaded.records[1].address, "c@example.com");
}

// The parser's table of cases, read by Windows' reader and by ours from the
// same file.
TEST_F(SettingsStore, ReadsLikeTheProfileReader) {
    for (const SettingsCase& c : settings_reading_cases()) {
        SCOPED_TRACE(c.what);
        write_bytes(kFile, c.file);
        // Opened anew for each case, since a reading holds the file as it was when it was opened.
        SettingsReading ours = settings_open(kFile);
        for (const SettingsLookup& l : c.lookups) {
            SCOPED_TRACE(std::string(l.section) + " / " + l.key);
            // Both readers are held to the table and not just to each other, so a failure shows
            // which of the two differs.
            EXPECT_EQ(profile_value(path(kFile), l.section, l.key), l.value);
            EXPECT_EQ(ours.text(l.section, l.key, kSectionSentinel), l.value);
        }
    }
}

TEST_F(SettingsStore, FilesNotHeldExactlyAreKeptAside) {
    // The order of the cases matters. Copies stay on disk from one case to the next, so each new
    // one takes the next free name; the exact file in the first case takes none.
    struct Aside {
        const char* what;
        std::string file;
        bool noteInexact;  // what the loader found
        const char* keptAs;
    } cases[] = {
        {"exact", "[test]\r\nuse_alert=1\r\n", false, nullptr},
        {"a value the loader could not decode", "[test]\r\nuse_alert=1\r\n", true, "test.ini.kept"},
        {"a line the loader never read", "[test]\r\nuse_alert=1\r\n; mine\r\n", false, "test.ini.kept-2"},
        {"binary junk",
         std::string("\x7F"
                     "ELF\x01\x00[test]\n",
                     10),
         false, "test.ini.kept-3"},
    };
    for (const Aside& c : cases) {
        SCOPED_TRACE(c.what);
        write_bytes(kFile, c.file);
        SettingsReading file = settings_open(kFile);
        // Reads the one key the loader knows, so that in the first case nothing is left unread and
        // in the third only the comment is.
        file.text("test", "use_alert", kGlobalSentinel);
        // Stands for a loader that got a value but could not make sense of it. The file's text
        // alone would count as exact in that case.
        if (c.noteInexact) file.note_inexact();
        EXPECT_EQ(settings_keep_aside_unless_exact(kFile, file), c.keptAs != nullptr);
        // Taken in every round, so the count below covers this case alone.
        const std::vector<std::string> notices = settings_take_notices();
        if (c.keptAs != nullptr) {
            EXPECT_EQ(bytes(c.keptAs), c.file);
            ASSERT_EQ(notices.size(), 1u);
            EXPECT_EQ(notices[0],
                      "test.ini holds lines Velmora will not write back as they stand (hand edits, "
                      "comments, or values it cannot keep exactly). The whole file was copied to " +
                          path(c.keptAs) + " before it is saved again.");
        } else {
            EXPECT_TRUE(notices.empty());
        }
    }
    EXPECT_FALSE(exists("test.ini.kept-4"));
    // The name a copy has while it is being written. It must be gone once the copy is complete.
    EXPECT_FALSE(exists("test.ini.kept-partial"));
    // No file: nothing to keep.
    DeleteFileA(path(kFile).c_str());
    SettingsReading none = settings_open(kFile);
    // Even a reading marked inexact makes no copy when there is no file to copy from.
    none.note_inexact();
    EXPECT_FALSE(settings_keep_aside_unless_exact(kFile, none));
    // Slots count from 1. The three copies go now, as TearDown does not know of them and could not
    // remove the folder.
    for (int slot = 1; slot <= 3; ++slot) DeleteFileA(settings_copy_name(path(kFile), "kept", slot).c_str());
}

// With every copy's name taken, the next copy replaces the oldest one and
// the others stay; a copy torn by a kill under its own name is never read
// as one and is replaced.
TEST_F(SettingsStore, TheTenthCopyReplacesTheOldest) {
    for (int slot = 1; slot <= kSettingsCopies; ++slot) {
        const std::string name = settings_copy_name(path(kFile), "kept", slot);
        {
            // The stream is closed by its own block before the file is opened again below. That
            // open allows no sharing and would fail while the stream still had the file.
            std::ofstream out(name, std::ios::binary);
            out << "copy " << slot;
        }
        HANDLE file = CreateFileA(name.c_str(), FILE_WRITE_ATTRIBUTES, 0, nullptr, OPEN_EXISTING, 0, nullptr);
        ASSERT_NE(file, INVALID_HANDLE_VALUE);
        // Slot 4 is the oldest.
        FILETIME time{static_cast<DWORD>(slot == 4 ? 1000 : 100000 + slot), 0x01D00000};
        // Only the last write time is set; the creation and access times are left alone. The high
        // halves are equal, so the low ones decide: 1000 for slot 4 against 100001 for slot 1. The
        // oldest is thus neither the first slot nor the last, and a choice by position would fail.
        ASSERT_TRUE(SetFileTime(file, nullptr, nullptr, &time));
        CloseHandle(file);
    }
    write_bytes("test.ini.kept-partial", "torn");
    const std::string file = "[test]\r\nuse_alert=1\r\nmine=1\r\n";
    write_bytes(kFile, file);
    SettingsReading reading = settings_open(kFile);
    // The key "mine" is left unread, which makes the reading inexact and calls for a copy.
    reading.text("test", "use_alert", kGlobalSentinel);
    EXPECT_TRUE(settings_keep_aside_unless_exact(kFile, reading));
    EXPECT_EQ(bytes("test.ini.kept-4"), file);
    // A neighbour of the replaced slot keeps its content, and no tenth name is made up.
    EXPECT_EQ(bytes("test.ini.kept-3"), "copy 3");
    EXPECT_FALSE(exists("test.ini.kept-10"));
    EXPECT_FALSE(exists("test.ini.kept-partial"));
    for (int slot = 1; slot <= kSettingsCopies; ++slot)
        DeleteFileA(settings_copy_name(path(kFile), "kept", slot).c_str());
}

// Another program holds the file without read sharing: the reading is empty,
// and no save goes over the file until a later reading succeeds.
TEST_F(SettingsStore, AFileHeldByAnotherProgramIsNeverSavedOver) {
    const std::string file = "[test]\r\nuse_alert=0\r\n[record 0]\r\naddress=a@example.com\r\n";
    write_bytes(kFile, file);
    // A share mode of 0 makes every other open for reading fail until the handle is closed, as
    // settings_file_holder.cpp does from a process of its own.
    HANDLE held = CreateFileA(path(kFile).c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    const DWORD start = GetTickCount();
    const Loaded loaded = load();
    const DWORD took = GetTickCount() - start;
    EXPECT_TRUE(loaded.records.empty());
    // The bound is below the two seconds so that coarse timers do not fail the test. The unsigned
    // subtraction stays right even if the tick count wraps in between.
    EXPECT_GE(took, 1500u);  // tried again for about two seconds
    CloseHandle(held);
    const std::string words =
        "test.ini could not be read: it is in use by another program. Your settings are kept; close that "
        "program and restart Velmora.";
    EXPECT_EQ(settings_take_notices(), std::vector<std::string>{words});

    // Let go now, but read as missing: still held.
    EXPECT_FALSE(save(1, {}));
    // The file is free again by now, yet the save was refused: what counts is the last reading,
    // not the present state of the file. The failure carries the same words as the notice.
    const SaveFailure& failure = settings_last_save_failure();
    EXPECT_EQ(failure.told, words);
    EXPECT_TRUE(settings_keep_unsaved().empty());  // nothing written beside it either
    EXPECT_FALSE(exists("test.ini.unsaved"));
    EXPECT_EQ(bytes(kFile), file);

    // Read at last: saves go over it again.
    EXPECT_EQ(load().records.size(), 1u);
    // It is the successful load just above that allows this save; letting go of the file was not
    // enough.
    EXPECT_TRUE(save(1, {}));
    EXPECT_EQ(bytes(kFile), "[test]\r\nuse_alert=1\r\n");
}

// A read-only file is not replaced (as Windows' rename refuses to); the
// settings the save would have written are kept beside it at "stop". A
// hidden file stays hidden.
TEST_F(SettingsStore, AttributesAreKeptOrTheSaveRefused) {
    const std::string file = "[test]\r\nuse_alert=0\r\n";
    write_bytes(kFile, file);
    ASSERT_TRUE(SetFileAttributesA(path(kFile).c_str(), FILE_ATTRIBUTE_READONLY));
    EXPECT_FALSE(save(1, {}));
    EXPECT_EQ(settings_last_save_failure().reason, "the file is read-only");
    EXPECT_EQ(bytes(kFile), file);
    // The refused save must not have cleared the mark either.
    EXPECT_NE(GetFileAttributesA(path(kFile).c_str()) & FILE_ATTRIBUTE_READONLY, 0u);
    // Writes the refused settings to a file beside the real one and returns the words for the
    // user, which name both the reason and that file.
    const std::string told = settings_keep_unsaved();
    EXPECT_NE(told.find("the file is read-only"), std::string::npos) << told;
    EXPECT_NE(told.find(path("test.ini.unsaved")), std::string::npos) << told;
    // Holds use_alert=1 from the refused save, while the real file still says 0.
    EXPECT_EQ(bytes("test.ini.unsaved"), "[test]\r\nuse_alert=1\r\n");
    EXPECT_TRUE(settings_keep_unsaved().empty());  // told once
    // Windows does not delete a read-only file, so the mark has to go before TearDown and before
    // the next part of the test.
    ASSERT_TRUE(SetFileAttributesA(path(kFile).c_str(), FILE_ATTRIBUTE_NORMAL));
    DeleteFileA(path("test.ini.unsaved").c_str());

    ASSERT_TRUE(SetFileAttributesA(path(kFile).c_str(), FILE_ATTRIBUTE_HIDDEN));
    // Without a hidden mark to keep, the rest would prove nothing. The skip leaves the test here,
    // and TearDown still runs.
    if ((GetFileAttributesA(path(kFile).c_str()) & FILE_ATTRIBUTE_HIDDEN) == 0)
        GTEST_SKIP() << "this file system keeps no hidden mark";
    EXPECT_TRUE(save(1, {}));
    EXPECT_EQ(bytes(kFile), "[test]\r\nuse_alert=1\r\n");
    // The save puts a new file in place of the old one, so the mark has to be carried over to it.
    EXPECT_NE(GetFileAttributesA(path(kFile).c_str()) & FILE_ATTRIBUTE_HIDDEN, 0u);
    SetFileAttributesA(path(kFile).c_str(), FILE_ATTRIBUTE_NORMAL);
}

TEST_F(SettingsStore, ValuesAtTheEdges) {
    // One character more than the reader returns.
    const std::string longValue(1024, 'v');
    write_bytes(kFile,
                "[test]\r\nuse_alert=\r\n"
                "[record 0]\r\naddress=Not found\r\nother=not found\r\nlong=" +
                    longValue + "\r\n");
    SettingsReading file = settings_open(kFile);
    // An empty value is a value, not the sentinel; it reads as 0.
    EXPECT_EQ(file.text("test", "use_alert", kGlobalSentinel), "");
    // 0 and not the built-in 7, since the key is there and its empty text converts to 0.
    EXPECT_EQ(load().useAlert, 0);
    // A missing key gives the sentinel.
    EXPECT_EQ(file.text("test", "absent", kGlobalSentinel), std::nullopt);
    // Exactly the sentinel counts as missing; other letter case does not.
    EXPECT_EQ(file.text("record 0", "address", kSectionSentinel), std::nullopt);
    EXPECT_EQ(file.text("record 0", "other", kSectionSentinel), "not found");
    // A value longer than the buffer is cut to its first 1023 characters,
    // and the reading is no longer exact.
    EXPECT_EQ(file.text("record 0", "long", kSectionSentinel), longValue.substr(0, 1023));
    EXPECT_FALSE(file.exact());
    // Section and key names match without regard to case.
    EXPECT_EQ(file.text("RECORD 0", "OTHER", kSectionSentinel), "not found");
}

TEST_F(SettingsStore, MissingFileGivesEverySentinel) {
    EXPECT_EQ(settings_open(kFile).text("test", "use_alert", kGlobalSentinel), std::nullopt);
    EXPECT_EQ(load().useAlert, 7);
}

TEST_F(SettingsStore, DirectoryTooLongDropsTheSave) {
    ASSERT_TRUE(save(1, {}));
    // Hides the fixture's path() inside this test.
    char path[kSettingsPathSize];
    // The longest directory whose path still fits, and one byte more.
    const std::string fits(kSettingsPathSize - 1 - std::strlen(kFile), 'd');
    // The folder has no backslash at its end, and the length checked below leaves no room for one:
    // settings_path() joins folder and name with nothing between. With the 8 characters of
    // "test.ini", the longest folder is kSettingsPathSize - 9.
    use_directory(fits);
    ASSERT_TRUE(settings_path(kFile, path));
    EXPECT_EQ(std::strlen(path), static_cast<std::size_t>(kSettingsPathSize - 1));
    use_directory(fits + "d");
    EXPECT_FALSE(settings_path(kFile, path));
    // A failed call leaves an empty string, not a path cut short that might name some other file.
    EXPECT_EQ(path[0], '\0');

    SettingsWriter writer(kFile, kTempFile);
    EXPECT_FALSE(writer.ok());
    // Writing to a writer that never opened is allowed and has no effect, so a caller may leave
    // the check to commit(), which gives false.
    writer.header("test");
    writer.value("use_alert", 0);
    EXPECT_FALSE(writer.commit());
    EXPECT_EQ(settings_open(kFile).text("test", "use_alert", kGlobalSentinel), std::nullopt);

    use_directory(directory_);
    // The save made before the folder changed is still there, untouched by the dropped one.
    EXPECT_EQ(bytes(kFile), "[test]\r\nuse_alert=1\r\n");
}

TEST_F(SettingsStore, NoDirectoryNoPath) {
    // Sets the global to null, as TearDown does. Without a folder there is no path, and a save
    // gives false instead of writing to the current directory.
    use_directory("");
    char path[kSettingsPathSize];
    EXPECT_FALSE(settings_path(kFile, path));
    EXPECT_FALSE(save(1, {}));
}

}  // namespace
