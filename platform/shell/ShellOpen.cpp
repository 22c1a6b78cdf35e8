#include "platform/shell/ShellOpen.h"

#include <QProcess>
#include <atomic>

namespace pn::platform {

bool XdgShellOpen::open(const QString &target)
{
    // A target that starts with '-' would be read as an option.
    const QString arg = target.startsWith(u'-') ? QStringLiteral("./") + target : target;
    return QProcess::startDetached(m_program, {arg});
}

namespace {
std::atomic<ShellOpen *> g_override{nullptr};
}

ShellOpen &shellOpen()
{
    static XdgShellOpen defaultOpener;
    ShellOpen *o = g_override.load();
    return o ? *o : defaultOpener;
}

void setShellOpen(ShellOpen *opener)
{
    g_override.store(opener);
}

} // namespace pn::platform
