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

}  // namespace kt1
