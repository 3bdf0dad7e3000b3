// The pure parts of the settings store: sentinels, section names and the
// integer reading of values.
#include "frame/settings/settings_store.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <vector>

const char* const kGlobalSentinel = "Empty";
const char* const kSectionSentinel = "Not found";

// A longer result is cut to 19 characters; "location %d" with 2147483647 fills them exactly.
std::string numbered_section(const char* format, int number) {
    char name[20] = {};
    std::snprintf(name, sizeof name, format, number);
    name[sizeof name - 1] = '\0';
    return name;
}

int settings_atoi(const char* text) {
    if (text == nullptr) return 0;
    const char* p = text;
    while (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\v' || *p == '\f' || *p == '\r') ++p;
    bool negative = false;
    if (*p == '+' || *p == '-') negative = *p++ == '-';
    long long value = 0;
    // Saturates instead of overflowing on absurdly long digit runs.
    for (; *p >= '0' && *p <= '9'; ++p) {
        value = value * 10 + (*p - '0');
        // One past INT_MAX is kept so that "-2147483648" survives the negation below; the same
        // digits without a sign end as 2147483647.
        if (value > static_cast<long long>(INT_MAX) + 1) value = static_cast<long long>(INT_MAX) + 1;
    }
    if (negative) value = -value;
    if (value > INT_MAX) value = INT_MAX;
    return static_cast<int>(value);
}

bool settings_text_is_readable(std::string_view bytes) {
    if (bytes.empty()) return true;
    bool header = false;
    bool lineStart = true;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        // Unsigned, so that bytes from 0x80 up do not compare as negative and fail the
        // control-byte test.
        const auto c = static_cast<unsigned char>(bytes[i]);
        if (c < 0x20 && c != '\t' && c != '\r' && c != '\n') return false;
        if (lineStart && c == '[') header = true;
        // Blanks leave lineStart as it was: an indented "[" still counts as a header, while the
        // one in "a=[b" does not.
        if (c != ' ' && c != '\t') lineStart = c == '\n';
    }
    return header;
}

std::string settings_copy_name(std::string_view path, std::string_view kind, int slot) {
    std::string name(path);
    name += '.';
    name += kind;
    if (slot > 1) name.append("-").append(std::to_string(slot));  // not "-" + ...: GCC 12's -Wrestrict
    return name;
}

std::size_t settings_copy_slot(const std::vector<SettingsCopySlot>& slots) {
    std::size_t oldest = 0;
    for (std::size_t i = 0; i < slots.size(); ++i) {
        if (!slots[i].taken) return i;
        if (slots[i].writeTime < slots[oldest].writeTime) oldest = i;
    }
    return oldest;
}

namespace {

// The global part (up to the second header) and each later section's lines
// but its header, the sections sorted.
struct RecordsView {
    std::string_view head;
    std::vector<std::string_view> sections;
};

RecordsView records_of(std::string_view text) {
    RecordsView view;
    std::vector<std::size_t> headers;
    for (std::size_t at = 0; at < text.size();) {
        if (text[at] == '[') headers.push_back(at);
        const std::size_t end = text.find('\n', at);
        at = end == std::string_view::npos ? text.size() : end + 1;
    }
    const std::size_t firstRecord = headers.size() > 1 ? headers[1] : text.size();
    view.head = text.substr(0, firstRecord);
    for (std::size_t i = 1; i < headers.size(); ++i) {
        const std::size_t end = i + 1 < headers.size() ? headers[i + 1] : text.size();
        std::string_view section = text.substr(headers[i], end - headers[i]);
        const std::size_t body = section.find('\n');
        view.sections.push_back(body == std::string_view::npos ? std::string_view() : section.substr(body + 1));
    }
    std::sort(view.sections.begin(), view.sections.end());
    return view;
}

}  // namespace

bool settings_same_records(std::string_view a, std::string_view b) {
    const RecordsView first = records_of(a);
    const RecordsView second = records_of(b);
    return first.head == second.head && first.sections == second.sections;
}
