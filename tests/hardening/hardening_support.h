#pragma once

// Running hostile work where it cannot take the test binary down: in a child process with a
// deadline, measuring the memory that the work needed at its peak.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>

namespace hdlix::testing {

struct ChildOutcome {
  // True when the child returned from the work and reported; false when it crashed, was
  // killed at the deadline or could not be started. Then `problem` says which.
  bool finished = false;
  // What the work reported: empty when all its own checks held.
  std::string problem;
  // The growth of the child's peak resident memory while the work ran, in bytes.
  long long peak_growth_bytes = 0;
};

// The process's peak resident set (VmHWM) in bytes, or -1 when /proc does not say.
inline long long peak_resident_bytes() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmHWM:", 0) == 0) return std::atoll(line.c_str() + 6) * 1024;
  }
  return -1;
}

// Runs work in a forked child that is killed after timeout_seconds. The child starts its peak
// from its current size, so the growth is what the work itself needed. work returns an empty
// string when everything it checked held, and a description otherwise.
inline ChildOutcome run_in_child(unsigned timeout_seconds,
                                 const std::function<std::string()>& work) {
  ChildOutcome outcome;
  int channel[2];
  if (::pipe(channel) != 0) {
    outcome.problem = "pipe failed";
    return outcome;
  }
  std::fflush(nullptr);
  const pid_t child = ::fork();
  if (child < 0) {
    outcome.problem = "fork failed";
    return outcome;
  }
  if (child == 0) {
    ::close(channel[0]);
    ::alarm(timeout_seconds);
    // Writing 5 resets VmHWM to the current resident size.
    { std::ofstream("/proc/self/clear_refs") << "5"; }
    const long long before = peak_resident_bytes();
    std::string problem;
    try {
      problem = work();
    } catch (...) {
      problem = "the work threw an exception";
    }
    const long long growth = peak_resident_bytes() - before;
    const std::string report = std::to_string(growth) + "\n" + problem;
    ssize_t done = 0;
    while (done < static_cast<ssize_t>(report.size())) {
      const ssize_t wrote = ::write(channel[1], report.data() + done, report.size() - done);
      if (wrote <= 0) break;
      done += wrote;
    }
    ::_exit(0);
  }
  ::close(channel[1]);
  std::string report;
  char buffer[4096];
  for (;;) {
    const ssize_t got = ::read(channel[0], buffer, sizeof buffer);
    if (got > 0) {
      report.append(buffer, static_cast<std::size_t>(got));
    } else if (!(got < 0 && errno == EINTR)) {
      break;
    }
  }
  ::close(channel[0]);
  int status = 0;
  while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  if (WIFSIGNALED(status)) {
    outcome.problem = WTERMSIG(status) == SIGALRM
                          ? "still running after " + std::to_string(timeout_seconds) + " s"
                          : "killed by signal " + std::to_string(WTERMSIG(status));
    return outcome;
  }
  const std::size_t newline = report.find('\n');
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || newline == std::string::npos) {
    outcome.problem = "the child ended without reporting";
    return outcome;
  }
  outcome.finished = true;
  outcome.peak_growth_bytes = std::atoll(report.substr(0, newline).c_str());
  outcome.problem = report.substr(newline + 1);
  return outcome;
}

}  // namespace hdlix::testing
