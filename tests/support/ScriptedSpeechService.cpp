#include "support/ScriptedSpeechService.h"

#include <httplib.h>

#include <csignal>
#include <fstream>
#include <sstream>
#include <stdexcept>

TScriptedSpeechService::TScriptedSpeechService(const std::string &certFile,
                                               const std::string &keyFile, std::string clientId,
                                               int port)
    : FClientId(std::move(clientId)),
      FServer(std::make_unique<httplib::SSLServer>(certFile.c_str(), keyFile.c_str())) {
    if (!FServer->is_valid()) {
        throw std::runtime_error("the scripted speech service cannot use its certificate");
    }
    // A client that goes away while a body is being written must not end the test process.
    std::signal(SIGPIPE, SIG_IGN);
    // One thread per connection: downloads that run in parallel are all served at once,
    // even while held or endless parts keep some threads busy.
    FServer->new_task_queue = [] { return new httplib::ThreadPool(32); };
    // Head and body of an answer leave at once, as from a web server: otherwise the body
    // waits for the client's delayed acknowledgement of the head (about 40 ms on Linux).
    FServer->set_tcp_nodelay(true);
    install_routes();
    // With port 0, bind_to_any_port picks a free port and returns it. A given port is kept only if
    // binding succeeds; otherwise -1 makes the constructor throw.
    FPort = port == 0 ? FServer->bind_to_any_port("127.0.0.1")
                      : (FServer->bind_to_port("127.0.0.1", port) ? port : -1);
    if (FPort <= 0) {
        throw std::runtime_error("the scripted speech service cannot listen");
    }
    // Binding happens before the thread starts, so BaseUrl is valid as soon as the constructor
    // returns.
    FThread = std::thread([this] { FServer->listen_after_bind(); });
}

TScriptedSpeechService::~TScriptedSpeechService() {
    {
        const std::lock_guard lock(FLock);
        FStopping = true;
    }
    FChanged.notify_all();
    FServer->stop();
    FThread.join();
}

std::string TScriptedSpeechService::BaseUrl() const {
    return "https://127.0.0.1:" + std::to_string(FPort) + "/";
}

void TScriptedSpeechService::AddPlaylist(int status, const std::vector<std::string> &partNames) {
    const std::lock_guard lock(FLock);
    // Playlists are answered in the order added, one per playlist request.
    FPlaylists.push_back({status, partNames});
}

void TScriptedSpeechService::AddPart(const std::string &name, std::string bytes, int status) {
    const std::lock_guard lock(FLock);
    // Adding a name again replaces its status and bytes.
    FParts[name] = {status, std::move(bytes)};
}

void TScriptedSpeechService::AddEndlessPart(const std::string &name) {
    const std::lock_guard lock(FLock);
    FEndless.insert(name);
}

bool TScriptedSpeechService::endless(const std::string &name) const {
    const std::lock_guard lock(FLock);
    return FEndless.count(name) != 0;
}

// One byte of an endless body, 50 ms after the last; false ends the answer.
bool TScriptedSpeechService::dribble_byte(httplib::DataSink &sink) {
    {
        std::unique_lock lock(FLock);
        // This is true only when the service stops, and returning false then ends the body.
        // Otherwise 50 ms passed and one zero byte is sent, about 20 bytes a second.
        if (FChanged.wait_for(lock, std::chrono::milliseconds(50), [this] { return FStopping; })) {
            return false;
        }
    }
    const char byte = 0;
    return sink.is_writable() && sink.write(&byte, 1);
}

int TScriptedSpeechService::OpenClientConnections() const {
    // /proc/net/tcp: "sl local_address rem_address st ...", addresses as HEX_IP:HEX_PORT.
    // A client's socket has the service's port as its remote port.
    std::ifstream table("/proc/net/tcp");
    std::string line;
    std::getline(table, line);
    int open = 0;
    while (std::getline(table, line)) {
        std::istringstream fields(line);
        std::string slot;
        std::string local;
        std::string remote;
        std::string state;
        fields >> slot >> local >> remote >> state;
        const auto colon = remote.find(':');
        if (colon == std::string::npos ||
            std::stoi(remote.substr(colon + 1), nullptr, 16) != FPort) {
            continue;
        }
        // 01 established, 02 connect sent, 08 closed by the peer (the service).
        open += static_cast<int>(state == "01" || state == "02" || state == "08");
    }
    return open;
}

void TScriptedSpeechService::HoldPart(const std::string &name) {
    const std::lock_guard lock(FLock);
    FHeld.insert(name);
}

void TScriptedSpeechService::ReleasePart(const std::string &name) {
    {
        const std::lock_guard lock(FLock);
        FHeld.erase(name);
    }
    FChanged.notify_all();
}

