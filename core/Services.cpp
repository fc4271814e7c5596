/*
 * Hands out one shared structure, created on the first call.
 */
#include "core/Services.h"

Services& services() {
    static Services instance;
    return instance;
}
