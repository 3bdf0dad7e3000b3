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

// Bare names, which the store joins to g_frame.settingsDirectory. The writer fills the temporary
// name and commit moves the contents to the real one.
constexpr const char* kFile = "test.ini";
constexpr const char* kTempFile = "test-temp.ini";

// One record of a small file of the kind the plug-ins write: a global
// section, then one numbered section per record that is not removed.
struct Record {
    std::string address;
    int interval;
    // Makes save() skip the record. It is not written to the file, so load() sets it to false.
    bool removed;
};

// The default of 7 differs from the 0 and 1 the tests save, so a 7 after load() shows that nothing
// was read from the file.
struct Loaded {
    int useAlert = 7;  // the built-in default
    std::vector<Record> records;
};

// Writes in file order, since a value belongs to the header written last. False means that the
// writer could not start or that the commit failed.
bool save(int useAlert, const std::vector<Record>& records) {
    SettingsWriter writer(kFile, kTempFile);
    if (!writer.ok()) return false;
    writer.header("test");
    writer.value("use_alert", useAlert);
    // Advances only for records that are kept, so the position in the vector and the section
    // number part ways after the first removed record.
    int number = 0;
    for (const Record& record : records) {
        if (record.removed) continue;
        writer.header(numbered_section("record %d", number++).c_str());
        writer.value("address", record.address.c_str());
        writer.value("interval", record.interval);
    }
    // The new contents take the place of the real file here; a writer destroyed before this call
    // leaves the old file as it was.
    return writer.commit();
}

