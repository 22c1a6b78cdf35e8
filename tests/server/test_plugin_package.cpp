// Plug-in packages: a ZIP unpacked into its own folder and loaded, deleted
// again, and hostile packages that must change nothing outside the test's
// folder.
#include "PluginTestSupport.h"
#include "support/TempDir.h"

#include "server/core/PluginManagerObj.h"
#include "server/core/PluginPackage.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>

#include <sys/stat.h>
#include <zip.h>

using namespace pntest;

namespace {

// An entry to be written into a test package. For a link, data holds the target. The default kind
// lets a plain file be given as just name and data.
struct ZipEntry {
    QByteArray name;
    QByteArray data;
    enum Kind { File, Folder, Link } kind = File;
};

// Writes entries exactly as given, hostile names included.
void writeZip(const QString &path, const std::vector<ZipEntry> &entries)
{
    int error = 0;
    // ZIP_TRUNCATE starts from an empty archive even if the file already exists, so no old entries
    // are carried over.
    zip_t *zip = zip_open(QFile::encodeName(path).constData(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    ASSERT_NE(zip, nullptr) << error;
    for (const ZipEntry &e : entries) {
        if (e.kind == ZipEntry::Folder) {
            // The raw flag makes libzip take the name's bytes as they are, with no guess at their
            // encoding.
            ASSERT_GE(zip_dir_add(zip, e.name.constData(), ZIP_FL_ENC_RAW), 0) << zip_strerror(zip);
            continue;
        }
        // libzip copies the buffer only at close; keep it alive until then.
        auto *copy = new QByteArray(e.data);
        // The final 0 tells libzip not to free the buffer: the QByteArray owns it.
        zip_source_t *src = zip_source_buffer(zip, copy->constData(), zip_uint64_t(copy->size()), 0);
        ASSERT_NE(src, nullptr);
        const zip_int64_t index = zip_file_add(zip, e.name.constData(), src, ZIP_FL_ENC_RAW | ZIP_FL_OVERWRITE);
        ASSERT_GE(index, 0) << zip_strerror(zip) << " " << e.name.constData();
        // A ZIP entry has no link type of its own. Unix tools put the file mode in the upper 16
        // bits of the external attributes, so S_IFLNK with 0777, which is A1FF in hex, becomes
        // A1FF0000.
        if (e.kind == ZipEntry::Link)
            zip_file_set_external_attributes(zip, zip_uint64_t(index), 0, ZIP_OPSYS_UNIX, zip_uint32_t(S_IFLNK | 0777) << 16);
        static std::vector<std::unique_ptr<QByteArray>> keep;
        keep.emplace_back(copy);
    }
    // The archive is written to disk only here, so a failure to read or compress an entry shows up
    // at this call.
    ASSERT_EQ(zip_close(zip), 0) << zip_strerror(zip);
}

// Every path under root with its size, links and folders marked.
QStringList tree(const QString &root)
{
    QStringList out;
    // Hidden and system entries are included so that leftovers such as dot folders or dangling
    // links show up. Links are not followed, as FollowSymlinks is not given.
    QDirIterator it(root, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QFileInfo info(it.next());
        // The link test comes first because isDir() follows links and would report a link to a
        // folder as a folder. A four-byte file gives "res/icon.txt 4", a folder "res/".
        out << QDir(root).relativeFilePath(info.filePath()) + (info.isSymLink() ? QStringLiteral(" link")
                                                               : info.isDir() ? QStringLiteral("/")
                                                                              : QStringLiteral(" ") + QString::number(info.size()));
    }
    // Directory order is not defined, so the list is sorted to make two snapshots comparable.
    out.sort();
    return out;
}

QByteArray sampleLibrary()
{
    QFile f(samplePluginPath());
    // EXPECT is used because ASSERT cannot return from a function that yields a value.
    EXPECT_TRUE(f.open(QIODevice::ReadOnly));
    return f.readAll();
}

class PluginPackageTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(QDir().mkpath(plugins));
        ASSERT_TRUE(QDir().mkpath(packages));
    }
    QString package(const QString &name) const { return QDir(packages).filePath(name); }

    TempDir dir;
    // A folder below the temporary one, so that log.txt and trace.txt lie outside it. They grow
    // while a test runs and would otherwise change tree(root).
    QString root = dir.file(QStringLiteral("root"));
    QString plugins = root + QStringLiteral("/Data/plugins");
    QString packages = root + QStringLiteral("/packages");
    LogCapture log{dir.file(QStringLiteral("log.txt"))};
    PluginTrace trace{dir.file(QStringLiteral("trace.txt"))};
};

} // namespace

