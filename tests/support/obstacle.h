#pragma once

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMetaType>
#include <QString>

#include <sys/stat.h>

namespace zephra::test {

// What may lie where the panel expects one of its files. Reading any of
// these as a file would fail, block (a FIFO with no writer) or never end.
enum class Obstacle {
    Nothing, // the file is missing
    Folder, // a folder where the file should be
    Fifo, // a FIFO with no writer
    LinkToDevZero, // a link to /dev/zero
    LinkToEndlessFile, // a link to a /proc file that claims size 0 and never ends
    FileAtFolder, // a plain file where the file's folder should be
};

// Puts the obstacle at `path`; false when it could not be made.
inline bool putObstacle(const QString &path, Obstacle obstacle)
{
    switch (obstacle) {
    case Obstacle::Nothing:
        return true;
    case Obstacle::Folder:
        return QDir().mkpath(path);
    case Obstacle::Fifo:
        return ::mkfifo(QFile::encodeName(path).constData(), 0644) == 0;
    case Obstacle::LinkToDevZero:
        return QFile::link(QStringLiteral("/dev/zero"), path);
    case Obstacle::LinkToEndlessFile:
        return QFile::link(QStringLiteral("/proc/self/pagemap"), path);
    case Obstacle::FileAtFolder: {
        QFile file(QFileInfo(path).path());
        return file.open(QIODevice::WriteOnly) && file.write("not a folder") > 0;
    }
    }
    return false;
}

} // namespace zephra::test

Q_DECLARE_METATYPE(zephra::test::Obstacle)
