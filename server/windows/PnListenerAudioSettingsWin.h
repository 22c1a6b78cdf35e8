/*
 * Adds a folder memo to the shared listener dialog, with Load to fill it and Write to store it on
 * "Save".
 */
#pragma once
#include "server/windows/PnListenerEditForm.h"
#include "server/listeners/PnListenerAudioObj.h"

class TPnListenerAudioSettingsForm final : public TPnListenerEditFormFor<TPnListenerAudio> {
public:
    explicit TPnListenerAudioSettingsForm(QWidget *parent = nullptr);

    QPlainTextEdit *MemFolders = nullptr; // one folder a line

protected:
    void Load(TPnListenerAudio &listener) override;
    void Write(TPnListenerAudio &listener) override;
};
