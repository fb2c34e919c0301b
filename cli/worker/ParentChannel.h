#pragma once
// A worker's side of its conversation with the process that started it
// (cli/report/WorkerReport.h): the lines it tells, and what it hears back on a
// thread of its own while the update runs. That process keeps the update's
// record; should it end first, however it ends (SIGKILL included), the
// worker keeps the record itself, so that every update that reached a
// device leaves one.

#include <string>

// Waits for the first word: where the record of the update of `port`, which
// leads to `device`, goes. False when the parent has already ended: no one
// could record the update, so no device is touched. From then on the
// parent's words are heard as they come.
bool OpenParentChannel(const std::string& port, const std::string& device);

// The line to the parent, at once; also the update's own account of itself.
void SendToParent(const std::string& line);

// The device's erase begins: from now on a stop at the first interrupt is
// not taken, and the update runs to its end. A stop that came first has
// ended the process already. Once the result is told, a stop is not taken
// either.
void EraseBegins();

// After the result: waits until the parent has kept the record. When the
// parent has ended instead, the worker appends the record to the log itself.
void SeeRecordKept();
