// Starts tests/network/http_server.py (Python's http.server on 127.0.0.1)
// serving a directory, and stops it again. Used by the HTTP tests and the
// download benchmark.
#pragma once

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <string>

class HttpServerProcess {
public:
    // The port, or -1 when no Python could be started.
    int Start(const std::string& directory) {
        // The script sits beside this header.
        std::string script = __FILE__;
        script = script.substr(0, script.find_last_of('/') + 1) + "http_server.py";
        int toChild[2], fromChild[2];
        if (pipe(toChild) != 0 || pipe(fromChild) != 0) return -1;
        pid_ = fork();
        if (pid_ == 0) {
            dup2(toChild[0], 0);
            dup2(fromChild[1], 1);
            close(toChild[1]);
            close(fromChild[0]);
            const char* python = access("/usr/bin/python3", X_OK) == 0 ? "/usr/bin/python3" : "python3";
            execlp(python, python, script.c_str(), directory.c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
        close(toChild[0]);
        close(fromChild[1]);
        stdin_ = toChild[1];
        FILE* out = fdopen(fromChild[0], "r");
        int port = -1;
        if (out == nullptr || std::fscanf(out, "%d", &port) != 1) port = -1;
        if (out) std::fclose(out);
        if (port < 0) Stop();
        return port;
    }
    void Stop() {
        if (stdin_ >= 0) close(stdin_);
        stdin_ = -1;
        if (pid_ > 0) {
            int status = 0;
            for (int i = 0; i < 200 && waitpid(pid_, &status, WNOHANG) == 0; ++i) usleep(10000);
            if (waitpid(pid_, &status, WNOHANG) == 0) {
                kill(pid_, SIGKILL);
                waitpid(pid_, &status, 0);
            }
        }
        pid_ = -1;
    }
    ~HttpServerProcess() { Stop(); }

private:
    pid_t pid_ = -1;
    int stdin_ = -1;
};
