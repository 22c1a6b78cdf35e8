// Reads arbitrary bytes as uimanager.cfg, as a device's library request and
// the library windows do, and as a panel file whose header the library
// takes; writes back what was read.
#include "FuzzFiles.h"

#include "common/UiLibrary.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString path = pnfuzz::writeInput("uimanager.cfg", data, size);
    pn::UiLibraryRead read = pn::readUiLibrary(path);
    if (read.state == pn::UiLibraryRead::State::Loaded) {
        for (auto it = read.library.begin(); it != read.library.end(); ++it)
            for (const char *key : {"name", "width", "height", "hidden", "filename", "icon"})
                (void)pn::uiEntryText(it.value(), key);
        (void)pn::uiLibraryBytes(read.library);
        pn::TPnPanelHeader header;
        header.Name = QStringLiteral("n");
        (void)pn::putUiLibraryEntry(read.library, QStringLiteral("p.pnu"), pn::uiLibraryEntry(header, QStringLiteral("p.pnu")));
        (void)pn::removeUiLibraryEntry(read.library, QStringLiteral("p.pnu"));
    }
    const pn::PanelHeaderRead header = pn::readPanelHeader(path);
    if (header.ok())
        (void)pn::uiLibraryEntry(header.header, QStringLiteral("p.pnu"));
    return 0;
}
