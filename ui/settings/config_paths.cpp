#include "settings/config_paths.h"

#include <QCoreApplication>
#include <QStandardPaths>

namespace zephra {

std::string defaultConfigDir()
{
    // AppConfigLocation follows the application name, which main() sets to
    // "zephra"; name the folder explicitly so a test binary finds the same.
    const QString base = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    return (base + QStringLiteral("/zephra")).toStdString();
}

} // namespace zephra
