#pragma once

#include <QDebug>
#include <QMap>
#include <QStringList>
#include <QTextFormat>
#include <QVariant>

// A text format's properties as one comparable line, id=value each, so a
// test can compare what two documents hold and show where they differ.
inline QString properties_of(const QTextFormat& format)
{
    QStringList texts;
    const QMap<int, QVariant> properties = format.properties();
    for (auto it = properties.cbegin(); it != properties.cend(); ++it)
        texts.append(QString::number(it.key(), 16) + QLatin1Char('=') + QDebug::toString(it.value()));
    return texts.join(QLatin1Char(' '));
}
