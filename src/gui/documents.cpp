#include "gui/documents.h"

#include <QDir>
#include <QFileInfo>
#include <QMimeDatabase>
#include <QProcess>
#include <QStandardPaths>
#include <optional>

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

namespace {
// xdg-mime answers at once; a desktop that hangs in it must not hang kt1.
constexpr int kAskMs = 3000;

// What `xdg-mime query WHAT...` prints, trimmed; nothing when it cannot be asked.
std::optional<QString> askXdgMime(const QStringList& arguments) {
    const QString program = QStandardPaths::findExecutable(QStringLiteral("xdg-mime"));
    if (program.isEmpty()) return std::nullopt;
    QProcess query;
    query.start(program, QStringList{QStringLiteral("query")} + arguments);
    if (!query.waitForFinished(kAskMs)) {
        query.kill();
        query.waitForFinished(kAskMs);
        return std::nullopt;
    }
    return QString::fromLocal8Bit(query.readAllStandardOutput()).trimmed();
}
}  // namespace

bool desktopOpens(const QString& path, QString& kind) {
    kind = QMimeDatabase().mimeTypeForFile(path).name();
    const std::optional<QString> application = askXdgMime({QStringLiteral("default"), kind});
    return !application || !application->isEmpty();
}

QString findDocument(const QStringList& folders, const QString& name) {
    for (const QString& folder : folders) {
        const QString path = folder + name;
        if (QFileInfo(path).isFile()) return path;
    }
    return {};
}

}  // namespace kt1
