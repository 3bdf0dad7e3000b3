/*
 * Searches the answer's tree depth first and copies the texts of known elements into the location
 * and the record. An element is a node whose text is its name; its value is the text of a child
 * node. walk_weather_tree visits the nodes, match_element looks up the name, and take_children
 * stores the value by the element's rule.
 */
#include "skyvane/service/weather_tree.h"

#include <cstring>

namespace {

// SetOnce keeps the first text found, across answers too; Replace follows the last child, even
// when that child has no text.
enum class Rule { SetOnce, Replace };

struct ElementTarget {
    const char* name;
    Rule rule;
    ServiceText* field;
};

// Each child's text goes into `field` by the rule of its element.
void take_children(const XmlNode& element, Rule rule, ServiceText& field) {
    // Under Replace, children "71" and "72" leave "72", and a last child without text leaves the
    // field absent. An element with no children changes nothing.
    for (const XmlLink* link = element.children; link != nullptr; link = link->next) {
        const XmlNode* child = link->node;
        const char* text = child != nullptr ? child->text : nullptr;
        if (rule == Rule::SetOnce) {
            if (!field && text != nullptr) field = std::string(text);
        } else if (text != nullptr) {
            field = std::string(text);
        } else {
            field.reset();
        }
    }
}

void match_element(ServicePlace& location, ConditionsRecord& record, const XmlNode& node) {
    const ElementTarget targets[] = {
        {"LocKey", Rule::SetOnce, &location.locKey},           {"OBS", Rule::SetOnce, &location.obs},
        {"CityName", Rule::SetOnce, &location.cityName},       {"StateCode", Rule::SetOnce, &location.stateCode},
        {"HomePage", Rule::SetOnce, &location.homePage},       {"ForecastPage", Rule::SetOnce, &location.forecastPage},
        {"CurCondPage", Rule::SetOnce, &location.curCondPage}, {"Temperature", Rule::Replace, &record.temperature},
        {"FeelsLike", Rule::Replace, &record.feelsLike},       {"WeatherText", Rule::Replace, &record.weatherText},
        {"WeatherSym", Rule::Replace, &record.weatherSym},     {"UVIndex", Rule::Replace, &record.uvIndex},
    };
    for (const ElementTarget& target : targets) {
        // The whole name must match, case included. Value nodes are compared as well, but one that
        // happens to spell a name has no effect unless it has children.
        if (std::strcmp(node.text, target.name) == 0) {
            take_children(node, target.rule, *target.field);
            return;
        }
    }
}

}  // namespace

void walk_weather_tree(ServicePlace& location, ConditionsRecord& record, const XmlNode* node, int depth) {
    if (node == nullptr || depth >= kMaxWeatherTreeDepth) return;
    if (node->text != nullptr) match_element(location, record, *node);
    for (const XmlLink* link = node->children; link != nullptr; link = link->next) {
        walk_weather_tree(location, record, link->node, depth + 1);
    }
}
