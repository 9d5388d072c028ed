/*
 * Plugs record decoding into the front end; the lambda keeps list_fsk at true.
 */
#include "decoder/process_wave.h"

#include "cycles/run_loop.h"
#include "decoder/process_record.h"

void process_wave(conversion& c) {
    process_wave_with(
        c, [](conversion& cv) { process_record(cv); }, drain_carried_records);
}
