#include "test_network.h"

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <stdexcept>
#include <vector>

#include "child_process.h"
#include "environment.h"

namespace kivo::test {
namespace {

std::string failure = "the test network was not set up";
int ownNetwork = -1;
int siteNetwork = -1;

std::string why(const std::string& what) {
    return what + ": " + std::strerror(errno);
}

std::string ipProgram() {
    std::string found = findProgram("ip");
    for (const char* path : {"/usr/sbin/ip", "/sbin/ip"}) {
        if (found.empty() && ::access(path, X_OK) == 0) {
            found = path;
        }
    }
    if (found.empty()) {
        throw std::runtime_error("no ip command (iproute2)");
    }
    return found;
}

// Runs ip with args in the calling thread's network.
void ip(const std::vector<std::string>& args) {
    const ChildResult result = runChild(ipProgram(), args, environmentWithoutProxy());
    if (result.exitCode != 0) {
        std::string line;
        for (const std::string& a : args) {
            line += " " + a;
        }
        throw std::runtime_error("ip failed:" + line + ": " + result.err);
    }
}

void enterNetwork(int fd) {
    if (::setns(fd, CLONE_NEWNET) != 0) {
        throw std::runtime_error(why("setns"));
    }
}

// Puts text over path for this process's mount namespace: the file is
// written, bind-mounted and removed again, so nothing stays behind.
void replaceFile(const char* path, const std::string& text) {
    char folder[] = "/tmp/kivo-net-XXXXXX";
    if (::mkdtemp(folder) == nullptr) {
        throw std::runtime_error(why("mkdtemp"));
    }
    const std::string file = std::string(folder) + "/file";
    std::ofstream(file) << text;
    const bool mounted = ::mount(file.c_str(), path, nullptr, MS_BIND, nullptr) == 0;
    const std::string error = mounted ? "" : why(std::string("bind-mount over ") + path);
    ::unlink(file.c_str());
    ::rmdir(folder);
    if (!mounted) {
        throw std::runtime_error(error);
    }
}

// Names resolve by the test's hosts file and DNS server only.
void ownResolver() {
    replaceFile("/etc/resolv.conf",
                std::string("nameserver ") + testDnsAddress + "\noptions attempts:1 timeout:1\n");
    replaceFile("/etc/hosts", "127.0.0.1 localhost\n::1 localhost\n");
    replaceFile("/etc/nsswitch.conf", "hosts: files dns\n");
    // A caching daemon of the machine would answer from the machine's network.
    for (const char* nscd : {"/run/nscd", "/var/run/nscd"}) {
        struct stat info{};
        if (::stat(nscd, &info) == 0 &&
            ::mount("none", nscd, "tmpfs", MS_NOSUID | MS_NODEV, nullptr) != 0) {
            throw std::runtime_error(why(std::string("tmpfs over ") + nscd));
        }
    }
    // Without a dot in the host name, the resolver has no search domain to
    // append to a name that does not resolve.
    const char hostName[] = "kivo-test";
    if (::sethostname(hostName, sizeof hostName - 1) != 0) {
        throw std::runtime_error(why("sethostname"));
    }
}

// The cable between the two networks and their addresses; the calling
// thread is in this machine's network, and is again afterwards.
void cable() {
    ip({"link", "set", "lo", "up"});
    ip({"link", "add", "kivo-own", "type", "veth", "peer", "name", "kivo-site"});
    ip({"addr", "add", std::string(ownAddress4) + "/24", "dev", "kivo-own"});
    ip({"addr", "add", std::string(ownAddress6) + "/64", "dev", "kivo-own", "nodad"});
    ip({"link", "set", "kivo-own", "up"});
    if (::unshare(CLONE_NEWNET) != 0) {
        throw std::runtime_error(why("unshare of the sites' network"));
    }
    siteNetwork = ::open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC);
    enterNetwork(ownNetwork);
    if (siteNetwork < 0) {
        throw std::runtime_error(why("open the sites' network"));
    }
    ip({"link", "set", "kivo-site", "netns",
        "/proc/" + std::to_string(::getpid()) + "/fd/" + std::to_string(siteNetwork)});
    inSiteNetwork([] {
        ip({"link", "set", "lo", "up"});
        ip({"addr", "add", std::string(siteAddress4) + "/24", "dev", "kivo-site"});
        ip({"addr", "add", std::string(siteAddress6) + "/64", "dev", "kivo-site", "nodad"});
        ip({"link", "set", "kivo-site", "up"});
    });
}

}  // namespace

bool enterTestNetwork() {
    if (::geteuid() != 0) {
        failure = "the test network needs root (network namespaces)";
        return false;
    }
    if (::unshare(CLONE_NEWNET | CLONE_NEWNS | CLONE_NEWUTS) != 0) {
        failure = why("unshare of network, mount and host-name namespaces");
        return false;
    }
    try {
        // Mounts made here stay in this process's view.
        if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
            // EINVAL: "/" is no mount point, as in a chroot into a plain
            // directory; the chroot's maker has to bind the root onto itself.
            throw std::runtime_error(why("making the mounts private (is \"/\" a mount point?)"));
        }
        ownResolver();
        ownNetwork = ::open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC);
        if (ownNetwork < 0) {
            throw std::runtime_error(why("open this network"));
        }
        cable();
    } catch (const std::exception& e) {
        failure = e.what();
        return false;
    }
    failure.clear();
    return true;
}

const std::string& testNetworkFailure() {
    return failure;
}

void inSiteNetwork(const std::function<void()>& f) {
    if (siteNetwork < 0) {
        throw std::runtime_error("no test network: " + failure);
    }
    struct Back {
        ~Back() { ::setns(ownNetwork, CLONE_NEWNET); }
    };
    enterNetwork(siteNetwork);
    const Back back;
    f();
}

}  // namespace kivo::test
