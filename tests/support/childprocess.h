// Runs a program to its end and collects its standard output: the
// independent tools tests check against (node, the openssl command).
#ifndef CHILDPROCESS_H
#define CHILDPROCESS_H

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace kelvo {

struct ProcessResult
{
    // The exit code, or -1 when the program could not start or did not exit
    // normally.
    int exitCode = -1;
    std::string output;
    // Why the program could not start, when it could not.
    std::string error;
};

// argv[0] is the program's path. Standard input reads nothing, standard
// error stays the test's own.
inline ProcessResult runProcess(std::vector<std::string> argv)
{
    ProcessResult result;
    std::vector<char*> pointers;
    for (std::string& argument : argv)
        pointers.push_back(argument.data());
    pointers.push_back(nullptr);

    int pipeEnds[2];
    if (pipe(pipeEnds) != 0)
    {
        result.error = std::string("pipe: ") + std::strerror(errno);
        return result;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, pipeEnds[0]);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, pointers[0], &actions, nullptr, pointers.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(pipeEnds[1]);
    if (spawned != 0)
    {
        close(pipeEnds[0]);
        result.error = "cannot start " + argv[0] + ": " + std::strerror(spawned);
        return result;
    }

    char buffer[4096];
    ssize_t count = 0;
    while ((count = read(pipeEnds[0], buffer, sizeof(buffer))) > 0 || (count < 0 && errno == EINTR))
    {
        if (count > 0)
            result.output.append(buffer, static_cast<size_t>(count));
    }
    close(pipeEnds[0]);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR)
    {
    }
    if (WIFEXITED(status))
        result.exitCode = WEXITSTATUS(status);
    return result;
}

} // namespace kelvo

#endif // CHILDPROCESS_H