std::vector<TSpeechRequest> TScriptedSpeechService::Requests() const {
    const std::lock_guard lock(FLock);
    return FRequests;
}

bool TScriptedSpeechService::WaitForRequest(
    const std::function<bool(const TSpeechRequest &)> &matches,
    std::chrono::milliseconds limit) const {
    std::unique_lock lock(FLock);
    // Checks every request recorded so far, so a match that came before the call returns true at
    // once. False means the limit passed.
    return FChanged.wait_for(lock, limit, [&] {
        for (const TSpeechRequest &request : FRequests) {
            if (matches(request)) {
                return true;
            }
        }
        return false;
    });
}

bool TScriptedSpeechService::WaitForPath(const std::string &path,
                                         std::chrono::milliseconds limit) const {
    return WaitForRequest([&path](const TSpeechRequest &request) { return request.Path == path; },
                          limit);
}

std::size_t TScriptedSpeechService::record(TSpeechRequest request) {
    std::size_t index = 0;
    {
        const std::lock_guard lock(FLock);
        // Indexes stay valid because FRequests only grows; mark_answered relies on them.
        index = FRequests.size();
        FRequests.push_back(std::move(request));
    }
    FChanged.notify_all();
    return index;
}

void TScriptedSpeechService::mark_answered(std::size_t index) {
    const std::lock_guard lock(FLock);
    // Stamps the time the answer was set on the response, which may be before its bytes leave.
    FRequests[index].Answered = std::chrono::steady_clock::now();
}

void TScriptedSpeechService::install_routes() {
    const auto recordOf = [](const httplib::Request &request) {
        return TSpeechRequest{request.method,
                              request.path,
                              request.get_header_value("Content-Type"),
                              request.body,
                              std::chrono::steady_clock::now(),
                              {}};
    };
    FServer->Post("/getuniqueid.wq", [this, recordOf](const httplib::Request &request,
                                                      httplib::Response &response) {
        // Recorded before the wait, so a test sees the request while the client id is still held.
        const std::size_t index = record(recordOf(request));
        {
            std::unique_lock lock(FLock);
            FChanged.wait(lock, [this] { return FStopping || FHeld.count(kClientIdName) == 0; });
        }
        response.set_content(FClientId, "text/plain");
        mark_answered(index);
    });
    FServer->Post("/getplaylist.wq", [this, recordOf](const httplib::Request &request,
                                                      httplib::Response &response) {
        TSpeechRequest recorded = recordOf(request);
        TPlaylist playlist{500, {}};
        {
            const std::lock_guard lock(FLock);
            if (FPlaylistsAnswered < FPlaylists.size()) {
                playlist = FPlaylists[FPlaylistsAnswered];
            }
            // Counts every request, so once the scripted playlists are used up, each further
            // request gets the default 500.
            ++FPlaylistsAnswered;
        }
        std::string body;
        for (const std::string &name : playlist.PartNames) {
            body += (body.empty() ? "" : ",") + BaseUrl() + "parts/" + name;
        }
        // Recorded after the answer is chosen, so a test that sees the request also sees
        // which answer it took.
        const std::size_t index = record(std::move(recorded));
        response.status = playlist.Status;
        response.set_content(playlist.Status == 200 ? body : std::string("error\n"), "text/plain");
        mark_answered(index);
    });
    FServer->Get(R"(/parts/([^/]+))",
                 [this, recordOf](const httplib::Request &request, httplib::Response &response) {
                     const std::size_t index = record(recordOf(request));
                     if (endless(request.matches[1].str())) {
                         // At about 20 bytes a second, an announced length of 1'000'000'000 would
                         // take about 50 million seconds, so the body never completes during a
                         // test.
                         constexpr std::size_t kAnnounced = 1'000'000'000;
                         response.set_content_provider(
                             kAnnounced, "audio/mpeg",
                             [this](std::size_t, std::size_t, httplib::DataSink &sink) {
                                 return dribble_byte(sink);
                             });
                         mark_answered(index);
                         return;
                     }
                     int status = 404;
                     std::string body;
                     answer_part(request.matches[1].str(), status, body);
                     response.status = status;
                     response.set_content(body, "audio/mpeg");
                     mark_answered(index);
                 });
}

void TScriptedSpeechService::answer_part(const std::string &name, int &status, std::string &body) {
    std::unique_lock lock(FLock);
    // Waits while the part is held. Stopping releases the wait and answers 404, even for a
    // scripted part.
    FChanged.wait(lock, [&] { return FStopping || FHeld.count(name) == 0; });
    const auto part = FParts.find(name);
    if (part == FParts.end() || FStopping) {
        status = 404;
        return;
    }
    status = part->second.Status;
    // A scripted status other than 200 gets an empty body.
    if (status == 200) {
        body = part->second.Bytes;
    }
}
