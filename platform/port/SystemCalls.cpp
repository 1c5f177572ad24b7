#include "SystemCalls.h"

#include <unistd.h>

SystemCalls& systemCalls() {
    static SystemCalls calls{::read, ::write};
    return calls;
}
