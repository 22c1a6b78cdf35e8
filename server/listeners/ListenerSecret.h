#pragma once
// Secret settings of the listener kinds (passwords, service keys) as
// listeners.cfg holds them: sealed with pn::SecretBox under the user's key.
//
// A sealed value opens to its plain text; a plain value from an older file
// is taken as it is and sealed at the next save. A value that does not
// open is kept as it was stored, so the next save writes it back unchanged
// instead of losing it; the setting then has no usable plain text.
//
// Not thread-safe: a kind keeps it under its settings lock. Errors come
// back as text that never holds the secret, for the caller to log after
// it has let go of its lock.
#include <QString>

class TListenerSecret {
public:
    QString Plain() const { return m_plain; }
    void setPlain(const QString &plain);

    // Takes the stored text of listeners.cfg. Returns an error text (without
    // the value) when a sealed value does not open; empty otherwise.
    QString Load(const QString &stored);
    // The text to store. A kept unopened value is returned as it was. On a
    // sealing failure returns the empty text and sets *error: a secret is
    // never stored in clear.
    QString Stored(QString *error) const;

private:
    QString m_plain;
    QString m_kept;           // a stored value that did not open
    mutable QString m_sealed; // sealed form of m_plain, reused until it changes
};
