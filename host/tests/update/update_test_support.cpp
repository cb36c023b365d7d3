// Test support for the update service (see the header).
#include "update_test_support.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <httplib.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

// Passed to posix_spawnp so tools inherit this process's environment.
extern char** environ;

namespace kiv::test {

namespace fs = std::filesystem;

TempDir::TempDir() {
    // mkdtemp rewrites the XXXXXX in place in the string's buffer, which path_ then takes.
    std::string pattern = (fs::temp_directory_path() / "kiv-update-test-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr)
        throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
}

TempDir::~TempDir() {
    // Errors are swallowed so the destructor cannot throw.
    std::error_code ec;
    fs::remove_all(path_, ec);
}

// Looks argv[0] up in PATH, with stdin from /dev/null and stdout and stderr appended to log
// (created 0600). Returns the exit status, or -1 when spawning fails, waiting fails other than by
// EINTR, or the child ends by a signal.
int run_program(const std::vector<std::string>& argv, const fs::path& log) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    // Duplicated after the open, so stderr shares the log's descriptor.
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    std::vector<char*> args;
    for (const auto& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    pid_t pid = 0;
    const int rc = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0)
        return -1;
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR)
            return -1;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Yields an empty string when the file cannot be opened.
std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

void write_file(const fs::path& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
    if (!out)
        throw std::runtime_error("cannot write " + path.string());
}

// Standard padded base64. Four bytes give one full triple (4 characters) plus one leftover byte (2
// characters and "=="), 8 characters in all.
std::string base64_of(const std::string& bytes) {
    static constexpr char ALPHABET[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    std::size_t i = 0;
    // i + 2 < size stops before a partial triple, which the block below finishes.
    for (; i + 2 < bytes.size(); i += 3) {
        const unsigned v = (static_cast<unsigned char>(bytes[i]) << 16) |
                           (static_cast<unsigned char>(bytes[i + 1]) << 8) |
                           static_cast<unsigned char>(bytes[i + 2]);
        for (int s = 18; s >= 0; s -= 6)
            out += ALPHABET[(v >> s) & 63];
    }
    if (i < bytes.size()) {
        unsigned v = static_cast<unsigned char>(bytes[i]) << 16;
        if (i + 1 < bytes.size())
            v |= static_cast<unsigned char>(bytes[i + 1]) << 8;
        out += ALPHABET[(v >> 18) & 63];
        out += ALPHABET[(v >> 12) & 63];
        // With two leftover bytes the third character is real and only one "=" follows.
        out += i + 1 < bytes.size() ? ALPHABET[(v >> 6) & 63] : '=';
        out += '=';
    }
    return out;
}

namespace {

void run_or_throw(const std::vector<std::string>& argv, const fs::path& log) {
    // Puts the tool's log in the exception so a failed setup shows why.
    if (run_program(argv, log) != 0)
        throw std::runtime_error(argv[0] + " failed; its output:\n" + read_file(log));
}

}  // namespace

// Creates a self-signed CA, a server key and request, and a server certificate signed by that CA.
// Each name gets its own set, so the "stranger" authority never issued the trusted server's
// certificate.
TestCertificates make_test_certificates(const fs::path& folder, const std::string& name) {
    const fs::path log = folder / (name + "-openssl.log");
    TestCertificates out{folder / (name + "-ca.pem"), folder / (name + "-server.pem"),
                         folder / (name + "-server.key")};
    const fs::path ca_key = folder / (name + "-ca.key");
    const fs::path request = folder / (name + "-server.csr");
    const fs::path extensions = folder / (name + "-server.ext");
    write_file(extensions,
               "subjectAltName=IP:127.0.0.1\nbasicConstraints=CA:FALSE\n"
               "keyUsage=critical,digitalSignature\nextendedKeyUsage=serverAuth\n");
    run_or_throw({"openssl",
                  "req",
                  "-x509",
                  "-newkey",
                  "ec",
                  "-pkeyopt",
                  "ec_paramgen_curve:prime256v1",
                  "-nodes",
                  "-keyout",
                  ca_key.string(),
                  "-out",
                  out.ca_file.string(),
                  "-days",
                  "2",
                  "-subj",
                  "/CN=KIV Update Test CA " + name,
                  "-addext",
                  "basicConstraints=critical,CA:TRUE",
                  "-addext",
                  "keyUsage=critical,keyCertSign,cRLSign"},
                 log);
    run_or_throw(
        {"openssl", "req", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
         "-keyout", out.server_key.string(), "-out", request.string(), "-subj", "/CN=127.0.0.1"},
        log);
    run_or_throw({"openssl", "x509", "-req", "-in", request.string(), "-CA", out.ca_file.string(),
                  "-CAkey", ca_key.string(), "-CAcreateserial", "-out", out.server_cert.string(),
                  "-days", "2", "-extfile", extensions.string()},
                 log);
    return out;
}

// minisign -W writes a key without a password. pubkey is the base64 of the whole .pub file with
// its trailing "=" padding stripped.
SigningKey make_signing_key(const fs::path& folder, const std::string& name) {
    SigningKey key{folder / (name + ".pub"), folder / (name + ".key"), {}};
    run_or_throw(
        {"minisign", "-G", "-W", "-p", key.public_file.string(), "-s", key.secret_file.string()},
        folder / (name + "-minisign.log"));
    key.pubkey = base64_of(read_file(key.public_file));
    while (!key.pubkey.empty() && key.pubkey.back() == '=')
        key.pubkey.pop_back();
    return key;
}

// Writes file.minisig with the trusted comment "kiv test release", replacing any earlier signature
// of the same file. legacy puts -l right after -S.
std::string sign_file(const SigningKey& key, const fs::path& file, bool legacy) {
    const fs::path signature = file.string() + ".minisig";
    std::vector<std::string> argv{"minisign", "-S",
                                  "-s",       key.secret_file.string(),
                                  "-x",       signature.string(),
                                  "-t",       "kiv test release",
                                  "-m",       file.string()};
    if (legacy)
        argv.insert(argv.begin() + 2, "-l");
    run_or_throw(argv, file.string() + "-minisign.log");
    return base64_of(read_file(signature));
}

UpdateServer::UpdateServer(const TestCertificates& certificates)
    : server_(std::make_unique<httplib::SSLServer>(certificates.server_cert.c_str(),
                                                   certificates.server_key.c_str())) {
    if (!server_->is_valid())
        throw std::runtime_error("the test HTTPS server could not load its certificate");
    // Runs on the server's pool threads; mutex_ guards requests_ and answers_. Every GET is
    // recorded before lookup, and unknown paths get 404.
    server_->Get(".*", [this](const httplib::Request& request, httplib::Response& response) {
        std::lock_guard lock(mutex_);
        requests_.push_back({request.path, request.get_header_value("Accept"),
                             request.get_header_value("User-Agent")});
        const auto it = answers_.find(request.path);
        if (it == answers_.end()) {
            response.status = 404;
            return;
        }
        response.status = it->second.status;
        if (!it->second.location.empty())
            response.set_header("Location", it->second.location);
        if (!it->second.stalls) {
            response.set_content(it->second.body, "application/octet-stream");
            return;
        }
        // Copied because the provider runs later, outside the lock, while answers_ may be
        // replaced.
        const std::string body = it->second.body;
        response.set_content_provider(
            body.size(), "application/octet-stream",
            [this, body](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                // The first call writes half the body. The next waits up to 3000 × 10 ms, 30 s, or
                // until stopping_, then returns false to end the response.
                if (offset == 0)
                    return sink.write(body.data(), body.size() / 2);
                // Long past any test's stall limit, but not for good: each stall holds a
                // thread of the server's pool.
                for (int i = 0; i < 3000 && !stopping_; ++i)
                    std::this_thread::sleep_for(std::chrono::milliseconds(10));
                return false;
            });
    });
    // Binds loopback to a port the system picks.
    port_ = server_->bind_to_any_port("127.0.0.1");
    if (port_ <= 0)
        throw std::runtime_error("the test HTTPS server could not bind");
    thread_ = std::thread([this] {
        server_->listen_after_bind();
        listening_ended_ = true;
    });
    // `stop` does nothing before the loop runs, so a server stopped that early would leave its
    // thread in accept() for good.
    while (!server_->is_running() && !listening_ended_)
        std::this_thread::yield();
    if (listening_ended_) {
        thread_.join();
        throw std::runtime_error("the test HTTPS server stopped at once");
    }
}

UpdateServer::~UpdateServer() {
    // Set before stop so a stalled provider quits its wait and its pool thread can end.
    stopping_ = true;
    server_->stop();
    thread_.join();
}

std::string UpdateServer::url(const std::string& path) const {
    return "https://127.0.0.1:" + std::to_string(port_) + path;
}

void UpdateServer::serve(const std::string& path, int status, std::string body) {
    std::lock_guard lock(mutex_);
    // Each serve call replaces any earlier answer for that path.
    answers_[path] = Answer{status, std::move(body), "", false};
}

void UpdateServer::serve_redirect(const std::string& path, std::string location) {
    std::lock_guard lock(mutex_);
    answers_[path] = Answer{302, "", std::move(location), false};
}

void UpdateServer::serve_stalling(const std::string& path, std::string body) {
    std::lock_guard lock(mutex_);
    answers_[path] = Answer{200, std::move(body), "", true};
}

SilentServer::SilentServer() {
    // Binds port 0 and reads the chosen port back with getsockname. Connections are kept open but
    // never read or written, so clients wait for a reply.
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
        ::listen(listener_, 64) != 0 ||
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        throw std::runtime_error("the silent server could not listen");
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this] {
        while (!stopping_) {
            pollfd waiting{listener_, POLLIN, 0};
            // The 20 ms poll timeout lets the loop notice stopping_.
            if (::poll(&waiting, 1, 20) <= 0)
                continue;
            const int connection = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
            if (connection >= 0) {
                connections_.push_back(connection);
                ++accepted_;
            }
        }
    });
}

