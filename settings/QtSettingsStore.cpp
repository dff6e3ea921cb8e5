#include "settings/QtSettingsStore.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QString>
#include <QVariant>
#include <charconv>
#include <limits>

namespace {

QString fromUtf8(const std::string& text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

std::string toUtf8(const QString& text) {
    const QByteArray bytes = text.toUtf8();
    return std::string(bytes.constData(), static_cast<std::size_t>(bytes.size()));
}

QString keyOf(const std::string& section, const std::string& entry) {
    return fromUtf8(section) + QLatin1Char('/') + fromUtf8(entry);
}

// A 32-bit number as the registry would hold it: signed or unsigned 32-bit range.
bool inDwordRange(long long value) {
    return value >= std::numeric_limits<std::int32_t>::min() &&
           value <= static_cast<long long>(std::numeric_limits<std::uint32_t>::max());
}

} // namespace

QtSettingsStore::QtSettingsStore(const std::string& root, const std::string& profile)
    : m_settings(std::make_unique<QSettings>(QSettings::NativeFormat, QSettings::UserScope,
                                             fromUtf8(root), fromUtf8(profile))) {
    // The store's own fallbacks ("Varnock Network.conf", system-wide files) are not part of
    // the tool's store: a value there must not read as one of ours.
    m_settings->setFallbacksEnabled(false);
}

QtSettingsStore::~QtSettingsStore() = default;

std::string QtSettingsStore::fileName() const {
    return toUtf8(m_settings->fileName());
}

std::string QtSettingsStore::GetProfileString(const std::string& section, const std::string& entry,
                                              const std::optional<std::string>& def) {
    const QVariant value = m_settings->value(keyOf(section, entry));
    // Only a plain string is a string entry; a byte array, a list or a number written in this
    // process reads as missing.
    if (value.typeId() == QMetaType::QString)
        return toUtf8(value.toString());
    return def.value_or(std::string());
}

bool QtSettingsStore::WriteProfileString(const std::string& section,
                                         const std::optional<std::string>& entry,
                                         const std::optional<std::string>& value) {
    if (!entry) {
        // Qt removes only the keys it knew at its last look at the file: read it afresh, so
        // that entries another instance wrote since go too and the section is rewritten whole.
        m_settings->sync();
        m_settings->remove(fromUtf8(section));
    } else if (!value)
        m_settings->remove(keyOf(section, *entry));
    else
        m_settings->setValue(keyOf(section, *entry), fromUtf8(*value));
    m_settings->sync();
    return m_settings->status() == QSettings::NoError;
}

std::uint32_t QtSettingsStore::GetProfileInt(const std::string& section, const std::string& entry,
                                             std::uint32_t def) {
    const QVariant value = m_settings->value(keyOf(section, entry));
    switch (value.typeId()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong: {
        bool ok = false;
        const long long number = value.toLongLong(&ok);
        return ok && inDwordRange(number) ? static_cast<std::uint32_t>(number) : def;
    }
    case QMetaType::QString: {
        // The INI file keeps no kinds: in a new process every number comes back as its decimal
        // text. Only the whole text of one decimal number in 32-bit range counts.
        const std::string text = toUtf8(value.toString());
        long long number = 0;
        const char* begin = text.data();
        const char* end = text.data() + text.size();
        const auto [ptr, ec] = std::from_chars(begin, end, number);
        if (text.empty() || ec != std::errc() || ptr != end || !inDwordRange(number))
            return def;
        return static_cast<std::uint32_t>(number);
    }
    default:
        return def;
    }
}

bool QtSettingsStore::WriteProfileInt(const std::string& section, const std::string& entry,
                                      std::int32_t value) {
    // Stored as the registry's unsigned 32-bit number, so that a value above 2147483647 that
    // another program stored is written back as it was read, not as a negative number.
    m_settings->setValue(keyOf(section, entry), static_cast<std::uint32_t>(value));
    m_settings->sync();
    return m_settings->status() == QSettings::NoError;
}

bool QtSettingsStore::WriteProfileBinary(const std::string& section, const std::string& entry,
                                         const std::vector<std::uint8_t>& bytes) {
    const QByteArray data(reinterpret_cast<const char*>(bytes.data()),
                          static_cast<qsizetype>(bytes.size()));
    m_settings->setValue(keyOf(section, entry), data);
    m_settings->sync();
    return m_settings->status() == QSettings::NoError;
}

std::optional<std::vector<std::uint8_t>>
QtSettingsStore::GetProfileBinary(const std::string& section, const std::string& entry) {
    const QVariant value = m_settings->value(keyOf(section, entry));
    if (value.typeId() != QMetaType::QByteArray)
        return std::nullopt;
    const QByteArray data = value.toByteArray();
    return std::vector<std::uint8_t>(data.begin(), data.end());
}

void UnregisterSettingsStore(const std::string& root, const std::string& profile) {
    QString fileName;
    {
        QSettings settings(QSettings::NativeFormat, QSettings::UserScope, fromUtf8(root),
                           fromUtf8(profile));
        settings.setFallbacksEnabled(false);
        settings.clear();
        settings.sync();
        fileName = settings.fileName();
    }
    // On Linux the profile is one file in the root's directory: remove it, then the directory
    // if nothing else (another application's settings) is left in it.
    const QFileInfo file(fileName);
    if (file.exists())
        QFile::remove(fileName);
    QDir parent = file.absoluteDir();
    if (parent.dirName() == fromUtf8(root) &&
        parent.isEmpty(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot))
        parent.rmdir(parent.absolutePath());
}
