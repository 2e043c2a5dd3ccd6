/*
 * Starts the bundled speech service when the configured https URL points at this machine and
 * nothing answers there. StartIfNeeded runs make_certificates, start_service and
 * wait_until_listening in that order, because the service reads the certificate files named on its
 * command line and trust is added only once it listens. FProcess holds the one service this object
 * started and is shared with ServiceProcessId and Stop; a failing step throws Exception.
 */
#include "sv.SpeechServiceStarter.h"

#include "http/HttpSocket.h"
#include "http/HttpTrust.h"
#include "http/HttpUrl.h"
#include "logfile.h"
#include "sv.BuildConfig.h"
#include "sv.Exceptions.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QFile>
#include <QThread>

#include <chrono>
#include <utility>

namespace {

// Bounds the certificate script's whole run; past it the script is killed and its output becomes
// the error.
constexpr int kCertificateTimeMs = 30000;
// Used twice, once for the launch and again for the port to answer, so a start can take up to
// about twice this.
constexpr int kListenTimeMs = 15000;
constexpr int kStopTimeMs = 3000;

// True when something accepts a TCP connection at host:port (loopback: at once).
bool Answers(const QString &host, int port) {
    // Any std::exception from the connect counts as no answer, so a refused port and a timeout
    // both give false.
    try {
        const THttpDeadlines deadlines; // a connect within the usual bound
        THttpSocket socket(deadlines);
        socket.Connect(host, port, false);
        return true;
    } catch (const std::exception &) {
        return false;
    }
}

// With no existing file the first candidate is returned anyway, so a later start error names the
// installed path; an empty list gives an empty string.
QString FirstExisting(const QStringList &candidates) {
    for (const QString &path : candidates) {
        if (QFileInfo(path).isFile()) {
            return QDir::cleanPath(path);
        }
    }
    return candidates.isEmpty() ? QString() : QDir::cleanPath(candidates.front());
}

QString TailOf(const QString &file) {
    QFile log(file);
    if (!log.open(QIODevice::ReadOnly)) {
        return {};
    }
    return QString::fromUtf8(log.readAll().right(2000)).trimmed();
}

} // namespace

TSpeechServiceStarter::TSpeechServiceStarter(TSpeechServicePaths paths)
    : FPaths(std::move(paths)) {}

TSpeechServiceStarter::~TSpeechServiceStarter() {
    Stop();
}

TSpeechServicePaths TSpeechServiceStarter::DefaultPaths(const QString &programFolder) {
    TSpeechServicePaths paths;
    // Installed: beside the program, the helper in libexec. Build tree: the service's
    // own build folder and the source tree's scripts.
    paths.Speechd = FirstExisting({programFolder + QStringLiteral("/sonavik-speechd"),
                                   programFolder + QStringLiteral("/../speechd/sonavik-speechd")});
    paths.CertScript = FirstExisting(
        {programFolder + u'/' + QString::fromUtf8(sv::build::kLibexecFromBin) +
             QStringLiteral("/make-speechd-cert"),
         QString::fromUtf8(sv::build::kSourceDir) + QStringLiteral("/scripts/make-speechd-cert")});
    // A relative or empty XDG_DATA_HOME is ignored, as the XDG base directory rules require; when
    // it is unset the folder becomes ~/.local/share/sonavik-speechd.
    const QString data = qEnvironmentVariable("XDG_DATA_HOME");
    paths.DataFolder =
        (QDir::isAbsolutePath(data) ? QDir::cleanPath(data)
                                    : QDir::homePath() + QStringLiteral("/.local/share")) +
        QStringLiteral("/sonavik-speechd");
    return paths;
}

bool TSpeechServiceStarter::IsLocalServiceUrl(const QString &url, QString &host, int &port) {
    const TUrl parts = TUrl::Parse(url);
    const QString name = parts.Host.toLower();
    if (parts.Protocol.toLower() != QStringLiteral("https") ||
        (name != QStringLiteral("127.0.0.1") && name != QStringLiteral("localhost"))) {
        return false;
    }
    bool ok = false;
    const int number = parts.Port.isEmpty() ? 443 : parts.Port.toInt(&ok);
    if ((!parts.Port.isEmpty() && !ok) || number < 1 || number > 65535) {
        return false;
    }
    host = parts.Host;
    port = number;
    return true;
}

