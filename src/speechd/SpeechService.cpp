/*
 * Serves speech with cpp-httplib, over HTTP or, given a certificate and key, HTTPS. POST
 * /getuniqueid.wq returns a fresh random id. POST /getplaylist.wq splits the posted form's text
 * into parts, adds them to the reading store and answers with a comma-separated list of audio
 * URLs. GET /audio/<name> waits for that part's MP3. Bind must precede Run, which blocks while
 * serving; Stop coordinates with Run through the FRunStarted, FStopRequested and FRunFinished
 * flags.
 */
#include "SpeechService.h"

#include "FormDecoding.h"
#include "RequestError.h"

#include <httplib.h>
#include <openssl/ssl.h>

#include <array>
#include <cstdio>
#include <ctime>
#include <random>
#include <stdexcept>
#include <thread>

namespace speechd {
namespace {

constexpr const char *kTextPlain = "text/plain";

// Accepts only 1 to 255 letters, digits, dots, dashes, colons and brackets, so the value can go
// straight into a URL. For example "host.example:8080" passes, while anything holding '/' or a
// space fails and base_url falls back to the local address.
bool IsPlainHostHeader(const std::string &host) {
    if (host.empty() || host.size() > 255) {
        return false;
    }
    for (const char c : host) {
        const bool alnum =
            (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
        if (!alnum && c != '.' && c != '-' && c != ':' && c != '[' && c != ']') {
            return false;
        }
    }
    return true;
}

// Writes one stderr line per request: UTC timestamp, peer address, method, path, status and body
// length in bytes.
void LogRequest(const httplib::Request &request, const httplib::Response &response) {
    const std::time_t now = std::time(nullptr);
    std::array<char, 32> stamp{};
    std::tm parts{};
    gmtime_r(&now, &parts);
    std::strftime(stamp.data(), stamp.size(), "%Y-%m-%dT%H:%M:%SZ", &parts);
    std::fprintf(stderr, "%s %s %s %s %d %zu\n", stamp.data(), request.remote_addr.c_str(),
                 request.method.c_str(), request.path.c_str(), response.status,
                 response.body.size());
}

void Refuse(httplib::Response &response, int status, const std::string &message) {
    response.status = status;
    response.set_content(message + "\n", kTextPlain);
}

// Certificate and key must be given both or neither. Neither gives plain HTTP; both give TLS with
// at least TLS 1.2. Unusable files throw instead of returning a server that cannot accept
// connections.
std::unique_ptr<httplib::Server> MakeServer(const ServiceOptions &options) {
    if (options.TlsCert.empty() != options.TlsKey.empty()) {
        throw std::runtime_error("--tls-cert and --tls-key go together");
    }
    if (options.TlsCert.empty()) {
        return std::make_unique<httplib::Server>();
    }
    auto server =
        std::make_unique<httplib::SSLServer>(options.TlsCert.c_str(), options.TlsKey.c_str());
    if (!server->is_valid()) {
        throw std::runtime_error("cannot use the TLS certificate " + options.TlsCert +
                                 " with the key " + options.TlsKey);
    }
    SSL_CTX_set_min_proto_version(server->ssl_context(), TLS1_2_VERSION);
    return server;
}

} // namespace

// Builds a version-4 UUID from 16 random bytes: byte 6 gets version nibble 4, and byte 8 gets
// variant bits 10. Dashes go before bytes 4, 6, 8 and 10, giving 36 characters in the 8-4-4-4-12
// pattern.
std::string NewClientId() {
    std::random_device random;
    std::array<unsigned char, 16> bytes{};
    for (auto &byte : bytes) {
        byte = static_cast<unsigned char>(random() & 0xFF);
    }
    bytes[6] = static_cast<unsigned char>((bytes[6] & 0x0F) | 0x40);
    bytes[8] = static_cast<unsigned char>((bytes[8] & 0x3F) | 0x80);
    static constexpr char kHex[] = "0123456789abcdef";
    std::string id;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10) {
            id += '-';
        }
        id += kHex[bytes[i] >> 4];
        id += kHex[bytes[i] & 0x0F];
    }
    return id;
}

SpeechService::SpeechService(const ServiceOptions &options, ISynthesizer &synthesizer)
    : FOptions(options), FStore(options.Limits), FWorker(FStore, synthesizer),
      FServer(MakeServer(options)) {
    const std::size_t threads = FOptions.HandlerThreads;
    // The server calls this factory for its request pool, so HandlerThreads requests are handled
    // at once.
    FServer->new_task_queue = [threads] { return new httplib::ThreadPool(threads); };
    FServer->set_payload_max_length(FOptions.MaxBodyBytes);
    FServer->set_read_timeout(30, 0);
    // An answer goes out as its head and then its body: without this the body waits for
    // the client's delayed acknowledgement of the head (about 40 ms on Linux).
    FServer->set_tcp_nodelay(true);
    FServer->set_write_timeout(30, 0);
    if (FOptions.LogRequests) {
        FServer->set_logger(LogRequest);
    }
    // Any exception a handler lets escape becomes a 500 "internal error" answer.
    FServer->set_exception_handler(
        [](const httplib::Request &, httplib::Response &response, const std::exception_ptr &) {
            Refuse(response, 500, "internal error");
        });
    install_routes();
}

SpeechService::~SpeechService() {
    Stop();
}

