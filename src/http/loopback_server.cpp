#include "http/loopback_server.h"

#include <httplib.h>

#include <chrono>

namespace kivo {

LoopbackServerThread::~LoopbackServerThread() {
    stop();
}

int LoopbackServerThread::bind(httplib::Server& server, int port) {
    if (thread_.joinable()) {
        return -1;
    }
    // Port 0 lets the system choose; a fixed port is answered as given when binding succeeds, else
    // -1.
    const int bound = port == 0 ? server.bind_to_any_port("127.0.0.1")
                                : (server.bind_to_port("127.0.0.1", port) ? port : -1);
    if (bound <= 0) {
        return -1;
    }
    server_ = &server;
    return bound;
}

void LoopbackServerThread::listen() {
    if (server_ == nullptr || thread_.joinable()) {
        return;
    }
    listenEnded_ = false;
    // listenEnded_ ends the wait below even when the accept loop never starts.
    thread_ = std::thread([this] {
        server_->listen_after_bind();
        listenEnded_ = true;
    });
    // stop() only reaches a server that has entered its accept loop.
    while (!server_->is_running() && !listenEnded_) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

int LoopbackServerThread::start(httplib::Server& server, int port) {
    const int bound = bind(server, port);
    if (bound > 0) {
        listen();
    }
    return bound;
}

void LoopbackServerThread::stop() {
    if (thread_.joinable()) {
        server_->stop();
        thread_.join();
    }
}

}  // namespace kivo
