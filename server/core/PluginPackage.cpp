/*
 * Unpacks plug-in packages into folders, hands them to the manager, and removes such folders
 * again. AddPluginPackage picks the target name from the package's file name, has
 * ExtractPluginPackage unpack it, and calls the manager's Add only once the folder stands under
 * its final name. ExtractPluginPackage works through extractInto, which checks the whole list of
 * entries before writeEntry puts the first byte on disk. Work in progress sits in folders with the
 * two hidden prefixes below, and RemovePluginPackageLeftovers finds what a crash left by those
 * prefixes. Failures come back as a Status or Result with a message for the user.
 */
#include "server/core/PluginPackage.h"

#include "server/core/PluginManagerObj.h"
#include "server/core/ServerLog.h"

#include "common/DataFolder.h"
#include "common/LogFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <zip.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using pn::Status;

// Owns the libzip handle for one read-only archive. After a failed open get() is null and error()
// holds the reason, so test get() before using the handle.
class ZipArchive {
public:
    explicit ZipArchive(const QString &path)
    {
        int error = 0;
        m_zip = zip_open(QFile::encodeName(path).constData(), ZIP_RDONLY, &error);
        // With no archive object to ask, the message has to be built from the bare error code. The
        // text is copied into m_error before zip_error_fini frees it.
        if (!m_zip) {
            zip_error_t e;
            zip_error_init_with_code(&e, error);
            m_error = QString::fromLocal8Bit(zip_error_strerror(&e));
            zip_error_fini(&e);
        }
    }
    ~ZipArchive()
    {
        // Nothing is ever changed in the archive, so it is discarded and not closed with a
        // write-back.
        if (m_zip)
            zip_discard(m_zip);
    }
    ZipArchive(const ZipArchive &) = delete;
    ZipArchive &operator=(const ZipArchive &) = delete;

    zip_t *get() const { return m_zip; }
    QString error() const { return m_error; }

private:
    zip_t *m_zip = nullptr;
    QString m_error;
};

// One checked entry. extractInto fills the list in its first pass and writes from it in the
// second, so the names are not read from the archive again.
struct Entry {
    zip_uint64_t index;
    QString relative; // "/"-separated, every part a plain name
    // Taken from the raw name, because the trailing separator that marks a folder is already gone
    // from relative.
    bool directory;
};

// The entry's path inside the package, or a failure when it could lead out.
pn::Result<QString> safeRelativePath(QString name)
{
    using R = pn::Result<QString>;
    // Kept for the messages, so the user sees the name as the package spells it, backslashes
    // included.
    const QString shown = name;
    // Packages made on Windows may separate with backslashes.
    name.replace(QLatin1Char('\\'), QLatin1Char('/'));
    if (name.startsWith(QLatin1Char('/')))
        return R::failure(QStringLiteral("Package entry with an absolute path: ") + shown);
    // Folder entries end in a separator, which would otherwise give an empty last part:
    // "img/icons/" becomes "img/icons" and splits into two parts.
    while (name.endsWith(QLatin1Char('/')))
        name.chop(1);
    const QStringList parts = name.split(QLatin1Char('/'));
    for (const QString &part : parts)
        if (!pn::isPlainFileName(part))
            return R::failure(QStringLiteral("Package entry outside its folder: ") + shown);
    return parts.join(QLatin1Char('/'));
}

