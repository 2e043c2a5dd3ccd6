// The starter of the bundled speech service, with the real service and the real
// certificate helper: which URLs count as the local service, a local address that
// already answers is left alone, nothing at the address starts the service (its
// certificates made once in the data folder, its authority trusted for that host
// only, a real request answered over HTTPS) until Stop, and helpers that fail
// report why and leave nothing running.
#include "support/ScriptedServer.h"
#include "support/TempHome.h"

#include "http/HttpClient.h"
#include "http/HttpSocket.h"
#include "sv.AppConfig.h"
#include "sv.Exceptions.h"
#include "sv.HttpCreator.h"
#include "sv.RequestsToServer.h"
#include "sv.SpeechServiceStarter.h"

#include <gtest/gtest.h>

#include <QFileInfo>

#include <csignal>
#include <sys/types.h>

namespace {

bool Accepts(int port) {
    try {
        const THttpDeadlines deadlines; // a connect within the usual bound
        THttpSocket socket(deadlines);
        socket.Connect(QStringLiteral("127.0.0.1"), port, false);
        return true;
    } catch (const std::exception &) {
        return false;
    }
}

bool ProcessExists(qint64 pid) {
    return pid > 0 && ::kill(static_cast<pid_t>(pid), 0) == 0;
}

class ServiceStarterTest : public ::testing::Test {
protected:
    TSpeechServicePaths Paths() const {
        return {QStringLiteral(SPEECHD_BINARY), QStringLiteral(SPEECHD_CERT_SCRIPT), Data};
    }
    static QString Url(int port) { return QStringLiteral("https://127.0.0.1:%1/").arg(port); }

    TempHome Home;
    QString Data = Home.Path() + QStringLiteral("/data/sonavik-speechd");
};

} // namespace

TEST(ServiceStarterUrlTest, OnlyHttpsOnTheLoopbackNamesCounts) {
    const struct {
        const char *Url;
        bool Local;
        const char *Host;
        int Port;
    } cases[] = {
        {"https://127.0.0.1:8737/", true, "127.0.0.1", 8737},
        {"HTTPS://LocalHost:9000/svk/", true, "LocalHost", 9000},
        {"https://127.0.0.1/", true, "127.0.0.1", 443},
        {"http://127.0.0.1:8737/", false, "", 0},
        {"https://sonavik.dk/", false, "", 0},
        {"https://127.0.0.2:8737/", false, "", 0},
        {"https://127.0.0.1:0/", false, "", 0},
        {"https://127.0.0.1:70000/", false, "", 0},
        {"https://127.0.0.1:x/", false, "", 0},
        {"", false, "", 0},
    };
    for (const auto &c : cases) {
        QString host;
        int port = 0;
        EXPECT_EQ(TSpeechServiceStarter::IsLocalServiceUrl(QString::fromLatin1(c.Url), host, port),
                  c.Local)
            << c.Url;
        if (c.Local) {
            EXPECT_EQ(host, QString::fromLatin1(c.Host)) << c.Url;
            EXPECT_EQ(port, c.Port) << c.Url;
        }
    }
}

TEST_F(ServiceStarterTest, NothingThereStartsTheServiceWhichAnswersOverTrustedHttpsUntilStop) {
    const int port = FreeLoopbackPort();
    TSpeechServiceStarter starter(Paths());
    ASSERT_TRUE(starter.StartIfNeeded(Url(port)));
    const qint64 pid = starter.ServiceProcessId();
    EXPECT_TRUE(ProcessExists(pid));
    EXPECT_TRUE(Accepts(port));
    for (const char *name : {"ca.pem", "server.pem", "server.key", "speechd.log"}) {
        EXPECT_TRUE(QFileInfo(Data + u'/' + QLatin1String(name)).isFile()) << name;
    }
    EXPECT_FALSE(QFileInfo::exists(Data + QStringLiteral("/ca.key")));

    // A real request over HTTPS, trusted through the service's own authority only.
    qunsetenv("SSL_CERT_FILE");
    THttpCreator creator{TAppConfig{}};
    const QString id =
        TRequestsToServer::GetUniqueID([&creator] { return creator.CreateIdHttp(); }, Url(port));
    EXPECT_FALSE(id.isEmpty());
    const QStringList playlist = TRequestsToServer::SendText(
        [&creator] { return creator.CreateIdHttp(); }, Url(port), QStringLiteral("Hej, verden."),
        id, QStringLiteral("5"), QStringLiteral("2"), QStringLiteral("Linux"));
    ASSERT_FALSE(playlist.isEmpty());
    const QString part = Home.Path() + QStringLiteral("/part0.mp3");
    TRequestsToServer::GetSoundFile([&creator] { return creator.CreateIdHttp(); }, playlist.front(),
                                    part);
    EXPECT_TRUE(ReadBytes(part).startsWith("ID3") || ReadBytes(part).size() > 1000);
    // The same service under a name its authority is not trusted for is refused.
    EXPECT_EQ(TRequestsToServer::GetUniqueID([&creator] { return creator.CreateIdHttp(); },
                                             QStringLiteral("https://localhost:%1/").arg(port)),
              QString());

    // A second starter finds it answering and starts nothing.
    TSpeechServiceStarter second(Paths());
    EXPECT_FALSE(second.StartIfNeeded(Url(port)));
    EXPECT_EQ(second.ServiceProcessId(), 0);

    const QByteArray ca = ReadBytes(Data + QStringLiteral("/ca.pem"));
    starter.Stop();
    EXPECT_FALSE(ProcessExists(pid));
    EXPECT_FALSE(Accepts(port));

    // The next start keeps the certificates made the first time.
    TSpeechServiceStarter again(Paths());
    ASSERT_TRUE(again.StartIfNeeded(Url(port)));
    EXPECT_EQ(ReadBytes(Data + QStringLiteral("/ca.pem")), ca);
}

TEST_F(ServiceStarterTest, AnAddressThatAnswersOrIsNotLocalIsLeftAlone) {
    TScriptedServer other;
    TSpeechServiceStarter starter(Paths());
    EXPECT_FALSE(starter.StartIfNeeded(Url(other.Port())));
    EXPECT_FALSE(starter.StartIfNeeded(QStringLiteral("https://sonavik.dk/")));
    EXPECT_EQ(starter.ServiceProcessId(), 0);
    EXPECT_FALSE(QFileInfo::exists(Data));
}

TEST_F(ServiceStarterTest, HelpersThatFailReportWhyAndLeaveNothingRunning) {
    const int port = FreeLoopbackPort();
    const struct {
        TSpeechServicePaths Paths;
        const char *Reason;
    } cases[] = {
        {{QStringLiteral(SPEECHD_BINARY), Home.Path() + QStringLiteral("/no-such-script"), Data},
         "Cannot make the local speech service's certificates"},
        {{Home.Path() + QStringLiteral("/no-such-service"), QStringLiteral(SPEECHD_CERT_SCRIPT),
          Data},
         "Cannot start"},
        {{QStringLiteral("/bin/false"), QStringLiteral(SPEECHD_CERT_SCRIPT), Data},
         "The local speech service did not start"},
    };
    for (const auto &c : cases) {
        TSpeechServiceStarter starter(c.Paths);
        try {
            starter.StartIfNeeded(Url(port));
            ADD_FAILURE() << "no error for " << c.Reason;
        } catch (const Exception &error) {
            EXPECT_TRUE(error.Message().startsWith(QLatin1String(c.Reason)))
                << error.Message().toStdString();
        }
        EXPECT_EQ(starter.ServiceProcessId(), 0);
        EXPECT_FALSE(Accepts(port));
    }
}
