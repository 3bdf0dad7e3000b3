// Reading Open-Meteo's answers. The input is the body; a first piece before a
// 0x1E cut, when it is one digit, is the number of places asked (1 to 9).
// The reading never fails hard, gives one reading per place asked when it
// gives readings, keeps an error's reason within its bound, and what it
// reads goes into the entry's texts within their bounds.
#include <cstdint>
#include <string>

#include "fuzz_input.h"
#include "skyvane/open_meteo/open_meteo_answer.h"
#include "skyvane/open_meteo/open_meteo_text.h"
#include "skyvane/service/conditions_text.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view body = input_text(data, size);
    std::size_t places = 1;
    if (body.size() >= 2 && body[1] == kCut && body[0] >= '1' && body[0] <= '9') {
        places = static_cast<std::size_t>(body[0] - '0');
        body.remove_prefix(2);
    }
    const OpenMeteoAnswer answer = read_open_meteo_answer(body, places);
    switch (answer.kind) {
    case OpenMeteoAnswer::Kind::Readings:
        FUZZ_CHECK(answer.readings.size() == places);
        for (const CurrentReading& reading : answer.readings) {
            const OpenMeteoDisplay display = plan_open_meteo_display("Springfield, IL", reading);
            FUZZ_CHECK(display.text.size() <= kMaxDisplayText);
            FUZZ_CHECK(display.tooltip.size() <= kMaxDisplayText);
            FUZZ_CHECK(display.text.rfind("Springfield, IL", 0) == 0);
            if (!reading.temperature) FUZZ_CHECK(display.text == "Springfield, IL");
        }
        break;
    case OpenMeteoAnswer::Kind::Error: FUZZ_CHECK(answer.reason.size() <= 200); break;
    case OpenMeteoAnswer::Kind::Unreadable: FUZZ_CHECK(!answer.reason.empty()); break;
    }
    return 0;
}
