#pragma once
// Secrets kept in settings files (listener keys and passwords) are stored
// sealed: "pnsec1:" + base64(nonce ‖ ciphertext), a libsodium secretbox
// under a per-user key in $XDG_CONFIG_HOME/panelon/secret.key (0600,
// outside the data folder, made on first use). A plain value read from an
// older file opens as itself, so it is sealed at the next save.
#include "common/Result.h"
#include <QByteArray>
#include <QString>

namespace pn {

class SecretBox {
public:
    // Uses the key file at keyPath; empty: the per-user default path.
    explicit SecretBox(QString keyPath = QString());

    static QString defaultKeyPath();
    static bool isSealed(const QString &stored);

    Result<QString> seal(const QString &plain);
    // A sealed text is opened; any other text is returned as it is.
    Result<QString> open(const QString &stored);

private:
    Result<QByteArray> key();

    QString m_keyPath;
    QByteArray m_key;
};

} // namespace pn
