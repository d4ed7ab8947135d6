#include "host/host_exceptions.h"

#include <cstring>

#include "host/host_entries.h"
#include "host/host_strings.h"

namespace zyx {

void RaiseHostException(const char* className, const char* message) {
    HostString text = nullptr;
    if (message != nullptr) {
        text = BuildHostString(message, static_cast<int64_t>(std::strlen(message)), kEncodingASCII);
    }
    HostObject exception = HostNewInstance(className);
    if (exception == nullptr) {
        exception = HostNewInstance("RuntimeException");
    }
    if (exception != nullptr) {
        HostSetPropValueString(exception, "Message", text);
        HostSetPropValueInt(exception, "ErrorNumber", 0);
        HostRaiseException(exception);
        HostUnlockObject(exception);
    }
    if (text != nullptr) {
        HostUnlockString(text);
    }
}

}  // namespace zyx
