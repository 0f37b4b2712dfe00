// Second processes for the Win32 layer's tests: fork, run a body, and wait
// for it with a time-out so that a failing test never hangs.
#pragma once

#include <signal.h>
#include <sys/select.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <functional>

struct Child {
  pid_t pid;
  int toParent;    // read end: the child's reports
  int fromParent;  // write end: the parent's go-aheads
};

// Runs body in a new process; its result is the exit status. The child
// reports through report(), waits for the parent through awaitParent().
inline int childReportFd = -1;
inline int childAwaitFd = -1;

inline Child StartChild(const std::function<int()>& body) {
  int up[2], down[2];
  if (pipe(up) != 0 || pipe(down) != 0) return Child{-1, -1, -1};
  pid_t pid = fork();
  if (pid == 0) {
    close(up[0]);
    close(down[1]);
    childReportFd = up[1];
    childAwaitFd = down[0];
    alarm(20);  // never outlive a broken parent
    _exit(body());
  }
  close(up[1]);
  close(down[0]);
  return Child{pid, up[0], down[1]};
}

inline void ReportToParent(char c) { (void)!write(childReportFd, &c, 1); }

inline bool AwaitParent() {
  char c;
  return read(childAwaitFd, &c, 1) == 1;
}

// Waits up to timeoutMs for one byte from the child; 0 on time-out or EOF.
inline char AwaitChild(const Child& child, int timeoutMs = 5000) {
  fd_set set;
  FD_ZERO(&set);
  FD_SET(child.toParent, &set);
  struct timeval tv = {timeoutMs / 1000, (timeoutMs % 1000) * 1000};
  if (select(child.toParent + 1, &set, nullptr, nullptr, &tv) != 1) return 0;
  char c = 0;
  return read(child.toParent, &c, 1) == 1 ? c : 0;
}

inline void ReleaseChild(const Child& child) {
  char c = 'g';
  (void)!write(child.fromParent, &c, 1);
}

// The child's wait status, killing it when it has not ended in time.
inline int FinishChild(const Child& child, int timeoutMs = 10000) {
  int status = 0;
  for (int waited = 0; waited < timeoutMs; waited += 10) {
    if (waitpid(child.pid, &status, WNOHANG) == child.pid) goto done;
    struct timespec ts = {0, 10 * 1000 * 1000};
    nanosleep(&ts, nullptr);
  }
  kill(child.pid, SIGKILL);
  waitpid(child.pid, &status, 0);
done:
  close(child.toParent);
  close(child.fromParent);
  return status;
}

inline bool ExitedWith(int status, int code) { return WIFEXITED(status) && WEXITSTATUS(status) == code; }
inline bool KilledBy(int status, int signal) { return WIFSIGNALED(status) && WTERMSIG(status) == signal; }
