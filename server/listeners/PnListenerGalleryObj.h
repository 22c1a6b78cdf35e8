#pragma once
// The gallery listener: a slide show of a folder's entries on the panels.
// Every few minutes it steps to the next entry, publishes its path as
// "<prefix>title" and "<prefix>filename" and sends the file as the canvas
// "<prefix>canvas"; GALLERYNEXT and GALLERYPREV in the data of a key event
// step at once and restart the period; UiReady shows the current entry.
// While it runs it follows its folder: entries added join the rotation,
// and an entry gone from the folder is skipped at its turn, so no title
// goes out without its picture.
//
// Threads: Start, Stop, the scan and the timer run on the main thread;
// ClientEvent and UiReady on connection threads. The file list and the
// index are kept under the settings lock; a command's timer restart is
// handed to the main thread, which owns the timer.
#include "server/listeners/PnListenerBaseObj.h"

#include <QFileSystemWatcher>
#include <QObject>
#include <QTimer>
#include <memory>

struct TPnGallerySettings {
    QString Folder;
    int Refresh = 2; // minutes
    QString Prefix = QStringLiteral("gallery");
};

class TPnListenerGallery final : public TPnListenerBase {
public:
    static constexpr const char *kClassName = "TPnListenerGallery";
    explicit TPnListenerGallery(TPnListenerMessenger *messenger);
    ~TPnListenerGallery() override;

    QString ClassName() const override { return QString::fromLatin1(kClassName); }
    pn::Json SaveToJSON() const override;
    void LoadFromJSON(const pn::Json &settings) override;
    void ClientEvent(const QString &clientId, int code, const QString &name, const QString &param1,
                     const QString &param2, const QString &data) override;
    void UiReady(const QString &clientId, const QString &ui, int, int, int) override;
    void Start() override;
    void Stop() override;

    TPnGallerySettings Settings() const;
    void setSettings(const TPnGallerySettings &settings);

    // Refills the file list: every entry of the folder, sub-folders too,
    // hidden ones left out, by name. The index stays on the entry it was
    // on when that entry is still there.
    void ScanFolder();
    void NextImage();
    void ShowImage();
    void WriteVariableNames() const;

    QStringList Files() const;
    int ImageIndex() const;
    const QTimer &Timer() const { return *m_timer; }

private:
    enum class Step { Next, Previous };
    void step(Step step);
    void restartRotation();
    void rescan(bool logMissing);
    void watchFolder();

    TPnGallerySettings m_settings; // under SettingsLock()
    QStringList m_files;           // under SettingsLock()
    int m_imageIndex = 0;          // under SettingsLock()
    int m_periodMs = 0;            // main thread
    std::unique_ptr<QObject> m_context; // main thread; hand-overs to it die with it
    std::unique_ptr<QTimer> m_timer;
    std::unique_ptr<QFileSystemWatcher> m_watcher; // main thread
};

void registerGalleryListener();
