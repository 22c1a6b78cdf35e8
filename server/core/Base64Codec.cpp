/*
 * Converts bytes to base64 text and back, with a standard alphabet padded by '=' and a URL one
 * padded by '.'. The public overloads all lead to one encoder and one decoder; those for
 * QByteArray borrow the input as a view and copy the result back. Decoding needs no flag for the
 * alphabet, since it takes both, even mixed in one text. Bad input is reported by throwing
 * std::runtime_error, so no partial result comes back.
 */
#include "server/core/Base64Codec.h"

#include <stdexcept>

namespace {

constexpr char kStandard[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr char kUrl[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

std::string encode(const unsigned char *in, std::size_t n, bool url)
{
    const char *alphabet = url ? kUrl : kStandard;
    const char pad = url ? '.' : '=';
    std::string out;
    // Each started group of three bytes takes four characters: 4 bytes give 6 / 3 * 4 = 8.
    out.reserve((n + 2) / 3 * 4);
    std::size_t i = 0;
    for (; i + 3 <= n; i += 3) {
        const unsigned v = (unsigned(in[i]) << 16) | (unsigned(in[i + 1]) << 8) | in[i + 2];
        out += alphabet[(v >> 18) & 63];
        out += alphabet[(v >> 12) & 63];
        out += alphabet[(v >> 6) & 63];
        out += alphabet[v & 63];
    }
    if (n - i == 1) {
        const unsigned v = unsigned(in[i]) << 16;
        out += alphabet[(v >> 18) & 63];
        out += alphabet[(v >> 12) & 63];
        out += pad;
        out += pad;
    } else if (n - i == 2) {
        const unsigned v = (unsigned(in[i]) << 16) | (unsigned(in[i + 1]) << 8);
        out += alphabet[(v >> 18) & 63];
        out += alphabet[(v >> 12) & 63];
        out += alphabet[(v >> 6) & 63];
        out += pad;
    }
    return out;
}

// Puts '\n' between lines but not after the last: 130 characters at width 64 give lines of 64, 64
// and 2. The width must not be zero, as it divides below and is the loop's step.
std::string breakLines(const std::string &text, std::size_t width)
{
    std::string out;
    out.reserve(text.size() + text.size() / width);
    for (std::size_t i = 0; i < text.size(); i += width) {
        if (i > 0)
            out += '\n';
        out.append(text, i, width);
    }
    return out;
}

bool isPad(char c)
{
    return c == '=' || c == '.';
}

std::string decode(std::string_view text, bool removeLineBreaks)
{
    // Declared outside the if because text becomes a view of it and is read until the end.
    std::string stripped;
    if (removeLineBreaks) {
        stripped.reserve(text.size());
        for (char c : text)
            if (c != '\n')
                stripped += c;
        text = stripped;
    }
    const std::size_t n = text.size();
    std::string out;
    out.reserve(n / 4 * 3 + 3);
    for (std::size_t p = 0; p < n; p += 4) {
        // One character holds only 6 bits, less than a byte, so a group of one is an error. Final
        // groups of two or three are accepted without padding.
        if (p + 1 >= n)
            throw std::runtime_error(kBase64Error);
        const int a = Base64CharValue(text[p]);
        const int b = Base64CharValue(text[p + 1]);
        // For "TWE=", T is 19 and W is 22: 76 + 1 = 77, 'M'. The next byte takes W's low four bits
        // and E, 4: 96 + 1 = 97, 'a'.
        out += char((a << 2) + ((b & 0x30) >> 4));
        if (p + 2 >= n)
            continue;
        if (isPad(text[p + 2])) {
            // A pad ends its group; what follows in the group must still be base64.
            if (p + 3 < n && !isPad(text[p + 3]))
                Base64CharValue(text[p + 3]);
            // Goes on to the next group: a pad doesn't end the whole text.
            continue;
        }
        const int c = Base64CharValue(text[p + 2]);
        out += char(((b & 0x0F) << 4) + ((c & 0x3C) >> 2));
        if (p + 3 < n && !isPad(text[p + 3]))
            out += char(((c & 0x03) << 6) + Base64CharValue(text[p + 3]));
    }
    return out;
}

QByteArray toBytes(const std::string &s)
{
    return QByteArray(s.data(), qsizetype(s.size()));
}

// Borrows the array's bytes, so the view must not outlive the array or a change to it.
std::string_view view(const QByteArray &b)
{
    return std::string_view(b.constData(), std::size_t(b.size()));
}

} // namespace

// Pads have no value here and throw like other foreign characters, so decode checks for them first
// where they are allowed.
int Base64CharValue(char c)
{
    if (c >= 'A' && c <= 'Z')
        return c - 'A';
    if (c >= 'a' && c <= 'z')
        return c - 'a' + 26;
    if (c >= '0' && c <= '9')
        return c - '0' + 52;
    if (c == '+' || c == '-')
        return 62;
    if (c == '/' || c == '_')
        return 63;
    throw std::runtime_error(kBase64Error);
}

std::string Base64Encode(const void *data, std::size_t length, bool url)
{
    return encode(static_cast<const unsigned char *>(data), length, url);
}

std::string Base64Encode(std::string_view bytes, bool url)
{
    return encode(reinterpret_cast<const unsigned char *>(bytes.data()), bytes.size(), url);
}

QByteArray Base64Encode(const QByteArray &bytes, bool url)
{
    return toBytes(Base64Encode(view(bytes), url));
}

std::string Base64EncodePem(std::string_view bytes)
{
    return breakLines(Base64Encode(bytes, false), 64);
}

QByteArray Base64EncodePem(const QByteArray &bytes)
{
    return toBytes(Base64EncodePem(view(bytes)));
}

std::string Base64EncodeMime(std::string_view bytes)
{
    return breakLines(Base64Encode(bytes, false), 76);
}

QByteArray Base64EncodeMime(const QByteArray &bytes)
{
    return toBytes(Base64EncodeMime(view(bytes)));
}

std::string Base64Decode(std::string_view text, bool removeLineBreaks)
{
    return decode(text, removeLineBreaks);
}

QByteArray Base64Decode(const QByteArray &text, bool removeLineBreaks)
{
    return toBytes(decode(view(text), removeLineBreaks));
}
