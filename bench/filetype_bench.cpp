// GetFileType on a cache hit: 1,000,000 file names over 50 extensions in mixed letter case, after
// every extension has been seen once. Peers in the same run: the bare trie walk over the
// extensions inside the same names, found beforehand (what a hit should cost: the folding trie
// needs no upper-casing for these), and a hash map keyed by the upper-cased extension. Every
// operator new of this binary is counted: a hit must allocate nothing.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <new>
#include <random>
#include <string>
#include <unordered_map>
#include <vector>

#include "list/filetype.h"
#include "list/memory_registry.h"
#include "platform/text.h"

namespace {
// Times three lookups over one shared set of names and checks that the cached one leaves the heap
// and the registry alone. The first benchmark to ask for the corpus builds it, which also fills
// the type cache, so the timed loops start warm. The replaced operator new feeds one counter, read
// before and after each pass of the hit benchmark. The reporter keeps seconds per pass for runs
// without an error, and main turns these into ratios once the runs are over.
std::atomic<long long> gAllocations{0};
}

// malloc(0) may return null, so a zero size becomes 1 and null can only mean failure. The default
// array form forwards here and is counted too. Relaxed order is enough, since the counter guards
// no other memory.
void* operator new(std::size_t size) {
    gAllocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
    throw std::bad_alloc();
}
// Blocks come from malloc above, so the delete forms have to be replaced along with new and hand
// them to free.
void operator delete(void* p) noexcept {
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
    std::free(p);
}

namespace molk {
namespace {

constexpr int kNames = 1'000'000;

struct Corpus {
    Corpus() {
        std::vector<std::string> extensions = {
            "txt", "doc",  "docx", "xls", "xlsx", "ppt", "pdf",  "jpg", "jpeg", "png",
            "gif", "bmp",  "tif",  "svg", "mp3",  "wav", "flac", "mp4", "mkv",  "avi",
            "mov", "zip",  "gz",   "bz2", "xz",   "7z",  "rar",  "tar", "iso",  "exe",
            "dll", "so",   "c",    "cpp", "h",    "hpp", "py",   "js",  "ts",   "html",
            "css", "json", "xml",  "ini", "log",  "md",  "csv",  "molk"};
        extensions.push_back(platform::Utf8ToAnsi("テキ"));
        extensions.push_back(platform::Utf8ToAnsi("表"));
        // Each extension takes three registry entries. For i = 0, ".txt" points to "type0",
        // "type0" holds the description "Type 0", and "type0\DefaultIcon" names the icon.
        for (size_t i = 0; i < extensions.size(); ++i) {
            const std::string id = "type" + std::to_string(i);
            registry.SetDefault(RegistryRoot::ClassesRoot, "." + extensions[i], id);
            registry.SetDefault(RegistryRoot::ClassesRoot, id, "Type " + std::to_string(i));
            registry.SetDefault(RegistryRoot::ClassesRoot, id + "\\DefaultIcon", "icons.dll,1");
        }
        registry.AddIconFile("icons.dll", {1});
        types.LoadStandardTypes(&images);

        // A fixed seed and plain modulo give the same names on each run, so figures from different
        // runs stay comparable.
        std::mt19937 random(20261220);
        names.reserve(kNames);
        for (int i = 0; i < kNames; ++i) {
            std::string ext = extensions[random() % extensions.size()];
            // Three spellings of each extension: "txt", "TXT" and "Txt". The last changes the
            // first byte alone, so "7z" stays as it is.
            switch (random() % 3) {
                case 0:
                    break;
                case 1:
                    ext = AnsiUpperCase(ext);
                    break;
                default:
                    ext[0] = AnsiUpperCase(ext.substr(0, 1))[0];
                    break;
            }
            // Every fifth name has dots before the extension, as in
            // "backup.2026-12-20.report_5.txt", so a lookup has to go by the last dot.
            const char* stem = i % 5 == 0 ? "backup.2026-12-20.report_" : "IMG_";
            names.push_back(stem + std::to_string(i) + "." + ext);
        }
        // A separate loop, because the views taken here point into the strings of names. A short
        // string keeps its text inside the object, so growing the vector afterwards could leave
        // them dangling.
        for (const std::string& name : names) {
            const FileType* type = types.GetFileType(name);  // the first of each extension reads
            const std::string ext = name.substr(name.rfind('.') + 1);
            extensionViews.push_back(std::string_view(name).substr(name.rfind('.') + 1));
            // emplace leaves an existing key alone, so "txt", "Txt" and "TXT" share the entry made
            // by whichever came first.
            byUpperExtension.emplace(AnsiUpperCase(ext), type);
        }
    }

