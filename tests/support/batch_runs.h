// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The helpers of tarvex-batch's tests: files written and read whole, a signal's text, and
// tarvex-batch run in this process (runBatch) or as the real program (TARVEX_BATCH_BINARY, which
// the test program defines) under a shell script, optionally as an unprivileged user.

#include "batch.h"
#include "batch_in_process.h"
#include "signal_file.h"

#include <QFile>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>

#include <cmath>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

// The Qt tests' name for a run.
using Run = BatchRun;

inline QByteArray readAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

inline void writeText(const QString& path, const std::string& text) {
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        qFatal("cannot write test file");
    f.write(text.data(), static_cast<qint64>(text.size()));
}

inline std::string signalText(int n, double phase) {
    std::string text;
    for (int i = 0; i < n; ++i)
        text += formatSample(std::sin(i / 9.0 + phase) + 0.2 * std::cos(i * 1.3)) + "\n";
    return text;
}

// A PDF document title as the writer stores it: UTF-16 with a byte-order mark.
inline QByteArray pdfTitle(const QString& title) {
    QByteArray utf16("\xfe\xff", 2);
    for (const QChar c : title)
        utf16 += QByteArray(1, char(c.unicode() >> 8)) + char(c.unicode() & 0xff);
    return "/Title (" + utf16 + ")";
}

// The program where an unprivileged user can run it: the build may lie in a folder that only root
// may enter (a checkout in /root), so a copy in a temporary folder open to everyone.
inline QString programForEveryone() {
    static QTemporaryDir dir;
    static const QString copy = [] {
        const QFileDevice::Permissions open(0x7755);
        QFile::setPermissions(dir.path(), open);
        const QString c = dir.filePath("tarvex-batch");
        if (!QFile::copy(TARVEX_BATCH_BINARY, c) || !QFile::setPermissions(c, open))
            qFatal("tarvex-batch could not be copied for an unprivileged user");
        return c;
    }();
    return copy;
}

// The real program, run by the shell `script` ("$0" is the program, "$@" the arguments), as an
// unprivileged user when `unprivileged` and the test runs as root (permissions do not bind root).
inline Run program(const QString& script, const QStringList& args, bool unprivileged = false) {
    const bool dropped = unprivileged && geteuid() == 0;
    QStringList command{"-c", script, dropped ? programForEveryone() : TARVEX_BATCH_BINARY};
    command += args;
    QString shell = "/bin/sh";
    if (dropped) {
        command =
            QStringList{"--reuid=65534", "--regid=65534", "--clear-groups", "/bin/sh"} + command;
        shell = "setpriv";
    }
    QProcess p;
    p.start(shell, command);
    if (!p.waitForFinished(120000))
        qFatal("tarvex-batch did not finish");
    return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1,
            p.readAllStandardOutput().toStdString(), p.readAllStandardError().toStdString()};
}

// A folder of its own that an unprivileged user may enter and write, for tests that drop
// privileges.
struct SharedFolder {
    QTemporaryDir dir;
    SharedFolder() { QFile::setPermissions(dir.path(), QFileDevice::Permissions(0x7777)); }
    QString path(const QString& name) const { return dir.filePath(name); }
};
