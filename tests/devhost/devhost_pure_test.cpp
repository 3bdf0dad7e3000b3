// The development host's pure parts: the transcript's JSON texts, the
// script's words, the command line and the contact-list model.
#include <gtest/gtest.h>

#include <cstring>

#include "core/alert_store.h"
#include "core/contact_list.h"
#include "core/host_options.h"
#include "script/script_line.h"
#include "transcript/json_text.h"
#include "windows/alert_markup.h"
#include "windows/window_layout.h"

TEST(JsonText, Windows1252BecomesQuotedUtf8) {
    const struct {
        const char* cp1252;
        const char* json;
    } cases[] = {
        {"Work (3)", "\"Work (3)\""},
        {"72\xB0/75\xB0", "\"72\xC2\xB0/75\xC2\xB0\""},
        {"\x80 \x9F \xE9", "\"\xE2\x82\xAC \xC5\xB8 \xC3\xA9\""},
        {"\x81", "\"\xC2\x81\""},  // undefined in the code page: kept as its code point
        {"say \"hi\"\\", "\"say \\\"hi\\\"\\\\\""},
        {"a\nb\tc\x01", "\"a\\nb\\tc\\u0001\""},
    };
    for (const auto& c : cases) EXPECT_EQ(json_text(c.cp1252), c.json) << c.cp1252;
    // A missing text is the bare word null, which keeps it apart from an empty one.
    EXPECT_EQ(json_text(nullptr), "null");
}

TEST(ScriptLine, WordsQuotesAndComments) {
    const struct {
        const char* line;
        std::vector<std::string> words;
    } cases[] = {
        {"event start", {"event", "start"}},
        {"  \t", {}},
        {"# prefs-show POP-3", {}},
        {"set-text \"dialog:Add a zipcode...\" 1004 \"\"", {"set-text", "dialog:Add a zipcode...", "1004", ""}},
        {"click dialog:\"POP3 Account Details\" 1", {"click", "dialog:POP3 Account Details", "1"}},
        {"wait-for '\"what\":\"listAddEntry\".*\\(0\\)' 500",
         {"wait-for", "\"what\":\"listAddEntry\".*\\(0\\)", "500"}},
        {"rename Work \"say \\\"hi\\\" \\\\ 'x'\"", {"rename", "Work", "say \"hi\" \\ 'x'"}},
        {"menu #12 Check\\ now\r", {"menu", "#12", "Check\\", "now"}},
    };
    for (const auto& c : cases) {
        std::vector<std::string> words;
        std::string error;
        EXPECT_TRUE(split_script_line(c.line, words, error)) << c.line;
        EXPECT_EQ(words, c.words) << c.line;
    }
    // Where the words start, so that one can be left out of a line as written.
    std::vector<std::string> words;
    std::vector<std::size_t> starts;
    std::string error;
    ASSERT_TRUE(split_script_line("set-text dialog:\"A B\" 1003 \"x y\"", words, starts, error));
    // Offsets count the line as written, quotes included: dialog:"A B" starts at 9 and takes 12
    // characters, so after a blank 1003 starts at 22. A quoted word starts at its quote, here 27.
    EXPECT_EQ(starts, (std::vector<std::size_t>{0, 9, 22, 27}));

    for (const char* unclosed : {"click \"dialog:x 1", "wait-for 'abc"}) {
        // Filled beforehand to show that a refused line empties the list, so no words of an
        // earlier line remain.
        std::vector<std::string> words{"left over"};
        std::string error;
        EXPECT_FALSE(split_script_line(unclosed, words, error)) << unclosed;
        EXPECT_TRUE(words.empty());
        EXPECT_FALSE(error.empty());
    }
}

// The accepted line comes first, and its result stays in `options` for the refusals below.
TEST(HostOptions, CommandLine) {
    HostOptions options;
    std::string error;
    ASSERT_TRUE(parse_host_options({"--plugin", "a.dll", "--plugin", "b.dll", "--settings-dir", "Z:\\s", "--seconds",
                                    "5", "--script", "-", "--test-mode", "--no-window"},
                                   options, error))
        << error;
    EXPECT_EQ(options.plugins, (std::vector<std::string>{"a.dll", "b.dll"}));
    // The folder gets a closing backslash when it has none, so the value differs from the
    // argument.
    EXPECT_EQ(options.settingsDir, "Z:\\s\\");
    EXPECT_EQ(options.seconds, 5);
    // A lone dash is taken as the value of --script, not as an option.
    EXPECT_EQ(options.script, "-");
    EXPECT_TRUE(options.testMode && options.noWindow && !options.noProxyTable);

    // Each line breaks one rule; the last three have an unknown option, a number that is not one,
    // and an option whose value is missing at the end.
    const std::vector<std::vector<std::string>> refused = {
        {"--settings-dir", "Z:\\s"},  // no plug-in
        {"--plugin", "a.dll"},        // no settings folder
        {"--plugin", "a.dll", "--settings-dir", "Z:\\s", "--verbose"},
        {"--plugin", "a.dll", "--settings-dir", "Z:\\s", "--seconds", "ten"},
        {"--plugin", "a.dll", "--settings-dir"},
    };
    for (const auto& args : refused) {
        error.clear();
        // `options` still holds two plug-ins and a folder from the accepted line, so the first two
        // refusals also show that values from an earlier call do not count.
        EXPECT_FALSE(parse_host_options(args, options, error)) << args.back();
        EXPECT_FALSE(error.empty());
    }
}

