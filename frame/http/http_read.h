// One readable report of an HTTP answer on a connection: what has arrived is
// received in blocks and handed to the pure reader (take_response_bytes).
// Both plug-ins' HTTP exchanges read through this, so the bounds and the
// close rules are the same for all of them.
#pragma once

#include <optional>

#include "frame/engine/connection.h"
#include "frame/engine/exchange_failure.h"
#include "frame/engine/line_assembler.h"
#include "frame/http/http_response.h"

struct HttpReport {
    // The answer ended: Complete or Refused (a close during the body is
    // judged by take_body_end). Nothing while it goes on.
    std::optional<ResponseStep> ended;
    // The server closed, or the transport failed, before the body began.
    std::optional<ExchangeFailure> failure;
    bool progressed = false;  // bytes came in this report
};

// Everything that has arrived is taken, but a server that sends faster than
// it is read cannot keep the worker here: at most a few hundred blocks.
HttpReport read_http_report(ConnectionCore& c, ResponseState& response, LineAssembler& line);
