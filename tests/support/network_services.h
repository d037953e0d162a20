// Servers on an address other than 127.0.0.1, for a network of the test's
// own (test_network.h): a site's HTTP server, and a service that stands for
// what must never be reached, or for a proxy, and notes each connection.
// Each listens where the thread that makes it is (inSiteNetwork).
#pragma once

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "local_http_server.h"

namespace kivo::test {

// A cpp-httplib server on host:port (numeric; "::" takes every address of
// both families) on its own thread from construction to destruction.
class BoundHttpServer {
  public:
    BoundHttpServer(const LocalHttpServer::Setup& setup, const std::string& host, int port);
    ~BoundHttpServer();
    BoundHttpServer(const BoundHttpServer&) = delete;
    BoundHttpServer& operator=(const BoundHttpServer&) = delete;

  private:
    httplib::Server server_;
    std::thread thread_;
};

// Answers every connection on host:port (numeric; "::" takes every address
// of both families; port 0: one of the system's choice) with answer, and
// keeps the request head it read before.
class RecordingService {
  public:
    RecordingService(const std::string& host, int port, std::string answer);
    ~RecordingService();
    RecordingService(const RecordingService&) = delete;
    RecordingService& operator=(const RecordingService&) = delete;

    int port() const { return port_; }
    int connections() const { return connections_; }
    // The request heads read so far, in order.
    std::vector<std::string> requests() const;

  private:
    void serve();
    void answerOne(int fd);

    std::string answer_;
    int fd_ = -1;
    int port_ = 0;
    std::atomic<int> connections_{0};
    std::atomic<bool> stopping_{false};
    mutable std::mutex mutex_;
    std::vector<std::string> requests_;
    std::thread thread_;
};

// An HTTP answer of status 200 with body, closing the connection.
std::string httpAnswer(const std::string& body);

}  // namespace kivo::test