namespace {

// An id of -1 means none. Zeroing alone would leave 0 in `otherIds`, hence the loop.
ListEntry record(int sectionId, int groupId, int entryId) {
    ListEntry entry{};
    for (int& id : entry.otherIds) id = -1;
    entry.sectionId = sectionId;
    entry.groupId = groupId;
    entry.entryId = entryId;
    entry.shown = 1;
    entry.expandState = 1;
    return entry;
}

// The key serves as the text too, and may be null for a section without a key. A failed check here
// is an EXPECT, since ASSERT needs a function that returns nothing.
int add_section(ContactList& list, const char* plugin, const char* key) {
    ListEntry entry = record(-1, -1, -1);
    entry.isSection = 1;
    entry.isGroup = -1;
    entry.text = key;
    entry.sectionKey = key;
    int result = list.add(plugin, entry, std::nullopt);
    EXPECT_EQ(result, entry.sectionId);  // the id is written into the caller's record
    return entry.sectionId;
}

// Adds directly under the section when `group` is -1. The plug-in is skyvane.dll whatever section
// is given, so a test can also put its entry into another plug-in's section.
int add_item(ContactList& list, int section, int group, const char* text, bool isGroup = false) {
    ListEntry entry = record(section, group, -1);
    entry.isGroup = isGroup ? 1 : 0;
    entry.text = text;
    return list.add("skyvane.dll", entry, std::nullopt);
}

}  // namespace

TEST(ContactList, SectionsGroupsAndCounts) {
    ContactList list;
    const int web = add_section(list, "skyvane.dll", "web");
    const int group = add_item(list, web, -1, "Weather", true);
    const int boston = add_item(list, web, group, "Boston");
    const int loose = add_item(list, web, -1, "Loose");
    const int mail = add_section(list, "pop3.dll", "mail");
    // Sections, groups and entries draw their ids from one count that starts at 1.
    EXPECT_EQ((std::vector<int>{web, group, boston, loose, mail}), (std::vector<int>{1, 2, 3, 4, 5}));
    EXPECT_EQ(add_item(list, 99, -1, "no section"), -1);
    // Boston exists but is an entry, so nothing can be put under it.
    EXPECT_EQ(add_item(list, web, boston, "not a group"), -1);

    // The group counts as well as its member: Weather, Boston and Loose.
    EXPECT_EQ(list.section_count(web), 3);
    EXPECT_EQ(list.section_count(mail), 0);
    EXPECT_EQ(list.group_count(group), 1);
    EXPECT_EQ(list.group_count(boston), 0);
    EXPECT_EQ(list.find("Boston")->id, boston);
    // A # before a number looks up by id; Loose has id 4.
    EXPECT_EQ(list.find("#4")->id, loose);
    EXPECT_EQ(list.find("Nowhere"), nullptr);

    // The group goes with its member and leaves its expand state behind.
    EXPECT_TRUE(list.set_expand_state(group, 0));
    // The group's id stands in both the group and the entry field. What comes back lists the group
    // before its member.
    auto removed = list.remove(record(-1, group, group));
    ASSERT_EQ(removed.size(), 2u);
    EXPECT_EQ(removed[0]->id, group);
    EXPECT_EQ(removed[1]->id, boston);
    // The 0 set on the group is still told for its plug-in after the group is gone; pop3.dll, for
    // which none was set, reads 1.
    EXPECT_EQ(list.expand_state("skyvane.dll", -1), 0);
    EXPECT_EQ(list.expand_state("pop3.dll", -1), 1);
    EXPECT_EQ(list.section_count(web), 1);

    // A section goes with everything in it; a section id is no entry.
    EXPECT_TRUE(list.remove(record(-1, -1, web)).empty());
    // Here the id is in the section field, and the section comes back with Loose, the one entry
    // left in it.
    removed = list.remove(record(web, -1, -1));
    ASSERT_EQ(removed.size(), 2u);
    EXPECT_EQ(list.section_count(web), 0);
    // The section left keeps its id 5; ids are not closed up after a removal. Its tooltip was
    // never set and is written as null.
    EXPECT_EQ(list.json(),
              "[{\"sectionId\":5,\"plugin\":\"pop3.dll\",\"sectionKey\":\"mail\",\"text\":\"mail\",\"tooltip\":null,"
              "\"entries\":[]}]");
}

