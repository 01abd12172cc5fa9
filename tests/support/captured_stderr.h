/*
 * Points the standard error descriptor at a temporary file until lines() or the destructor puts
 * the saved one back.
 */
#pragma once

#include <QString>
#include <QStringList>
#include <QTemporaryFile>

#include <unistd.h>

namespace zephra::test {

// What the program writes to standard error while this lives.
class CapturedStderr
{
public:
    CapturedStderr()
    {
        file_.open();
        saved_ = ::dup(STDERR_FILENO);
        ::dup2(file_.handle(), STDERR_FILENO);
    }
    ~CapturedStderr() { restore(); }
    QStringList lines()
    {
        // Ends the capture, so a later call returns the same lines.
        restore();
        // The duplicated descriptor shares this file's offset, which the writes have moved to
        // their end.
        file_.seek(0);
        return QString::fromUtf8(file_.readAll()).split('\n', Qt::SkipEmptyParts);
    }

private:
    void restore()
    {
        if (saved_ < 0)
            return;
        ::dup2(saved_, STDERR_FILENO);
        ::close(saved_);
        saved_ = -1;
    }
    QTemporaryFile file_;
    int saved_ = -1;
};

} // namespace zephra::test
