#include "pop3/protocol/server_words.h"

std::string printable_words(std::string_view text) {
    std::string words;
    for (char c : text) {
        if (c == '\r' || c == '\n') break;
        const auto byte = static_cast<unsigned char>(c);
        // The server's bytes go into the host's tooltip: no control characters.
        words.push_back(byte < 0x20 || byte == 0x7F ? ' ' : c);
    }
    while (!words.empty() && words.front() == ' ') words.erase(0, 1);
    while (!words.empty() && words.back() == ' ') words.pop_back();
    if (words.size() > kMaxServerWords) words.resize(kMaxServerWords);
    return words;
}

std::string with_server_words(std::string words, std::string_view serverText) {
    const std::string text = printable_words(serverText);
    return text.empty() ? words : words + ": " + text;
}

std::string refused_for_now_words(const std::string& serverWords) {
    std::string words = "the server refused the login for now";
    if (!serverWords.empty()) words += ": " + serverWords;
    return words;
}
