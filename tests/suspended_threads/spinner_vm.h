// The host VM side of the suspended-thread tests, kept apart because the
// VM's records and the compiler's own views of them share their names: the
// VM started in this program with the compiler linked into it, and a Java
// thread spinning in one of the Spinner fixture's loops. Pointers cross as
// void*; both sides agree on the binding layouts.
#pragma once

// Starts the VM on the class library and the fixture classes, then the
// compiler with every method compiled on its first call. Once per process;
// false when either fails.
bool StartSpinnerVm();

// The method block of a method of Spinner, or null.
void* SpinnerMethod(const char* name, const char* signature);

// Starts a thread in Spinner's loop `kind` (0 count, 1 remainders, 2
// calls) and returns its ee once the loop has gone round a hundred times;
// null when it does not get there within seconds.
void* StartSpinner(int kind);

// Stops the loop and waits (boundedly) for the thread to end; false when it
// does not.
bool StopSpinner();
