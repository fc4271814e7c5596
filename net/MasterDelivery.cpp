/*
 * Keeps one raw pointer to the registered receiver; registering null clears it.
 */
#include "net/MasterDelivery.h"

namespace {
IMasterDelivery* g_delivery = nullptr;
}  // namespace

void SetMasterDelivery(IMasterDelivery* delivery) { g_delivery = delivery; }
IMasterDelivery* MasterDelivery() { return g_delivery; }
