#include "skyvane/warnings/warning_answer.h"

#include "frame/text/windows_1252.h"

// A failure inside the library ends the program instead of throwing; every
// access below checks the value's type first, so none is reached.
#define JSON_NOEXCEPTION
#include <nlohmann/json.hpp>

namespace {

using nlohmann::json;

// The deepest value read is a reference's identifier:
// features[i].properties.references[j].identifier. Deeper values (the
// geometry's rings and points) are dropped while parsing, so that a hostile
// answer cannot make a deep tree.
constexpr int kMaxDepth = 6;

const json* member(const json& object, const char* name) {
    if (!object.is_object()) return nullptr;
    const auto found = object.find(name);
    return found == object.end() ? nullptr : &*found;
}

// A text field in Windows-1252 within its bound; empty for null, a missing
// field or anything other than a string.
std::string text_of(const json& object, const char* name) {
    const json* value = member(object, name);
    if (value == nullptr || !value->is_string()) return {};
    return windows_1252_from_utf8(value->get_ref<const std::string&>(), kMaxWarningText);
}

std::vector<std::string> references_of(const json& properties) {
    std::vector<std::string> ids;
    const json* references = member(properties, "references");
    if (references == nullptr || !references->is_array()) return ids;
    for (const json& reference : *references) {
        if (ids.size() == kMaxWarningReferences) break;
        std::string id = text_of(reference, "identifier");
        if (!id.empty()) ids.push_back(std::move(id));
    }
    return ids;
}

std::optional<WarningNotice> notice_of(const json& feature) {
    const json* properties = member(feature, "properties");
    if (properties == nullptr || !properties->is_object()) return std::nullopt;
    WarningNotice notice;
    notice.id = text_of(*properties, "id");
    // Without its id a notice cannot be told apart from the next answer's.
    if (notice.id.empty()) return std::nullopt;
    notice.event = text_of(*properties, "event");
    notice.headline = text_of(*properties, "headline");
    notice.severity = severity_of(text_of(*properties, "severity"));
    notice.urgency = text_of(*properties, "urgency");
    notice.effective = text_of(*properties, "effective");
    notice.expires = text_of(*properties, "expires");
    notice.ends = text_of(*properties, "ends");
    notice.status = text_of(*properties, "status");
    notice.messageType = text_of(*properties, "messageType");
    notice.references = references_of(*properties);
    return notice;
}

WarningsAnswer unreadable(std::string reason) {
    WarningsAnswer answer;
    answer.kind = WarningsAnswer::Kind::Unreadable;
    answer.reason = std::move(reason);
    return answer;
}

// The problem object (RFC 7807) the service answers a refused request with:
// its detail, else its title.
std::optional<std::string> problem_reason(const json& document) {
    if (!document.is_object() || member(document, "features") != nullptr) return std::nullopt;
    const json* status = member(document, "status");
    std::string reason = text_of(document, "detail");
    if (reason.empty()) reason = text_of(document, "title");
    if (reason.empty() && (status == nullptr || !status->is_number())) return std::nullopt;
    return reason.empty() ? std::string("no reason given") : reason;
}

}  // namespace

WarningSeverity severity_of(std::string_view text) {
    if (text == "Extreme") return WarningSeverity::Extreme;
    if (text == "Severe") return WarningSeverity::Severe;
    if (text == "Moderate") return WarningSeverity::Moderate;
    if (text == "Minor") return WarningSeverity::Minor;
    return WarningSeverity::Unknown;
}

WarningsAnswer read_warnings_answer(std::string_view body) {
    // The parser would take a NUL for the end of the text.
    if (body.find('\0') != std::string_view::npos) return unreadable("the answer holds a NUL byte");
    const json::parser_callback_t shallow = [](int depth, json::parse_event_t, json&) { return depth <= kMaxDepth; };
    const json document = json::parse(body.begin(), body.end(), shallow, false);
    if (document.is_discarded()) return unreadable("the answer is not JSON");
    if (std::optional<std::string> reason = problem_reason(document)) {
        WarningsAnswer answer;
        answer.kind = WarningsAnswer::Kind::Problem;
        answer.reason = std::move(*reason);
        return answer;
    }
    const json* features = member(document, "features");
    if (features == nullptr || !features->is_array()) return unreadable("the answer holds no list of warnings");
    WarningsAnswer answer;
    answer.kind = WarningsAnswer::Kind::Notices;
    for (const json& feature : *features) {
        if (answer.notices.size() == kMaxWarningNotices) break;
        if (std::optional<WarningNotice> notice = notice_of(feature)) answer.notices.push_back(std::move(*notice));
    }
    return answer;
}