// Copies one entry to path in 64 KiB chunks. total runs on across all entries of the package, so
// the caller must pass the same variable each time. On failure a partial file stays behind;
// ExtractPluginPackage's temporary folder takes it away.
Status writeEntry(zip_t *zip, const Entry &entry, const QString &path, const TPluginPackageLimits &limits,
                  qint64 &total)
{
    zip_file_t *in = zip_fopen_index(zip, entry.index, 0);
    if (!in)
        return Status::failure(QStringLiteral("Cannot read ") + entry.relative + QStringLiteral(": ") +
                               QString::fromLocal8Bit(zip_strerror(zip)));
    // O_NOFOLLOW makes the open fail if the last part of the path is a link. Two entries with the
    // same path are not an error: the later one truncates and replaces the earlier. The mode is
    // fixed, so permissions stored in the package are not carried over.
    const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC,
                          0644);
    if (fd < 0) {
        // Saved first, since zip_fclose may change errno before the message is built.
        const int err = errno;
        zip_fclose(in);
        return Status::failure(QStringLiteral("Cannot write ") + path + QStringLiteral(": ") +
                               QString::fromLocal8Bit(std::strerror(err)));
    }
    Status status;
    qint64 written = 0;
    char buffer[64 * 1024];
    for (;;) {
        const zip_int64_t n = zip_fread(in, buffer, sizeof buffer);
        if (n < 0) {
            status = Status::failure(QStringLiteral("Cannot read ") + entry.relative + QStringLiteral(": ") +
                                     QString::fromLocal8Bit(zip_file_strerror(in)));
            break;
        }
        if (n == 0)
            break;
        // The sizes in the directory may lie: count what really comes out.
        written += n;
        total += n;
        // Tested before the chunk is written, so the disk never receives more than the limits
        // allow, whatever sizes the package declared.
        if (written > limits.maxEntryBytes || total > limits.maxTotalBytes) {
            status = Status::failure(QStringLiteral("Package entry too large: ") + entry.relative);
            break;
        }
        // write may take only part of the chunk, so it repeats from done until all n bytes are
        // out. An interrupted call is tried again; a result of 0 counts as a failure, or the loop
        // could spin forever.
        for (zip_int64_t done = 0; done < n;) {
            const ssize_t w = ::write(fd, buffer + done, std::size_t(n - done));
            if (w < 0 && errno == EINTR)
                continue;
            if (w <= 0) {
                status = Status::failure(QStringLiteral("Cannot write ") + path + QStringLiteral(": ") +
                                         QString::fromLocal8Bit(std::strerror(errno)));
                break;
            }
            done += w;
        }
        // The break in the write loop leaves only that inner loop; this one ends the reading as
        // well.
        if (!status)
            break;
    }
    zip_fclose(in);
    // Some file systems report a failed write only at close, so its result counts too, but it must
    // not hide an earlier error.
    if (::close(fd) != 0 && status)
        status = Status::failure(QStringLiteral("Cannot write ") + path);
    return status;
}

