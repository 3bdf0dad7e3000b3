// Reading the National Weather Service's answer to /alerts/active?point=:
// a GeoJSON FeatureCollection whose features carry each notice in their
// `properties` (any field may be null or missing), or a problem object
// ({"title": ..., "detail": ..., "status": 400}) when the request is refused.
// Pure: the JSON is read by nlohmann-json, with exceptions off.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// CAP's severities, least first, so that a greater value is more severe.
enum class WarningSeverity { Unknown, Minor, Moderate, Severe, Extreme };

// "Extreme", "Severe", ... as the answer spells them; Unknown for any other.
WarningSeverity severity_of(std::string_view text);

// One notice of the answer. Texts are in Windows-1252 (what the tooltips and
// alerts use), each cut to its bound; a null or missing field is empty.
struct WarningNotice {
    std::string id;        // "urn:oid:2.49.0.1.840.0...."; notices without one are left out
    std::string event;     // "Tornado Warning"
    std::string headline;  // "Tornado Warning issued January 3 at 5:02PM CST until ..."
    WarningSeverity severity = WarningSeverity::Unknown;
    std::string urgency;    // "Immediate", "Expected", "Future", ...
    std::string effective;  // ISO 8601 with its offset, "2027-01-03T17:02:00-06:00"
    std::string expires;
    std::string ends;
    std::string status;       // "Actual", "Test", "Exercise", "System", "Draft"
    std::string messageType;  // "Alert", "Update", "Cancel", "Ack", "Error"
    // The ids of the notices an update or a cancellation replaces
    // (`references[].identifier`).
    std::vector<std::string> references;
};

struct WarningsAnswer {
    enum class Kind {
        Notices,     // the features' notices, in the answer's order
        Problem,     // the service's problem object; `reason` says why
        Unreadable,  // not JSON, or not the shape asked for; `reason` says how
    };
    Kind kind = Kind::Unreadable;
    std::vector<WarningNotice> notices;
    std::string reason;
};

// Bounds that keep a hostile answer from growing what the plug-in holds.
constexpr std::size_t kMaxWarningNotices = 64;
constexpr std::size_t kMaxWarningText = 200;
constexpr std::size_t kMaxWarningReferences = 16;

WarningsAnswer read_warnings_answer(std::string_view body);
