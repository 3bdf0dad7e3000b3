// The settings store against Windows' own profile reader, in a temporary
// settings folder of its own.
#include "frame/settings/settings_store.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "frame/host/frame_state.h"

namespace {

constexpr const char* kFile = "test.ini";
constexpr const char* kTempFile = "test-temp.ini";

// One record of a small file of the kind the plug-ins write: a global
// section, then one numbered section per record that is not removed.
struct Record {
    std::string address;
    int interval;
    bool removed;
};

struct Loaded {
    int useAlert = 7;  // the built-in default
    std::vector<Record> records;
};

bool save(int useAlert, const std::vector<Record>& records) {
    SettingsWriter writer(kFile, kTempFile);
    if (!writer.ok()) return false;
    writer.header("test");
    writer.value("use_alert", useAlert);
    int number = 0;
    for (const Record& record : records) {
        if (record.removed) continue;
        writer.header(numbered_section("record %d", number++).c_str());
        writer.value("address", record.address.c_str());
        writer.value("interval", record.interval);
    }
    return writer.commit();
}

Loaded load() {
    Loaded loaded;
    std::string value;
    if (settings_read(kFile, "test", "use_alert", kGlobalSentinel, value))
        loaded.useAlert = settings_atoi(value.c_str());
    for (int number = 0;; ++number) {
        const std::string section = numbered_section("record %d", number);
        if (!settings_read(kFile, section.c_str(), "address", kSectionSentinel, value)) break;
        Record record{value, 300, false};
        if (settings_read(kFile, section.c_str(), "interval", kSectionSentinel, value))
            record.interval = settings_atoi(value.c_str());
        loaded.records.push_back(record);
    }
    return loaded;
}

class SettingsStore : public ::testing::Test {
protected:
    void SetUp() override {
        char temp[MAX_PATH];
        ASSERT_NE(GetTempPathA(sizeof temp, temp), 0u);
        directory_ = std::string(temp) + "velmora-settings-" + std::to_string(GetCurrentProcessId()) + "-" +
                     ::testing::UnitTest::GetInstance()->current_test_info()->name() + "\\";
        CreateDirectoryA(directory_.c_str(), nullptr);
        use_directory(directory_);
    }

    void TearDown() override {
        DeleteFileA(path(kFile).c_str());
        DeleteFileA(path(kTempFile).c_str());
        RemoveDirectoryA(directory_.c_str());
        use_directory("");
    }

    void use_directory(const std::string& directory) {
        std::free(g_frame.settingsDirectory);
        g_frame.settingsDirectory = directory.empty() ? nullptr : _strdup(directory.c_str());
    }

    std::string path(const char* name) const { return directory_ + name; }

    bool exists(const char* name) const { return GetFileAttributesA(path(name).c_str()) != INVALID_FILE_ATTRIBUTES; }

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
    ASSERT_TRUE(save(0, {{"z@example.com", 1, false}}));
    EXPECT_EQ(bytes(kFile), "[test]\r\nuse_alert=0\r\n[record 0]\r\naddress=z@example.com\r\ninterval=1\r\n");
    EXPECT_FALSE(exists(kTempFile));
}

TEST_F(SettingsStore, LeftoverTemporaryFileIsNeverReadAndIsReplaced) {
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
        SettingsWriter writer(kFile, kTempFile);
        ASSERT_TRUE(writer.ok());
        writer.header("test");
        writer.value("use_alert", 0);
    }
    EXPECT_FALSE(exists(kTempFile));
    EXPECT_EQ(bytes(kFile), "[test]\r\nuse_alert=1\r\n");
}

TEST_F(SettingsStore, MissingNumberedSectionEndsTheRecords) {
    write_bytes(kFile,
                "[test]\r\nuse_alert=1\r\n[record 0]\r\naddress=a@example.com\r\n"
                "[record 2]\r\naddress=c@example.com\r\n");
    const Loaded loaded = load();
    ASSERT_EQ(loaded.records.size(), 1u);
    EXPECT_EQ(loaded.records[0].address, "a@example.com");
    EXPECT_EQ(loaded.records[0].interval, 300);  // missing key: the field keeps its value
}

TEST_F(SettingsStore, ValuesAtTheEdges) {
    const std::string longValue(1024, 'v');
    write_bytes(kFile,
                "[test]\r\nuse_alert=\r\n"
                "[record 0]\r\naddress=Not found\r\nother=not found\r\nlong=" +
                    longValue + "\r\n");
    std::string value = "untouched";
    // An empty value is a value, not the sentinel; it reads as 0.
    ASSERT_TRUE(settings_read(kFile, "test", "use_alert", kGlobalSentinel, value));
    EXPECT_EQ(value, "");
    EXPECT_EQ(load().useAlert, 0);
    // A missing key gives the sentinel; the value is left as it was.
    value = "untouched";
    EXPECT_FALSE(settings_read(kFile, "test", "absent", kGlobalSentinel, value));
    EXPECT_EQ(value, "untouched");
    // Exactly the sentinel counts as missing; other letter case does not.
    EXPECT_FALSE(settings_read(kFile, "record 0", "address", kSectionSentinel, value));
    ASSERT_TRUE(settings_read(kFile, "record 0", "other", kSectionSentinel, value));
    EXPECT_EQ(value, "not found");
    // A value longer than the buffer is cut to its first 1023 characters.
    ASSERT_TRUE(settings_read(kFile, "record 0", "long", kSectionSentinel, value));
    EXPECT_EQ(value, longValue.substr(0, 1023));
    // Section and key names match without regard to case.
    ASSERT_TRUE(settings_read(kFile, "RECORD 0", "OTHER", kSectionSentinel, value));
    EXPECT_EQ(value, "not found");
}

TEST_F(SettingsStore, MissingFileGivesEverySentinel) {
    std::string value;
    EXPECT_FALSE(settings_read(kFile, "test", "use_alert", kGlobalSentinel, value));
    EXPECT_EQ(load().useAlert, 7);
}

TEST_F(SettingsStore, DirectoryTooLongDropsTheSave) {
    ASSERT_TRUE(save(1, {}));
    char path[kSettingsPathSize];
    // The longest directory whose path still fits, and one byte more.
    const std::string fits(kSettingsPathSize - 1 - std::strlen(kFile), 'd');
    use_directory(fits);
    ASSERT_TRUE(settings_path(kFile, path));
    EXPECT_EQ(std::strlen(path), static_cast<std::size_t>(kSettingsPathSize - 1));
    use_directory(fits + "d");
    EXPECT_FALSE(settings_path(kFile, path));
    EXPECT_EQ(path[0], '\0');

    SettingsWriter writer(kFile, kTempFile);
    EXPECT_FALSE(writer.ok());
    writer.header("test");
    writer.value("use_alert", 0);
    EXPECT_FALSE(writer.commit());
    std::string value;
    EXPECT_FALSE(settings_read(kFile, "test", "use_alert", kGlobalSentinel, value));

    use_directory(directory_);
    EXPECT_EQ(bytes(kFile), "[test]\r\nuse_alert=1\r\n");
}

TEST_F(SettingsStore, NoDirectoryNoPath) {
    use_directory("");
    char path[kSettingsPathSize];
    EXPECT_FALSE(settings_path(kFile, path));
    EXPECT_FALSE(save(1, {}));
}

}  // namespace
