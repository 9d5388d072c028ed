/*
 * Turns steady tones into speed points and answers queries on the curve through them. Points keep
 * the order of the tones, and `at` searches them by time, so they must ascend; the queries need at
 * least one point.
 */
#include "speed_map.h"

#include <algorithm>

#include "tape_signal.h"

speed_map measure_speed(const std::vector<steady_tone>& tones) {
    speed_map m;
    for (const steady_tone& t : tones) {
        m.points.push_back({(t.start + t.end) / 2, t.hz / tape_signal::mark_hz, t.end - t.start});
    }
    return m;
}

speed_map constant_speed(double speed) {
    speed_map m;
    // One point answers every time alike; its weight of 1 keeps the divisor in `typical` above
    // zero.
    m.points.push_back({0, speed, 1});
    return m;
}

double speed_map::at(double time) const {
    if (time <= points.front().time) {
        return points.front().speed;
    }
    if (time >= points.back().time) {
        return points.back().speed;
    }
    // The ends are handled above, so `next` has a point before it: 1.00 at 10 s and 1.02 at 20 s
    // give 1.005 at 12.5 s.
    const auto next = std::upper_bound(points.begin(), points.end(), time,
                                       [](double t, const speed_point& p) { return t < p.time; });
    const speed_point& b = *next;
    const speed_point& a = *(next - 1);
    return a.speed + (b.speed - a.speed) * (time - a.time) / (b.time - a.time);
}

double speed_map::lowest() const {
    return std::min_element(
               points.begin(), points.end(),
               [](const speed_point& a, const speed_point& b) { return a.speed < b.speed; })
        ->speed;
}

double speed_map::highest() const {
    return std::max_element(
               points.begin(), points.end(),
               [](const speed_point& a, const speed_point& b) { return a.speed < b.speed; })
        ->speed;
}

double speed_map::typical() const {
    double sum = 0;
    double weight = 0;
    for (const speed_point& p : points) {
        sum += p.speed * p.weight;
        weight += p.weight;
    }
    return sum / weight;
}
