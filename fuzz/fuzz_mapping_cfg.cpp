// Reads arbitrary bytes as mapping.cfg (UTF-8 or Windows-1252), feeds the
// map a few controller inputs and saves it again.
#include "FuzzFiles.h"

#include "server/core/ControllerMap.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString path = pnfuzz::writeInput("mapping.cfg", data, size);
    TControllerMap map;
    int commands = 0;
    map.OnCommandEvent = [&commands](const QString &, bool) { ++commands; };
    map.LoadFromFile(path);
    for (int i = 0; i < map.Count(); ++i) {
        const TMapItem *item = map.Items(i);
        map.ControllerInput(item->CID, item->INPUT, true, INPUT_BUTTON);
        map.ControllerInput(item->CID, item->INPUT, false, INPUT_BUTTON);
    }
    (void)map.SaveToFile(QDir(pnfuzz::folder()).filePath(QStringLiteral("mapping-out.cfg")));
    return 0;
}
