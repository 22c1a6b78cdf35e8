/*
 * Writes errors and notes to the program log and swallows what the log calls throw, so a failing
 * log cannot replace the error being handled.
 */
#include "server/core/ServerLog.h"

#include "common/LogFile.h"
#include "common/TextUtil.h"

void LogError(const QString &context, const std::exception &e)
{
    LogError(context, QString::fromUtf8(e.what()));
}

void LogError(const QString &context, const QString &message)
{
    try {
        PnLog().Error(context + QStringLiteral(":: ") + message);
    } catch (...) {
    }
}

void LogInfo(const QString &text)
{
    try {
        PnLog().Info(pn::trimBlanks(text));
    } catch (...) {
    }
}