    // Members are initialised in the order of declaration: registry has to come before types,
    // which is constructed from it. On destruction types goes first.
    MemoryRegistry registry;
    MemoryImageList images;
    FileTypeManager types{registry};
    std::vector<std::string> names;
    std::vector<std::string_view> extensionViews;  // into names
    std::unordered_map<std::string, const FileType*> byUpperExtension;
};

long long gCorpusAllocations = 0;  // shows the counter at work

// The static is built during the first call, so a benchmark calls this before its timed loop to
// keep the building out of its figures.
Corpus& TheCorpus() {
    const long long before = gAllocations.load();
    static Corpus corpus;
    // The difference covers the building on the first call alone. The test for zero keeps later
    // calls from replacing it.
    if (gCorpusAllocations == 0) gCorpusAllocations = gAllocations.load() - before;
    return corpus;
}

void BM_GetFileTypeHit(benchmark::State& state) {
    Corpus& c = TheCorpus();
    // Read after the corpus exists, so the registry reads that filled the cache are not held
    // against the hits.
    const int reads = c.registry.Reads();
    long long allocations = 0;
    for (auto _ : state) {
        const long long before = gAllocations.load(std::memory_order_relaxed);
        // DoNotOptimize makes the unused result count as used; otherwise the compiler could drop
        // the lookup.
        for (const std::string& name : c.names) benchmark::DoNotOptimize(c.types.GetFileType(name));
        allocations += gAllocations.load(std::memory_order_relaxed) - before;
    }
    state.SetItemsProcessed(state.iterations() * kNames);
    state.counters["allocations"] = static_cast<double>(allocations);
    state.counters["registry_reads"] = c.registry.Reads() - reads;
    // An error set here makes the reporter leave the run out, and main then prints none of its
    // summary lines.
    if (allocations != 0) state.SkipWithError("a cache hit allocated");
    if (c.registry.Reads() != reads) state.SkipWithError("a cache hit read the registry");
}
BENCHMARK(BM_GetFileTypeHit)->Unit(benchmark::kMillisecond);

void BM_TrieWalkPeer(benchmark::State& state) {
    Corpus& c = TheCorpus();
    for (auto _ : state) {
        // The extensions are already cut out, so neither the search for the last dot nor any
        // upper-casing is timed here.
        for (std::string_view ext : c.extensionViews) benchmark::DoNotOptimize(c.types.Find(ext));
    }
    state.SetItemsProcessed(state.iterations() * kNames);
}
BENCHMARK(BM_TrieWalkPeer)->Unit(benchmark::kMillisecond);

void BM_HashMapPeer(benchmark::State& state) {
    Corpus& c = TheCorpus();
    for (auto _ : state) {
        for (const std::string& name : c.names) {
            // Building the key is part of the timed work, as the map holds upper-cased strings:
            // "IMG_3.Txt" is looked up as "TXT". Each name has a dot, so rfind cannot fail.
            const std::string key =
                AnsiUpperCase(std::string_view(name).substr(name.rfind('.') + 1));
            benchmark::DoNotOptimize(c.byUpperExtension.find(key));
        }
    }
    state.SetItemsProcessed(state.iterations() * kNames);
}
BENCHMARK(BM_HashMapPeer)->Unit(benchmark::kMillisecond);

// Prints what the console shows, then the ratios against the peers.
class RatioReporter : public benchmark::ConsoleReporter {
  public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            if (run.run_type == Run::RT_Iteration && !run.error_occurred) {
                // The accumulated time is in seconds over all iterations, whatever unit the
                // console shows: 4 s over 100 iterations is stored as 0.04. A later run of the
                // same name overwrites the earlier one.
                seconds[run.benchmark_name()] = run.real_accumulated_time / run.iterations;
            }
        }
    }
    std::map<std::string, double> seconds;  // per pass over the names
};

}  // namespace
}  // namespace molk

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    molk::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const auto& s = reporter.seconds;
    // A filter on the command line can leave a benchmark out, and at() throws on a missing name,
    // so each figure is tested for first.
    auto has = [&s](const char* name) { return s.count(name) != 0; };
    if (has("BM_GetFileTypeHit")) {
        const double hit = s.at("BM_GetFileTypeHit");
        // With 0.05 s per pass this prints 1,000,000 / 0.05 / 1e6 = 20.0.
        std::printf("GetFileType hit: %.1f million lookups per second\n", molk::kNames / hit / 1e6);
        if (has("BM_TrieWalkPeer")) {
            std::printf("GetFileType hit / bare trie walk: %.2f\n", hit / s.at("BM_TrieWalkPeer"));
        }
        std::printf("operator new calls while building the names and the cache: %lld\n",
                    molk::gCorpusAllocations);
        if (has("BM_HashMapPeer")) {
            std::printf("GetFileType hit / hash map by upper-cased extension: %.2f\n",
                        hit / s.at("BM_HashMapPeer"));
        }
    }
    benchmark::Shutdown();
    return 0;
}
