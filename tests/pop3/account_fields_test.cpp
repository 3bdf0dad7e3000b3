// The account dialog's field rules, case by case: the first rule that fails
// names its field and the "Error" box's text, and the dialog reads the
// fields into the account's record only when every rule holds.
#include <gtest/gtest.h>

#include <string>
#include <variant>

#include "pop3/prefs/account_fields.h"

namespace {

// Tests account_settings_from from both sides: one edit per case must bring the expected refusal,
// and a filled-in set of fields must come back as the account's record. Both tests start from the
// texts built here, which leave the alias unset, so a refusal can be traced to the edit made on
// top of them. The function answers with a variant, and each test first asserts which alternative
// it holds before reading it.
AccountFieldTexts good() {
    AccountFieldTexts t;
    t.address = "work@example.test";
    t.username = "work";
    t.password = "secret";
    t.serverName = "mail.example.test";
    t.port = "110";
    t.interval = "5";
    return t;
}

}  // namespace

TEST(AccountFields, FirstFailingRuleNamesItsFieldAndWords) {
    using F = AccountField;
    const struct {
        const char* name;
        // The lambdas below capture nothing, so they convert to this plain function pointer; one
        // with a capture would not compile here.
        void (*edit)(AccountFieldTexts&);
        F field;
        const char* message;
    } cases[] = {
        {"no address", [](AccountFieldTexts& t) { t.address.clear(); }, F::Address, "Please enter an e-mail account!"},
        // Emptiness is asked first, field by field, before any other rule.
        {"no user name and no @",
         [](AccountFieldTexts& t) {
             // Two rules are broken at once: "work" has no @, which alone is refused at Address in
             // the "no @" case below, yet the empty user name is what must be reported.
             t.address = "work";
             t.username.clear();
         },
         F::Username, "Please enter a username!"},
        {"no password", [](AccountFieldTexts& t) { t.password.clear(); }, F::Password, "Please enter a password!"},
        {"no server", [](AccountFieldTexts& t) { t.serverName.clear(); }, F::ServerName, "Please enter a servername!"},
        {"no port", [](AccountFieldTexts& t) { t.port.clear(); }, F::Port, "Please enter a port!"},
        {"no @", [](AccountFieldTexts& t) { t.address = "work"; }, F::Address, "Please enter a valid e-mail address!"},
        {"user name with CR LF", [](AccountFieldTexts& t) { t.username = "a\r\nQUIT"; }, F::Username,
         "Please enter a username without line breaks!"},
        {"password with NUL", [](AccountFieldTexts& t) { t.password = std::string("a\0b", 3); }, F::Password,
         "Please enter a password without line breaks!"},
        {"server with LF", [](AccountFieldTexts& t) { t.serverName = "a\nb"; }, F::ServerName,
         "Please enter a servername without line breaks!"},
        {"user name too long", [](AccountFieldTexts& t) { t.username = std::string(249, 'u'); }, F::Username,
         "Please enter a username of at most 248 characters!"},
        {"password too long", [](AccountFieldTexts& t) { t.password = std::string(249, 'p'); }, F::Password,
         "Please enter a password of at most 248 characters!"},
        {"port 0", [](AccountFieldTexts& t) { t.port = "0"; }, F::Port, "Please enter a port from 1 to 65535!"},
        {"port 65536", [](AccountFieldTexts& t) { t.port = "65536"; }, F::Port, "Please enter a port from 1 to 65535!"},
        {"port with a blank", [](AccountFieldTexts& t) { t.port = " 110"; }, F::Port,
         "Please enter a port from 1 to 65535!"},
        {"no interval", [](AccountFieldTexts& t) { t.interval.clear(); }, F::Interval,
         "Please enter a checking interval!"},
        {"interval 0", [](AccountFieldTexts& t) { t.interval = "0"; }, F::Interval,
         "Please enter a checking interval of at least 1 minute!"},
        {"interval not a number", [](AccountFieldTexts& t) { t.interval = "soon"; }, F::Interval,
         "Please enter a checking interval of at least 1 minute!"},
    };
    for (const auto& c : cases) {
        // A fresh copy for each case, so that one case's edit cannot carry over into the next.
        AccountFieldTexts texts = good();
        c.edit(texts);
        const auto judged = account_settings_from(texts);
        // A wrong alternative would make std::get throw below, so this must be an ASSERT; it ends
        // the whole test at the first case that is not refused.
        ASSERT_TRUE(std::holds_alternative<FieldRefusal>(judged)) << c.name;
        EXPECT_EQ(std::get<FieldRefusal>(judged).field, c.field) << c.name;
        // Compares the characters; EXPECT_EQ on two C strings would compare their addresses.
        EXPECT_STREQ(std::get<FieldRefusal>(judged).message, c.message) << c.name;
    }
}

// Takes the accepting side of the limits: 248 characters pass here, while 249 are refused in the
// table above.
TEST(AccountFields, AcceptedFieldsBecomeTheRecord) {
    AccountFieldTexts texts = good();
    texts.username = std::string(248, 'u');  // the longest that fits USER
    texts.interval = "10";
    texts.useTls = 1;
    texts.protocol = 1;
    texts.program = "C:\\mail.exe";
    const auto judged = account_settings_from(texts);
    ASSERT_TRUE(std::holds_alternative<AccountSettings>(judged));
    // Refers into judged, not into texts, so the alias set further down does not change what s
    // shows.
    const AccountSettings& s = std::get<AccountSettings>(judged);
    EXPECT_EQ(s.alias, "work@example.test");  // an empty alias is the address
    EXPECT_EQ(s.username, texts.username);
    // The field is in minutes and the record in seconds: "10" becomes 10 * 60 = 600.
    EXPECT_EQ(s.interval, 600);
    EXPECT_EQ(s.useTls, 1);
    EXPECT_EQ(s.protocol, 1);
    EXPECT_EQ(s.program, "C:\\mail.exe");
    texts.alias = "Work";
    // Judges the edited texts afresh; with an alias given, the address no longer stands in for it.
    // Were the texts refused, std::get would throw and fail the test.
    EXPECT_EQ(std::get<AccountSettings>(account_settings_from(texts)).alias, "Work");
}
