// A private X server for the benchmarks that measure the X side too: its
// CPU time can be read, and no other client moves its pointer.
#pragma once

#include <chrono>
#include <string>
#include <thread>

#include <X11/Xlib.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include "spawn.h"

namespace bench {

// Xvfb on the first free display number from `first` on (each benchmark
// starts from its own, so two of them running at once do not meet).
struct PrivateXvfb {
    pid_t pid = -1;
    std::string name;  // ":N"

    bool start(int first) {
        for (int n = first; n < first + 60; ++n) {
            if (access(("/tmp/.X" + std::to_string(n) + "-lock").c_str(), F_OK) == 0) continue;
            name = ":" + std::to_string(n);
            pid = spawn_quiet({"Xvfb", name, "-screen", "0", "1280x1024x24", "-nolisten", "tcp"});
            if (answers()) return true;
            stop();
        }
        return false;
    }
    void stop() {
        if (pid <= 0) return;
        kill(pid, SIGTERM);
        waitpid(pid, nullptr, 0);
        pid = -1;
    }
    ~PrivateXvfb() { stop(); }

private:
    // Waits up to 5 s for the server to take a connection.
    bool answers() const {
        for (int i = 0; i < 100; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            if (Display* d = XOpenDisplay(name.c_str())) {
                XCloseDisplay(d);
                return true;
            }
        }
        return false;
    }
};

}  // namespace bench
