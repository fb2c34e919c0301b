#pragma once
// A request of the system to end the tool (a log-out, a kill, Ctrl+C in the
// terminal), taken between handlers: the tool ends as the user's two closes
// would end it, letting go of its port, except that an update whose second
// stage is still to come is let run to its end first; a device is never left
// half written on a polite request.
void EndOnRequest();
