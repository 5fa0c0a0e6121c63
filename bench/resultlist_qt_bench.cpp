// The result list under load (offscreen platform).
//
// Harvest: 1,000,000 records queued by a worker that is never resumed, taken turn by turn as the
// window's idle timer takes them (for 8 ms a turn, a chunk of records at a time), into
//   - the peer: a plain vector of (record, image) with the same lock, type lookups and budget,
//     which is what any list must do at the least;
//   - the model alone;
//   - the model under a shown view that scrolls to its last row after each batch, with the
//     event loop run after every turn (layout and painting, as between two timer turns).
// Figures: total time, the longest turn (the harvest call; for the view also the event loop's
// work after it), and the heap the list holds per row beyond the records, after the harvest and
// at its highest (sampled after every turn). Targets: no turn over 20 ms, under 250 bytes a row.
//
// Real run (when MOLK_BENCH_TREE names a folder, e.g. the tree of bench/make-big-tree.sh): a
// worker walks that tree with "すべての日時" and no destination while the harvester takes its
// records turn by turn into a shown view, as the window does, with the event loop run after every
// turn. Figures: files, total time and time per file, the longest turn (harvest plus the event
// loop's work after it), and the heap that the run's records and the list's rows hold per listed
// file beyond the bytes of the file's name, after the run and at its highest. Targets: no turn
// over 20 ms, at most 100 bytes a file. Only this measurement runs when the variable is set.
//
// Sort: 100,000 rows by name (ASCII and Japanese names) through the model's sort, against two
// peers: the same stable sort with the collator converting both names on every comparison, and a
// plain byte comparison (what no locale order can beat).
#include <benchmark/benchmark.h>

#include <malloc.h>
#include <QApplication>
#include <QCollator>
#include <QCoreApplication>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "engine/entry.h"
#include "engine/run_worker.h"
#include "list/filetype.h"
#include "list/harvest.h"
#include "list/memory_registry.h"
#include "list/resultlist.h"
#include "list/resultview.h"
#include "platform/text.h"

