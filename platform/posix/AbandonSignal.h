#pragma once
// How a parent tells its worker to abandon its update: a signal that nothing
// else sends it, held back from the worker's start until it is ready for it.

#include <signal.h>

constexpr int kAbandonSignal = SIGUSR1;
