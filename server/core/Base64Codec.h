#pragma once
// Base64 between byte strings and text, in the two RFC 4648 alphabets.
//
// This codec's forms are part of what plug-ins send: the URL-safe alphabet
// pads with "." (not "="), and the decoder takes either alphabet (and
// either pad) in the same text, with pad characters optional at the end.
// Decoding failures throw std::runtime_error with kBase64Error.
#include <QByteArray>

#include <cstddef>
#include <string>
#include <string_view>

inline constexpr const char *kBase64Error = "Input is not valid base64-encoded data.";

// Standard alphabet ("+", "/", "=" pad) or, with url, the URL-safe one
// ("-", "_", "." pad). The text is always 4 * ceil(n / 3) characters.
QByteArray Base64Encode(const QByteArray &bytes, bool url = false);
std::string Base64Encode(std::string_view bytes, bool url = false);
std::string Base64Encode(const void *data, std::size_t length, bool url = false);

// Standard alphabet with a line feed after every 64 characters; none after the last line.
QByteArray Base64EncodePem(const QByteArray &bytes);
std::string Base64EncodePem(std::string_view bytes);

// Standard alphabet with a line feed after every 76 characters; none after the last line.
QByteArray Base64EncodeMime(const QByteArray &bytes);
std::string Base64EncodeMime(std::string_view bytes);

// With removeLineBreaks every line feed is dropped first; a carriage
// return is never dropped and fails as any other stray character.
QByteArray Base64Decode(const QByteArray &text, bool removeLineBreaks = false);
std::string Base64Decode(std::string_view text, bool removeLineBreaks = false);

// 0-63 for a character of either alphabet; throws for anything else, pads included.
int Base64CharValue(char c);
