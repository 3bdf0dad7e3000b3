// A weather answer's body made ready for the host's XML reader, which takes
// one zero-terminated text: a body that holds a NUL cannot be handed over
// whole and is refused; a UTF-16 document (known by its byte order mark) is
// converted to UTF-8 and its declaration made to say so. Pure.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "frame/engine/exchange_failure.h"

struct XmlText {
    std::string text;                        // for the reader, when usable
    std::optional<ExchangeFailure> refused;  // AnswerHasNul or AnswerBadText
};

XmlText xml_text_for_reader(std::string_view body);