// Goes by the section numbers found in the file, not by counting up from 0 until one is missing,
// so a gap does not hide the records after it.
Loaded load() {
    Loaded loaded;
    SettingsReading file = settings_open(kFile);
    // A missing key gives no number and the default stays. An empty value does give a number, 0,
    // and replaces the default.
    if (std::optional<int> useAlert = file.number("test", "use_alert", kGlobalSentinel)) loaded.useAlert = *useAlert;
    for (int number : file.numbered_sections("record ")) {
        const std::string section = numbered_section("record %d", number);
        const std::optional<std::string> address = file.text(section, "address", kSectionSentinel);
        // The address decides whether a record exists: a section holding only an interval is
        // dropped.
        if (!address) continue;
        // 300 is the interval a record keeps when its section has no such key.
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
    char buffer[kSettingsValueSize] = {};
    // The full path matters: given a bare file name, this Windows function looks in the Windows
    // directory and not in the test's folder.
    GetPrivateProfileStringA(section, key, kSectionSentinel, buffer, sizeof buffer, path.c_str());
    // The comparison respects letter case, so a stored "not found" is a value while a stored
    // sentinel looks the same as a missing key. SettingsReading::text() is held to the same rule.
    if (std::strcmp(buffer, kSectionSentinel) == 0) return std::nullopt;
    return std::string(buffer);
}

// Gives each test its own folder and points the global g_frame.settingsDirectory at it. The
// process id and the test name in the folder's name keep tests running at the same time out of
// each other's files.
class SettingsStore : public ::testing::Test {
protected:
    void SetUp() override {
        char temp[MAX_PATH];
        ASSERT_NE(GetTempPathA(sizeof temp, temp), 0u);
        // The closing separator is required, because path() appends file names directly.
        directory_ = std::string(temp) + "velmora-settings-" + std::to_string(GetCurrentProcessId()) + "-" +
                     ::testing::UnitTest::GetInstance()->current_test_info()->name() + "\\";
        CreateDirectoryA(directory_.c_str(), nullptr);
        use_directory(directory_);
    }

    // RemoveDirectoryA removes only an empty folder, and just the two usual files are deleted
    // here. A test that creates others must delete them itself.
    void TearDown() override {
        DeleteFileA(path(kFile).c_str());
        DeleteFileA(path(kTempFile).c_str());
        RemoveDirectoryA(directory_.c_str());
        // Frees the copied string and leaves the global null, so that later code does not point at
        // the removed folder.
        use_directory("");
    }

    // The global owns memory from malloc: the old string is freed and the new one is copied with
    // _strdup. An empty argument stands for no directory and is stored as null, not as an empty
    // string.
    void use_directory(const std::string& directory) {
        std::free(g_frame.settingsDirectory);
        g_frame.settingsDirectory = directory.empty() ? nullptr : _strdup(directory.c_str());
    }

    std::string path(const char* name) const { return directory_ + name; }

    bool exists(const char* name) const { return GetFileAttributesA(path(name).c_str()) != INVALID_FILE_ATTRIBUTES; }

    // Binary mode keeps "\r\n" as two characters, so the tests can compare line endings. A file
    // that cannot be opened gives an empty string.
    std::string bytes(const char* name) const {
        std::ifstream in(path(name), std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

    // Replaces the whole file, without turning "\n" into "\r\n". The stream closes on return, so
    // the content is there for the reader that opens next.
    void write_bytes(const char* name, const std::string& content) const {
        std::ofstream out(path(name), std::ios::binary);
        out << content;
    }

    // Stays the same when a test points the store elsewhere with use_directory(), so path() and
    // the cleanup still reach the test's own files.
    std::string directory_;
};

TEST_F(SettingsStore, WithoutRecordsTheGlobalSectionStandsAlone) {
    // Having no records and having only a removed one must give the same bytes. The second round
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
    // The middle record is removed, so c, third in the vector, is written as record 1 and not as
    // record 2.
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
    // The second save is shorter on purpose: if it updated the old file key by key, record 1 from
    // the first save would survive.
    ASSERT_TRUE(save(0, {{"z@example.com", 1, false}}));
    EXPECT_EQ(bytes(kFile), "[test]\r\nuse_alert=0\r\n[record 0]\r\naddress=z@example.com\r\ninterval=1\r\n");
    EXPECT_FALSE(exists(kTempFile));
}

TEST_F(SettingsStore, LeftoverTemporaryFileIsNeverReadAndIsReplaced) {
    // Breaks off inside a value, with no line ending, as a save killed halfway would leave it.
    const std::string leftover = "[test]\r\nuse_alert=1\r\n[record 0]\r\naddress=half";
    write_bytes(kTempFile, leftover);
    const Loaded before = load();
    // The leftover says 1, so the default of 7 proves that it was not taken for the real file.
    EXPECT_EQ(before.useAlert, 7);
    EXPECT_TRUE(before.records.empty());

    ASSERT_TRUE(save(0, {{"new@example.com", 30, false}}));
    EXPECT_FALSE(exists(kTempFile));
    EXPECT_EQ(bytes(kFile), "[test]\r\nuse_alert=0\r\n[record 0]\r\naddress=new@example.com\r\ninterval=30\r\n");
}

TEST_F(SettingsStore, UncommittedWriterLeavesTheRealFileAlone) {
    ASSERT_TRUE(save(1, {}));
    {
        // The inner block ends the writer's life without a commit. Its destructor must then remove
        // the temporary file, and the 0 written here must not reach the real one.
        SettingsWriter writer(kFile, kTempFile);
        ASSERT_TRUE(writer.ok());
        writer.header("test");
        writer.value("use_alert", 0);
    }
    EXPECT_FALSE(exists(kTempFile));
    EXPECT_EQ(bytes(kFile), "[test]\r\nuse_alert=1\r\n");
}

TEST_F(SettingsStore, NumberedSectionsAreReadAcrossGaps) {
    // Record 2 stands before record 0 to show that loading goes by number. Record 5 has an
    // interval but no address, so two records come back from three sections.
    write_bytes(kFile,
                "[test]\r\nuse_alert=1\r\n[record 2]\r\naddress=c@example.com\r\n"
                "[record 0]\r\naddress=a@example.com\r\n[record 5]\r\ninterval=9\r\n");
    const Loaded loaded = load();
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
        // Opened only after the case has been written, since each round replaces the file.
        SettingsReading ours = settings_open(kFile);
        for (const SettingsLookup& l : c.lookups) {
            SCOPED_TRACE(std::string(l.section) + " / " + l.key);
            // Both readers are compared with the table and not with each other, so a failure tells
            // which of them differs.
            EXPECT_EQ(profile_value(path(kFile), l.section, l.key), l.value);
            EXPECT_EQ(ours.text(l.section, l.key, kSectionSentinel), l.value);
        }
    }
}

// The rows run in order and build on each other: the copy kept by the second row still exists in
// the third, which therefore gets the suffix "-2".
TEST_F(SettingsStore, FilesNotHeldExactlyAreKeptAside) {
    struct Aside {
        const char* what;
        std::string file;
        bool noteInexact;  // what the loader found
        const char* keptAs;
    } cases[] = {
        {"exact", "[test]\r\nuse_alert=1\r\n", false, nullptr},
        {"a value the loader could not decode", "[test]\r\nuse_alert=1\r\n", true, "test.ini.unreadable"},
        {"binary junk",
         std::string("\x7F"
                     "ELF\x01\x00[test]\n",
                     10),
         false, "test.ini.unreadable-2"},
    };
    for (const Aside& c : cases) {
        SCOPED_TRACE(c.what);
        write_bytes(kFile, c.file);
        SettingsReading file = settings_open(kFile);
        // The bytes of this row are the same as in the exact row, so the loader's note alone
        // causes the copy.
        if (c.noteInexact) file.note_inexact();
        EXPECT_EQ(settings_keep_aside_unless_exact(kFile, file), c.keptAs != nullptr);
        if (c.keptAs != nullptr) {
            EXPECT_EQ(bytes(c.keptAs), c.file);
        }
    }
    // Two rows asked for a copy and took two names; a third name would mean that the exact row had
    // left one as well.
    EXPECT_FALSE(exists("test.ini.unreadable-3"));
    // TearDown does not know these names, and its folder removal would fail with them inside.
    DeleteFileA(path("test.ini.unreadable").c_str());
    DeleteFileA(path("test.ini.unreadable-2").c_str());
    // No file: nothing to keep.
    DeleteFileA(path(kFile).c_str());
    SettingsReading none = settings_open(kFile);
    // Even a reading marked inexact has nothing to keep when there is no file, so the result is
    // false.
    none.note_inexact();
    EXPECT_FALSE(settings_keep_aside_unless_exact(kFile, none));
}

TEST_F(SettingsStore, ValuesAtTheEdges) {
    // One more than fits: the buffer holds 1023 characters and the terminator.
    const std::string longValue(1024, 'v');
    write_bytes(kFile,
                "[test]\r\nuse_alert=\r\n"
                "[record 0]\r\naddress=Not found\r\nother=not found\r\nlong=" +
                    longValue + "\r\n");
    SettingsReading file = settings_open(kFile);
    // An empty value is a value, not the sentinel; it reads as 0.
    EXPECT_EQ(file.text("test", "use_alert", kGlobalSentinel), "");
    // load() opens a reading of its own, so the empty number it meets does not affect the
    // exactness of the reading above.
    EXPECT_EQ(load().useAlert, 0);
    // A missing key gives the sentinel.
    EXPECT_EQ(file.text("test", "absent", kGlobalSentinel), std::nullopt);
    // Exactly the sentinel counts as missing; other letter case does not.
    EXPECT_EQ(file.text("record 0", "address", kSectionSentinel), std::nullopt);
    EXPECT_EQ(file.text("record 0", "other", kSectionSentinel), "not found");
    // Must come before the long value is read. An empty text, an absent key and a stored sentinel
    // have not spoiled exactness up to here.
    EXPECT_TRUE(file.exact());
    // A value longer than the buffer is cut to its first 1023 characters,
    // and the reading is no longer exact.
    EXPECT_EQ(file.text("record 0", "long", kSectionSentinel), longValue.substr(0, 1023));
    EXPECT_FALSE(file.exact());
    // Section and key names match without regard to case.
    EXPECT_EQ(file.text("RECORD 0", "OTHER", kSectionSentinel), "not found");
}

// A missing file is no error for the loader: the reading opens, finds nothing, and the built-in
// default stays.
TEST_F(SettingsStore, MissingFileGivesEverySentinel) {
    EXPECT_EQ(settings_open(kFile).text("test", "use_alert", kGlobalSentinel), std::nullopt);
    EXPECT_EQ(load().useAlert, 7);
}

TEST_F(SettingsStore, DirectoryTooLongDropsTheSave) {
    // Puts a known file into the real folder first, so that the end of the test can show that the
    // failed save did not touch it.
    ASSERT_TRUE(save(1, {}));
    char path[kSettingsPathSize];
    // The longest directory whose path still fits, and one byte more.
    const std::string fits(kSettingsPathSize - 1 - std::strlen(kFile), 'd');
    use_directory(fits);
    ASSERT_TRUE(settings_path(kFile, path));
    EXPECT_EQ(std::strlen(path), static_cast<std::size_t>(kSettingsPathSize - 1));
    use_directory(fits + "d");
    EXPECT_FALSE(settings_path(kFile, path));
    // Failure leaves an empty string and not a shortened path, which could name some other file.
    EXPECT_EQ(path[0], '\0');

    // Callers may go on after a failed start: header() and value() do nothing harmful, and
    // commit() reports the failure.
    SettingsWriter writer(kFile, kTempFile);
    EXPECT_FALSE(writer.ok());
    writer.header("test");
    writer.value("use_alert", 0);
    EXPECT_FALSE(writer.commit());
    EXPECT_EQ(settings_open(kFile).text("test", "use_alert", kGlobalSentinel), std::nullopt);

    use_directory(directory_);
    EXPECT_EQ(bytes(kFile), "[test]\r\nuse_alert=1\r\n");
}

TEST_F(SettingsStore, NoDirectoryNoPath) {
    // Leaves the global null. Path building and saving must both fail then, and not fall back to
    // the current directory.
    use_directory("");
    char path[kSettingsPathSize];
    EXPECT_FALSE(settings_path(kFile, path));
    EXPECT_FALSE(save(1, {}));
}

}  // namespace
