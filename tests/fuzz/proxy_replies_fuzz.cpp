// The host's proxy handshakes under a hostile or broken proxy: the input is
// what the proxy sent, cut into receives at 0x1E. Each reply is judged as the
// slots judge it (SOCKS4, SOCKS5 method choice, username/password status and
// connect reply, HTTP CONNECT header block read receive by receive and never
// past its empty line). The last piece, split once more at its first
// newline, is a server name and a user name for the requests, which must
// keep their framing whatever they hold.
#include <cstdint>
#include <cstring>
#include <string>

#include "fuzz_input.h"
#include "tables/proxy_messages.h"

namespace {

constexpr std::size_t kHttpHeaderLimit = 16384;

std::string joined(const std::vector<std::string_view>& pieces) {
    std::string all;
    for (std::string_view piece : pieces) all.append(piece);
    return all;
}

void judge_fixed_replies(const std::string& stream) {
    unsigned char reply[4 + 1 + 255 + 2] = {};
    std::memcpy(reply, stream.data(), std::min(stream.size(), sizeof reply));
    const int socks4 = socks4_reply_result(reply);
    FUZZ_CHECK(socks4 == (reply[1] == 0x5A ? 1 : 0));
    const int method = socks5_greeting_reply_result(reply);
    FUZZ_CHECK(method >= 0 && method <= 2);
    if (method != 0) FUZZ_CHECK(reply[0] == 5);
    const int auth = socks5_auth_reply_result(reply);
    FUZZ_CHECK(auth == 0 || auth == 1);
    const int length = socks5_reply_length(reply);
    FUZZ_CHECK(length == 0 || (length >= 7 && length <= static_cast<int>(sizeof reply)));
    if (length > 0) {
        const int granted = socks5_connect_reply_result(reply, static_cast<std::size_t>(length));
        FUZZ_CHECK(granted == (reply[1] == 0 ? 1 : 0));
        FUZZ_CHECK(socks5_connect_reply_result(reply, static_cast<std::size_t>(length) - 1) == 0);
    }
}

// The HTTP slot's reading: each receive is looked at and only the part up to
// the header block's end is taken; what follows belongs to the tunnel.
void read_http_block(const std::vector<std::string_view>& receives, const std::string& stream) {
    std::string block;
    bool ended = false;
    for (std::string_view arrival : receives) {
        if (ended || block.size() >= kHttpHeaderLimit) break;
        arrival = arrival.substr(0, kHttpHeaderLimit - block.size());
        const std::size_t before = block.size();
        const std::string seen = block + std::string(arrival);
        const std::size_t end = http_header_block_end(seen, before >= 2 ? before - 2 : 0);
        block.append(end == std::string::npos ? arrival : arrival.substr(0, end - before));
        ended = end != std::string::npos;
    }
    const std::size_t whole = http_header_block_end(stream, 0);
    if (ended) {
        // However the stream was cut, the block ends where it ends in one piece.
        FUZZ_CHECK(whole == block.size());
        FUZZ_CHECK(stream.compare(0, block.size(), block) == 0);
    } else if (block.size() < kHttpHeaderLimit) {
        FUZZ_CHECK(whole == std::string::npos || whole > block.size());
    }
    const HttpConnectReply reply = http_connect_reply(block);
    FUZZ_CHECK(reply.status >= -1 && reply.status <= 999);
    FUZZ_CHECK(reply.granted == (reply.status >= 200 && reply.status <= 299));
}

std::size_t count_of(const std::string& text, const char* what) {
    std::size_t n = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

void build_requests(std::string_view fields) {
    const std::size_t newline = fields.find('\n');
    const std::string name(fields.substr(0, newline));
    const std::string user(newline == std::string_view::npos ? "" : fields.substr(newline + 1));
    ServerAddress server{};
    server.family = 2;
    std::string out;
    const bool clean = wire_text_acceptable(user);
    if (socks4_request(server, user, out)) {
        FUZZ_CHECK(clean);
        FUZZ_CHECK(out.size() == 8 + user.size() + 1 && out.find('\0', 8) == out.size() - 1);
    } else {
        FUZZ_CHECK(!clean);
    }
    if (socks5_auth_request(user, name, out)) {
        FUZZ_CHECK(clean && wire_text_acceptable(name));
        FUZZ_CHECK(out.size() == 3 + user.size() + name.size());
    }
    const std::string cName(name.c_str());  // as the plug-in hands it over
    if (socks5_connect_request(cName.c_str(), server, out) && !cName.empty()) {
        FUZZ_CHECK(out[3] == 3 && static_cast<unsigned char>(out[4]) == cName.size());
        FUZZ_CHECK(out.compare(5, cName.size(), cName) == 0);
        FUZZ_CHECK(wire_text_acceptable(cName));
    }
    if (http_connect_request(name.c_str(), server, user, "pw", out)) {
        // The request line, Host, perhaps Proxy-Authorization, the empty line.
        FUZZ_CHECK(count_of(out, "\r\n") == (user.empty() ? 3u : 4u));
        FUZZ_CHECK(count_of(out, "\n") == count_of(out, "\r\n"));
        FUZZ_CHECK(out.find('\r') == out.find("\r\n"));
        FUZZ_CHECK(out.find('\0') == std::string::npos);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::vector<std::string_view> pieces = split_at_cuts(input_text(data, size));
    const std::string_view fields = pieces.size() > 1 ? pieces.back() : std::string_view();
    if (pieces.size() > 1) pieces.pop_back();
    const std::string stream = joined(pieces);
    judge_fixed_replies(stream);
    read_http_block(pieces, stream);
    build_requests(fields);
    return 0;
}
