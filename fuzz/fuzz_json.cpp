/*
 * Gives the same bytes to the JSON parser and the colour reader, and writes back, indented,
 * whatever JSON was accepted.
 */
#include "common/ColorText.h"
#include "common/Json.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    auto parsed = pn::parseJson(bytes);
    if (parsed.ok())
        (void)pn::writeJson(parsed.value(), pn::JsonLayout::Indented);
    (void)pn::colorFromText(QString::fromUtf8(bytes));
    return 0;
}