// Port 0 lets the system choose a free port and returns the chosen one; otherwise the configured
// port is returned. Both paths throw if binding fails. Run relies on this bind having happened.
int SpeechService::Bind() {
    if (FOptions.Port == 0) {
        const int port = FServer->bind_to_any_port(FOptions.Host);
        if (port <= 0) {
            throw std::runtime_error("cannot listen on " + FOptions.Host);
        }
        return port;
    }
    if (!FServer->bind_to_port(FOptions.Host, FOptions.Port)) {
        throw std::runtime_error("cannot listen on " + FOptions.Host + ":" +
                                 std::to_string(FOptions.Port));
    }
    return FOptions.Port;
}

bool SpeechService::Run() {
    // Set before reading FStopRequested, while Stop sets FStopRequested before reading
    // FRunStarted. Either Run sees the stop and returns, or Stop sees Run started and waits for
    // it.
    FRunStarted = true;
    if (FStopRequested) {
        return true;
    }
    const bool served = FServer->listen_after_bind();
    // Lets Stop's wait loop end when listening fails and the server never runs.
    FRunFinished = true;
    return served;
}

void SpeechService::Stop() {
    FStopRequested = true;
    // The store is shut down before the server, so waits in the audio route end with SHUT_DOWN.
    FStore.Shutdown();
    if (!FRunStarted) {
        return; // Run() sees the request and returns at once
    }
    // The server can only be stopped once it runs; Run() may be just starting.
    while (!FServer->is_running() && !FRunFinished) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    FServer->stop();
}

// A RequestError becomes its own status and message; any other exception reaches the server's 500
// handler. For three parts the answer is base+"audio/"+name0, then name1 and name2, joined by
// commas.
void SpeechService::answer_playlist(const httplib::Request &request, const std::string &body,
                                    httplib::Response &response) {
    try {
        const PlaylistRequest form = ParsePlaylistForm(body);
        std::vector<std::string> parts = SplitText(form.Text, FOptions.Split);
        // Kept because the parts are moved into the store on the next line.
        const std::size_t count = parts.size();
        const std::string id =
            FStore.AddReading(form.ClientId, std::move(parts), form.Speed, form.Pitch);
        const std::string base = base_url(request) + "audio/";
        std::string playlist;
        for (std::size_t k = 0; k < count; ++k) {
            playlist += (k == 0 ? "" : ",") + base + ReadingStore::FileName(id, k);
        }
        response.set_content(playlist, kTextPlain);
    } catch (const RequestError &error) {
        Refuse(response, error.Status(), error.what());
    }
}

std::string SpeechService::base_url(const httplib::Request &request) const {
    if (!FOptions.BaseUrl.empty()) {
        return FOptions.BaseUrl;
    }
    const std::string scheme = FOptions.TlsCert.empty() ? "http://" : "https://";
    const std::string host = request.get_header_value("Host");
    if (IsPlainHostHeader(host)) {
        return scheme + host + "/";
    }
    const bool ipv6 = request.local_addr.find(':') != std::string::npos;
    const std::string address = ipv6 ? "[" + request.local_addr + "]" : request.local_addr;
    return scheme + address + ":" + std::to_string(request.local_port) + "/";
}

void SpeechService::install_routes() {
    FServer->Post("/getuniqueid.wq", [](const httplib::Request &, httplib::Response &response) {
        response.set_content(NewClientId(), kTextPlain);
    });
    // The body is read through a content reader: the library's own reading of form bodies
    // refuses any longer than 8 KiB, far less than a page of text.
    FServer->Post("/getplaylist.wq", [this](const httplib::Request &request,
                                            httplib::Response &response,
                                            const httplib::ContentReader &reader) {
        std::string body;
        // Returning false once the body passes MaxBodyBytes stops the read early, so an oversized
        // body is never held in full.
        const bool complete = reader([&](const char *data, std::size_t length) {
            body.append(data, length);
            return body.size() <= FOptions.MaxBodyBytes;
        });
        if (!complete || body.size() > FOptions.MaxBodyBytes) {
            // A truncated read counts as too large if the body passed the limit or the library had
            // already set 413; otherwise it is a 400.
            const bool tooLarge = body.size() > FOptions.MaxBodyBytes || response.status == 413;
            Refuse(response, tooLarge ? 413 : 400, tooLarge ? "body too large" : "body cut short");
            return;
        }
        answer_playlist(request, body, response);
    });
    FServer->Get(R"(/audio/([^/]+))", [this](const httplib::Request &request,
                                             httplib::Response &response) {
        // matches[1] is the file name captured by the route's pattern; the wait lasts at most
        // PartWait.
        const PartAnswer answer = FStore.WaitForPart(request.matches[1], FOptions.Limits.PartWait);
        switch (answer.Kind) {
        case PartAnswerKind::READY:
            response.set_content(*answer.Mp3, "audio/mpeg");
            return;
        case PartAnswerKind::UNKNOWN:
            Refuse(response, 404, "no such sound file");
            return;
        case PartAnswerKind::FAILED:
            Refuse(response, 500, "synthesis failed");
            return;
        // A timeout and a shutdown both answer 503, since the part may still exist.
        case PartAnswerKind::TIMED_OUT:
        case PartAnswerKind::SHUT_DOWN:
            Refuse(response, 503, "sound file not ready");
            return;
        }
    });
}

} // namespace speechd