namespace molk {
namespace {

constexpr int kRecords = 1'000'000;
constexpr int kSortRows = 100'000;

using Clock = std::chrono::steady_clock;

double Ms(Clock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
}

std::size_t HeapInUse() {
    const struct mallinfo2 m = mallinfo2();
    return m.uordblks + m.hblkhd;
}

struct Types {
    Types() {
        const char* extensions[] = {"txt", "jpg", "png", "cpp", "h", "pdf", "docx", "zip"};
        for (const char* ext : extensions) {
            const std::string id = std::string(ext) + "file";
            registry.SetDefault(RegistryRoot::ClassesRoot, std::string(".") + ext, id);
            registry.SetDefault(RegistryRoot::ClassesRoot, id, platform::Utf8ToAnsi("種類 ") + ext);
        }
        types.LoadStandardTypes(&images);
    }
    MemoryRegistry registry;
    MemoryImageList images;
    FileTypeManager types{registry};
};

Types& TheTypes() {
    static Types t;
    return t;
}

// Records as a walk queues them: one per file, one folder record in a hundred, names with and
// without Japanese characters, every record owning its folder text.
void Fill(RunWorker& worker, int count) {
    const char* extensions[] = {".txt", ".jpg", ".png", ".cpp", ".h", ".pdf", ".docx", ""};
    const std::string photo = platform::Utf8ToAnsi("写真");
    for (int i = 0; i < count; ++i) {
        auto r = std::make_unique<FoundFile>();
        r->name =
            (i % 3 == 0 ? photo : std::string("file")) + std::to_string(i) + extensions[i % 8];
        r->folder = "/home/user/data/d" + std::to_string(i / 200);
        r->attributes = i % 100 == 99 ? platform::kAttrDirectory : platform::kAttrNormal;
        r->size = static_cast<std::uint64_t>(i) * 37;
        r->lastWriteTime = 133000000000000000ULL + static_cast<FILETIME>(i) * 10000000;
        worker.QueueForTest(std::move(r));
    }
}

struct Figures {
    double totalMs = 0;
    double longestTurnMs = 0;
    double longestEventsMs = 0;
    double meanTurnMs = 0;
    double meanEventsMs = 0;
    bool withView = false;
    int turns = 0;
    double bytesPerRow = 0;
    double peakBytesPerRow = 0;
};

std::map<std::string, Figures>& Results() {
    static std::map<std::string, Figures> r;
    return r;
}

// The peer: what every list has to do for a record, and nothing more.
Figures HarvestIntoVector(RunWorker& worker) {
    struct Row {
        FoundFile* record;
        int image;
    };
    std::vector<Row> rows;
    FileTypeManager& types = TheTypes().types;
    Figures f;
    const std::size_t before = HeapInUse();
    std::size_t peak = before;
    const auto start = Clock::now();
    while (worker.takenCount < worker.queuedCount) {
        const auto t0 = Clock::now();
        // Chunks under the lock for the same budget as the window's turn.
        while (worker.takenCount < worker.queuedCount && Clock::now() - t0 < kHarvestBudget) {
            const int taken = worker.takenCount;
            const int end = std::min<int>(worker.queuedCount, taken + kHarvestChunk);
            const ResultQueue::Locked records = worker.results.Lock();
            for (int k = taken; k < end; ++k) {
                FoundFile* r = records[k];
                const FileType* type =
                    types.GetFileType(r->IsFolder() ? std::string_view(".*") : r->name.view());
                r->fileType = type;
                rows.push_back({r, type->icon});
                worker.takenCount = k + 1;
            }
        }
        f.longestTurnMs = std::max(f.longestTurnMs, Ms(Clock::now() - t0));
        ++f.turns;
        peak = std::max(peak, HeapInUse());
    }
    f.totalMs = Ms(Clock::now() - start);
    f.bytesPerRow = double(HeapInUse() - before) / kRecords;
    f.peakBytesPerRow = double(peak - before) / kRecords;
    benchmark::DoNotOptimize(rows.data());
    return f;
}

Figures HarvestIntoList(RunWorker& worker, bool withView) {
    Figures f;
    const std::size_t before = HeapInUse();
    std::size_t peak = before;
    std::unique_ptr<ResultListView> view;
    std::unique_ptr<ResultListModel> bareModel;
    ResultListModel* model;
    if (withView) {
        view = std::make_unique<ResultListView>(InitColumnWidths(), nullptr);
        view->resize(700, 400);
        view->show();
        QCoreApplication::processEvents();
        model = view->Model();
    } else {
        bareModel = std::make_unique<ResultListModel>(nullptr);
        model = bareModel.get();
    }
    ResultHarvester harvester(*model, TheTypes().types, view.get());
    const auto start = Clock::now();
    while (worker.takenCount < worker.queuedCount) {
        const auto t0 = Clock::now();
        harvester.HarvestResults(worker, {});
        const auto t1 = Clock::now();
        if (withView) QCoreApplication::processEvents();
        const auto t2 = Clock::now();
        f.longestTurnMs = std::max(f.longestTurnMs, Ms(t1 - t0));
        f.longestEventsMs = std::max(f.longestEventsMs, Ms(t2 - t1));
        f.meanTurnMs += Ms(t1 - t0);
        f.meanEventsMs += Ms(t2 - t1);
        ++f.turns;
        peak = std::max(peak, HeapInUse());
    }
    f.totalMs = Ms(Clock::now() - start);
    f.bytesPerRow = double(HeapInUse() - before) / kRecords;
    f.peakBytesPerRow = double(peak - before) / kRecords;
    f.meanTurnMs /= f.turns;
    f.meanEventsMs /= f.turns;
    f.withView = withView;
    if (model->rowCount() != kRecords) std::fprintf(stderr, "not every record was listed\n");
    return f;
}

void Report(benchmark::State& state, const char* name, const Figures& f) {
    state.counters["turns"] = f.turns;
    state.counters["longest_turn_ms"] = f.longestTurnMs;
    state.counters["bytes_per_row"] = f.bytesPerRow;
    state.counters["peak_bytes_per_row"] = f.peakBytesPerRow;
    if (f.withView) state.counters["longest_events_ms"] = f.longestEventsMs;
    Results()[name] = f;
}

void BM_HarvestPeerVector(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        auto worker = std::make_unique<RunWorker>();
        Fill(*worker, kRecords);
        state.ResumeTiming();
        const Figures f = HarvestIntoVector(*worker);
        state.PauseTiming();
        Report(state, "peer", f);
        worker.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_HarvestPeerVector)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_HarvestIntoModel(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        auto worker = std::make_unique<RunWorker>();
        Fill(*worker, kRecords);
        state.ResumeTiming();
        const Figures f = HarvestIntoList(*worker, false);
        state.PauseTiming();
        Report(state, "model", f);
        worker.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_HarvestIntoModel)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_HarvestIntoShownView(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        auto worker = std::make_unique<RunWorker>();
        Fill(*worker, kRecords);
        state.ResumeTiming();
        const Figures f = HarvestIntoList(*worker, true);
        state.PauseTiming();
        Report(state, "view", f);
        worker.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_HarvestIntoShownView)->Iterations(1)->Unit(benchmark::kMillisecond);

// ---- Sorting ----

struct SortCorpus {
    SortCorpus() {
        std::mt19937 random(1220);
        const char* stems[] = {"報告書", "README", "写真_", "data-", "Backup ", "メモ", "img"};
        for (int i = 0; i < kSortRows; ++i) {
            auto r = std::make_unique<FoundFile>();
            r->name = platform::Utf8ToAnsi(stems[random() % 7]) + std::to_string(random() % 50000) +
                      (random() % 2 ? ".txt" : ".JPG");
            r->folder = "/data/" + std::to_string(random() % 300);
            r->size = random() % 1000;
            records.push_back(std::move(r));
        }
    }
    std::vector<std::unique_ptr<FoundFile>> records;
};

SortCorpus& TheSortCorpus() {
    static SortCorpus c;
    return c;
}

void BM_SortByNameModel(benchmark::State& state) {
    SortCorpus& c = TheSortCorpus();
    ResultListModel model(nullptr);
    model.BeginAppend(kSortRows);
    for (auto& r : c.records) model.AppendRow(r.get(), 0);
    model.EndAppend();
    int key = 0;
    for (auto _ : state) {
        key = key == 0 ? ~0 : 0;  // alternate, so that each pass really reorders
        model.SortByKey(key);
    }
    state.counters["rank_table"] = model.Collator().RankTableInUse();
}
BENCHMARK(BM_SortByNameModel)->Unit(benchmark::kMillisecond);

void BM_SortByNamePeerConvertEachTime(benchmark::State& state) {
    SortCorpus& c = TheSortCorpus();
    QCollator collator;
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    std::vector<const FoundFile*> rows;
    for (auto& r : c.records) rows.push_back(r.get());
    auto q = [](const std::string& s) {
        return QString::fromStdU16String(platform::AnsiToUtf16(s));
    };
    bool descending = false;
    for (auto _ : state) {
        descending = !descending;
        std::stable_sort(rows.begin(), rows.end(), [&](auto* a, auto* b) {
            const int r = collator.compare(q(a->name), q(b->name));
            return descending ? r > 0 : r < 0;
        });
    }
}
BENCHMARK(BM_SortByNamePeerConvertEachTime)->Unit(benchmark::kMillisecond);

void BM_SortByNamePeerBytes(benchmark::State& state) {
    SortCorpus& c = TheSortCorpus();
    std::vector<const FoundFile*> rows;
    for (auto& r : c.records) rows.push_back(r.get());
    bool descending = false;
    for (auto _ : state) {
        descending = !descending;
        std::stable_sort(rows.begin(), rows.end(), [&](auto* a, auto* b) {
            return descending ? a->name.view() > b->name.view() : a->name.view() < b->name.view();
        });
    }
}
BENCHMARK(BM_SortByNamePeerBytes)->Unit(benchmark::kMillisecond);

// ---- A real run into the list ----

int RealRun(const char* tree) {
    EntryList entries;
    entries.driveRoots = nullptr;
    MolkEntry& e = entries.NewEntry();
    e.src = platform::NativeToAnsi(tree);
    e.time = platform::Utf8ToAnsi("すべての日時");
    ResultListView view(InitColumnWidths(), nullptr);
    view.resize(700, 400);
    view.show();
    QCoreApplication::processEvents();
    ResultHarvester harvester(*view.Model(), TheTypes().types, &view);

    const std::size_t before = HeapInUse();
    std::size_t peak = before;
    double longestTurnMs = 0;
    double walkMs = 0;  // until the worker has finished
    int turns = 0;
    int slowTurns = 0;                            // over 20 ms
    std::vector<std::pair<int, double>> slowest;  // (rows before the turn, ms) of the first few
    auto worker = std::make_unique<RunWorker>();
    worker->SetEntries(&entries);
    const auto start = Clock::now();
    worker->Resume();
    for (;;) {
        const int rowsBefore = view.Model()->rowCount();
        const auto t0 = Clock::now();
        const HarvestTurn turn = harvester.HarvestResults(*worker, {});
        QCoreApplication::processEvents();
        const double turnMs = Ms(Clock::now() - t0);
        longestTurnMs = std::max(longestTurnMs, turnMs);
        if (turnMs > 20 && ++slowTurns <= 12) slowest.emplace_back(rowsBefore, turnMs);
        if (walkMs == 0 && worker->finished.load(std::memory_order_acquire))
            walkMs = Ms(Clock::now() - start);
        ++turns;
        if (turns % 64 == 0) peak = std::max(peak, HeapInUse());
        if (turn.outcome == HarvestOutcome::Complete) break;
        // A turn that found nothing new waits a little, as the window's timer would.
        if (turn.taken == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    const double totalMs = Ms(Clock::now() - start);
    const std::size_t after = HeapInUse();
    peak = std::max(peak, after);
    const ResultListModel& model = *view.Model();
    const int rows = model.rowCount();
    std::size_t nameBytes = 0;
    for (int i = 0; i < rows; ++i) nameBytes += model.Record(i)->name.size();
    const double n = rows > 0 ? rows : 1;
    std::printf("real run over %s\n", tree);
    std::printf("files %d  run %.0f ms (%.3f us/file)  list complete %.0f ms (%.3f us/file)\n",
                rows, walkMs, walkMs * 1e3 / n, totalMs, totalMs * 1e3 / n);
    std::printf("turns %d  longest %.2f ms  over 20 ms: %d", turns, longestTurnMs, slowTurns);
    for (const auto& [at, ms] : slowest) std::printf("  (%d rows: %.1f ms)", at, ms);
    std::printf("\n");
    std::printf("names %.1f B/file; records + rows beyond the names %.1f B/file (peak %.1f)\n",
                nameBytes / n, (double(after - before) - double(nameBytes)) / n,
                (double(peak - before) - double(nameBytes)) / n);
    std::printf(
        "RESULT files=%d run_us_per_file=%.4f us_per_file=%.4f longest_turn_ms=%.3f "
        "slow_turns=%d bytes_per_file=%.1f peak_bytes_per_file=%.1f "
        "name_bytes_per_file=%.1f\n",
        rows, walkMs * 1e3 / n, totalMs * 1e3 / n, longestTurnMs, slowTurns,
        (double(after - before) - double(nameBytes)) / n,
        (double(peak - before) - double(nameBytes)) / n, nameBytes / n);
    view.Model()->Clear();
    worker.reset();
    return rows > 0 ? 0 : 1;
}

class RatioReporter : public benchmark::ConsoleReporter {
  public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs)
            if (run.run_type == Run::RT_Iteration && !run.error_occurred)
                seconds[run.benchmark_name()] = run.real_accumulated_time / run.iterations;
    }
    std::map<std::string, double> seconds;
};

}  // namespace
}  // namespace molk

