#include "shell/ClientSettings.h"

#include <QFileInfo>
#include <QSettings>
#include <cstdio>

namespace ds {
namespace {

/// Each setting's key in the files and its field; a new setting is one more row.
struct TSettingEntry {
  const char* Key;
  std::string TClientSettings::*Field;
};

const TSettingEntry SettingEntries[] = {
    {"Login/DefaultHost", &TClientSettings::DefaultHost},
    {"Login/DefaultPassword", &TClientSettings::DefaultPassword},
    {"Connection/DSAuthenticationUser", &TClientSettings::StoredAuthUser},
    {"Connection/DSAuthenticationPassword", &TClientSettings::StoredAuthPassword},
    {"Connection/CommunicationProtocol", &TClientSettings::CommunicationProtocol},
    {"Connection/TLSCAFile", &TClientSettings::TlsCAFile},
    {"Connection/TLSServerName", &TClientSettings::TlsServerName},
    {"Connection/ReplyTimeout", &TClientSettings::ReplyTimeout},
};

/// An unquoted value with commas reads as a list (its blanks after commas dropped): put back
/// what can be. The packaged file says to quote such values.
std::string TextOf(const QVariant& value) {
  if (value.typeId() == QMetaType::QStringList) return value.toStringList().join(',').toStdString();
  return value.toString().toStdString();
}

void ReadFile(const QString& file, TClientSettings& settings) {
  if (!QFileInfo::exists(file)) return;
  // Only read: nothing here sets a value, so the object never writes the file back.
  const QSettings ini(file, QSettings::IniFormat);
  if (ini.status() != QSettings::NoError) {
    std::fprintf(stderr, "dsclient: cannot read the settings file %s; it is skipped\n", file.toLocal8Bit().constData());
    return;
  }
  for (const TSettingEntry& entry : SettingEntries) {
    const QVariant value = ini.value(entry.Key);
    if (value.isValid()) settings.*entry.Field = TextOf(value);
  }
}

/// The platform's folder for this scope (QSettings' own choice, honouring XDG_CONFIG_HOME and
/// QSettings::setPath), with the file named as the manual page says.
QString FileOf(QSettings::Scope scope) {
  const QFileInfo platformFile(QSettings(QSettings::IniFormat, scope, "dsclient", "dsclient").fileName());
  return platformFile.path() + "/dsclient.conf";
}

}  // namespace

TClientSettings TClientSettings::ReadFiles(const QStringList& files) {
  TClientSettings settings;
  for (const QString& file : files) ReadFile(file, settings);
  return settings;
}

QStringList TClientSettings::PlatformFiles() { return {FileOf(QSettings::SystemScope), FileOf(QSettings::UserScope)}; }

TClientSettings TClientSettings::Read() { return ReadFiles(PlatformFiles()); }

}  // namespace ds