bool TSpeechServiceStarter::StartIfNeeded(const QString &url) {
    QString host;
    int port = 0;
    if (!IsLocalServiceUrl(url, host, port)) {
        return false;
    }
    // Something already listens here; its authority is trusted only if this data folder holds one,
    // and false says this object started nothing.
    if (Answers(host, port)) {
        if (QFileInfo(CaFile()).isFile()) {
            HttpTrust::AddCertificatesForHost(CaFile(), host);
        }
        return false;
    }
    LogLine(QStringLiteral("TSpeechServiceStarter.StartIfNeeded.start"));
    // Certificates come first because start_service passes server.pem and server.key to the
    // service.
    make_certificates();
    start_service(port);
    wait_until_listening(host, port);
    HttpTrust::AddCertificatesForHost(CaFile(), host);
    LogLine(QStringLiteral("TSpeechServiceStarter.StartIfNeeded.end:") +
            QString::number(ServiceProcessId()));
    return true;
}

void TSpeechServiceStarter::Stop() {
    if (!FProcess) {
        return;
    }
    // terminate, then kill when it has not ended within kStopTimeMs; FProcess is dropped either
    // way, so a second Stop, as from the destructor, does nothing.
    if (FProcess->state() != QProcess::NotRunning) {
        FProcess->terminate();
        if (!FProcess->waitForFinished(kStopTimeMs)) {
            FProcess->kill();
            FProcess->waitForFinished(kStopTimeMs);
        }
    }
    FProcess.reset();
    LogLine(QStringLiteral("TSpeechServiceStarter.Stop"));
}

qint64 TSpeechServiceStarter::ServiceProcessId() const {
    return FProcess ? FProcess->processId() : 0;
}

QString TSpeechServiceStarter::CaFile() const {
    return FPaths.DataFolder + QStringLiteral("/ca.pem");
}

void TSpeechServiceStarter::make_certificates() {
    QProcess script;
    // Merged channels let one readAll gather both stdout and stderr for the error; with no output,
    // as when the script cannot be run, errorString is used instead.
    script.setProcessChannelMode(QProcess::MergedChannels);
    script.start(FPaths.CertScript, {FPaths.DataFolder});
    if (!script.waitForFinished(kCertificateTimeMs) ||
        script.exitStatus() != QProcess::NormalExit || script.exitCode() != 0) {
        const QString output = QString::fromUtf8(script.readAll()).trimmed();
        script.kill();
        script.waitForFinished(kStopTimeMs);
        throw Exception(
            QStringLiteral("Cannot make the local speech service's certificates with ") +
            FPaths.CertScript + QStringLiteral(": ") +
            (output.isEmpty() ? script.errorString() : output));
    }
}

void TSpeechServiceStarter::start_service(int port) {
    const QString log = FPaths.DataFolder + QStringLiteral("/speechd.log");
    FProcess = std::make_unique<QProcess>();
    FProcess->setStandardOutputFile(QProcess::nullDevice());
    // stderr goes to speechd.log, whose tail wait_until_listening quotes when the service fails.
    FProcess->setStandardErrorFile(log);
    FProcess->start(FPaths.Speechd,
                    {QStringLiteral("--listen"), QStringLiteral("127.0.0.1:%1").arg(port),
                     QStringLiteral("--tls-cert"),
                     FPaths.DataFolder + QStringLiteral("/server.pem"), QStringLiteral("--tls-key"),
                     FPaths.DataFolder + QStringLiteral("/server.key")});
    // Proves only that the program launched, not that it listens; on failure FProcess is reset so
    // Stop and ServiceProcessId see no service.
    if (!FProcess->waitForStarted(kListenTimeMs)) {
        const QString reason = FProcess->errorString();
        FProcess.reset();
        throw Exception(QStringLiteral("Cannot start ") + FPaths.Speechd + QStringLiteral(": ") +
                        reason);
    }
}

void TSpeechServiceStarter::wait_until_listening(const QString &host, int port) {
    const auto limit = std::chrono::steady_clock::now() + std::chrono::milliseconds(kListenTimeMs);
    while (!Answers(host, port)) {
        // An exited service or the kListenTimeMs limit on the steady clock ends the polling: the
        // service is stopped and the log's tail is thrown.
        if (FProcess->state() == QProcess::NotRunning || std::chrono::steady_clock::now() > limit) {
            Stop();
            throw Exception(QStringLiteral("The local speech service did not start: ") +
                            TailOf(FPaths.DataFolder + QStringLiteral("/speechd.log")));
        }
        FProcess->waitForFinished(50); // a short bounded wait that notices an early exit
    }
}