TEST(ContactList, ASectionAddedAgainWithItsKeyGivesBackThatSection) {
    ContactList list;
    const int mail = add_section(list, "pop3.dll", "mail");
    const int entry = add_item(list, mail, -1, "Work (3)");
    // The same key from the same plug-in: that section, nothing added.
    EXPECT_EQ(add_section(list, "pop3.dll", "mail"), mail);
    // The entry added before is still there: adding the section again does not empty it.
    EXPECT_EQ(list.section_count(mail), 1);
    // Another key, or the same key of another plug-in, is a section of its own.
    const int other = add_section(list, "pop3.dll", "mail2");
    const int theirs = add_section(list, "skyvane.dll", "mail");
    EXPECT_NE(other, mail);
    EXPECT_NE(theirs, mail);
    // A section without a key is never matched.
    EXPECT_NE(add_section(list, "pop3.dll", nullptr), add_section(list, "pop3.dll", nullptr));
    // Six in all: mail, its entry, mail2, the other plug-in's mail and the two sections without a
    // key.
    EXPECT_EQ(list.snapshot().size(), 6u);
    // Once removed, the key adds a new section again.
    list.remove(record(mail, -1, -1));
    // The new section has an id above the entry's, so the old id of `mail` is not given out again.
    EXPECT_GT(add_section(list, "pop3.dll", "mail"), entry);
}

// Local buffers stand for the plug-in's memory; they are overwritten after the add to show what
// the list holds by itself.
TEST(ContactList, KeepsOwnCopiesOfTextsAndMenus) {
    ContactList list;
    const int section = add_section(list, "pop3.dll", "mail");
    char text[] = "Work (0)";
    char name[] = "Work";
    char data[] = "ann@work.test";
    MenuData menuData{0, nullptr};
    MenuEntry templ{};
    templ.type = kMenuTemplate;
    templ.data = &menuData;
    MenuEntry stray{};
    // The template is linked to a second entry so that the check on `next` below can show that the
    // copy drops the link.
    templ.next = &stray;
    ListEntry entry = record(section, -1, -1);
    entry.text = text;
    entry.name = name;
    entry.data = data;
    entry.editable = 1;
    entry.iconSet = 1;
    entry.menu = &templ;
    const int id = list.add("pop3.dll", entry, 108);
    // The closing zero is spared, so a list that had kept the pointer would find a readable but
    // wrong text.
    std::memset(text, 'x', sizeof text - 1);  // the plug-in's record is gone after the call
    std::memset(&templ, 0, sizeof templ);

    ListItemRef item = list.find("Work (0)");
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->id, id);
    EXPECT_EQ(list.find("Work")->id, id);
    EXPECT_STREQ(item->data_pointer(), "ann@work.test");
    // The data is equal but at another address: the list holds its own copy of the string. The
    // menu's data below is the opposite case, where the same pointer is kept.
    EXPECT_NE(item->data_pointer(), data);
    EXPECT_EQ(item->icon, 108);
    ASSERT_NE(item->menu, nullptr);
    EXPECT_EQ(item->menu->entry.type, kMenuTemplate);
    EXPECT_EQ(item->menu->entry.data, &menuData);  // handed back at "menu-destroy"
    EXPECT_EQ(item->menu->entry.next, nullptr);

    // An update names its entry by id and carries only the fields to change; an unknown id such as
    // 77 is answered with false.
    ListEntry update = record(section, -1, id);
    update.text = "Work (3)";
    update.iconSet = 1;
    EXPECT_TRUE(list.update_text(update));
    EXPECT_TRUE(list.update_icon(update, 109));
    EXPECT_FALSE(list.update_text(record(section, -1, 77)));
    EXPECT_EQ(*list.find_id(id)->text, "Work (3)");
    EXPECT_EQ(list.find_id(id)->icon, 109);

    // Taking the menus moves them out with their entry's id; the entry itself stays, without a
    // menu.
    auto menus = list.take_menus("pop3.dll");
    ASSERT_EQ(menus.size(), 1u);
    EXPECT_EQ(menus[0].first, id);
    EXPECT_EQ(list.find_id(id)->menu, nullptr);
}

