#include "platform/plugins/PluginLibrary_dlopen.h"

#include <QFile>
#include <QFileInfo>

#include <dlfcn.h>
#include <mutex>

namespace pn::platform {

namespace {

// dlerror's text is per thread but dlopen itself is not reentrant on every
// libc; one lock keeps the call and its error text together.
std::mutex &dlLock()
{
    static std::mutex m;
    return m;
}

class DlopenLibrary final : public PluginLibrary {
public:
    explicit DlopenLibrary(void *handle) : m_handle(handle) {}
    ~DlopenLibrary() override
    {
        std::lock_guard lock(dlLock());
        ::dlclose(m_handle);
    }
    void *Symbol(const char *name) override
    {
        std::lock_guard lock(dlLock());
        ::dlerror();
        return ::dlsym(m_handle, name);
    }

private:
    void *m_handle;
};

} // namespace

Result<std::unique_ptr<PluginLibrary>> DlopenLibraryLoader::Load(const QString &path)
{
    // A path with a slash is taken as it is: dlopen never searches the
    // system's library folders for it.
    const QByteArray file = QFile::encodeName(QFileInfo(path).absoluteFilePath());
    std::lock_guard lock(dlLock());
    void *handle = ::dlopen(file.constData(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        const char *reason = ::dlerror();
        return Result<std::unique_ptr<PluginLibrary>>::failure(
            reason ? QString::fromLocal8Bit(reason) : QStringLiteral("cannot load ") + path);
    }
    return std::unique_ptr<PluginLibrary>(std::make_unique<DlopenLibrary>(handle));
}

} // namespace pn::platform
