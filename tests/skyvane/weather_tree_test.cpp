/*
 * Builds small XML trees by hand and checks what walk_weather_tree copies from them into a
 * WeatherLocation and a ConditionsRecord. Elements are found by exact tag name wherever they stand
 * in the tree, within a depth limit. The two records differ on repeats: a location field keeps its
 * first value, a condition takes the last one. The Tree helper owns all nodes, links and texts, so
 * it must live until the walk is done.
 */
#include <gtest/gtest.h>

#include <deque>
#include <string>

#include "skyvane/locations/weather_location.h"
#include "skyvane/service/weather_tree.h"

namespace {

// Builds trees of the host's XML records the way its reader lays them out:
// a document node without text, elements with their tag names, text nodes
// with their character data.
class Tree {
public:
    XmlNode* document() { return node(nullptr); }
    XmlNode* node(const char* text) {
        XmlNode& n = nodes_.emplace_back();
        // A null text marks a node without text and is kept apart from an empty string, which gets
        // storage and a valid pointer.
        n.text = text ? texts_.emplace_back(text).c_str() : nullptr;
        return &n;
    }
    XmlNode* add(XmlNode* parent, XmlNode* child) {
        // The new link goes to the end of the parent's list, so children stay in the order they
        // were added. The tests on repeated elements depend on this. Going through a pointer to
        // the link pointer makes the first child no special case.
        XmlLink& link = links_.emplace_back();
        link.node = child;
        XmlLink** tail = &parent->children;
        while (*tail != nullptr) tail = &(*tail)->next;
        *tail = &link;
        return child;
    }
    XmlNode* element(XmlNode* parent, const char* tag, const char* text = nullptr) {
        XmlNode* e = add(parent, node(tag));
        // Without a text the element has no child at all; with "" it has a child whose text is
        // empty. The walk treats these two differently.
        if (text != nullptr) add(e, node(text));
        return e;
    }

private:
    // Deques keep their elements in place while they grow at the end, so the raw pointers between
    // nodes, links and texts stay valid. With a vector, growth would move them, and short strings
    // would take their characters along.
    std::deque<XmlNode> nodes_;
    std::deque<XmlLink> links_;
    std::deque<std::string> texts_;
};

}  // namespace

TEST(WeatherTree, InitializeAnswerFillsTheLocation) {
    Tree t;
    XmlNode* doc = t.document();
    XmlNode* root = t.element(doc, "adc_database");
    XmlNode* local = t.element(root, "local");
    t.element(local, "CityName", "Springfield");
    t.element(local, "StateCode", "IL");
    XmlNode* keys = t.element(root, "keys");
    // LocKey sits one level lower than OBS, which shows that the nesting around a field does not
    // matter.
    t.element(t.element(keys, "deeper"), "LocKey", "SPR_IL");
    t.element(keys, "OBS", "KSPI");
    t.element(root, "HomePage", "http://wx.test/home?z=62701");
    t.element(root, "ForecastPage", "http://wx.test/forecast?z=62701");
    t.element(root, "CurCondPage", "http://wx.test/cc?z=62701");

    WeatherLocation l;
    ConditionsRecord r;
    walk_weather_tree(l, r, doc);
    EXPECT_EQ(l.cityName, "Springfield");
    EXPECT_EQ(l.stateCode, "IL");
    EXPECT_EQ(l.locKey, "SPR_IL");
    EXPECT_EQ(l.obs, "KSPI");
    EXPECT_EQ(l.homePage, "http://wx.test/home?z=62701");
    EXPECT_EQ(l.forecastPage, "http://wx.test/forecast?z=62701");
    EXPECT_EQ(l.curCondPage, "http://wx.test/cc?z=62701");
    EXPECT_FALSE(r.temperature.has_value());
}

TEST(WeatherTree, LocationFieldsAreSetOnceConditionsTakeTheLast) {
    Tree t;
    XmlNode* doc = t.document();
    t.element(doc, "CityName", "Springfield");
    t.element(doc, "CityName", "Shelbyville");
    t.element(doc, "Temperature", "70");
    XmlNode* twoTexts = t.element(doc, "Temperature", "71");
    // The element now has two text children, 71 and 72, so the last one must win within one
    // element as well as between elements.
    t.add(twoTexts, t.node("72"));
    t.element(doc, "UVIndex", "5");
    t.element(doc, "UVIndex");  // no child: leaves the value

    WeatherLocation l;
    l.stateCode = "IL";  // already known: never replaced
    t.element(doc, "StateCode", "MO");
    ConditionsRecord r;
    walk_weather_tree(l, r, doc);
    EXPECT_EQ(l.cityName, "Springfield");
    EXPECT_EQ(l.stateCode, "IL");
    EXPECT_EQ(r.temperature, "72");
    EXPECT_EQ(r.uvIndex, "5");
}

TEST(WeatherTree, NamesMatchInExactCaseOnly) {
    Tree t;
    XmlNode* doc = t.document();
    t.element(doc, "cityname", "Springfield");
    t.element(doc, "TEMPERATURE", "72");
    t.element(doc, "WeatherText", "Sunny");
    WeatherLocation l;
    ConditionsRecord r;
    walk_weather_tree(l, r, doc);
    EXPECT_FALSE(l.cityName.has_value());
    EXPECT_FALSE(r.temperature.has_value());
    EXPECT_EQ(r.weatherText, "Sunny");
}

TEST(WeatherTree, EmptyKeyIsAValue) {
    Tree t;
    XmlNode* doc = t.document();
    t.element(doc, "LocKey", "");
    WeatherLocation l;
    ConditionsRecord r;
    walk_weather_tree(l, r, doc);
    // An empty LocKey has to be stored as present, because choose_weather_request treats an empty
    // key differently from an absent one.
    ASSERT_TRUE(l.locKey.has_value());
    EXPECT_EQ(*l.locKey, "");
}

TEST(WeatherTree, ChildWithoutTextMakesAConditionAbsent) {
    Tree t;
    XmlNode* doc = t.document();
    XmlNode* temperature = t.element(doc, "Temperature", "72");
    // The child without text comes after "72" and, being the last, takes the value away again.
    t.add(temperature, t.node(nullptr));
    WeatherLocation l;
    ConditionsRecord r;
    walk_weather_tree(l, r, doc);
    EXPECT_FALSE(r.temperature.has_value());
}

TEST(WeatherTree, DepthIsBounded) {
    Tree t;
    XmlNode* doc = t.document();
    XmlNode* shallow = doc;
    // With the document at depth 0, the loop ends at depth kMaxWeatherTreeDepth - 3, CityName is
    // one below and its text at kMaxWeatherTreeDepth - 1. With a limit of 10 that would be 7, 8
    // and 9.
    for (int i = 0; i < kMaxWeatherTreeDepth - 3; ++i) shallow = t.element(shallow, "d");
    t.element(shallow, "CityName", "Reached");
    XmlNode* deep = shallow;
    // This chain goes far past the limit. A recursive walk without a bound could use up the stack
    // here.
    for (int i = 0; i < 200000; ++i) deep = t.element(deep, "d");
    t.element(deep, "StateCode", "Unreached");

    WeatherLocation l;
    ConditionsRecord r;
    walk_weather_tree(l, r, doc);
    EXPECT_EQ(l.cityName, "Reached");
    EXPECT_FALSE(l.stateCode.has_value());
}

TEST(WeatherTree, NullNodeEndsTheWalk) {
    WeatherLocation l;
    ConditionsRecord r;
    walk_weather_tree(l, r, nullptr);
    EXPECT_FALSE(l.cityName.has_value());
}
