// Reads arbitrary bytes as listeners.cfg with every listener kind known,
// then writes it back as the server does at shutdown.
#include "FuzzFiles.h"

#include "server/listeners/ListenerKinds.h"
#include "server/listeners/PnListenerManagerObj.h"

#include <QCoreApplication>

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    static QCoreApplication app(*argc, *argv);
    // Sealed secrets open with a key of this run's own, never the user's.
    qputenv("XDG_CONFIG_HOME", QDir(pnfuzz::folder()).filePath(QStringLiteral("config")).toUtf8());
    registerListenerKinds();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString path = pnfuzz::writeInput("listeners.cfg", data, size);
    TPnListenerManager manager;
    manager.OnMessage = [](const QString &) {};
    manager.LoadFromFile(path);
    for (int i = 0; i < manager.Count(); ++i)
        (void)manager.Items(i)->Name();
    (void)manager.SaveToBytes();
    // The destructor saves to the file again, unless the load failed.
    return 0;
}
