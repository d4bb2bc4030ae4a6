#pragma once

#include <QObject>
#include <QString>

// Where an object sits among its parents, by name or class, for a failure
// that must say which of many texts is wrong.
inline QString PathOf(const QObject* object) {
    QString path;
    for (const QObject* o = object; o; o = o->parent())
        path.prepend(u'/' + (o->objectName().isEmpty()
                                 ? QString::fromLatin1(o->metaObject()->className())
                                 : o->objectName()));
    return path;
}
