/*
 * Keeps a process-wide list of (host, PEM file) pairs and loads the matching files into a TLS
 * context, both under one mutex. Hosts are lower-cased on both sides, so matching ignores case,
 * and a pair registered twice is loaded twice.
 */
#include "http/HttpTrust.h"

#include <QFile>

#include <openssl/ssl.h>

#include <mutex>
#include <utility>
#include <vector>

namespace {

std::mutex &TrustLock() {
    static std::mutex lock;
    return lock;
}

std::vector<std::pair<QString, QString>> &Registered() {
    static std::vector<std::pair<QString, QString>> files; // (host, PEM file)
    return files;
}

} // namespace

namespace HttpTrust {

void AddCertificatesForHost(const QString &pemFile, const QString &host) {
    const std::lock_guard<std::mutex> guard(TrustLock());
    Registered().emplace_back(host.toLower(), pemFile);
}

bool ApplyTo(ssl_ctx_st *context, const QString &host) {
    const QString wanted = host.toLower();
    const std::lock_guard<std::mutex> guard(TrustLock());
    // Every matching entry is loaded in registration order; the first file that fails to load
    // stops the loop.
    for (const auto &[registeredHost, file] : Registered()) {
        if (registeredHost == wanted &&
            SSL_CTX_load_verify_locations(context, QFile::encodeName(file).constData(), nullptr) !=
                1) {
            return false;
        }
    }
    return true;
}

} // namespace HttpTrust