int main(int argc, char** argv) {
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    if (const char* tree = std::getenv("MOLK_BENCH_TREE"); tree != nullptr && *tree != '\0')
        return molk::RealRun(tree);
    benchmark::Initialize(&argc, argv);
    molk::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);

    const auto& r = molk::Results();
    auto line = [](const char* what, const molk::Figures& f) {
        std::printf("%-34s total %8.0f ms  turns %6d  longest turn %6.2f ms", what, f.totalMs,
                    f.turns, f.longestTurnMs);
        if (f.withView)
            std::printf(" (events after it %6.2f ms; mean turn %.2f + events %.2f ms)",
                        f.longestEventsMs, f.meanTurnMs, f.meanEventsMs);
        std::printf("  %6.1f B/row (peak %6.1f)\n", f.bytesPerRow, f.peakBytesPerRow);
    };
    std::printf("\nHarvest of %d records (targets: longest turn <= 20 ms, < 250 B/row)\n",
                molk::kRecords);
    for (const char* name : {"peer", "model", "view"})
        if (r.count(name)) line(name, r.at(name));
    if (r.count("peer")) {
        for (const char* name : {"model", "view"})
            if (r.count(name))
                std::printf("%s / peer vector: total %.2f, longest turn %.2f\n", name,
                            r.at(name).totalMs / r.at("peer").totalMs,
                            r.at(name).longestTurnMs / r.at("peer").longestTurnMs);
    }
    const auto& s = reporter.seconds;
    if (s.count("BM_SortByNameModel")) {
        const double sort = s.at("BM_SortByNameModel");
        std::printf("\nSort of %d rows by name: %.1f ms\n", molk::kSortRows, sort * 1e3);
        if (s.count("BM_SortByNamePeerConvertEachTime"))
            std::printf("model sort / collator converting on each comparison: %.2f\n",
                        sort / s.at("BM_SortByNamePeerConvertEachTime"));
        if (s.count("BM_SortByNamePeerBytes"))
            std::printf("model sort / plain byte comparison: %.2f\n",
                        sort / s.at("BM_SortByNamePeerBytes"));
    }
    benchmark::Shutdown();
    return 0;
}
