// What the compiler reports at process exit (statistics with
// MEMORY_USAGE_INFO, elapsed time with TIMER, the exception-trace notice
// with EXCEPT), and the start-up hook-up of the persistent method database.
#pragma once

// Runs once at process exit; never lets an exception out. Memory that a
// thread still running may use (Global Data, Global Code, the database
// view) is left to the system.
void JitExitReport();
// The MEMORY_USAGE_INFO report.
void PrintStatistics();
// 1 when the persistent method database was opened, 0 when the compiler
// runs without it.
int OpenPersistenceDB();
