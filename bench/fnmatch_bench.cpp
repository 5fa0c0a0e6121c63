// The compiled wildcard lists against a loop of fnmatch(3) over the same patterns, on the same
// names, in this process. Prints the ratio at the end; the target is MatchName at least 3 times
// faster than the loop with the default ignore list and "*.*".
#include <benchmark/benchmark.h>
#include <fnmatch.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "engine/fnmatch.h"
#include "platform/text.h"

namespace {

// Runs the same names through FileNameMatch and through a plain loop of fnmatch calls, once with a
// short pair of lists and once with a generated list of 200 patterns. Lists are compiled or split
// before the timed loops, so those four benchmarks measure matching alone; two more time
// AddPatterns by itself. The recorder stores the time per iteration under the benchmark's name,
// and main looks the pairs up by those names, so renaming a benchmark means changing the ratio
// calls too.
const char* const kIgnore = "$~*;~*;*~;*.~*;*.tmp;*.$$$";
const char* const kSelect = "*.*";

// Names as a walk meets them: documents, sources, temporary files, Japanese names.
const std::vector<std::string>& Names() {
    // Built once on first use and then shared, so both sides of a ratio see the same 32 names. The
    // conversion to ANSI happens here, outside the timed loops that fetch the list beforehand.
    static const std::vector<std::string> names = [] {
        const char* const utf8[] = {"report.docx",
                                    "README",
                                    "Makefile",
                                    "main.cpp",
                                    "main.o",
                                    "archive.tar.gz",
                                    "IMG_20261220_090512.JPG",
                                    "desktop.ini",
                                    "Thumbs.db",
                                    "~$budget.xlsx",
                                    "~WRL0001.tmp",
                                    "setup.$$$",
                                    "notes.txt~",
                                    "draft.~doc",
                                    "data.TMP",
                                    "index.html",
                                    "style.css",
                                    "photo-2026-12-20 (2).png",
                                    ".profile",
                                    "CMakeLists.txt",
                                    "議事録_2026年12月.docx",
                                    "見積書（最新）.xlsx",
                                    "データ.csv",
                                    "表計算.xls",
                                    "ソース.cpp",
                                    "ﾃｽﾄ.txt",
                                    "新しいフォルダー",
                                    "報告書.pdf~",
                                    "~$企画書.pptx",
                                    "写真 001.jpg",
                                    "能力評価シート.xls",
                                    "予定表.tmp"};
        std::vector<std::string> out;
        for (const char* n : utf8) out.push_back(molk::platform::Utf8ToAnsi(n));
        return out;
    }();
    return names;
}

// Cuts a list at its semicolons into the separate patterns that fnmatch needs.
std::vector<std::string> SplitList(const std::string& list) {
    std::vector<std::string> out;
    size_t start = 0;
    // i runs one past the last character, so the end of the text closes the final pattern as a
    // semicolon would. Empty pieces are dropped: "a;;b" gives "a" and "b", and an empty list gives
    // none.
    for (size_t i = 0; i <= list.size(); ++i) {
        if (i == list.size() || list[i] == ';') {
            if (i > start) out.push_back(list.substr(start, i - start));
            start = i + 1;
        }
    }
    return out;
}

// Makes 200 distinct patterns, 40 of each of five shapes, the number keeping them apart. The first
// five are "*.e0", "name1*", "[a-c]2?.log", "~*3" and "backup_4.*".
std::string List200() {
    std::string list;
    for (int i = 0; i < 200; ++i) {
        if (i > 0) list += ';';
        switch (i % 5) {
            case 0:
                list += "*.e" + std::to_string(i);
                break;
            case 1:
                list += "name" + std::to_string(i) + "*";
                break;
            case 2:
                list += "[a-c]" + std::to_string(i) + "?.log";
                break;
            case 3:
                list += "~*" + std::to_string(i);
                break;
            default:
                list += "backup_" + std::to_string(i) + ".*";
                break;
        }
    }
    return list;
}

// The loop a plain implementation would run: every pattern of each list until one matches.
bool AnyFnmatch(const std::vector<std::string>& patterns, const std::string& name) {
    // fnmatch returns 0 for a match. FNM_CASEFOLD lets "data.TMP" match "*.tmp". The loop stops at
    // the first match, so a name that matches nothing costs one call per pattern.
    for (const std::string& p : patterns)
        if (fnmatch(p.c_str(), name.c_str(), FNM_CASEFOLD) == 0) return true;
    return false;
}

void BM_MatchName(benchmark::State& state) {
    molk::FileNameMatch ignore, select;
    ignore.AddPatterns(kIgnore);
    select.AddPatterns(kSelect);
    const auto& names = Names();
    for (auto _ : state) {
        for (const std::string& n : names) {
            // The select list is asked first, and a name it refuses skips the ignore list.
            // BM_FnmatchLoop uses the same order, which keeps the two comparable.
            bool taken = select.MatchName(n) && !ignore.MatchName(n);
            benchmark::DoNotOptimize(taken);
        }
    }
    // One iteration handles the whole set of names, so the rate shown is names per second rather
    // than passes.
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * names.size()));
}
BENCHMARK(BM_MatchName);

