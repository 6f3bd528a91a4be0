#include "adapters/posix/runtime_instance.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <vector>

namespace {

constexpr std::string_view Request = "show\n";
constexpr std::string_view Answer = "shown\n";
// How long a later start waits for the running strip to answer: far longer than it ever takes,
// short enough that a strip that hangs does not hold a start up for long.
constexpr int AnswerTimeoutMs = 2000;

bool fits(const std::string& path) {
    return path.size() < sizeof(sockaddr_un{}.sun_path);
}

sockaddr_un addressOf(const std::string& path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    return address;
}

// Waits for the descriptor to be ready, for what is left of the deadline.
bool ready(int fd, short events, int timeoutMs) {
    pollfd p{fd, events, 0};
    int n = 0;
    while ((n = ::poll(&p, 1, timeoutMs)) < 0 && errno == EINTR) {
    }
    return n == 1 && (p.revents & events);
}

}  // namespace

RuntimeInstance::RuntimeInstance(FdWatcher& watcher, std::string folder, std::string session)
    : watcher_(watcher),
      lockPath_(folder.empty() ? "" : folder + "/volume-strip-" + session + ".lock"),
      socketPath_(folder.empty() ? "" : folder + "/volume-strip-" + session + ".socket") {}

RuntimeInstance::~RuntimeInstance() {
    for (const int client : clients_) {
        watcher_.unwatch(client);
        ::close(client);
    }
    if (listener_ >= 0) {
        watcher_.unwatch(listener_);
        ::close(listener_);
        ::unlink(socketPath_.c_str());
    }
    if (lock_ >= 0) {
        ::close(lock_);
    }
}

// Only a folder of the user's own, that nobody else may write to, as XDG_RUNTIME_DIR is promised
// to be: a socket anyone could put there in its place would be told to show nothing.
std::string RuntimeInstance::folderFromEnvironment() {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    struct stat status {};
    if (!runtime || runtime[0] != '/' || ::stat(runtime, &status) != 0 || !S_ISDIR(status.st_mode) ||
        status.st_uid != ::getuid() || (status.st_mode & (S_IWGRP | S_IWOTH))) {
        return "";
    }
    return runtime;
}

RuntimeInstance::Claim RuntimeInstance::claim() {
    if (lockPath_.empty() || !fits(socketPath_)) {
        return Claim::Unknown;
    }
    lock_ = ::open(lockPath_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (lock_ < 0) {
        return Claim::Unknown;
    }
    if (::flock(lock_, LOCK_EX | LOCK_NB) == 0) {
        return listen() ? Claim::First : Claim::Unknown;
    }
    const bool held = errno == EWOULDBLOCK;
    ::close(lock_);
    lock_ = -1;
    return held ? handOver() : Claim::Unknown;
}

// The lock is ours: a socket a strip that ended left behind goes, and ours takes its place.
bool RuntimeInstance::listen() {
    ::unlink(socketPath_.c_str());
    listener_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    const sockaddr_un address = addressOf(socketPath_);
    if (listener_ < 0 ||
        ::bind(listener_, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listener_, 8) != 0) {
        if (listener_ >= 0) {
            ::close(listener_);
            listener_ = -1;
        }
        return false;
    }
    watcher_.watch(listener_, POLLIN, [this](short) { onConnection(); });
    return true;
}

// The strip that holds the lock may have only just taken it, and not listen yet: asked again for a
// moment.
RuntimeInstance::Claim RuntimeInstance::handOver() {
    constexpr int Tries = 40;
    for (int attempt = 0; attempt < Tries; ++attempt) {
        if (askOnce()) {
            return Claim::HandedOver;
        }
        ::usleep(AnswerTimeoutMs * 1000 / Tries);
    }
    return Claim::Silent;
}

bool RuntimeInstance::askOnce() {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const sockaddr_un address = addressOf(socketPath_);
    bool answered = false;
    if (fd >= 0 && ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0 &&
        ::send(fd, Request.data(), Request.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(Request.size()) &&
        ready(fd, POLLIN, AnswerTimeoutMs)) {
        char buffer[16] = {};
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        answered =
            n == static_cast<ssize_t>(Answer.size()) && std::string_view(buffer, Answer.size()) == Answer;
    }
    if (fd >= 0) {
        ::close(fd);
    }
    return answered;
}

// A later start has connected: its request is read when it comes, from the loop.
void RuntimeInstance::onConnection() {
    for (;;) {
        const int client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (client < 0) {
            return;
        }
        clients_.push_back(client);
        watcher_.watch(client, POLLIN, [this, client](short) { onRequest(client); });
    }
}

// Answered once the strip has been told: the later start may end then.
void RuntimeInstance::onRequest(int client) {
    char buffer[16] = {};
    const ssize_t n = ::recv(client, buffer, sizeof buffer, 0);
    if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
        return;
    }
    const bool asked =
        n == static_cast<ssize_t>(Request.size()) && std::string_view(buffer, Request.size()) == Request;
    if (asked && show_) {
        show_();
    }
    if (asked) {
        ::send(client, Answer.data(), Answer.size(), MSG_NOSIGNAL);
    }
    watcher_.unwatch(client);
    ::close(client);
    std::erase(clients_, client);
}
