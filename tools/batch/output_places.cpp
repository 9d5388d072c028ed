/*
 * Gives each recording a directory name of its own under the output directory. assign_places first
 * groups the found names by what is left without the extension, then goes through the jobs in
 * order, asking claimed_paths whether a name is free and recording it once chosen. The result
 * depends on the order of the jobs, since an earlier one keeps the plain name.
 */
#include "output_places.h"

#include <filesystem>
#include <map>
#include <set>

#include "recordings.h"

namespace fs = std::filesystem;

namespace {

// What a path under the output directory is taken for.
enum class claim { ancestor, place, file };

// Every path a place takes: the directories above it, itself, its files.
struct claimed_paths {
    // The batch's own files are claimed from the start: a recording index.html.wav gets the place
    // index.html-2.
    std::map<std::string, claim> taken = {{"summary.csv", claim::file},
                                          {"index.html", claim::file}};

    // True when no directory above the place is claimed as a file, the place itself is at most a
    // directory above others, and none of its files is claimed in any way.
    bool free(const std::string& place) const {
        // `place` must be relative: "x/y" leads to "x" and then to an empty path, which ends the
        // loop, whereas "/" is its own parent.
        for (fs::path up = fs::path(place).parent_path(); !up.empty(); up = up.parent_path()) {
            const auto it = taken.find(up.string());
            if (it != taken.end() && it->second == claim::file) {
                return false;
            }
        }
        const auto it = taken.find(place);
        if (it != taken.end() && it->second != claim::ancestor) {
            return false;
        }
        for (const std::string& f : files_of_place(place)) {
            if (taken.count(f) != 0) {
                return false;
            }
        }
        return true;
    }

    void take(const std::string& place) {
        for (fs::path up = fs::path(place).parent_path(); !up.empty(); up = up.parent_path()) {
            // emplace leaves an earlier claim alone, so a place that also holds other places stays
            // a place.
            taken.emplace(up.string(), claim::ancestor);
        }
        taken[place] = claim::place;
        for (const std::string& f : files_of_place(place)) {
            taken[f] = claim::file;
        }
    }
};

// Takes off the last extension only: "x/tape.old.wav" becomes "x/tape.old".
std::string without_extension(const fs::path& p) {
    return (p.parent_path() / p.stem()).string();
}

}  // namespace

std::vector<std::string> files_of_place(const std::string& place) {
    const std::string stem = place + "/" + fs::path(place).filename().string();
    return {stem + ".wav", stem + ".cas", stem + ".hex", stem + ".html"};
}

// `found` runs parallel to `jobs` and needs an entry for each.
void assign_places(std::vector<recording_job>& jobs, const std::vector<std::string>& found) {
    // The names found for each place without extension: more than one keep their extensions.
    std::map<std::string, std::set<std::string>> sharing;
    for (const std::string& f : found) {
        // A set, so the same name found under two inputs counts once and is told apart by a
        // number, not by its extension.
        sharing[without_extension(f)].insert(f);
    }
    claimed_paths claimed;
    for (size_t i = 0; i < jobs.size(); ++i) {
        const fs::path f(found[i]);
        const std::string plain =
            sharing[without_extension(f)].size() > 1 ? f.string() : without_extension(f);
        std::string place = plain;
        // Ends because the claims are finite and each try is a new name: side, side-2, side-3.
        for (int n = 2; !claimed.free(place); ++n) {
            place = plain + "-" + std::to_string(n);
        }
        claimed.take(place);
        jobs[i].relative = place;
        jobs[i].name = fs::path(place).filename().string();
    }
}
