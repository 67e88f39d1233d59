/*
 * Keeps preferences in QSettings, either the user's native store or a given INI file. Each section
 * and name pair becomes one key in the section's group; reads fall back to the caller's default
 * when the key is missing or does not convert. Every write is synced at once, and when the sync
 * reports an error the key's earlier value is put back, or the key is removed if it had none.
 */
#include "app/ui/qt_settings_store.h"

namespace razirov {

namespace {

// Section "Backup" and name "Root" give the key "Backup/Root".
QString Key(const std::string& section, const std::string& name) {
  return QString::fromStdString(section) + QLatin1Char('/') + QString::fromStdString(name);
}

}  // namespace

QtSettingsStore::QtSettingsStore()
    : m_settings(std::make_unique<QSettings>(QSettings::NativeFormat, QSettings::UserScope,
                                             QStringLiteral("Razirov"),
                                             QStringLiteral("Razirov"))) {}

QtSettingsStore::QtSettingsStore(const QString& iniPath)
    : m_settings(std::make_unique<QSettings>(iniPath, QSettings::IniFormat)) {}

int32_t QtSettingsStore::ReadInteger(const std::string& section, const std::string& name,
                                     int32_t defaultValue) const {
  const QVariant value = m_settings->value(Key(section, name));
  if (!value.isValid()) return defaultValue;
  bool ok = false;
  // INI files hold text; only a whole 32-bit number counts as an integer.
  const int converted = value.toString().trimmed().toInt(&ok);
  return ok ? static_cast<int32_t>(converted) : defaultValue;
}

std::string QtSettingsStore::ReadText(const std::string& section, const std::string& name,
                                      const std::string& defaultValue) const {
  const QVariant value = m_settings->value(Key(section, name));
  // A stored value that cannot convert to text reads as the default.
  if (!value.isValid() || !value.canConvert<QString>()) return defaultValue;
  return value.toString().toStdString();
}

bool QtSettingsStore::WriteInteger(const std::string& section, const std::string& name,
                                   int32_t value) {
  return Write(section, name, QVariant(static_cast<int>(value)));
}

bool QtSettingsStore::WriteText(const std::string& section, const std::string& name,
                                const std::string& value) {
  return Write(section, name, QVariant(QString::fromStdString(value)));
}

bool QtSettingsStore::Write(const std::string& section, const std::string& name,
                            const QVariant& value) {
  if (!m_settings->isWritable()) return false;
  const QString key = Key(section, name);
  // Read before setValue, so a failed sync can roll back to it.
  const QVariant previous = m_settings->value(key);
  m_settings->setValue(key, value);
  m_settings->sync();
  if (m_settings->status() == QSettings::NoError) return true;
  // Not stored: later reads must not see a value that the next start will not.
  if (previous.isValid()) {
    m_settings->setValue(key, previous);
  } else {
    m_settings->remove(key);
  }
  return false;
}

}  // namespace razirov
