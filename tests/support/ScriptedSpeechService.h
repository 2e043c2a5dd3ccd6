// ScriptedSpeechService: a speech service for end-to-end tests and benchmarks, over HTTPS on
// a loopback port, that answers from a script instead of synthesising: the client id it hands
// out, one scripted answer per playlist request in turn (a status and the names of its parts),
// and the parts themselves by name (bytes, an error status, or a body that never ends), each of
// which can be held back until the test releases it. Every request is recorded. Serves on threads
// of its own (one per connection, so parallel part downloads are served at once); the test scripts
// it and reads what it recorded from any thread.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace httplib {
class SSLServer;
class DataSink;
} // namespace httplib

struct TSpeechRequest {
    std::string Method;
    std::string Path;
    std::string ContentType;
    std::string Body;
    // When the service had read the request, and when its answer was ready to be sent
    // (a part held back counts until its release): the service's own time lies between.
    std::chrono::steady_clock::time_point Received{};
    std::chrono::steady_clock::time_point Answered{};
};

class TScriptedSpeechService final {
public:
    // port 0: any free port; another: that one (a service that comes back where it was).
    TScriptedSpeechService(const std::string &certFile, const std::string &keyFile,
                           std::string clientId, int port = 0);
    ~TScriptedSpeechService();
    TScriptedSpeechService(const TScriptedSpeechService &) = delete;
    TScriptedSpeechService &operator=(const TScriptedSpeechService &) = delete;

    // "https://127.0.0.1:PORT/": the base URL to hand the client.
    [[nodiscard]] std::string BaseUrl() const;
    [[nodiscard]] std::string ClientId() const { return FClientId; }

    // The answer to the next playlist request that has none yet: the status and, for 200,
    // the parts' URLs joined by commas. A part's URL is base URL + "parts/" + name, shaped
    // like the real service's, so the client names its file after the part.
    void AddPlaylist(int status, const std::vector<std::string> &partNames);
    // A part by name: its bytes with 200, or an empty answer with another status.
    void AddPart(const std::string &name, std::string bytes, int status = 200);
    // A part whose body never ends: one byte every 50 ms of a long announced length, until
    // the client goes away or the service stops.
    void AddEndlessPart(const std::string &name);
    // A held part is answered only once it is released (or the service stops);
    // kClientIdName holds the client-id request in the same way.
    static constexpr const char *kClientIdName = "getuniqueid.wq";
    void HoldPart(const std::string &name);
    void ReleasePart(const std::string &name);

    [[nodiscard]] std::vector<TSpeechRequest> Requests() const;
    // The TCP connections to the service that a client still holds open (established, being
    // set up, or closed by the service and not yet by the client), as the system lists them.
    [[nodiscard]] int OpenClientConnections() const;
    // Waits until a recorded request matches (true) or the time is up (false).
    bool WaitForRequest(const std::function<bool(const TSpeechRequest &)> &matches,
                        std::chrono::milliseconds limit = std::chrono::seconds(60)) const;
    bool WaitForPath(const std::string &path,
                     std::chrono::milliseconds limit = std::chrono::seconds(60)) const;

private:
    struct TPart {
        int Status = 200;
        std::string Bytes;
    };
    struct TPlaylist {
        int Status = 200;
        std::vector<std::string> PartNames;
    };

    void install_routes();
    std::size_t record(TSpeechRequest request);
    void mark_answered(std::size_t index);
    void answer_part(const std::string &name, int &status, std::string &body);
    [[nodiscard]] bool endless(const std::string &name) const;
    bool dribble_byte(httplib::DataSink &sink);

    std::string FClientId;
    std::unique_ptr<httplib::SSLServer> FServer;
    int FPort = 0;
    mutable std::mutex FLock;
    mutable std::condition_variable FChanged;
    std::vector<TSpeechRequest> FRequests;
    std::vector<TPlaylist> FPlaylists;
    std::size_t FPlaylistsAnswered = 0;
    std::map<std::string, TPart> FParts;
    std::set<std::string> FHeld;
    std::set<std::string> FEndless;
    bool FStopping = false;
    std::thread FThread;
};