// Unpacks in two passes: the first checks names, types and declared sizes of all entries, the
// second creates folders and files. root must exist and should be empty, because a failure in the
// second pass leaves what was written so far for the caller to remove.
Status extractInto(const QString &packagePath, const QString &root, const TPluginPackageLimits &limits)
{
    ZipArchive archive(packagePath);
    if (!archive.get())
        return Status::failure(QStringLiteral("Cannot open ") + packagePath + QStringLiteral(": ") + archive.error());
    zip_t *zip = archive.get();
    const zip_int64_t count = zip_get_num_entries(zip, 0);
    if (count < 0 || count > limits.maxEntries)
        return Status::failure(QStringLiteral("Package has too many entries: ") + packagePath);

    // Everything is checked before anything is written.
    std::vector<Entry> entries;
    // count is known to lie between 0 and maxEntries here, so a package cannot make this reserve
    // an arbitrary amount.
    entries.reserve(std::size_t(count));
    qint64 declared = 0;
    for (zip_int64_t i = 0; i < count; ++i) {
        const zip_uint64_t index = zip_uint64_t(i);
        // libzip converts the name to UTF-8 whatever the package stored, which is why fromUtf8
        // fits below.
        const char *rawName = zip_get_name(zip, index, ZIP_FL_ENC_GUESS);
        if (!rawName)
            return Status::failure(QStringLiteral("Package entry without a name: ") + packagePath);
        const QString name = QString::fromUtf8(rawName);
        zip_uint8_t opsys = 0;
        zip_uint32_t attributes = 0;
        if (zip_file_get_external_attributes(zip, index, 0, &opsys, &attributes) == 0 && opsys == ZIP_OPSYS_UNIX) {
            // For entries made on Unix the upper 16 bits hold the file mode. Attributes 0xA1FF0000
            // give 0xA1FF, and masked with S_IFMT 0xA000, a symbolic link. Type 0 means the packer
            // recorded none, and such an entry is accepted.
            const mode_t type = mode_t(attributes >> 16) & S_IFMT;
            if (type == S_IFLNK)
                return Status::failure(QStringLiteral("Package entry is a link: ") + name);
            if (type != 0 && type != S_IFREG && type != S_IFDIR)
                return Status::failure(QStringLiteral("Package entry is not a file: ") + name);
        }
        const pn::Result<QString> relative = safeRelativePath(name);
        if (!relative)
            return Status::failure(relative.error());
        zip_stat_t st;
        zip_stat_init(&st);
        if (zip_stat_index(zip, index, 0, &st) != 0)
            return Status::failure(QStringLiteral("Cannot read ") + name);
        // The size may be absent from the directory; then only the count in writeEntry applies.
        if (st.valid & ZIP_STAT_SIZE) {
            if (st.size > zip_uint64_t(limits.maxEntryBytes))
                return Status::failure(QStringLiteral("Package entry too large: ") + name);
            // Each size is limited before it is added and the sum is checked at every step, so one
            // huge value cannot overflow declared.
            declared += qint64(st.size);
            if (declared > limits.maxTotalBytes)
                return Status::failure(QStringLiteral("Package too large: ") + packagePath);
        }
        entries.push_back({index, relative.value(), name.endsWith(QLatin1Char('/')) || name.endsWith(QLatin1Char('\\'))});
    }

    // The closing slash matters: without it a root of "/p/ab" would also match the path
    // "/p/abc/x".
    const QString rootPrefix = QDir::cleanPath(root) + QLatin1Char('/');
    qint64 total = 0;
    for (const Entry &entry : entries) {
        // A second check on the final path, independent of the one on the name's parts.
        const QString path = QDir::cleanPath(root + QLatin1Char('/') + entry.relative);
        if (!path.startsWith(rootPrefix))
            return Status::failure(QStringLiteral("Package entry outside its folder: ") + entry.relative);
        // Packages need not list their folders, so a file's parent is created here too. mkpath
        // also succeeds when the folder already exists.
        const QString folder = entry.directory ? path : QFileInfo(path).path();
        if (!QDir().mkpath(folder))
            return Status::failure(QStringLiteral("Cannot create ") + folder);
        if (entry.directory)
            continue;
        if (Status s = writeEntry(zip, entry, path, limits, total); !s)
            return s;
    }
    return {};
}

// Renames a link itself, not what it points to. Both paths must be on the same file system, which
// is why the temporary folders are made close to their targets. On failure errno is left for the
// caller's message.
bool renamePath(const QString &from, const QString &to)
{
    return ::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0;
}

// Temporary folders: an unpack works beside its target, a replacement
// beside the plug-in folder. Hidden names, so they are never taken for a
// plug-in.
const QString kUnpackPrefix = QStringLiteral(".pn-package-");
// These folders lie outside the plug-in folder, since they hold a complete old and new copy during
// a swap.
const QString kReplacePrefix = QStringLiteral(".pn-replace-");

void removeLeftovers(const QString &folder, const QString &prefix)
{
    // Hidden is needed because the prefixes start with a dot, and System because Qt lists broken
    // links only with it.
    const QFileInfoList entries = QDir(folder).entryInfoList({prefix + u'*'}, QDir::AllEntries | QDir::Hidden | QDir::System);
    for (const QFileInfo &entry : entries) {
        // The link test comes first, as isDir() follows links and would say yes for a link to a
        // folder.
        const bool removed = entry.isSymLink() || !entry.isDir() ? QFile::remove(entry.filePath())
                                                                 : QDir(entry.filePath()).removeRecursively();
        if (removed)
            PnLog().Info(QStringLiteral("Removed what an interrupted plugin unpack left: ") + entry.filePath());
        else
            LogError(QStringLiteral("[Delete File] "), QStringLiteral("can't remove ") + entry.filePath());
    }
}

} // namespace

