#pragma once
// How the server core logs: caught errors as an Error line "context:: message",
// plain notes as Info lines. Neither ever throws.
#include <QString>
#include <exception>

void LogError(const QString &context, const std::exception &e);
void LogError(const QString &context, const QString &message);
void LogInfo(const QString &text);