SilentServer::~SilentServer() {
    stopping_ = true;
    // Joined before closing, so connections_ is not touched by two threads at once.
    thread_.join();
    for (int connection : connections_)
        ::close(connection);
    ::close(listener_);
}

std::string SilentServer::url(const std::string& scheme, const std::string& path) const {
    return scheme + "://127.0.0.1:" + std::to_string(port_) + path;
}

std::vector<ServedRequest> UpdateServer::requests() const {
    std::lock_guard lock(mutex_);
    // Returns a copy taken under the lock.
    return requests_;
}

std::size_t UpdateServer::count(const std::string& path) const {
    std::lock_guard lock(mutex_);
    std::size_t n = 0;
    for (const auto& r : requests_)
        n += r.path == path ? 1 : 0;
    return n;
}

nlohmann::json release_manifest(const std::string& version, const std::string& url,
                                const std::string& signature) {
    // The Linux entry gets the URL as given; the Windows entry appends ".exe" and reuses the
    // signature.
    return {{"version", version},
            {"notes", "Correções e melhorias"},
            {"pub_date", "2026-12-01T12:00:00Z"},
            {"platforms",
             {{"linux-x86_64", {{"url", url}, {"signature", signature}}},
              {"windows-x86_64", {{"url", url + ".exe"}, {"signature", signature}}}}}};
}

