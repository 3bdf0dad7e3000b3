#include "skyvane/prefs/zipcode_entry.h"

#include "frame/settings/settings_store.h"
#include "frame/text/ascii.h"
#include "skyvane/places/zipcode_table.h"

namespace {

std::string_view trimmed(std::string_view text) {
    while (!text.empty() && is_space_or_tab(text.front())) text.remove_prefix(1);
    while (!text.empty() && is_space_or_tab(text.back())) text.remove_suffix(1);
    return text;
}

ZipcodeEntryVerdict refused(std::string words) { return {.zipcode = {}, .refusal = std::move(words)}; }

}  // namespace

ZipcodeEntryVerdict check_zipcode_entry(std::string_view text, WeatherSource source,
                                        const std::function<bool(const std::string&)>& isListed) {
    const std::string zipcode(source == WeatherSource::OpenMeteo ? trimmed(text) : text);
    if (zipcode.empty()) return refused("Error: You must enter a zipcode!");
    if (settings_atoi(zipcode.c_str()) == 0) return refused("Error: You must enter a valid zipcode!");
    if (source == WeatherSource::OpenMeteo) {
        if (is_military_zipcode(zipcode)) return refused(military_zipcode_words(zipcode));
        if (!find_zipcode_place(zipcode)) return refused("There is no US zipcode " + zipcode + ".");
    }
    // One location is one row, one entry and one connection: the file keeps
    // a zipcode once, so a second row could never be shown or saved again.
    if (isListed(zipcode)) return refused("Error: This zipcode is already listed!");
    return {.zipcode = zipcode, .refusal = {}};
}
