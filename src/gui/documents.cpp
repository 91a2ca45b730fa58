#include "gui/documents.h"

#include <QDir>
#include <QFileInfo>

namespace kt1 {

QStringList documentFolders(const QString& programFolder, const QString& executableFolder) {
    QStringList folders;
    auto add = [&folders](const QString& folder) {
        if (folder.isEmpty()) return;
        QString f = QDir::cleanPath(folder);
        if (!f.endsWith(QLatin1Char('/'))) f += QLatin1Char('/');
        if (!folders.contains(f)) folders.append(f);
    };
    add(programFolder);
    add(executableFolder);
    if (!executableFolder.isEmpty()) add(executableFolder + QStringLiteral("/../share/kt1"));
    return folders;
}

QString findDocument(const QStringList& folders, const QString& name) {
    for (const QString& folder : folders) {
        const QString path = folder + name;
        if (QFileInfo(path).isFile()) return path;
    }
    return {};
}

}  // namespace kt1
