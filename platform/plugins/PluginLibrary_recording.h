/*
 * Stands in for the dlopen loader without touching real libraries: Load looks the path up in a
 * table and hands out a Library, whose lookups and destructor report back to the loader's event
 * list. Each Library keeps a reference to its loader, so the loader must outlive the libraries it
 * made.
 */
#pragma once
// A loader for tests: libraries are tables of exports that the test
// registers under a path, and every load, lookup and free is recorded.
#include "platform/plugins/PluginLibrary.h"

#include <QStringList>

#include <map>
#include <mutex>
#include <string>

namespace pn::platform {

class RecordingLibraryLoader final : public PluginLibraryLoader {
public:
    using Exports = std::map<std::string, void *>;

    void AddLibrary(const QString &path, Exports exports)
    {
        std::lock_guard lock(m_lock);
        m_libraries[path] = std::move(exports);
    }

    Result<std::unique_ptr<PluginLibrary>> Load(const QString &path) override
    {
        std::lock_guard lock(m_lock);
        // The path must match the registered one exactly; unlike the dlopen loader, nothing makes
        // it absolute first.
        const auto it = m_libraries.find(path);
        if (it == m_libraries.end()) {
            m_events.append(QStringLiteral("load failed ") + path);
            return Result<std::unique_ptr<PluginLibrary>>::failure(QStringLiteral("no such library"));
        }
        m_events.append(QStringLiteral("load ") + path);
        // The Library gets its own copy of the exports, so a later AddLibrary for this path
        // changes only later loads.
        return std::unique_ptr<PluginLibrary>(std::make_unique<Library>(*this, path, it->second));
    }

    QStringList Events() const
    {
        std::lock_guard lock(m_lock);
        return m_events;
    }

private:
    class Library final : public PluginLibrary {
    public:
        Library(RecordingLibraryLoader &owner, QString path, Exports exports)
            : m_owner(owner), m_path(std::move(path)), m_exports(std::move(exports)) {}
        ~Library() override { m_owner.record(QStringLiteral("free ") + m_path); }
        void *Symbol(const char *name) override
        {
            m_owner.record(QStringLiteral("symbol ") + QString::fromUtf8(name));
            const auto it = m_exports.find(name);
            return it == m_exports.end() ? nullptr : it->second;
        }

    private:
        RecordingLibraryLoader &m_owner;
        QString m_path;
        Exports m_exports;
    };

    // Takes m_lock, which isn't recursive: code that holds it must not look up symbols in a
    // Library or destroy one.
    void record(const QString &event)
    {
        std::lock_guard lock(m_lock);
        m_events.append(event);
    }

    mutable std::mutex m_lock;
    std::map<QString, Exports> m_libraries;
    QStringList m_events;
};

} // namespace pn::platform
