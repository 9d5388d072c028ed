#include "restore_pieces.h"

#ifdef __GLIBC__
#include <malloc.h>
#endif

#include <memory>
#include <span>
#include <thread>

#include "event_tape.h"
#include "piece_plan.h"
#include "source_samples.h"

namespace {

// One piece through its own chain.
struct piece_run {
    piece span;
    uint64_t own_to = 0;
    std::unique_ptr<event_tape> tape;
    restore_result found;
    double own_energy = 0;   // in the tones' band over its own part
    size_t own_bad = 0;      // samples read as 0 (no numbers ...) in its own part
    uint64_t first_bad = 0;  // the recording's frame of the first it read, if any
    bool read = false;       // the whole piece was read
};

void run_piece(const recording& rec, int source, const restore_options& options, piece_run& run,
               progress* bar) {
    recording r;
    std::string why;
    if (!open_recording(rec.path, r, why) || !r.info.seekable ||
        sf_seek(r.file, static_cast<sf_count_t>(run.span.read_from), SEEK_SET) < 0) {
        return;
    }
    // Records are told as the joined tape is replayed, in order, not as each piece finds them.
    restore_options own = options;
    own.on_record = nullptr;
    restore_chain chain(rec.info.samplerate, own, nullptr, source, run.tape.get());
    const int channels = r.info.channels;
    std::vector<float> block;
    std::vector<double> samples;
    uint64_t at = run.span.read_from;
    double energy_from = 0;
    size_t bad_from = 0;
    while (at < run.span.read_to) {
        // Blocks end where the piece's own part begins and ends, to measure its energy there.
        uint64_t until = std::min(run.span.read_to, at + block_frames);
        for (const uint64_t mark : {run.span.own_from, run.own_to}) {
            if (at < mark && mark < until) {
                until = mark;
            }
        }
        const size_t got = read_frames(r, block, static_cast<size_t>(until - at));
        if (got == 0) {
            return;
        }
        take_source(block.data(), got, channels, source, samples,
                    [&](const auto* x, size_t n) { chain.push(x, n); });
        at += got;
        if (at == run.span.own_from) {
            energy_from = chain.band_energy_so_far();
            bad_from = r.bad_samples;
        }
        if (at == run.own_to) {
            run.own_energy = chain.band_energy_so_far() - energy_from;
            run.own_bad = r.bad_samples - bad_from;
        }
        if (bar != nullptr) {
            bar->show("restoring", static_cast<double>(at - run.span.read_from) /
                                       static_cast<double>(run.span.read_to - run.span.read_from) *
                                       bar->total);
        }
    }
    chain.finish();
    run.first_bad = run.span.read_from + r.first_bad_frame;
    run.found = chain.result();
    // Its records and stretches are on its tape.
    run.found.records.clear();
    run.found.segments.clear();
    run.found.stretches.clear();
    run.found.image.clear();
    run.read = true;
}

// Keeps the part of each piece's readings (speed, level) that lies in its own stretch.
void join_readings(const std::vector<piece_run>& runs, double rate, restore_result& r) {
    r.first_measured_seconds = -1;
    for (const piece_run& run : runs) {
        const double shift = static_cast<double>(run.span.read_from) / rate;
        const double from = static_cast<double>(run.span.own_from) / rate;
        const double to = static_cast<double>(run.own_to) / rate;
        for (speed_reading p : run.found.speed_curve) {
            p.seconds += shift;
            if (p.seconds >= from && p.seconds < to) {
                r.speed_curve.push_back(p);
            }
        }
        if (run.found.speed_measured && r.first_measured_seconds < 0) {
            r.first_measured_seconds = std::max(from, run.found.first_measured_seconds + shift);
        }
        r.speed_measured = r.speed_measured || run.found.speed_measured;
        r.steady_found = r.steady_found || run.found.steady_found;
        r.band_energy += run.own_energy;
        const auto step = rate * run.found.envelope_seconds;
        const auto first =
            static_cast<size_t>(std::llround(static_cast<double>(run.span.read_from) / step));
        const auto own = static_cast<size_t>(std::llround(from * rate / step));
        const auto end = static_cast<size_t>(std::llround(to * rate / step));
        for (size_t i = own; i < end && i >= first && i - first < run.found.envelope.size(); ++i) {
            r.envelope.push_back(run.found.envelope[i - first]);
        }
        r.envelope_seconds = run.found.envelope_seconds;
    }
    r.speed = summarise_speed(r.speed_curve, r.first_measured_seconds);
}

// A stretch of the joined events and where the output stands at its start.
struct stretch {
    size_t from, to;
    regenerator::position start;
    uint64_t frames = 0;  // it writes
};

// Regenerates the joined events on the threads, a stretch of about `stretch_frames` each from
// where a counting pass says the output stands there, handing them to `sink` in order: a few
// at a time, so that little is held.
void regenerate(const std::vector<event_tape::event>& joined, double rate,
                const restore_options& options, const sample_sink& sink) {
    constexpr uint64_t stretch_frames = uint64_t{1} << 20;
    std::vector<stretch> stretches;
    regenerator counter(rate, options.rate, nullptr);
    for (size_t i = 0; i < joined.size();) {
        stretch s{i, i, counter.where()};
        while (s.to < joined.size() && counter.frames < s.start.frames + stretch_frames) {
            replay(std::span(joined).subspan(s.to, 1), counter);
            ++s.to;
        }
        s.frames = counter.frames - s.start.frames;
        stretches.push_back(s);
        i = s.to;
    }
    std::vector<std::vector<uint8_t>> out(std::min<size_t>(options.jobs, stretches.size()));
    for (size_t first = 0; first < stretches.size(); first += out.size()) {
        const size_t count = std::min(out.size(), stretches.size() - first);
        {
            std::vector<std::jthread> threads;
            for (size_t k = 0; k < count; ++k) {
                threads.emplace_back([&, k] {
                    const stretch& s = stretches[first + k];
                    std::vector<uint8_t>& bytes = out[k];
                    bytes.clear();
                    bytes.reserve(static_cast<size_t>(s.frames));
                    regenerator regen(rate, options.rate, [&bytes](const uint8_t* b, size_t n) {
                        bytes.insert(bytes.end(), b, b + n);
                    });
                    regen.resume(s.start);
                    replay(std::span(joined).subspan(s.from, s.to - s.from), regen);
                    regen.flush();
                });
            }
        }
        for (size_t k = 0; k < count; ++k) {
            sink(out[k].data(), out[k].size());
        }
    }
}

}  // namespace

