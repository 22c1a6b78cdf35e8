/*
 * Turns a secret between its stored and plain forms: Load fills the members that Stored later
 * checks in a fixed order, first the kept value, then an empty one, then the cached seal.
 */
#include "server/listeners/ListenerSecret.h"
#include "common/SecretBox.h"

void TListenerSecret::setPlain(const QString &plain)
{
    // An unchanged value keeps a stored one that did not open.
    if (plain == m_plain)
        return;
    m_plain = plain;
    // Stored would return the unopened text ahead of the new value if this stayed.
    m_kept.clear();
    m_sealed.clear();
}

QString TListenerSecret::Load(const QString &stored)
{
    m_plain.clear();
    m_kept.clear();
    m_sealed.clear();
    // setPlain leaves this alone, so Stored can fall back on it when sealing fails.
    m_read = stored;
    pn::SecretBox box;
    auto opened = box.open(stored);
    if (!opened) {
        m_kept = stored;
        return opened.error();
    }
    m_plain = opened.value();
    if (pn::SecretBox::isSealed(stored))
        m_sealed = stored;
    return QString();
}

QString TListenerSecret::Stored(QString *error) const
{
    if (!m_kept.isEmpty())
        return m_kept;
    if (m_plain.isEmpty())
        return QString();
    if (m_sealed.isEmpty()) {
        pn::SecretBox box;
        auto sealed = box.seal(m_plain);
        if (!sealed) {
            if (error)
                *error = sealed.error();
            return m_read;
        }
        m_sealed = sealed.value();
    }
    return m_sealed;
}