void RemovePluginPackageLeftovers(const QString &pluginFolder)
{
    // An empty path would mean the current directory to QDir, and the clean-up would run there.
    if (pluginFolder.isEmpty())
        return;
    // The two prefixes live in different places: unpack folders inside the plug-in folder,
    // replacement folders in its parent.
    removeLeftovers(pluginFolder, kUnpackPrefix);
    removeLeftovers(QDir::cleanPath(QDir(pluginFolder).absolutePath() + QStringLiteral("/..")), kReplacePrefix);
}

Status ExtractPluginPackage(const QString &packagePath, const QString &targetFolder, const TPluginPackageLimits &limits)
{
    const QFileInfo target(targetFolder);
    // exists() follows links and is false for a broken one, so the link is asked for separately.
    if (target.exists() || target.isSymLink())
        return Status::failure(QStringLiteral("Already exists: ") + targetFolder);
    // Every return before setAutoRemove(false) deletes this folder with all its contents, which is
    // how a refused package leaves nothing. QTemporaryDir makes it for the owner alone, hence the
    // chmod before the rename.
    QTemporaryDir temp(target.absolutePath() + u'/' + kUnpackPrefix + QStringLiteral("XXXXXX"));
    if (!temp.isValid())
        return Status::failure(QStringLiteral("Cannot create a folder beside ") + targetFolder + QStringLiteral(": ") +
                               temp.errorString());
    if (Status s = extractInto(packagePath, temp.path(), limits); !s)
        return s;
    ::chmod(QFile::encodeName(temp.path()).constData(), 0755);
    if (!renamePath(temp.path(), target.absoluteFilePath()))
        return Status::failure(QStringLiteral("Cannot rename into ") + targetFolder + QStringLiteral(": ") +
                               QString::fromLocal8Bit(std::strerror(errno)));
    // The folder now belongs to the target name, so temp has nothing left to clean up.
    temp.setAutoRemove(false);
    return {};
}

