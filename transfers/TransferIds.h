#pragma once
#include <cstdint>

// Downloads, download sources and uploads take their ids from this one counter, so the transfer
// window can address any row by its id. Never 0.
uint32_t NextTransferId();
