#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QTest>

#include <string>

namespace zephra::test {

// The file's bytes as they are on disk; a null array when it cannot be read.
inline QByteArray rawBytes(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

inline QByteArray rawBytes(const std::string &path)
{
    return rawBytes(QString::fromStdString(path));
}

// Replaces the file's content with exactly these bytes.
inline void writeBytes(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    QVERIFY2(file.open(QIODevice::WriteOnly | QIODevice::Truncate), qPrintable(path));
    QCOMPARE(file.write(bytes), bytes.size());
}

inline void writeBytes(const std::string &path, const std::string &bytes)
{
    writeBytes(QString::fromStdString(path), QByteArray::fromStdString(bytes));
}

} // namespace zephra::test
