#pragma once

// Stopping and starting the lab's peers from inside a test, as a crash or a restart would, and
// taking the lab's network down: the lab (scripts/lab exec) records each peer as "PID start-time"
// in TOVALIS_LAB_STATE/<name>.pid, and stops what those records name when the test ends.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/types.h>
#include <sys/wait.h>

#include <csignal>
#include <cstdlib>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "lab_peers.h"

extern char** environ;

namespace lab {

inline std::string state_dir() {
    return variable("TOVALIS_LAB_STATE");
}

// The PID the lab recorded for a peer ("minidlnad", "gmediarender", "gerbera"), or 0.
inline pid_t recorded_pid(const std::string& name) {
    std::ifstream in(state_dir() + "/" + name + ".pid");
    pid_t pid = 0;
    in >> pid;
    return pid;
}

// Field 22 of /proc/PID/stat, which with the PID names one process for good; "" when gone.
inline std::string start_time_of(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string stat;
    std::getline(in, stat);
    const auto end_of_name = stat.rfind(") ");
    if (end_of_name == std::string::npos)
        return {};
    std::istringstream fields(stat.substr(end_of_name + 2));
    std::string field;
    for (int i = 3; i <= 22 && fields >> field; ++i) {
    }
    return field;
}

// Starts a peer again with these arguments (stdout and stderr to its log) and records it in
// the lab's place, so that the lab stops it at the end as it would have the first one.
inline pid_t restart_peer(const std::string& name, const std::vector<std::string>& arguments,
                          const std::string& log) {
    std::vector<char*> argv;
    for (const auto& a : arguments)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    pid_t pid = 0;
    const int failed = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (failed != 0) {
        ADD_FAILURE() << "cannot start " << arguments[0];
        return 0;
    }
    std::ofstream(state_dir() + "/" + name + ".pid") << pid << ' ' << start_time_of(pid) << '\n';
    return pid;
}

// Whether a process still runs (a zombie, awaiting its parent's wait, does not).
inline bool running(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string stat;
    std::getline(in, stat);
    const auto end_of_name = stat.rfind(") ");
    if (end_of_name == std::string::npos || end_of_name + 2 >= stat.size())
        return false;
    const char state = stat[end_of_name + 2];
    return state != 'Z' && state != 'X';
}

// Ends a peer recorded by the lab at once, as a crash would; reaps it when it is ours (one
// restarted by this process).
inline void kill_peer(const std::string& name) {
    const pid_t pid = recorded_pid(name);
    ASSERT_GT(pid, 0) << "no record of " << name;
    ASSERT_EQ(::kill(pid, SIGKILL), 0) << name;
    ASSERT_TRUE(eventually(
        [&] {
            ::waitpid(pid, nullptr, WNOHANG);
            return !running(pid);
        },
        std::chrono::seconds(5)))
        << name << " did not end";
}

// The host:port part's port of an http URL ("http://10.214.0.1:49494/x" -> "49494").
inline std::string port_of(const std::string& url) {
    const auto host = url.find("://") + 3;
    const auto colon = url.find(':', host);
    const auto path = url.find('/', host);
    return url.substr(colon + 1, path - colon - 1);
}

// True only inside the lab's own namespace: its links are exactly lo and the veth pair v0/v1.
// Anything else (a host's eth0, wlan0, ...) means this is no place to take links down. Read from
// /proc/self/net/dev, which describes this process's namespace (/sys may still show the host's).
inline bool in_lab_namespace() {
    std::ifstream in("/proc/self/net/dev");
    std::set<std::string> links;
    for (std::string line; std::getline(in, line);) {
        const auto colon = line.find(':');
        if (colon == std::string::npos)
            continue; // the two heading lines
        const auto first = line.find_first_not_of(' ');
        links.insert(line.substr(first, colon - first));
    }
    return links == std::set<std::string>{"lo", "v0", "v1"};
}

// In the one-namespace lab the control point and the peers share one address, so what joins
// them is loopback: taking it down cuts every connection between them, as a broken link
// would, with packets lost rather than refused.
inline bool set_link(bool up) {
    if (!in_lab_namespace())
        return false;
    const std::string command = std::string("ip link set lo ") + (up ? "up" : "down");
    return std::system(command.c_str()) == 0;
}

} // namespace lab
