/*
 * Points the XDG folders of the process environment into a temporary folder for a test's lifetime,
 * saving each variable's prior state so the destructor can put it back; the free functions read
 * and write whole files.
 */
#include "support/TempHome.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <stdexcept>

TempHome::TempHome() {
    if (!FDir.isValid()) {
        throw std::runtime_error("cannot create a temporary folder");
    }
    Set("XDG_CONFIG_HOME", QFile::encodeName(FDir.path() + QStringLiteral("/config")));
    Set("XDG_CACHE_HOME", QFile::encodeName(FDir.path() + QStringLiteral("/cache")));
    Set("XDG_DATA_HOME", QFile::encodeName(FDir.path() + QStringLiteral("/data")));
    // A null array unsets the variable rather than setting it to empty.
    Set("XDG_RUNTIME_DIR", QByteArray());
}

TempHome::~TempHome() {
    for (const auto &[name, saved] : FSaved) {
        if (saved.first) {
            qputenv(name.constData(), saved.second);
        } else {
            qunsetenv(name.constData());
        }
    }
}

void TempHome::Set(const char *name, const QByteArray &value) {
    // Only the first change to a name saves its prior state, so setting the same variable twice
    // still restores its value from before this object.
    if (FSaved.find(name) == FSaved.end()) {
        FSaved[name] = {qEnvironmentVariableIsSet(name), qgetenv(name)};
    }
    if (value.isNull()) {
        qunsetenv(name);
    } else {
        qputenv(name, value);
    }
}

QByteArray ReadBytes(const QString &path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        // A missing or unreadable file reads as empty.
        return {};
    }
    return file.readAll();
}

void WriteBytes(const QString &path, const QByteArray &bytes) {
    // Creates missing parent folders first; a failed open or a short write throws.
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size()) {
        throw std::runtime_error("cannot write test file");
    }
}
