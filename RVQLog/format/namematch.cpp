/*
 * Copies a name into freshly allocated, padded storage.
 */
#include "format/namematch.h"

void NameMatch::Assign(const QByteArray& baName)
{
    m_nSize = size_t(baName.size());
    // The trailing () zeroes padding and terminator.
    m_bytes.reset(new char[kPadding + m_nSize + 1 + kPadding]());
    memcpy(m_bytes.get() + kPadding, baName.constData(), m_nSize);
}
