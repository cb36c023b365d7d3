// Test support for the update service: a private temporary folder, a test certificate
// authority and server certificate made with the openssl tool, minisign keys and signatures
// made with the minisign tool, and a local HTTPS update server on 127.0.0.1.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

namespace httplib {
class SSLServer;
}

namespace kiv::test {

// A fresh folder of mode 0700, removed with everything in it at the end.
class TempDir {
  public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::filesystem::path& path() const { return path_; }

  private:
    std::filesystem::path path_;
};

// Runs a program (looked up on PATH) with its output sent to `log`; its exit status.
int run_program(const std::vector<std::string>& argv, const std::filesystem::path& log);

std::string read_file(const std::filesystem::path& path);
void write_file(const std::filesystem::path& path, const std::string& bytes);
std::string base64_of(const std::string& bytes);  // standard alphabet, with padding

// A certificate authority that the system does not trust, and a certificate it issued for
// the address 127.0.0.1. Private keys live only in the folder.
struct TestCertificates {
    std::filesystem::path ca_file;
    std::filesystem::path server_cert;
    std::filesystem::path server_key;
};
TestCertificates make_test_certificates(const std::filesystem::path& folder,
                                        const std::string& name);

// A minisign key pair made without a password.
struct SigningKey {
    std::filesystem::path public_file;
    std::filesystem::path secret_file;
    std::string pubkey;  // the build-time form: Base64 of the public-key file, no "=" at the end
};
SigningKey make_signing_key(const std::filesystem::path& folder, const std::string& name);
// The manifest's signature text of `file`: Base64 of the whole .minisig file.
std::string sign_file(const SigningKey& key, const std::filesystem::path& file,
                      bool legacy = false);

struct ServedRequest {
    std::string path;
    std::string accept;
    std::string user_agent;
};

// An HTTPS server on 127.0.0.1 with a free port, serving fixed answers by path.
class UpdateServer {
  public:
    explicit UpdateServer(const TestCertificates& certificates);
    ~UpdateServer();
    UpdateServer(const UpdateServer&) = delete;
    UpdateServer& operator=(const UpdateServer&) = delete;

    std::string url(const std::string& path) const;  // "https://127.0.0.1:<port><path>"
    void serve(const std::string& path, int status, std::string body);
    // A 302 answer that sends the client to `location`.
    void serve_redirect(const std::string& path, std::string location);
    // Announces `body` whole, sends its first half, then nothing more until the server ends.
    void serve_stalling(const std::string& path, std::string body);
    std::vector<ServedRequest> requests() const;
    std::size_t count(const std::string& path) const;

  private:
    struct Answer {
        int status = 200;
        std::string body;
        std::string location;
        bool stalls = false;
    };
    std::atomic<bool> stopping_{false};
    std::unique_ptr<httplib::SSLServer> server_;
    int port_ = 0;
    std::thread thread_;
    std::atomic<bool> listening_ended_{false};
    mutable std::mutex mutex_;
    std::map<std::string, Answer> answers_;
    std::vector<ServedRequest> requests_;
};

// A server on 127.0.0.1 that accepts every connection and never sends a byte, as a hung
// server does; it holds the connections until it ends.
class SilentServer {
  public:
    SilentServer();
    ~SilentServer();
    SilentServer(const SilentServer&) = delete;
    SilentServer& operator=(const SilentServer&) = delete;

    std::string url(const std::string& scheme, const std::string& path) const;
    std::size_t accepted() const { return accepted_.load(); }

  private:
    int listener_ = -1;
    int port_ = 0;
    std::atomic<bool> stopping_{false};
    std::atomic<std::size_t> accepted_{0};
    std::vector<int> connections_;
    std::thread thread_;
};

// A release manifest offering `version` for this platform (and a Windows entry beside it).
nlohmann::json release_manifest(const std::string& version, const std::string& url,
                                const std::string& signature);

// A test installer: a shell script that writes "<argument count>:<arguments>", the mode of its
// own folder and whether it leads its own session into `marker`, then removes its folder (and
// `also_remove`, when given).
std::string installer_script(const std::filesystem::path& marker,
                             const std::filesystem::path& also_remove = {});
// Waits until the detached installer has written its marker; the marker's text.
std::string wait_for_marker(const std::filesystem::path& marker);

// What the update tests of a process share, made once on first use: a folder, the trusted
// test authority and a stranger one, the release key and another key, and the server.
struct UpdateWorld {
    TempDir dir;
    TestCertificates certificates;
    TestCertificates stranger;
    SigningKey key;
    SigningKey other_key;
    UpdateServer server;

    UpdateWorld();
    static UpdateWorld& get();

    // The "updater" plugin settings pointing at the local server; `trusted` names the test
    // authority as the trusted store, otherwise the system's store applies.
    nlohmann::ordered_json settings(bool trusted = true) const;
};

// A test installer signed with the release key, under a name of its own.
struct SignedInstaller {
    std::filesystem::path marker;  // written by the installer when it runs
    std::filesystem::path file;
    std::string bytes;
    std::string signature;
};
// A fresh marker name in the world's folder.
SignedInstaller make_signed_installer(UpdateWorld& world);
// The installer a death test's child starts: in a re-run child, it also removes that child's
// world folder, which the child's quick end leaves behind.
class ChildMarker;
SignedInstaller make_signed_installer(UpdateWorld& world, const ChildMarker& marker);

// The marker path of an installer that a death test's child starts. A "threadsafe" death test
// runs the whole test again in a new process with a world of its own, so the parent's choice
// reaches that child through the environment; the parent clears it at the end.
class ChildMarker {
  public:
    ChildMarker(UpdateWorld& world, const std::string& name);
    ~ChildMarker();
    ChildMarker(const ChildMarker&) = delete;
    ChildMarker& operator=(const ChildMarker&) = delete;
    const std::filesystem::path& path() const { return path_; }
    bool in_child() const { return !owner_; }

  private:
    std::string variable_;
    std::filesystem::path path_;
    bool owner_ = false;
};

// Serves a manifest offering `version` whose package is `package` (at a fresh path, answered
// with `package_status`) signed by `signature`; returns the package's path.
std::string offer_release(UpdateWorld& world, const std::string& version,
                          const std::string& package, const std::string& signature,
                          int package_status = 200);

}  // namespace kiv::test