TEST_F(PluginPackageTest, PackageIsUnpackedIntoItsFolderLoadedAndDeleted)
{
    writeZip(package(QStringLiteral("clock.zip")),
             {{"manifest.cfg", sampleManifest(QStringLiteral("Clock"))},
              {"libsample.so", sampleLibrary()},
              {"res/", {}, ZipEntry::Folder},
              {"res\\icon.txt", "icon"}});
    TPluginManager manager(plugins);
    // The target folder takes its name from the package, "clock", while the plug-in's Name comes
    // from the manifest, "Clock".
    auto added = AddPluginPackage(manager, plugins, package(QStringLiteral("clock.zip")));
    ASSERT_TRUE(added) << added.error().toStdString();
    ASSERT_NE(added.value(), nullptr);
    EXPECT_EQ(added.value()->Name, QStringLiteral("Clock"));
    EXPECT_EQ(manager.Count(), 1);
    EXPECT_EQ(dir.read(QStringLiteral("root/Data/plugins/clock/res/icon.txt")), QByteArray("icon"));
    EXPECT_TRUE(log.contains(QStringLiteral("Add Plugin: ") + package(QStringLiteral("clock.zip"))));
    // No temporary folder is left beside the plug-ins.
    EXPECT_EQ(QDir(root + QStringLiteral("/Data")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
              QStringList{QStringLiteral("plugins")});

    // The same package again would overwrite a loaded plug-in.
    auto again = AddPluginPackage(manager, plugins, package(QStringLiteral("clock.zip")));
    EXPECT_FALSE(again);
    EXPECT_TRUE(again.error().contains(QStringLiteral("is loaded")));

    // Deleting includes unloading: the list is empty, the folder is gone and the trace has
    // DestroyPlugin.
    ASSERT_TRUE(DeletePluginFolder(manager, plugins, 0));
    EXPECT_EQ(manager.Count(), 0);
    EXPECT_FALSE(QFileInfo::exists(plugins + QStringLiteral("/clock")));
    EXPECT_TRUE(trace.lines().contains(QStringLiteral("DestroyPlugin")));
    EXPECT_TRUE(log.contains(QStringLiteral("Deleting plugin: ")));
}

TEST_F(PluginPackageTest, AFolderLeftWithoutALoadedPluginIsReplacedWhole)
{
    ASSERT_TRUE(QDir().mkpath(plugins + QStringLiteral("/clock")));
    // This folder has no manifest, so nothing loads from it and the package may take its place,
    // unlike the loaded plug-in in the test above.
    dir.write(QStringLiteral("root/Data/plugins/clock/stale.txt"), "old");
    writeZip(package(QStringLiteral("clock.zip")),
             {{"manifest.cfg", sampleManifest(QStringLiteral("Clock"))}, {"libsample.so", sampleLibrary()}});
    TPluginManager manager(plugins);
    ASSERT_EQ(manager.Count(), 0);
    auto added = AddPluginPackage(manager, plugins, package(QStringLiteral("clock.zip")));
    ASSERT_TRUE(added) << added.error().toStdString();
    EXPECT_NE(added.value(), nullptr);
    EXPECT_FALSE(QFileInfo::exists(plugins + QStringLiteral("/clock/stale.txt")));
    // The full listing shows that the old content was replaced, not merged, and that no working
    // folder remains in Data.
    EXPECT_EQ(tree(root + QStringLiteral("/Data")),
              (QStringList{QStringLiteral("plugins/"), QStringLiteral("plugins/clock/"),
                           QStringLiteral("plugins/clock/libsample.so ") + QString::number(sampleLibrary().size()),
                           QStringLiteral("plugins/clock/manifest.cfg ") + QString::number(sampleManifest(QStringLiteral("Clock")).size())}));
}

TEST_F(PluginPackageTest, HostilePackagesChangeNothing)
{
    // An absolute path, but one inside root, so that a file written there would be noticed and
    // stay within the test's folder.
    const QByteArray outside = QFile::encodeName(root + QStringLiteral("/outside.txt"));
    struct Case {
        const char *file;
        std::vector<ZipEntry> entries;
        const char *why;
    };
    // Each why is a part of the expected error, so a package refused for the wrong reason fails
    // too. Several packages start with a good entry, to show that it is not left behind when a
    // later one is refused. In deep.zip the first two ".." cancel a/b and the other two climb out.
    // In link.zip the second name has no ".." and would escape only through the link.
    const std::vector<Case> cases = {
        {"slip.zip", {{"ok.txt", "fine"}, {"../../outside.txt", "evil"}}, "outside its folder"},
        {"deep.zip", {{"a/b/../../../../outside.txt", "evil"}}, "outside its folder"},
        {"dot.zip", {{"./../outside.txt", "evil"}}, "outside its folder"},
        {"absolute.zip", {{outside, "evil"}}, "absolute path"},
        {"backslash.zip", {{"ok.txt", "fine"}, {"..\\..\\outside.txt", "evil"}}, "outside its folder"},
        {"drive.zip", {{"C:/outside.txt", "evil"}}, "outside its folder"},
        {"link.zip", {{"up", "../..", ZipEntry::Link}, {"up/outside.txt", "evil"}}, "is a link"},
        {"link2.zip", {{"ok.txt", "fine"}, {"lib.so", "/etc/passwd", ZipEntry::Link}}, "is a link"},
        {"huge.zip", {{"ok.txt", "fine"}, {"big.bin", QByteArray(3 * 1024 * 1024, '\0')}}, "too large"},
        {"many.zip", {}, "too many entries"},
        {"..zip", {{"ok.txt", "fine"}}, "Invalid plugin package name"},
        {".zip", {{"ok.txt", "fine"}}, "Invalid plugin package name"},
        {"...zip", {{"ok.txt", "fine"}}, "Invalid plugin package name"},
        {"broken.zip", {}, "Cannot open"},
        {"clock.tar", {{"ok.txt", "fine"}}, "Not a plugin package"},
    };
    for (const Case &c : cases) {
        const QString name = QString::fromUtf8(c.file);
        // These two packages have no entries in the table: one is filled here with 50 entries, the
        // other is not a real archive, which writeZip could not produce.
        if (name == QStringLiteral("many.zip")) {
            std::vector<ZipEntry> many;
            for (int i = 0; i < 50; ++i)
                many.push_back({"f" + QByteArray::number(i), "x"});
            writeZip(package(name), many);
        } else if (name == QStringLiteral("broken.zip")) {
            dir.write(QStringLiteral("root/packages/broken.zip"), "PK\x03\x04 not really");
        } else {
            writeZip(package(name), c.entries);
        }
    }
    TPluginPackageLimits limits;
    // Low limits keep the packages small: 50 entries exceed 20, and the 3 MiB of zeros exceed both
    // the 1 MiB for an entry and the 2 MiB in total, though they compress to very little.
    limits.maxEntries = 20;
    limits.maxEntryBytes = 1024 * 1024;
    limits.maxTotalBytes = 2 * 1024 * 1024;

    TPluginManager manager(plugins);
    // Taken after the packages are written and the manager is made, so that a later difference can
    // only come from AddPluginPackage.
    const QStringList before = tree(root);
    for (const Case &c : cases) {
        const auto result = AddPluginPackage(manager, plugins, package(QString::fromUtf8(c.file)), limits);
        EXPECT_FALSE(result) << c.file;
        // EXPECT_FALSE does not stop the test, so the error is read only if there is one.
        if (!result) {
            EXPECT_TRUE(result.error().contains(QString::fromUtf8(c.why))) << c.file << ": " << result.error().toStdString();
        }
        // Compared after each package and not once at the end, so a failure names the package that
        // caused it.
        EXPECT_EQ(tree(root), before) << c.file;
        EXPECT_FALSE(QFileInfo::exists(root + QStringLiteral("/outside.txt"))) << c.file;
    }
    EXPECT_EQ(manager.Count(), 0);
}

TEST_F(PluginPackageTest, DeleteTouchesOnlyDirectChildrenAndNeverFollowsLinks)
{
    const QString elsewhere = root + QStringLiteral("/elsewhere");
    installPlugin(elsewhere, QStringLiteral("keep"), samplePluginPath(), sampleManifest());
    installPlugin(elsewhere, QStringLiteral("other"), samplePluginPath(), sampleManifest());
    // The link is a direct child of the plug-in folder while its target is not, which sets apart
    // the two cases tested below.
    ASSERT_TRUE(QFile::link(elsewhere + QStringLiteral("/keep"), plugins + QStringLiteral("/linked")));

    TPluginManager manager(plugins);
    ASSERT_EQ(manager.Count(), 1); // "linked"
    // Add takes a folder from anywhere, so a loaded plug-in need not lie in the plug-in folder.
    // This one gets index 1.
    ASSERT_NE(manager.Add(elsewhere + QStringLiteral("/other")), nullptr);
    ASSERT_EQ(manager.Count(), 2);

    // A folder outside the plug-in folder is never deleted.
    EXPECT_FALSE(DeletePluginFolder(manager, plugins, 1));
    EXPECT_EQ(manager.Count(), 2);
    EXPECT_TRUE(QFileInfo::exists(elsewhere + QStringLiteral("/other/libsample.so")));
    // A linked plug-in goes with its link only.
    ASSERT_TRUE(DeletePluginFolder(manager, plugins, 0));
    // isSymLink() looks at the link itself. An exists() test follows links, so it would also be
    // false for a link left dangling.
    EXPECT_FALSE(QFileInfo(plugins + QStringLiteral("/linked")).isSymLink());
    EXPECT_TRUE(QFileInfo::exists(elsewhere + QStringLiteral("/keep/libsample.so")));
    EXPECT_TRUE(QFileInfo::exists(elsewhere + QStringLiteral("/keep/manifest.cfg")));
}
