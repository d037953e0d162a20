// Runs a cpp-httplib server on 127.0.0.1 on a thread of its own: the one
// start-up and shut-down the program's servers (the demo site, the movie
// relay) and the test servers share.
#pragma once

#include <atomic>
#include <thread>

namespace httplib {
class Server;
}

namespace kivo {

class LoopbackServerThread {
  public:
    LoopbackServerThread() = default;
    // Stops the server when it still runs.
    ~LoopbackServerThread();
    LoopbackServerThread(const LoopbackServerThread&) = delete;
    LoopbackServerThread& operator=(const LoopbackServerThread&) = delete;

    // Binds server to 127.0.0.1:port (0: a free port of the system's
    // choice). Answers the bound port, or -1 when it cannot bind or this
    // thread already serves.
    int bind(httplib::Server& server, int port = 0);
    // Listens with the bound server on a new thread; returns once the server
    // takes connections. What is set before it happens before every request.
    void listen();
    // bind(), then listen() when it bound.
    int start(httplib::Server& server, int port = 0);
    // Stops the server and waits for its thread; harmless when not serving.
    void stop();
    bool serving() const { return thread_.joinable(); }

  private:
    httplib::Server* server_ = nullptr;
    std::thread thread_;
    std::atomic<bool> listenEnded_{false};
};

}  // namespace kivo
