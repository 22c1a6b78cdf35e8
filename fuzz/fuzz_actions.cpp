/*
 * Decodes the input as UTF-8 and hands the same text to a new project's AddActions() and
 * ReplaceVariables(), then clears the actions.
 */
#include "designer/model/ProjectData.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    TProjectDataObject project;
    const QString text = QString::fromUtf8(reinterpret_cast<const char *>(data), qsizetype(size));
    project.AddActions(text);
    (void)project.ReplaceVariables(text);
    project.ClearActions();
    return 0;
}
