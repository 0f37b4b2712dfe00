// Small machine-code routines for the fault tests: each faults at a known
// instruction, so handlers can check what they were given and resume.
#pragma once

#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "win32.h"

extern "C" {
// return *p; faults at w2_LoadFault, resumable at w2_LoadResume.
int w2_LoadFrom(const void* p);
extern char w2_LoadFault[], w2_LoadResume[];
// *p = 0; returns EAX; faults at w2_StoreFault, resumable at w2_StoreResume.
int w2_StoreTo(void* p);
extern char w2_StoreFault[], w2_StoreResume[];
// INT3 at w2_Breakpoint; returns 7.
int w2_Breakpoint();
}

// Pushes a registration record on the caller's chain for the scope.
struct TestRegistration {
  EXCEPTION_REGISTRATION_RECORD record;
  explicit TestRegistration(PEXCEPTION_ROUTINE handler) {
    record.Handler = handler;
    record.Next = Win32GetExceptionList();
    Win32SetExceptionList(&record);
  }
  ~TestRegistration() { Win32SetExceptionList(record.Next); }
};

// Runs body in a child process; its exit status and what it wrote to stderr.
template <class F>
int RunInChild(F body, std::string* errors) {
  int pipeFds[2];
  if (pipe(pipeFds) != 0) return -1;
  pid_t pid = fork();
  if (pid == 0) {
    dup2(pipeFds[1], 2);
    close(pipeFds[0]);
    _exit(body());
  }
  close(pipeFds[1]);
  char buffer[512];
  ssize_t n;
  while ((n = read(pipeFds[0], buffer, sizeof buffer)) > 0) errors->append(buffer, n);
  close(pipeFds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  return status;
}
