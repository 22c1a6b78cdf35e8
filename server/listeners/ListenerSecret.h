#pragma once
// Secret settings of the listener kinds (passwords, service keys) as
// listeners.cfg holds them: sealed with pn::SecretBox under the user's key.
//
// A sealed value opens to its plain text; a plain value from an older file
// is taken as it is and sealed at the next save. A value that does not
// open is kept as it was stored, so the next save writes it back unchanged
// instead of losing it; the setting then has no usable plain text.
//
// When sealing is impossible (the key file can't be made), the save writes
// the value the file held when it was read, sealed or not: a new secret is
// never stored in clear, and an old one is not lost.
//
// Not thread-safe: a kind keeps it under its settings lock. Errors come
// back as text that never holds the secret, for the caller to report after
// it has let go of its lock.
#include <QString>

class TListenerSecret {
public:
    QString Plain() const { return m_plain; }
    void setPlain(const QString &plain);
    // True while the stored value could not be opened.
    bool Unopened() const { return !m_kept.isEmpty(); }

    // Takes the stored text of listeners.cfg. Returns an error text (without
    // the value) when a sealed value does not open; empty otherwise.
    QString Load(const QString &stored);
    // The text to store. A kept unopened value is returned as it was. On a
    // sealing failure sets *error and returns the value as it was read.
    QString Stored(QString *error) const;

private:
    QString m_plain;
    QString m_read;           // the stored text as listeners.cfg held it
    QString m_kept;           // a stored value that did not open
    mutable QString m_sealed; // sealed form of m_plain, reused until it changes
};
