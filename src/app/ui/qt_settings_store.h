#pragma once

#include <QSettings>
#include <memory>
#include <string>

#include "app/settings.h"

namespace razirov {

// The per-user preferences kept with QSettings under organisation and
// application "Razirov": one group per section, integers and texts as
// values. A value of the wrong type reads as the default.
class QtSettingsStore final : public SettingsStore {
 public:
  // The user's store.
  QtSettingsStore();
  // A store in an INI file of its own (tests).
  explicit QtSettingsStore(const QString& iniPath);

  int32_t ReadInteger(const std::string& section, const std::string& name,
                      int32_t defaultValue) const override;
  std::string ReadText(const std::string& section, const std::string& name,
                       const std::string& defaultValue) const override;
  bool WriteInteger(const std::string& section, const std::string& name, int32_t value) override;
  bool WriteText(const std::string& section, const std::string& name,
                 const std::string& value) override;

 private:
  bool Write(const std::string& section, const std::string& name, const QVariant& value);

  std::unique_ptr<QSettings> m_settings;
};

}  // namespace razirov
