/*
 * Adds the bytes with every carry folded back in: 0xFF plus 0x02 gives 0x02.
 */
#include "image/checksum.h"

uint32_t record_checksum(const uint8_t* bytes, uint32_t count) {
    uint32_t checksum = 0;
    for (uint32_t i = 0; i + 1 < count; ++i) {
        checksum += bytes[i];
        if (checksum > 255) {
            checksum = (checksum & 0xFF) + 1;
        }
    }
    return checksum;
}
