#pragma once
// The property bag in which a host keeps a control's saved settings: named values in
// the order they were written, which the host stores as bytes (Contents) and gives back
// when it loads the control again.  Header-only, shared by both control libraries.
#include "controls/ControlSupport.h"

#include <QByteArray>
#include <QDataStream>
#include <QFont>
#include <QIODevice>
#include <QList>
#include <QPair>
#include <QPixmap>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <limits>
#include <optional>

namespace zelto::controls {

class PropertyBag {
public:
    // The saved value, or defaultValue when the bag has no such key.
    QVariant ReadProperty(const QString &name, const QVariant &defaultValue = {}) const
    {
        const int i = indexOf(name);
        return i < 0 ? defaultValue : items_[i].second;
    }

    // Stores the value whatever it is.
    void WriteProperty(const QString &name, const QVariant &value)
    {
        const int i = indexOf(name);
        if (i < 0)
            items_.append({name, value});
        else
            items_[i].second = value;
    }

    // A value equal to its default is left out of the bag.
    void WriteProperty(const QString &name, const QVariant &value, const QVariant &defaultValue)
    {
        if (sameValue(value, defaultValue)) {
            const int i = indexOf(name);
            if (i >= 0)
                items_.removeAt(i);
            return;
        }
        WriteProperty(name, value);
    }

    bool contains(const QString &name) const { return indexOf(name) >= 0; }

    // The keys in the order they were first written.
    QStringList names() const
    {
        QStringList l;
        for (const auto &it : items_)
            l << it.first;
        return l;
    }

    // The whole bag as bytes for the host to keep.
    QByteArray Contents() const
    {
        QByteArray bytes;
        QDataStream out(&bytes, QIODevice::WriteOnly);
        out.setVersion(QDataStream::Qt_6_0);
        out << kMagic << quint32(items_.size());
        for (const auto &it : items_)
            out << it.first << it.second;
        return bytes;
    }

    // Replaces the bag with saved bytes; false (and the bag unchanged) when they are not a bag.
    bool setContents(const QByteArray &bytes)
    {
        QDataStream in(bytes);
        in.setVersion(QDataStream::Qt_6_0);
        quint32 magic = 0, count = 0;
        in >> magic >> count;
        if (in.status() != QDataStream::Ok || magic != kMagic)
            return false;
        QList<QPair<QString, QVariant>> items;
        for (quint32 k = 0; k < count; ++k) {
            QString name;
            QVariant value;
            in >> name >> value;
            if (in.status() != QDataStream::Ok)
                return false;
            items.append({name, value});
        }
        items_ = items;
        return true;
    }

    // Conversions for the readers: nullopt when the saved value cannot be read as that type,
    // so that the reader passes over that key.
    static std::optional<qint32> toLong(const QVariant &v)
    {
        if (!isNumberOrText(v))
            return std::nullopt;
        bool ok = false;
        const qlonglong n = v.toLongLong(&ok);
        if (!ok || n < std::numeric_limits<qint32>::min() || n > std::numeric_limits<qint32>::max())
            return std::nullopt;
        return qint32(n);
    }

    static std::optional<qint16> toInteger(const QVariant &v)
    {
        const auto n = toLong(v);
        if (!n || *n < std::numeric_limits<qint16>::min() || *n > std::numeric_limits<qint16>::max())
            return std::nullopt;
        return qint16(*n);
    }

    // Colours are kept unsigned; a signed 32-bit form of a system colour reads as well.
    static std::optional<OLE_COLOR> toColor(const QVariant &v)
    {
        if (!isNumberOrText(v))
            return std::nullopt;
        bool ok = false;
        const qlonglong n = v.toLongLong(&ok);
        if (!ok || n < std::numeric_limits<qint32>::min() || n > qlonglong(std::numeric_limits<quint32>::max()))
            return std::nullopt;
        return OLE_COLOR(quint32(n));
    }

    static std::optional<bool> toBoolean(const QVariant &v)
    {
        if (v.typeId() == QMetaType::Bool)
            return v.toBool();
        if (v.typeId() == QMetaType::QString) {
            const QString s = v.toString().trimmed();
            if (s.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0)
                return true;
            if (s.compare(QLatin1String("false"), Qt::CaseInsensitive) == 0)
                return false;
        }
        if (const auto n = toLong(v))
            return *n != 0;
        return std::nullopt;
    }

    static std::optional<QString> toText(const QVariant &v)
    {
        if (!v.isValid())
            return QString();
        if (v.typeId() == QMetaType::QString || isNumberOrText(v) || v.typeId() == QMetaType::Bool)
            return v.toString();
        return std::nullopt;
    }

    // No value, or an empty one, is "no picture".
    static std::optional<QPixmap> toPicture(const QVariant &v)
    {
        if (!v.isValid())
            return QPixmap();
        if (v.typeId() == QMetaType::QPixmap)
            return v.value<QPixmap>();
        if (v.typeId() == QMetaType::QImage)
            return QPixmap::fromImage(v.value<QImage>());
        return std::nullopt;
    }

    static std::optional<QFont> toFont(const QVariant &v)
    {
        if (v.typeId() == QMetaType::QFont)
            return v.value<QFont>();
        if (v.typeId() == QMetaType::QString) {
            QFont f;
            if (f.fromString(v.toString()))
                return f;
        }
        return std::nullopt;
    }

private:
    static constexpr quint32 kMagic = 0x5A504247; // "ZPBG"

    int indexOf(const QString &name) const
    {
        for (int i = 0; i < items_.size(); ++i)
            if (items_[i].first == name)
                return i;
        return -1;
    }

    static bool isNumberOrText(const QVariant &v)
    {
        switch (v.typeId()) {
        case QMetaType::Int: case QMetaType::UInt: case QMetaType::LongLong: case QMetaType::ULongLong:
        case QMetaType::Short: case QMetaType::UShort: case QMetaType::Long: case QMetaType::ULong:
        case QMetaType::Double: case QMetaType::Float: case QMetaType::QString:
            return true;
        default:
            return false;
        }
    }

    static bool sameValue(const QVariant &a, const QVariant &b)
    {
        const bool pa = a.typeId() == QMetaType::QPixmap || !a.isValid();
        const bool pb = b.typeId() == QMetaType::QPixmap || !b.isValid();
        if (pa && pb && (a.isValid() || b.isValid())) {
            const QPixmap x = a.value<QPixmap>(), y = b.value<QPixmap>();
            return (x.isNull() && y.isNull()) || (!x.isNull() && x.cacheKey() == y.cacheKey());
        }
        return a == b;
    }

    QList<QPair<QString, QVariant>> items_;
};

} // namespace zelto::controls
