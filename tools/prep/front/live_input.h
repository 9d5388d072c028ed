// A recording read from standard input as it is made: a WAV stream of unknown length, whose
// header gives its sizes as 0 or 0xFFFFFFFF (as arecord and sox write to a pipe). libsndfile
// reads a WAV stream from a pipe when its sizes are 0xFFFFFFFF, but takes a size of 0 as an
// empty file: the stream is handed on through a pipe of its own with sizes of 0 made
// 0xFFFFFFFF, as it comes, and every other byte as it was.
#pragma once

// Starts handing `fd` on; returns the end to read the stream from, or -1 (errno set).
int live_stream(int fd);
