// SPDX-License-Identifier: GPL-3.0-or-later
// tarvex-batch's files under attack and faults, run as the real program: killed while it saves,
// fed an endless input, made to save through a link another user planted or over a read-only
// file (with a victim's rights, dropped through setpriv when run as root).

#include "support/files.h"
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <poll.h>
#include <random>
#include <spawn.h>
#include <sstream>
#include <string>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

class TempFolder {
public:
    TempFolder() {
        char pattern[] = "/tmp/tarvex-batch-io-XXXXXX";
        folder = mkdtemp(pattern);
    }
    ~TempFolder() {
        const std::string command = "rm -rf '" + folder + "'";
        if (std::system(command.c_str()) != 0)
            std::fprintf(stderr, "could not remove %s\n", folder.c_str());
    }
    std::string file(const std::string& name) const { return folder + "/" + name; }
    std::string folder;
};

// A signal of `n` samples, as a recording would give it.
std::string signalText(int n) {
    std::mt19937 gen(7);
    std::uniform_real_distribution<double> noise(-0.3, 0.3);
    std::string text;
    for (int i = 0; i < n; ++i)
        text += std::to_string(std::sin(i / 9.0) + noise(gen)) + "\n";
    return text;
}

struct Child {
    pid_t pid = -1;
    int stdinFd = -1; // the writing end of its standard input, when asked for
    int stderrFd = -1;
};

// Starts `args` (the program first) with standard output discarded and standard error on a pipe;
// standard input from a new pipe when `pipedInput`, else from /dev/null. `environment` entries
// ("NAME=value", or "NAME" to remove one) change the inherited environment.
Child start(const std::vector<std::string>& args, bool pipedInput = false,
            const std::vector<std::string>& environment = {}) {
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e)
        env.emplace_back(*e);
    for (const std::string& change : environment) {
        const std::string name = change.substr(0, change.find('='));
        env.erase(std::remove_if(env.begin(), env.end(),
                                 [&](const std::string& e) { return e.rfind(name + "=", 0) == 0; }),
                  env.end());
        if (change.find('=') != std::string::npos)
            env.push_back(change);
    }
    std::vector<char*> argv, envp;
    for (const std::string& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    for (const std::string& e : env)
        envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);

    int in[2] = {-1, -1}, err[2];
    if ((pipedInput && pipe2(in, O_CLOEXEC) != 0) || pipe2(err, O_CLOEXEC) != 0)
        return {};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (pipedInput)
        posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    else
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, err[1], 2);
    Child run;
    if (posix_spawnp(&run.pid, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0)
        run.pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    if (pipedInput)
        close(in[0]);
    close(err[1]);
    run.stdinFd = in[1];
    run.stderrFd = err[0];
    return run;
}

