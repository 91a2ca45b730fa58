#pragma once

#include <QString>
#include <QStringList>

namespace kt1 {

// Where the documents that kt1 offers (the user guide, mcndetail.pdf, s9prot.txt) are looked
// for, in order: the program folder (settings, traces), the executable's folder (a build tree)
// and the shared data folder beside it (an installed copy, ../share/kt1).
QStringList documentFolders(const QString& programFolder, const QString& executableFolder);

// The first existing file of that name in the folders; empty when there is none.
QString findDocument(const QStringList& folders, const QString& name);

// Whether the desktop has an application for this kind of file. The desktop's opener starts
// whatever it finds and says nothing when there is nothing to start, so kt1 asks first
// (xdg-mime, which the opener itself reads). `kind` gets the file's kind, such as
// "application/pdf". Without xdg-mime there is nobody to ask: true.
bool desktopOpens(const QString& path, QString& kind);

}  // namespace kt1