void BM_FnmatchLoop(benchmark::State& state) {
    // Split ahead of the loop, so that the peer is not charged for parsing its lists either.
    const std::vector<std::string> ignore = SplitList(kIgnore), select = SplitList(kSelect);
    const auto& names = Names();
    for (auto _ : state) {
        for (const std::string& n : names) {
            // "README" has no dot, so fnmatch refuses it for "*.*" after one call. "report.docx"
            // passes and then goes through all six ignore patterns without a match.
            bool taken = AnyFnmatch(select, n) && !AnyFnmatch(ignore, n);
            benchmark::DoNotOptimize(taken);
        }
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * names.size()));
}
BENCHMARK(BM_FnmatchLoop);

// A single long list without a select list, to show what a lookup costs when there are many
// patterns.
void BM_MatchName200(benchmark::State& state) {
    molk::FileNameMatch list;
    list.AddPatterns(List200());
    const auto& names = Names();
    for (auto _ : state)
        for (const std::string& n : names) benchmark::DoNotOptimize(list.MatchName(n));
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * names.size()));
}
BENCHMARK(BM_MatchName200);

// None of the 32 names matches a pattern of this list, so the loop never stops early: one pass
// makes 32 * 200 = 6,400 fnmatch calls. Adding a name that does match would shorten the peer's
// work and shift the ratio.
void BM_FnmatchLoop200(benchmark::State& state) {
    const std::vector<std::string> list = SplitList(List200());
    const auto& names = Names();
    for (auto _ : state)
        for (const std::string& n : names) benchmark::DoNotOptimize(AnyFnmatch(list, n));
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * names.size()));
}
BENCHMARK(BM_FnmatchLoop200);

// A fresh matcher for each iteration, since adding to the same one would make its list grow from
// pass to pass. Its construction and destruction are therefore timed too, while the text of the
// list is made beforehand.
void BM_AddPatterns200(benchmark::State& state) {
    const std::string list = List200();
    for (auto _ : state) {
        molk::FileNameMatch m;
        benchmark::DoNotOptimize(m.AddPatterns(list));
    }
}
BENCHMARK(BM_AddPatterns200);

// The set-up that BM_MatchName does before its loop, timed here by itself: both short lists, each
// into a new matcher.
void BM_AddPatternsDefaults(benchmark::State& state) {
    for (auto _ : state) {
        molk::FileNameMatch ignore, select;
        ignore.AddPatterns(kIgnore);
        benchmark::DoNotOptimize(select.AddPatterns(kSelect));
    }
}
BENCHMARK(BM_AddPatternsDefaults);

// Keeps the time per iteration of each run, for the ratios printed at the end.
class Recorder : public benchmark::ConsoleReporter {
  public:
    // Aggregates such as means are left out, and so are runs without iterations, which have no
    // time per iteration. The adjusted time is in the benchmark's own unit, so two entries can be
    // divided only if their units agree; here both sides keep the default.
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& r : runs)
            if (r.run_type == Run::RT_Iteration && r.iterations > 0)
                seconds[r.benchmark_name()] = r.GetAdjustedRealTime();
        ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, double> seconds;
};

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    // An unknown option ends the program with status 1 before anything is measured.
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    Recorder recorder;
    benchmark::RunSpecifiedBenchmarks(&recorder);
    // Divides the peer's time by ours: 9,000 ns against 3,000 ns prints "3.0x faster". A value
    // below 1 means that the peer was quicker.
    auto ratio = [&](const char* peer, const char* ours) {
        auto p = recorder.seconds.find(peer), o = recorder.seconds.find(ours);
        // Prints nothing if a filter left out either benchmark, or if our time is zero and the
        // division would have no meaning.
        if (p == recorder.seconds.end() || o == recorder.seconds.end() || o->second <= 0) return;
        std::printf("%s is %.1fx faster than %s\n", ours, p->second / o->second, peer);
    };
    ratio("BM_FnmatchLoop", "BM_MatchName");
    ratio("BM_FnmatchLoop200", "BM_MatchName200");
    benchmark::Shutdown();
    return 0;
}
