#include "http_response.h"

#include <algorithm>
#include <array>
#include <cassert>
#include <vector>

#include "frame/text/ascii.h"

namespace {

// A line without its line feed and a carriage return before it.
std::string_view without_line_end(std::string_view text) {
    if (!text.empty() && text.back() == '\n') text.remove_suffix(1);
    if (!text.empty() && text.back() == '\r') text.remove_suffix(1);
    return text;
}

std::string_view trimmed(std::string_view text) {
    while (!text.empty() && is_space_or_tab(text.front())) text.remove_prefix(1);
    while (!text.empty() && is_space_or_tab(text.back())) text.remove_suffix(1);
    return text;
}

// The elements of a comma-separated field value, trimmed, empty ones left out.
std::vector<std::string_view> list_elements(std::string_view value) {
    std::vector<std::string_view> elements;
    while (true) {
        const std::size_t comma = value.find(',');
        const std::string_view element = trimmed(value.substr(0, comma));
        if (!element.empty()) elements.push_back(element);
        if (comma == std::string_view::npos) return elements;
        value.remove_prefix(comma + 1);
    }
}

// Text from the server that a user will read: printable bytes (tabs as
// blanks, other controls left out), cut to kMaxShownWordBytes.
std::string shown_text(std::string_view text) {
    std::string shown;
    for (char c : text) {
        if (shown.size() >= kMaxShownWordBytes) break;
        const auto u = static_cast<unsigned char>(c);
        if (c == '\t')
            shown += ' ';
        else if (u >= 0x20 && u != 0x7F)
            shown += c;
    }
    return std::string(trimmed(shown));
}

// The value of `field` when its name is `name` ("Content-Length"): no blank
// before the colon, as RFC 9112 section 5.1 allows none.
std::optional<std::string_view> field_value(std::string_view field, std::string_view name) {
    if (field.size() <= name.size() || field[name.size()] != ':') return std::nullopt;
    if (!ascii_iequals(field.substr(0, name.size()), name)) return std::nullopt;
    return trimmed(field.substr(name.size() + 1));
}

ResponseStep refuse(ResponseState& response, ExchangeFailure why) {
    response.failure = why;
    return ResponseStep::Refused;
}

void fault(ResponseState& response, ExchangeFailure why) {
    if (!response.fieldFault) response.fieldFault = why;
}

// Content-Length: one decimal number, or a list of the same number (RFC 9110
// section 8.6); a value that differs from one given before is two lengths.
void take_content_length(ResponseState& response, std::string_view value) {
    const std::vector<std::string_view> elements = list_elements(value);
    if (elements.empty()) return fault(response, ExchangeFailure::AnswerMalformed);
    for (std::string_view element : elements) {
        long long length = 0;
        for (char c : element) {
            if (!is_ascii_digit(c)) return fault(response, ExchangeFailure::AnswerMalformed);
            length = length * 10 + (c - '0');
            if (length > kMaxBodyBytes) return fault(response, ExchangeFailure::AnswerRefused);
        }
        if (response.lengthGiven && response.contentLength != length)
            return fault(response, ExchangeFailure::AnswerLengthsDiffer);
        response.contentLength = static_cast<int>(length);
        response.lengthGiven = true;
    }
}

// The name of a coding without its parameters, lower case.
std::string coding_name(std::string_view element) {
    std::string name(trimmed(element.substr(0, element.find(';'))));
    for (char& c : name) c = ascii_lower(c);
    return name;
}

void refuse_coding(ResponseState& response, std::string_view name) {
    if (response.refusedCoding.empty()) response.refusedCoding = shown_text(name);
    if (response.refusedCoding.empty()) response.refusedCoding = "unnamed";
}

// Transfer-Encoding: chunked is decoded and identity changes nothing; any
// other transfer coding would leave the body in it.
void take_transfer_encoding(ResponseState& response, std::string_view value) {
    for (std::string_view element : list_elements(value)) {
        const std::string name = coding_name(element);
        if (name == "chunked") {
            response.coding = ResponseState::Coding::Chunked;
            continue;
        }
        if (name != "identity") refuse_coding(response, name);
        response.coding = ResponseState::Coding::Other;
    }
}

// Content-Encoding: only identity; we ask for nothing else.
void take_content_encoding(ResponseState& response, std::string_view value) {
    for (std::string_view element : list_elements(value)) {
        const std::string name = coding_name(element);
        if (name != "identity") refuse_coding(response, name);
    }
}

bool is_interim(const ResponseState& response) {
    // 101 would switch protocols we never asked for: a final answer.
    return response.status.code >= 100 && response.status.code < 200 && response.status.code != 101;
}

// A whole field line (its folds joined), of the final answer.
void take_field(ResponseState& response) {
    const std::string_view field = response.field;
    if (field.empty() || is_interim(response)) return;
    const bool framing = field_value(field, "Content-Length") || field_value(field, "Transfer-Encoding") ||
                         field_value(field, "Content-Encoding");
    if (response.fieldCut) {
        // A framing field we could not read whole cannot be guessed at.
        if (framing) fault(response, ExchangeFailure::AnswerRefused);
        return;
    }
    if (auto value = field_value(field, "Content-Length")) return take_content_length(response, *value);
    if (auto value = field_value(field, "Transfer-Encoding")) return take_transfer_encoding(response, *value);
    if (auto value = field_value(field, "Content-Encoding")) return take_content_encoding(response, *value);
    if (auto value = field_value(field, "Retry-After")) response.retryAfter = shown_text(*value);
}

// At the empty line: the coding wins over a length; a coding other than
// chunked last leaves the close to end the body.
BodyFraming framing_of(const ResponseState& response) {
    if (response.coding == ResponseState::Coding::Chunked) return BodyFraming::Chunked;
    if (response.coding == ResponseState::Coding::Other) return BodyFraming::UntilClose;
    return response.lengthGiven ? BodyFraming::Length : BodyFraming::UntilClose;
}

// An interim answer is over: the next line is a new status line.
void skip_interim(ResponseState& response) {
    ResponseState next;
    next.readsRefusedBody = response.readsRefusedBody;
    next.headerLines = response.headerLines;
    next.interimAnswers = response.interimAnswers + 1;
    response = std::move(next);
}

ResponseStep end_headers(ResponseState& response) {
    if (is_interim(response)) {
        skip_interim(response);
        return ResponseStep::More;
    }
    const int code = response.status.code;
    const bool success = code >= 200 && code <= 299;
    if (!success && !response.readsRefusedBody) return refuse(response, ExchangeFailure::AnswerStatus);
    if (response.fieldFault) return refuse(response, *response.fieldFault);
    if (!response.refusedCoding.empty()) return refuse(response, ExchangeFailure::AnswerCoded);
    if (code == 204 || code == 205) return refuse(response, ExchangeFailure::AnswerEmpty);
    response.phase = ReadPhase::Body;
    response.framing = framing_of(response);
    if (response.framing == BodyFraming::Length) {
        if (response.contentLength == 0)
            return refuse(response, success ? ExchangeFailure::AnswerEmpty : ExchangeFailure::AnswerStatus);
        response.body.reserve(static_cast<std::size_t>(response.contentLength));
    }
    return ResponseStep::More;
}

ResponseStep take_length_framed(ResponseState& response, const char* bytes, int count) {
    const int take = std::min(count, response.contentLength - response.received);
    response.body.append(bytes, static_cast<std::size_t>(take));
    response.received += take;
    return response.received == response.contentLength ? ResponseStep::Complete : ResponseStep::More;
}

ResponseStep take_until_close(ResponseState& response, const char* bytes, int count) {
    if (count > kMaxBodyBytes - response.received) return refuse(response, ExchangeFailure::AnswerRefused);
    response.body.append(bytes, static_cast<std::size_t>(count));
    response.received += count;
    return ResponseStep::More;
}

ResponseStep take_chunked(ResponseState& response, const char* bytes, int count) {
    std::size_t used = 0;
    const ChunkedStep step = decode_chunked(response.chunks, std::string_view(bytes, static_cast<std::size_t>(count)),
                                            response.body, kMaxBodyBytes, used);
    response.received = static_cast<int>(response.body.size());
    if (step == ChunkedStep::Malformed) return refuse(response, ExchangeFailure::AnswerMalformed);
    if (step == ChunkedStep::More) return ResponseStep::More;
    return response.received > 0 ? ResponseStep::Complete : refuse(response, ExchangeFailure::AnswerEmpty);
}

// A body read for a refused status ends refused for that status, whole or
// not: only a 2xx answer is used.
ResponseStep judged(ResponseState& response, ResponseStep step) {
    // The body holds what was taken, decoded, never past its length.
    assert(response.body.size() == static_cast<std::size_t>(response.received));
    assert(response.framing != BodyFraming::Length || response.received <= response.contentLength);
    const bool success = response.status.code >= 200 && response.status.code <= 299;
    if (success || step == ResponseStep::More) return step;
    return refuse(response, ExchangeFailure::AnswerStatus);
}

// ---- HTTP-date ----

constexpr std::array<std::string_view, 12> kMonths = {"jan", "feb", "mar", "apr", "may", "jun",
                                                      "jul", "aug", "sep", "oct", "nov", "dec"};

// Days since 1970-01-01 of a date in the proleptic Gregorian calendar.
std::int64_t days_from_civil(std::int64_t y, int m, int d) {
    y -= m <= 2;
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const std::int64_t yoe = y - era * 400;
    const std::int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

int days_in_month(std::int64_t y, int m) {
    static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
    return m == 2 && leap ? 29 : kDays[m - 1];
}

// The year of a day counted from 1970-01-01 (the inverse of days_from_civil).
std::int64_t year_of(std::int64_t days) {
    days += 719468;
    const std::int64_t era = (days >= 0 ? days : days - 146096) / 146097;
    const std::int64_t doe = days - era * 146097;
    const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const std::int64_t mp = (5 * doy + 2) / 153;
    return yoe + era * 400 + (mp >= 10 ? 1 : 0);
}

int number_of(std::string_view digits) {
    int value = 0;
    for (char c : digits) value = value * 10 + (c - '0');
    return value;
}

// The words of a date: letters, digits and colons, split at anything else.
std::vector<std::string_view> date_words(std::string_view text) {
    std::vector<std::string_view> words;
    std::size_t start = std::string_view::npos;
    for (std::size_t i = 0; i <= text.size(); ++i) {
        const char c = i < text.size() ? text[i] : ' ';
        const bool part = is_ascii_digit(c) || c == ':' || (ascii_lower(c) >= 'a' && ascii_lower(c) <= 'z');
        if (part && start == std::string_view::npos) start = i;
        if (!part && start != std::string_view::npos) {
            words.push_back(text.substr(start, i - start));
            start = std::string_view::npos;
        }
    }
    return words;
}

bool parse_clock(std::string_view word, int& h, int& m, int& s) {
    if (word.size() != 8 || word[2] != ':' || word[5] != ':') return false;
    const std::string_view hh = word.substr(0, 2), mm = word.substr(3, 2), ss = word.substr(6, 2);
    if (!all_ascii_digits(hh) || !all_ascii_digits(mm) || !all_ascii_digits(ss)) return false;
    h = number_of(hh);
    m = number_of(mm);
    s = number_of(ss);
    return h < 24 && m < 60 && s < 61;  // a leap second reads as the next
}

}  // namespace

void response_reset(ResponseState& response) { response = ResponseState{}; }

std::optional<HttpStatus> parse_status_line(std::string_view line) {
    // HTTP-version SP status-code SP [ reason-phrase ] (RFC 9112 section 4);
    // the blank after the code may be missing when no phrase follows.
    if (line.size() < 12 || line.substr(0, 5) != "HTTP/" || !is_ascii_digit(line[5]) || line[6] != '.' ||
        !is_ascii_digit(line[7]) || line[8] != ' ')
        return std::nullopt;
    const std::string_view code = line.substr(9, 3);
    if (!all_ascii_digits(code) || (line.size() > 12 && line[12] != ' ')) return std::nullopt;
    HttpStatus status;
    status.code = number_of(code);
    if (status.code < 100 || status.code > 599) return std::nullopt;
    if (line.size() > 13) status.reason = shown_text(line.substr(13));
    return status;
}

ResponseStep take_header_line(ResponseState& response, std::string_view line, bool cut) {
    if (++response.headerLines > kMaxHeaderLines) return refuse(response, ExchangeFailure::AnswerRefused);
    const std::string_view text = without_line_end(line);
    if (text.find('\0') != std::string_view::npos) return refuse(response, ExchangeFailure::AnswerMalformed);
    if (response.status.code == 0) {
        const std::optional<HttpStatus> status = parse_status_line(text);
        if (!status) return refuse(response, ExchangeFailure::AnswerMalformed);
        response.status = *status;
        return ResponseStep::More;
    }
    if (!text.empty() && is_space_or_tab(text.front())) {
        // obs-fold (RFC 9112 section 5.2): the line goes on the field before
        // it, after one blank. Before the first field there is none: skipped.
        if (response.field.empty()) return ResponseStep::More;
        const std::string_view more = trimmed(text);
        if (response.field.size() + 1 + more.size() > kMaxFieldBytes) {
            response.fieldCut = true;
        } else if (!more.empty()) {
            response.field += ' ';
            response.field += more;
        }
        if (cut) response.fieldCut = true;
        return ResponseStep::More;
    }
    take_field(response);
    response.field.clear();
    response.fieldCut = false;
    if (text.empty() && !cut) return end_headers(response);
    response.field = text;
    response.fieldCut = cut;
    return ResponseStep::More;
}

ResponseStep take_body_bytes(ResponseState& response, const char* bytes, int count) {
    if (count <= 0) return ResponseStep::More;
    switch (response.framing) {
    case BodyFraming::Length: return judged(response, take_length_framed(response, bytes, count));
    case BodyFraming::Chunked: return judged(response, take_chunked(response, bytes, count));
    case BodyFraming::UntilClose: break;
    }
    return take_until_close(response, bytes, count);
}

ResponseStep take_body_end(ResponseState& response) {
    // What came of a refused status's body is all there is of its reason.
    if (judged(response, ResponseStep::Complete) == ResponseStep::Refused) return ResponseStep::Refused;
    if (response.framing != BodyFraming::UntilClose) return refuse(response, ExchangeFailure::AnswerIncomplete);
    return response.received > 0 ? ResponseStep::Complete : refuse(response, ExchangeFailure::AnswerEmpty);
}

ResponseStep take_overdue_end(ResponseState& response) {
    if (response.framing != BodyFraming::UntilClose || response.received == 0) return ResponseStep::Refused;
    return judged(response, ResponseStep::Complete);
}

void add_response_details(const ResponseState& response, FailureDetails& details) {
    details.statusCode = response.status.code;
    details.statusReason = response.status.reason;
    details.coding = response.refusedCoding;
}

bool asks_to_wait(const HttpStatus& status) { return status.code == 429 || status.code == 503; }

std::optional<std::int64_t> retry_after_delay(std::string_view value, std::int64_t nowSeconds) {
    value = trimmed(value);
    if (all_ascii_digits(value)) {
        std::int64_t seconds = 0;
        for (char c : value) {
            seconds = seconds * 10 + (c - '0');
            if (seconds > kMaxRetryAfterSeconds) return kMaxRetryAfterSeconds;
        }
        return seconds;
    }
    const std::optional<std::int64_t> date = parse_http_date(value, nowSeconds);
    if (!date) return std::nullopt;
    return std::clamp<std::int64_t>(*date - nowSeconds, 0, kMaxRetryAfterSeconds);
}

std::optional<std::int64_t> parse_http_date(std::string_view text, std::int64_t nowSeconds) {
    // The three forms differ in order and separators only (RFC 9110 section
    // 5.6.7): a month name, a clock, then the day and the year as the first
    // and the second number, whatever stands between them.
    int month = 0, hour = 0, minute = 0, second = 0;
    std::vector<std::string_view> numbers;
    bool clock = false;
    for (std::string_view word : date_words(text)) {
        if (word.find(':') != std::string_view::npos) {
            if (clock || !parse_clock(word, hour, minute, second)) return std::nullopt;
            clock = true;
        } else if (all_ascii_digits(word)) {
            numbers.push_back(word);
        } else if (word.size() == 3 && month == 0) {
            std::string name(word);
            for (char& c : name) c = ascii_lower(c);
            const auto found = std::find(kMonths.begin(), kMonths.end(), name);
            if (found != kMonths.end()) month = static_cast<int>(found - kMonths.begin()) + 1;
        }
    }
    if (month == 0 || !clock || numbers.size() != 2 || numbers[0].size() > 2) return std::nullopt;
    const int day = number_of(numbers[0]);
    std::int64_t year;
    if (numbers[1].size() == 4) {
        year = number_of(numbers[1]);
    } else if (numbers[1].size() == 2) {
        const std::int64_t now = year_of(std::max<std::int64_t>(nowSeconds, 0) / 86400);
        year = now - now % 100 + number_of(numbers[1]);
        if (year > now + 50) year -= 100;
    } else {
        return std::nullopt;
    }
    if (year < 1970 || day < 1 || day > days_in_month(year, month)) return std::nullopt;
    return days_from_civil(year, month, day) * 86400 + hour * 3600 + minute * 60 + second;
}

ResponseStep take_response_bytes(ResponseState& response, LineAssembler& line, std::string_view& arrived) {
    while (!arrived.empty() && response.phase == ReadPhase::Head) {
        if (line.complete) line.clear();
        const char c = arrived.front();
        arrived.remove_prefix(1);
        if (!line.feed(c)) {
            if (line.length + line.dropped > kMaxHeaderLineBytes)
                return refuse(response, ExchangeFailure::AnswerRefused);
            continue;
        }
        const ResponseStep step = take_header_line(response, std::string_view(line.line, line.length), line.cut);
        if (step != ResponseStep::More) return step;
    }
    if (arrived.empty()) return ResponseStep::More;
    const std::string_view block = arrived;
    arrived = {};
    return take_body_bytes(response, block.data(), static_cast<int>(block.size()));
}
