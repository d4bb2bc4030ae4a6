#include "SecretWipe.h"

#include <cstring>

void WipeSecret(QByteArray& bytes) {
    // isDetached() is false for a shared buffer and for static data alike.
    // The whole allocation: a chopped line end or a truncated tail is
    // still there past the size.
    if (bytes.isDetached() && bytes.capacity() > 0)
        std::memset(bytes.data(), 0, static_cast<size_t>(bytes.capacity()));
    bytes.clear();
}

void WipeSecret(QString& text) {
    if (text.isDetached() && text.capacity() > 0)
        std::memset(static_cast<void*>(text.data()), 0,
                    static_cast<size_t>(text.capacity()) * sizeof(QChar));
    text.clear();
}

QString SecretCopy(const QString& text) {
    return QString(text.constData(), text.size());
}