// One alert stays open for each plug-in, so the weather alert is left alone while the two later
// ones from pop3.dll push out their forerunners.
TEST(AlertStore, ANewerAlertTakesThePlaceOfTheOneBeforeIt) {
    AlertStore store;
    AlertRecord record{};
    char text[] = "Work: Login failure.  Invalid password.";
    record.text = text;
    const int first = store.add("pop3.dll", record);
    const int weather = store.add("skyvane.dll", record);
    EXPECT_TRUE(store.take_replaced().empty());
    const int second = store.add("pop3.dll", record);
    const int third = store.add("pop3.dll", record);

    auto replaced = store.take_replaced();
    ASSERT_EQ(replaced.size(), 2u);
    // A replaced alert is paired with the id of its direct successor, not of the last one: first
    // with second, then second with third.
    EXPECT_EQ(replaced[0].first->id, first);
    EXPECT_EQ(replaced[0].second, second);
    EXPECT_EQ(replaced[1].first->id, second);
    EXPECT_EQ(replaced[1].second, third);
    // Taking the replaced alerts empties that list, so they are handed out once.
    EXPECT_TRUE(store.take_replaced().empty());
    std::vector<int> open;
    for (const auto& alert : store.all()) open.push_back(alert->id);
    EXPECT_EQ(open, (std::vector<int>{weather, third}));
    EXPECT_FALSE(store.forget(first));  // already given back, not closed twice
}

// Character references become single bytes, so &#xE9; gives the byte 0xE9. One that does not fit,
// &#256;, and the zero, which would end a C string, stay as written, as do an unknown name and a
// reference without its semicolon. Tags are dropped, and one that is never closed takes the rest
// of the text with it.
TEST(AlertMarkup, ReadsAsPlainText) {
    const struct {
        const char* markup;
        const char* text;
    } cases[] = {
        {"Work: You have 3 messages in your inbox.", "Work: You have 3 messages in your inbox."},
        {"Tom &amp; Jerry &lt;tj@x&gt; &quot;hi&quot; &apos;", "Tom & Jerry <tj@x> \"hi\" '"},
        {"&#38; &#x26; &#xE9; &#256; &#0;", "& & \xE9 &#256; &#0;"},
        {"AT&T & &unknown; &amp", "AT&T & &unknown; &amp"},
        {"<b>bold</b> text", "bold text"},
        {"cut <a href", "cut "},
    };
    for (const auto& c : cases) EXPECT_EQ(alert_plain_text(c.markup), c.text) << c.markup;
}

TEST(WindowLayout, ThePreferencesWindowStandsBesideTheMainWindow) {
    // Boxes are left, top, right, bottom; the gap between the windows is the 8 passed below.
    const Box work = {0, 0, 1024, 740};
    // On the left, x is 704 - 8 - 500 = 196; on the right, 320 + 8 = 328. With neither side wide
    // enough, the 300 free on the left beat the 274 on the right, so x is 0. A top of 600 would
    // put the bottom at 1000, so y becomes 740 - 400 = 340.
    const struct {
        const char* what;
        Box main;
        int width, height;
        Spot at;
    } cases[] = {
        {"on its left", {704, 40, 1004, 560}, 500, 400, {196, 40}},
        {"on its right where the left has no room", {20, 40, 320, 560}, 500, 400, {328, 40}},
        {"against the roomier edge when neither side has room", {300, 40, 750, 820}, 500, 400, {0, 40}},
        {"inside the work area, the bottom kept", {704, 600, 1004, 700}, 500, 400, {196, 340}},
        {"wider than the work area: its left edge shown", {704, 40, 1004, 560}, 1200, 400, {0, 40}},
    };
    for (const auto& c : cases) {
        const Spot at = window_beside(work, c.main, c.width, c.height, 8);
        EXPECT_EQ(at.x, c.at.x) << c.what;
        EXPECT_EQ(at.y, c.at.y) << c.what;
    }
}

TEST(WindowLayout, TheLinkFallsIntoLinesOfWholeWordsWithoutBlanksAtTheirEnds) {
    // Six units a character, so that the expected lines do not depend on a font.
    const auto width_of = [](std::string_view piece) { return static_cast<int>(piece.size()) * 6; };
    // A width of 120 holds 20 characters: "Work: You have 3" has 16, and "messages" would make it
    // 25. A word wider than the line stands alone, uncut. Blanks inside a line are kept, both
    // kinds of line break split, and an empty text still gives one empty line.
    const struct {
        const char* text;
        int width;
        std::vector<std::string> lines;
    } cases[] = {
        {"Work: You have 3 messages in your inbox.", 600, {"Work: You have 3 messages in your inbox."}},
        {"Work: You have 3 messages in your inbox.", 120, {"Work: You have 3", "messages in your", "inbox."}},
        {"  two  blanks  ", 600, {"two  blanks"}},
        {"first\r\nsecond\nthird", 600, {"first", "second", "third"}},
        {"a verylongwordthatdoesnotfit b", 60, {"a", "verylongwordthatdoesnotfit", "b"}},
        {"", 600, {""}},
    };
    for (const auto& c : cases) EXPECT_EQ(wrap_words(c.text, c.width, width_of), c.lines) << c.text;
}
