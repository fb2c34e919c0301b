#pragma once
// A request of the system to end the tool (a log-out, a kill, Ctrl+C in the
// terminal), taken between handlers: the tool ends as the user's two closes
// would end it, letting go of its port, except that an update whose second
// stage is still to come is let run to its end first; a device is never left
// half written on a polite request.
void EndOnRequest();

// For the length of a handler that writes the device (an update's stage,
// "Button1"'s pass): a request that arrives meanwhile waits for it to
// return, and is told at once, on standard error, that the tool ends once
// the update has finished; without a word the tool would seem deaf to it.
class UpdateHoldsRequests {
public:
    UpdateHoldsRequests();
    ~UpdateHoldsRequests();
    UpdateHoldsRequests(const UpdateHoldsRequests&) = delete;
    UpdateHoldsRequests& operator=(const UpdateHoldsRequests&) = delete;
};