// Works in a fixed order: name checks, unpack, manifest check, swap with an old copy, load. Until
// the swap an old copy is untouched, so the failures before it cost nothing. Runs on the main
// thread, as the manager's Add does.
pn::Result<std::shared_ptr<TPluginData>> AddPluginPackage(TPluginManager &manager, const QString &pluginFolder,
                                                          const QString &packagePath,
                                                          const TPluginPackageLimits &limits)
{
    using R = pn::Result<std::shared_ptr<TPluginData>>;
    const QString fileName = QFileInfo(packagePath).fileName();
    if (!fileName.endsWith(QStringLiteral(".zip"), Qt::CaseInsensitive))
        return R::failure(QStringLiteral("Not a plugin package: ") + packagePath);
    // Drops the four characters of ".zip" in any case: "Clock.ZIP" gives the folder "Clock".
    const QString packageName = fileName.left(fileName.size() - 4);
    if (!pn::isPlainFileName(packageName))
        return R::failure(QStringLiteral("Invalid plugin package name: ") + fileName);
    const QString target = QDir(pluginFolder).filePath(packageName);
    if (manager.IndexOfFolder(target) >= 0)
        return R::failure(QStringLiteral("The plugin in ") + target + QStringLiteral(" is loaded; delete it first"));

    PnLog().Info(QStringLiteral("Add Plugin: ") + packagePath);
    if (Status s = pn::ensureFolder(pluginFolder); !s)
        return R::failure(s.error());

    // An unloaded folder of the same name is the old copy: it goes only once
    // the new one is out in full.
    const QFileInfo old(target);
    // Empty when there is nothing to replace; otherwise the holder folder with "new" and later
    // "old" in it. The code below uses it to tell the two cases apart.
    QString aside;
    QString unpackTo = target;
    if (old.exists() || old.isSymLink()) {
        QTemporaryDir holder(QDir::cleanPath(QDir(pluginFolder).absolutePath() + QStringLiteral("/..")) + u'/' + kReplacePrefix + QStringLiteral("XXXXXX"));
        if (!holder.isValid())
            return R::failure(QStringLiteral("Cannot replace ") + target);
        // holder goes out of scope at the end of this block and would take the folder with it.
        // From here on each way out has to remove aside itself.
        holder.setAutoRemove(false);
        aside = holder.path();
        unpackTo = holder.path() + QStringLiteral("/new");
    }
    if (Status s = ExtractPluginPackage(packagePath, unpackTo, limits); !s) {
        // The test is essential: QDir with an empty path is the current directory, and
        // removeRecursively would delete that.
        if (!aside.isEmpty())
            QDir(aside).removeRecursively();
        return R::failure(s.error());
    }
    // Without its manifest nothing in it can be loaded, listed or deleted
    // from the dialog: it is not kept (an old copy stays as it was).
    if (!QFileInfo(QDir(unpackTo).filePath(QStringLiteral("manifest.cfg"))).isFile()) {
        QDir(aside.isEmpty() ? unpackTo : aside).removeRecursively();
        return R::failure(fileName + QStringLiteral(" is not a plug-in: it has no manifest"));
    }
    if (!aside.isEmpty()) {
        const QString oldCopy = aside + QStringLiteral("/old");
        // Two renames make the swap: target to "old", then "new" to target. If the second fails,
        // the rename below puts the old copy back; if the first fails, there is no "old" and that
        // rename does nothing.
        if (!renamePath(target, oldCopy) || !renamePath(unpackTo, target)) {
            renamePath(oldCopy, target);
            QDir(aside).removeRecursively();
            return R::failure(QStringLiteral("Cannot replace ") + target);
        }
        if (QFileInfo(oldCopy).isSymLink())
            QFile::remove(oldCopy);
        QDir(aside).removeRecursively();
    }
    // Add returns null only after unloading the library, so the folder can be deleted right away.
    std::shared_ptr<TPluginData> added = manager.Add(target);
    if (!added) {
        // Unlisted, it could not be deleted from the dialog, and each start
        // would try it again.
        QDir(target).removeRecursively();
        return R::failure(fileName + QStringLiteral(" did not load as a plug-in, so it was not kept; the log says why"));
    }
    return added;
}

Status DeletePluginFolder(TPluginManager &manager, const QString &pluginFolder, int index)
{
    // Holds a reference to the plug-in's data beyond UnloadPlugin, which takes it off the list.
    const std::shared_ptr<TPluginData> item = manager.Items(index);
    if (!item)
        return Status::failure(QStringLiteral("No plugin at ") + QString::number(index));
    const QString folder = item->Folder;
    if (folder.isEmpty())
        return {};
    const QFileInfo info(QDir::cleanPath(QFileInfo(folder).absoluteFilePath()));
    const QString root = QDir(pluginFolder).canonicalPath();
    // Only the parent is resolved through links, never the last part, so a link in the plug-in
    // folder is recognised as a direct child. With root "/srv/plugins", "/srv/plugins/clock"
    // passes and "/srv/plugins/a/b" is refused, its parent being "/srv/plugins/a".
    if (root.isEmpty() || !pn::isPlainFileName(info.fileName()) || QDir(info.path()).canonicalPath() != root)
        return Status::failure(QStringLiteral("Not a plugin folder: ") + folder);

    // Unloading comes after all checks, so a refused call leaves the plug-in running, and before
    // the deletion, so no library is in use when its file goes.
    manager.UnloadPlugin(index);
    PnLog().Info(QStringLiteral("Deleting plugin: ") + folder);
    const bool removed = info.isSymLink() ? QFile::remove(info.filePath())
                         : info.isDir()   ? QDir(info.filePath()).removeRecursively()
                                          : QFile::remove(info.filePath());
    if (!removed)
        return Status::failure(QStringLiteral("Cannot delete ") + folder);
    return {};
}