// The script writes its report to marker.tmp and renames it to marker, so wait_for_marker never
// reads a half-written file. Then it removes its own folder and also_remove, if given.
std::string installer_script(const fs::path& marker, const fs::path& also_remove) {
    const std::string m = marker.string();
    const std::string cleanup =
        also_remove.empty() ? "" : "rm -rf '" + also_remove.string() + "'\n";
    return "#!/bin/sh\n"
           "dir=$(dirname \"$0\")\n"
           "mode=$(stat -c %a \"$dir\")\n"
           "if [ \"$(cut -d' ' -f6 /proc/$$/stat)\" = \"$$\" ]; then session=leader; else "
           "session=member; fi\n"
           "printf '%s:%s\\n%s\\n%s\\n' \"$#\" \"$*\" \"$mode\" \"$session\" > '" +
           m +
           ".tmp'\n"
           "mv '" +
           m + ".tmp' '" + m +
           "'\n"
           "rm -rf \"$dir\"\n" +
           cleanup;
}

std::string wait_for_marker(const fs::path& marker) {
    // The installer runs detached, after its starter has already ended; give it ample time.
    for (int i = 0; i < 6000 && !fs::exists(marker); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return read_file(marker);
}

// These initializers use dir, so dir has to be declared ahead of them in the class.
UpdateWorld::UpdateWorld()
    : certificates(make_test_certificates(dir.path(), "trusted")),
      stranger(make_test_certificates(dir.path(), "stranger")),
      key(make_signing_key(dir.path(), "release")),
      other_key(make_signing_key(dir.path(), "other")),
      server(certificates) {}

UpdateWorld& UpdateWorld::get() {
    // Destroyed at the normal end of the process; death-test children end with _Exit and
    // leave the parent's folder and server alone.
    static UpdateWorld world;
    return world;
}

nlohmann::ordered_json UpdateWorld::settings(bool trusted) const {
    // The JSON form parse_updater_settings reads, with testCaFile only when trusted.
    nlohmann::ordered_json settings = {{"endpoints", {server.url("/latest.json")}},
                                       {"pubkey", key.pubkey},
                                       {"windows", {{"installMode", "passive"}}}};
    if (trusted)
        settings["testCaFile"] = certificates.ca_file.string();
    return settings;
}

namespace {
int next_number() {
    // Numbers are unique within one process, but restart in a re-executed death-test child;
    // ChildMarker passes paths through the environment for that reason.
    static std::atomic<int> counter{0};
    return ++counter;
}
}  // namespace

namespace {
SignedInstaller signed_installer(UpdateWorld& world, const fs::path& marker,
                                 const fs::path& also_remove) {
    SignedInstaller out;
    out.marker = marker;
    out.file = world.dir.path() / ("installer-" + std::to_string(next_number()));
    out.bytes = installer_script(out.marker, also_remove);
    write_file(out.file, out.bytes);
    out.signature = sign_file(world.key, out.file);
    return out;
}
}  // namespace

SignedInstaller make_signed_installer(UpdateWorld& world) {
    return signed_installer(world, world.dir.path() / ("marker-" + std::to_string(next_number())),
                            {});
}

SignedInstaller make_signed_installer(UpdateWorld& world, const ChildMarker& marker) {
    // A death-test child ends with _Exit, so its UpdateWorld never deletes its own folder; the
    // script removes it instead.
    return signed_installer(world, marker.path(),
                            marker.in_child() ? world.dir.path() : fs::path());
}

ChildMarker::ChildMarker(UpdateWorld& world, const std::string& name)
    : variable_("KIV_UPDATE_TEST_MARKER_" + name) {
    // An inherited variable means this is the re-executed child: it adopts the parent's path and
    // does not own the variable.
    if (const char* inherited = std::getenv(variable_.c_str())) {
        path_ = inherited;
        return;
    }
    path_ = world.dir.path() / (name + "-" + std::to_string(next_number()) + ".marker");
    ::setenv(variable_.c_str(), path_.c_str(), 1);
    owner_ = true;
}

ChildMarker::~ChildMarker() {
    // Only the owner unsets the variable, so a child never clears it.
    if (owner_)
        ::unsetenv(variable_.c_str());
}

std::string offer_release(UpdateWorld& world, const std::string& version,
                          const std::string& package, const std::string& signature,
                          int package_status) {
    // A fresh package path per offer keeps request counts from earlier offers apart.
    const std::string path = "/pkg/" + std::to_string(next_number()) + "/kiv-installer.run";
    world.server.serve(path, package_status, package);
    world.server.serve("/latest.json", 200,
                       release_manifest(version, world.server.url(path), signature).dump());
    return path;
}

}  // namespace kiv::test