std::optional<restore_result> restore_in_pieces(recording& rec, int source,
                                                const restore_options& options,
                                                const sample_sink& sink, progress& bar) {
    const double rate = rec.info.samplerate;
    const auto align = static_cast<uint64_t>(std::lround(rate * restore_chain::envelope_seconds));
    const std::vector<piece> plan =
        plan_pieces(static_cast<uint64_t>(rec.info.frames), rate, options.jobs, align);
    if (plan.size() < 2) {
        return std::nullopt;
    }
    std::vector<piece_run> runs(plan.size());
    std::vector<uint64_t> own_from;
    for (size_t k = 0; k < plan.size(); ++k) {
        runs[k].span = plan[k];
        runs[k].own_to = k + 1 < plan.size() ? plan[k + 1].own_from : plan[k].read_to;
        runs[k].tape = std::make_unique<event_tape>(plan[k].read_from, rate);
        own_from.push_back(plan[k].own_from);
    }
#ifdef __GLIBC__
    // The pieces allocate little once running; an arena of their own each would keep a few
    // megabytes apiece that the others never reuse.
    mallopt(M_ARENA_MAX, 1);
#endif
    {
        std::vector<std::jthread> threads;
        for (size_t k = 0; k < runs.size(); ++k) {
            // Only the first piece shows the progress: the pieces go at about one pace.
            progress* shown = k == 0 ? &bar : nullptr;
            threads.emplace_back(
                [&, k, shown] { run_piece(rec, source, options, runs[k], shown); });
        }
    }
    bar.clear();
    std::vector<event_tape> tapes;
    for (piece_run& run : runs) {
        if (!run.read) {
            return std::nullopt;
        }
        tapes.push_back(std::move(*run.tape));
    }
    // The samples read as 0, as one read of the whole recording counts them: each in the piece
    // it belongs to; the first is the first any piece met.
    rec.bad_samples = 0;
    for (const piece_run& run : runs) {
        if (run.own_bad > 0 && (rec.bad_samples == 0 || run.first_bad < rec.first_bad_frame)) {
            rec.first_bad_frame = static_cast<size_t>(run.first_bad);
        }
        rec.bad_samples += run.own_bad;
    }
    rec.frames_read = static_cast<size_t>(plan.back().read_to);
    std::vector<event_tape::event> joined;
    if (!join_tapes(tapes, own_from, joined)) {
        return std::nullopt;
    }
    // The tape logged, written as an image and regenerated from the joined findings, as one
    // chain would have.
    tape_log log;
    image_writer writer(rate, options.description);
    record_teller teller(options.on_record, source);
    tape_event_fanout events;
    events.observers = {&log, &writer, &teller};
    replay(joined, events);
    if (sink) {
        regenerate(joined, rate, options, sink);
    }

    restore_result r;
    r.seconds = static_cast<double>(plan.back().read_to) / rate;
    take_findings(log, writer, rate, r);
    join_readings(runs, rate, r);
    return r;
}
