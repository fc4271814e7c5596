/*
 * Hands out increasing ids, skipping 0 when the counter wraps.
 */
#include "transfers/TransferIds.h"

uint32_t NextTransferId() {
    static uint32_t counter = 0;
    if (++counter == 0) ++counter;
    return counter;
}
