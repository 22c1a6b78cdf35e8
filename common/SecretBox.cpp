/*
 * Seals and opens texts with one symmetric key that is loaded, or made, when it is first needed
 * and then kept in the object. Both directions get it through key(), so a failure to read or
 * create the key file comes back as their own error. The nonce travels in front of the ciphertext,
 * so opening needs only the stored text and the key.
 */
#include "common/SecretBox.h"
#include "common/DataFolder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <sodium.h>

namespace pn {

static const QLatin1String kPrefix("pnsec1:");

SecretBox::SecretBox(QString keyPath) : m_keyPath(keyPath.isEmpty() ? defaultKeyPath() : std::move(keyPath)) {}

QString SecretBox::defaultKeyPath()
{
    QString base = qEnvironmentVariable("XDG_CONFIG_HOME");
    // A relative XDG_CONFIG_HOME is ignored like an empty one; otherwise the key's place would
    // depend on the working directory.
    if (base.isEmpty() || !QDir::isAbsolutePath(base))
        base = QDir::homePath() + QStringLiteral("/.config");
    return base + QStringLiteral("/panelon/secret.key");
}

bool SecretBox::isSealed(const QString &stored)
{
    return stored.startsWith(kPrefix);
}

// Only a good key is cached, so after a failure the next call tries the file again.
Result<QByteArray> SecretBox::key()
{
    if (!m_key.isEmpty())
        return m_key;
    if (sodium_init() < 0)
        return Result<QByteArray>::failure(QStringLiteral("the crypto library could not start"));

    QFile f(m_keyPath);
    if (f.exists()) {
        if (!f.open(QIODevice::ReadOnly))
            return Result<QByteArray>::failure(QStringLiteral("can't read the secret key file ") + m_keyPath);
        // Asking for one byte more than a key shows up a file that is too long as well as one too
        // short.
        QByteArray k = f.read(crypto_secretbox_KEYBYTES + 1);
        // A file of the wrong length is reported and not replaced: a fresh key could not open what
        // was sealed with the old one.
        if (k.size() != crypto_secretbox_KEYBYTES)
            return Result<QByteArray>::failure(QStringLiteral("the secret key file is damaged: ") + m_keyPath);
        m_key = k;
        return m_key;
    }

    if (Status s = ensureFolder(QFileInfo(m_keyPath).absolutePath()); !s)
        return Result<QByteArray>::failure(s.error());
    QByteArray k(crypto_secretbox_KEYBYTES, '\0');
    crypto_secretbox_keygen(reinterpret_cast<unsigned char *>(k.data()));
    QSaveFile out(m_keyPath);
    // The permissions are set before commit() renames the file into place, so the key never stands
    // at its final path with wider access.
    if (!out.open(QIODevice::WriteOnly) || out.write(k) != k.size()
        || !out.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner) || !out.commit())
        return Result<QByteArray>::failure(QStringLiteral("can't write the secret key file ") + m_keyPath);
    m_key = k;
    return m_key;
}

Result<QString> SecretBox::seal(const QString &plain)
{
    auto k = key();
    if (!k)
        return Result<QString>::failure(k.error());
    const QByteArray message = plain.toUtf8();
    // With a 24-byte nonce and a 16-byte authentication tag, a 5-byte text makes a 45-byte box,
    // which is 60 base64 characters after the prefix.
    QByteArray box(crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES + message.size(), '\0');
    auto *nonce = reinterpret_cast<unsigned char *>(box.data());
    // A fresh nonce for each call means that sealing the same text twice gives different results.
    randombytes_buf(nonce, crypto_secretbox_NONCEBYTES);
    crypto_secretbox_easy(nonce + crypto_secretbox_NONCEBYTES,
                          reinterpret_cast<const unsigned char *>(message.constData()), quint64(message.size()), nonce,
                          reinterpret_cast<const unsigned char *>(k.value().constData()));
    return QString(QString(kPrefix) + QString::fromLatin1(box.toBase64()));
}

Result<QString> SecretBox::open(const QString &stored)
{
    if (!isSealed(stored))
        return stored;
    // A character outside base64 makes the decoder return an empty array, which the length check
    // below then rejects.
    const QByteArray box = QByteArray::fromBase64(stored.mid(kPrefix.size()).toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    if (box.size() < qsizetype(crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES))
        return Result<QString>::failure(QStringLiteral("a stored secret is damaged"));
    auto k = key();
    if (!k)
        return Result<QString>::failure(k.error());
    const auto *nonce = reinterpret_cast<const unsigned char *>(box.constData());
    const qsizetype cipherLen = box.size() - qsizetype(crypto_secretbox_NONCEBYTES);
    // The reverse of the sizes in seal(): a 45-byte box leaves 21 bytes after the nonce and 5 of
    // text. A 40-byte box is an empty text.
    QByteArray plain(cipherLen - qsizetype(crypto_secretbox_MACBYTES), '\0');
    // The tag is checked here, so a different key and altered bytes both end in this one error.
    if (crypto_secretbox_open_easy(reinterpret_cast<unsigned char *>(plain.data()), nonce + crypto_secretbox_NONCEBYTES,
                                   quint64(cipherLen), nonce,
                                   reinterpret_cast<const unsigned char *>(k.value().constData()))
        != 0)
        return Result<QString>::failure(QStringLiteral("a stored secret can't be opened with this user's key"));
    return QString::fromUtf8(plain);
}

} // namespace pn
