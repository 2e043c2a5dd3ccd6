// sv.SpeechServiceStarter: makes the installed program read aloud with no further
// step. When the service URL is a local one (https on 127.0.0.1 or localhost with a
// port, the default deployment) and nothing accepts connections there, it makes the
// bundled service's certificate authority and server certificate once in the user's
// data folder (the helper make-speechd-cert), starts sonavik-speechd on that port,
// waits until it listens, and trusts that authority for that host only (HttpTrust).
// The service it started stops when the object goes. A service that already answers
// is left alone; its authority is trusted when the data folder has one.
// Main thread, before the main window exists; every wait is bounded.
#pragma once

#include <QString>

#include <memory>

class QProcess;

struct TSpeechServicePaths final {
    QString Speechd;    // the service's program
    QString CertScript; // makes ca.pem, server.pem and server.key in a folder
    QString DataFolder; // the user's data folder for the service
};

class TSpeechServiceStarter final {
public:
    explicit TSpeechServiceStarter(TSpeechServicePaths paths);
    ~TSpeechServiceStarter();
    TSpeechServiceStarter(const TSpeechServiceStarter &) = delete;
    TSpeechServiceStarter &operator=(const TSpeechServiceStarter &) = delete;

    // The installed layout and the build tree, seen from the program's folder; the data
    // folder is $XDG_DATA_HOME (default ~/.local/share) + "/sonavik-speechd".
    [[nodiscard]] static TSpeechServicePaths DefaultPaths(const QString &programFolder);
    // True for https://127.0.0.1:PORT/... and https://localhost:PORT/...; gives host and port.
    [[nodiscard]] static bool IsLocalServiceUrl(const QString &url, QString &host, int &port);

    // Starts the service when url is a local one and nothing answers there. True when
    // it started one; raises Exception with the reason when it could not.
    bool StartIfNeeded(const QString &url);
    // Stops the service this object started (SIGTERM, then SIGKILL after 3 s).
    void Stop();
    // The process id of the service this object started, or 0.
    [[nodiscard]] qint64 ServiceProcessId() const;

private:
    [[nodiscard]] QString CaFile() const;
    void make_certificates();
    void start_service(int port);
    void wait_until_listening(const QString &host, int port);

    TSpeechServicePaths FPaths;
    std::unique_ptr<QProcess> FProcess;
};
