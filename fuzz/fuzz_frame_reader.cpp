// Feeds arbitrary bytes to the frame reader, in pieces whose sizes the
// input chooses, under both the logged-in and the pre-login limits.
#include "server/core/PnFrameCodec.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 2)
        return 0;
    const bool preLogin = data[0] & 1;
    const std::size_t step = 1 + data[1];
    data += 2;
    size -= 2;

    pn::TPnFrameReader reader;
    if (preLogin)
        reader.setLimits({pn::kPreLoginMaxPayloadBytes, pn::kPreLoginMaxTextBytes});
    else
        reader.setLimits({1 << 20, 1 << 20}); // keeps each run small and fast
    for (std::size_t at = 0; at < size; at += step) {
        reader.append(reinterpret_cast<const char *>(data) + at, std::min(step, size - at));
        for (;;) {
            pn::TPnFrame frame;
            QString why;
            const auto status = reader.next(frame, &why);
            if (status == pn::TPnFrameReader::Status::Bad)
                return 0;
            if (status == pn::TPnFrameReader::Status::NeedMore)
                break;
            if (frame.payload.size() > (1 << 20))
                __builtin_trap();
        }
    }
    return 0;
}