// Waits for the run to end, killing it after `limit`; its exit status (-1: killed by a signal,
// -2: killed here at the limit) and standard error.
std::pair<int, std::string> finish(Child& run, std::chrono::milliseconds limit) {
    const auto deadline = Clock::now() + limit;
    std::string err;
    int status = 0;
    bool timedOut = false;
    fcntl(run.stderrFd, F_SETFL, O_NONBLOCK);
    while (true) {
        char buffer[4096];
        ssize_t n;
        while ((n = read(run.stderrFd, buffer, sizeof buffer)) > 0)
            err.append(buffer, static_cast<size_t>(n));
        if (waitpid(run.pid, &status, WNOHANG) == run.pid)
            break;
        if (Clock::now() > deadline && !timedOut) {
            kill(run.pid, SIGKILL);
            timedOut = true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    char buffer[4096];
    ssize_t n;
    while ((n = read(run.stderrFd, buffer, sizeof buffer)) > 0)
        err.append(buffer, static_cast<size_t>(n));
    close(run.stderrFd);
    if (run.stdinFd >= 0)
        close(run.stdinFd);
    return {timedOut ? -2 : WIFEXITED(status) ? WEXITSTATUS(status) : -1, err};
}

const std::string kBatch = TARVEX_BATCH_BINARY;

// Jobs killed (as pre-empted cluster jobs are) at random moments while they replace their
// results, half of the kills aimed at the instants between a temporary file's creation and its
// rename: 50 replacements, two jobs at a time writing into one folder (10 in a build with
// sanitizers, whose programs start too slowly for more within the suite's time). Every target is
// always either the previous complete file or the new complete one, and the next run that completes
// removes every temporary file the killed ones left, but none of a job still writing.
TEST(BatchKilled, WhileSavingLeavesCompleteTargetsAndNothingOnceTheNextRunCleansUp) {
    TempFolder dir;
    const std::string out = dir.file("out");
    ASSERT_EQ(mkdir(out.c_str(), 0755), 0);
    std::vector<std::vector<std::string>> commands;
    std::vector<std::string> targets, expected;
    for (const std::string job : {"a", "b"}) {
        writeBytes(dir.file(job + ".txt"), signalText(2000));
        commands.push_back({kBatch, "denoise", "-o", out, dir.file(job + ".txt")});
        targets.push_back(job + ".reco.txt");
    }
    const auto started = Clock::now();
    for (const auto& command : commands) {
        Child first = start(command);
        ASSERT_EQ(finish(first, std::chrono::seconds(60)).first, 0);
    }
    const auto whole =
        std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - started) / 2;
    for (const std::string& target : targets) {
        expected.push_back(readBytes(out + "/" + target));
        ASSERT_EQ(std::count(expected.back().begin(), expected.back().end(), '\n'), 2000);
    }

    const int watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ASSERT_GE(watch, 0);
    ASSERT_GE(inotify_add_watch(watch, out.c_str(), IN_CREATE), 0);
    std::mt19937 gen(2024);
    std::uniform_int_distribution<long> anywhere(0, whole.count() * 6 / 5);
    std::uniform_int_distribution<long> shortly(0, 2000);
    int killed = 0, left = 0;
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    const int rounds = 5;
#else
    const int rounds = 25;
#endif
    for (int round = 0; round < rounds; ++round) {
        char events[4096];
        while (read(watch, events, sizeof events) > 0) {
        } // those of the previous round
        const bool aimed = round % 2 == 1;
        const auto roundStart = Clock::now();
        std::vector<Child> jobs;
        std::vector<Clock::time_point> deadlines;
        for (const auto& command : commands) {
            jobs.push_back(start(command));
            deadlines.push_back(roundStart + std::chrono::microseconds(anywhere(gen)));
        }
        bool tempSeen = false;
        for (size_t running = jobs.size(); running > 0;) {
            if (aimed && !tempSeen) {
                // Both killed within two milliseconds of the first temporary file's appearance.
                pollfd p{watch, POLLIN, 0};
                if (poll(&p, 1, 2) > 0) {
                    const ssize_t n = read(watch, events, sizeof events);
                    for (ssize_t i = 0; i < n;) {
                        const auto* e = reinterpret_cast<const inotify_event*>(events + i);
                        tempSeen =
                            tempSeen || (e->len > 0 && std::find(targets.begin(), targets.end(),
                                                                 e->name) == targets.end());
                        i += static_cast<ssize_t>(sizeof(inotify_event) + e->len);
                    }
                    if (tempSeen) {
                        std::this_thread::sleep_for(std::chrono::microseconds(shortly(gen)));
                        for (auto& d : deadlines)
                            d = Clock::now();
                    }
                }
                if (Clock::now() - roundStart > 3 * whole)
                    tempSeen = true;
            } else {
                std::this_thread::sleep_for(std::chrono::microseconds(200));
            }
            running = 0;
            for (size_t j = 0; j < jobs.size(); ++j) {
                if (jobs[j].pid < 0)
                    continue;
                int status;
                if (waitpid(jobs[j].pid, &status, WNOHANG) == jobs[j].pid) {
                    jobs[j].pid = -1; // finished before its kill
                } else if ((!aimed || tempSeen) && Clock::now() >= deadlines[j]) {
                    killed += kill(jobs[j].pid, SIGKILL) == 0;
                    waitpid(jobs[j].pid, nullptr, 0);
                    jobs[j].pid = -1;
                } else {
                    ++running;
                }
            }
        }
        for (Child& job : jobs)
            close(job.stderrFd);
        for (size_t j = 0; j < targets.size(); ++j)
            ASSERT_TRUE(readBytes(out + "/" + targets[j]) == expected[j])
                << targets[j] << " is not complete after round " << round;
        left += static_cast<int>(namesIn(out).size() - targets.size());
    }
    close(watch);
    std::printf("%d of %d jobs killed; %d temporary files left behind by them before the next "
                "round cleaned up\n",
                killed, rounds * static_cast<int>(commands.size()), left);
    Child last = start(commands[0]);
    ASSERT_EQ(finish(last, std::chrono::seconds(60)).first, 0);
    EXPECT_EQ(readBytes(out + "/" + targets[0]), expected[0]);
    EXPECT_EQ(namesIn(out), targets);
}

// An endless valid input on standard input is refused as too long once it has passed the
// longest signal that fits, instead of being read until memory runs out.
TEST(BatchInput, AnEndlessInputIsRefusedAsTooLong) {
#ifdef __SANITIZE_ADDRESS__
    GTEST_SKIP()
        << "the address sanitizer maps terabytes of shadow memory, which the limit refuses";
#endif
    std::signal(SIGPIPE, SIG_IGN);
    // Streamed, a signal needs little more than its samples: under 1 GiB of address space
    // reading stops after some tens of millions, not after hundreds as on the whole machine.
    Child run =
        start({"/bin/sh", "-c", "ulimit -v 1048576 && exec \"$0\" denoise -", kBatch}, true);
    ASSERT_GT(run.pid, 0);
    std::thread writer([fd = run.stdinFd] {
        const std::string lines = [] {
            std::string s;
            for (int i = 0; i < 4096; ++i)
                s += "1\n";
            return s;
        }();
        while (write(fd, lines.data(), lines.size()) > 0) {
        } // until the reader is gone
    });
    auto [status, err] = finish(run, std::chrono::seconds(30));
    writer.join();
    EXPECT_EQ(status, 1) << err;
    EXPECT_NE(
        err.find("tarvex-batch: <stdin>: File couldn't be analysed. The signal has more than "),
        std::string::npos)
        << err;
}

// tarvex-batch reads a named pipe as any reader does: whether its writer was waiting first or
// comes later, it reads to the writer's end.
TEST(BatchInput, ANamedPipeIsReadWhenEverItsWriterComes) {
    for (const bool writerFirst : {true, false}) {
        SCOPED_TRACE(writerFirst ? "writer first" : "writer later");
        TempFolder dir;
        const std::string fifo = dir.file("pipe.txt");
        ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
        // Opens, writes and closes the writing end; the open waits for a reader.
        std::thread writer;
        if (writerFirst)
            writer = std::thread([&] { writeBytes(fifo, signalText(300)); });
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        Child run = start({kBatch, "denoise", fifo});
        if (!writerFirst) {
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            writer = std::thread([&] { writeBytes(fifo, signalText(300)); });
        }
        auto [status, err] = finish(run, std::chrono::seconds(20));
        if (status == -2) { // it hung: release the writer, if still waiting, to end the test
            const int fd = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
            writer.join();
            close(fd);
        } else {
            writer.join();
        }
        EXPECT_EQ(status, 0) << err;
        const std::string result = readBytes(dir.file("pipe.reco.txt"));
        EXPECT_EQ(std::count(result.begin(), result.end(), '\n'), 300);
    }
}

// The victim runs tarvex-batch with its own rights (through setpriv, as root can). Another user
// planted the result's name in a shared folder as a link to the victim's thesis, or the victim
// made an earlier result read-only: neither is replaced, and the run says why.
TEST(BatchTargets, AVictimsSaveIsNotRedirectedAndKeepsReadOnlyFiles) {
    if (geteuid() != 0)
        GTEST_SKIP() << "planting another user's link and dropping to a victim's rights need root";
    if (access("/usr/bin/setpriv", X_OK) != 0)
        GTEST_SKIP() << "no setpriv to run as another user";
    const std::vector<std::string> asVictim = {"setpriv", "--reuid=65534", "--regid=65534",
                                               "--clear-groups", kBatch};
    std::vector<std::string> probe = asVictim;
    probe.push_back("--version");
    Child tried = start(probe);
    if (auto [status, err] = finish(tried, std::chrono::seconds(30)); status != 0)
        GTEST_SKIP() << "the victim cannot run tarvex-batch from this build folder: " << err;
    constexpr uid_t kVictim = 65534, kAttacker = 4242;
    enum class Trap { LinkedResult, LinkedFolder, ReadOnlyResult };
    struct Case {
        const char* name;
        Trap trap;
        const char* reason;
    };
    const Case cases[] = {
        {"planted link", Trap::LinkedResult, "The file is a symbolic link that another user made"},
        {"planted link to a folder, given as -o", Trap::LinkedFolder,
         "A folder on the way is a symbolic link that another user made"},
        {"read-only result", Trap::ReadOnlyResult, "Permission denied"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder dir;
        ASSERT_EQ(chmod(dir.folder.c_str(), 0755), 0);
        const std::string home = dir.file("victim"), shared = dir.file("shared");
        ASSERT_EQ(mkdir(home.c_str(), 0700), 0);
        ASSERT_EQ(mkdir(shared.c_str(), 01777), 0);
        ASSERT_EQ(chmod(shared.c_str(), 01777), 0);
        writeBytes(home + "/run1.txt", signalText(300));
        writeBytes(home + "/thesis.txt", "my thesis\n");
        const std::string target = shared + "/run1.reco.txt", out = shared + "/out";
        if (c.trap == Trap::LinkedResult) {
            ASSERT_EQ(symlink((home + "/thesis.txt").c_str(), target.c_str()), 0);
            ASSERT_EQ(lchown(target.c_str(), kAttacker, kAttacker), 0);
        } else if (c.trap == Trap::LinkedFolder) {
            ASSERT_EQ(symlink(home.c_str(), out.c_str()), 0);
            ASSERT_EQ(lchown(out.c_str(), kAttacker, kAttacker), 0);
        } else {
            writeBytes(target, "my earlier result\n");
            ASSERT_EQ(chown(target.c_str(), kVictim, kVictim), 0);
            ASSERT_EQ(chmod(target.c_str(), 0444), 0);
        }
        for (const char* f : {"", "/run1.txt", "/thesis.txt"})
            ASSERT_EQ(chown((home + f).c_str(), kVictim, kVictim), 0);
        std::vector<std::string> command = asVictim;
        const bool intoLink = c.trap == Trap::LinkedFolder;
        command.insert(command.end(),
                       {"denoise", "-o", intoLink ? out : shared, home + "/run1.txt"});
        Child run = start(command);
        auto [status, err] = finish(run, std::chrono::seconds(60));
        EXPECT_EQ(status, 1) << err;
        EXPECT_NE(err.find(c.reason), std::string::npos) << err;
        EXPECT_TRUE(readBytes(home + "/thesis.txt") == "my thesis\n") << "the thesis was replaced";
        if (c.trap == Trap::ReadOnlyResult) {
            EXPECT_EQ(readBytes(target), "my earlier result\n");
        }
        EXPECT_EQ(namesIn(shared), std::vector<std::string>{intoLink ? "out" : "run1.reco.txt"});
        EXPECT_EQ(namesIn(home), (std::vector<std::string>{"run1.txt", "thesis.txt"}));
    }
}

// The scalogram's private runtime folder goes where TMPDIR says, and a kill while the image is
// drawn leaves none behind.
TEST(BatchScalogram, KilledWhileDrawingLeavesNoRuntimeFolder) {
    TempFolder dir;
    writeBytes(dir.file("run.txt"), signalText(2000));
    const std::string tmp = dir.file("tmp");
    ASSERT_EQ(mkdir(tmp.c_str(), 0700), 0);
    const int watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ASSERT_GE(watch, 0);
    ASSERT_GE(inotify_add_watch(watch, tmp.c_str(), IN_CREATE), 0);
    const std::vector<std::string> command = {kBatch, "scalogram",       "--size=2000x1500",
                                              "-o",   dir.file("s.png"), dir.file("run.txt")};
    const std::vector<std::string> environment = {"TMPDIR=" + tmp, "XDG_RUNTIME_DIR"};
    const auto started = Clock::now();
    Child whole = start(command, false, environment);
    auto [status, err] = finish(whole, std::chrono::seconds(60));
    ASSERT_EQ(status, 0) << err;
    EXPECT_EQ(err.find("XDG_RUNTIME_DIR"), std::string::npos) << err;
    const auto duration = Clock::now() - started;
    char events[4096];
    const ssize_t n = read(watch, events, sizeof events);
    close(watch);
    ASSERT_GT(n, 0) << "no runtime folder was made in TMPDIR";
    EXPECT_EQ(
        std::string(reinterpret_cast<const inotify_event*>(events)->name).rfind("tarvex-batch-", 0),
        0u);

    Child killed = start(command, false, environment);
    std::this_thread::sleep_for(duration * 7 / 10); // while the image is drawn
    kill(killed.pid, SIGKILL);
    finish(killed, std::chrono::seconds(10));
    EXPECT_EQ(namesIn(tmp), std::vector<std::string>{});
}

} // namespace

// With --progress and standard error a pipe (a batch job's log), progress comes as whole lines:
// each step's percentages rise to 100 % in lines of their own, the steps in their order, with
// the time left before the end and no control characters; without --progress, nothing.
TEST(BatchProgress, ComesAsLinesOffATerminalOnlyWhenAsked) {
    TempFolder dir;
    { std::ofstream(dir.file("run.txt")) << signalText(6000); }
    const std::vector<std::string> steps = {"pass 1 of 2: largest coefficient",
                                            "pass 2 of 2: reconstructing"};
    for (const bool asked : {true, false}) {
        std::vector<std::string> args = {kBatch, "denoise",  "--threshold=10",
                                         "-o",   dir.folder, dir.file("run.txt")};
        if (asked)
            args.insert(args.begin() + 2, "--progress");
        Child run = start(args);
        ASSERT_GT(run.pid, 0);
        auto [status, err] = finish(run, std::chrono::seconds(120));
        ASSERT_EQ(status, 0) << err;
        if (!asked) {
            EXPECT_EQ(err, "");
            continue;
        }
        EXPECT_EQ(err.find_first_of("\r\033"), std::string::npos) << err;
        std::istringstream lines(err);
        std::string line;
        size_t step = 0;
        int last = -1, count = 0;
        bool estimated = false;
        while (std::getline(lines, line)) {
            const std::string prefix = dir.file("run.txt") + ": ";
            ASSERT_EQ(line.rfind(prefix, 0), 0u) << line;
            std::string rest = line.substr(prefix.size());
            if (last == 100) { // the next step begins
                ++step;
                last = -1;
            }
            ASSERT_LT(step, steps.size()) << err;
            ASSERT_EQ(rest.rfind(steps[step] + " ", 0), 0u) << line;
            rest = rest.substr(steps[step].size() + 1);
            const int percent = std::stoi(rest);
            EXPECT_GT(percent, last) << err;
            estimated |= rest.find("%, about ") != std::string::npos;
            if (percent == 100) {
                EXPECT_EQ(rest, "100%") << line;
            }
            last = percent;
            ++count;
        }
        EXPECT_EQ(step, steps.size() - 1) << err;
        EXPECT_EQ(last, 100) << err;
        EXPECT_GE(count, 2 * 3) << err; // a few a step: the engine reports in strides
        EXPECT_TRUE(estimated) << err;
    }
}
