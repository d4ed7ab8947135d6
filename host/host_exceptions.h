// Host exceptions, raised as host code raises them.
#pragma once

namespace zyx {

// Makes an object of the named class ("RuntimeException" when the host cannot make that one),
// sets its "Message" (ASCII, may be null) and "ErrorNumber" 0, and raises it through the host.
// Always returns to the caller, which then gives its neutral result; nothing is kept.
void RaiseHostException(const char* className, const char* message);

}  // namespace zyx
