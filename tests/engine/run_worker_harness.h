#pragma once
// Drives a RunWorker as the window does: resumes it, clears the status-change slot, answers
// disk-change requests through a callback, and collects the records once it has finished. Texts
// of the results are turned into UTF-8 (names and folders into native bytes) so that tests read
// plainly.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "engine/display_text.h"
#include "engine/entry.h"
#include "engine/paths.h"
#include "engine/run_worker.h"
#include "platform/text.h"

namespace molk::testing {

struct Record {
    std::string name;    // native
    std::string folder;  // native
    int status = 0;
    std::string word;  // UTF-8
    std::uint32_t attributes = 0;
    std::uint64_t size = 0;
    platform::FILETIME lastWrite = 0;
    std::int32_t reason = 0;  // the errno (or the copy's own reason) of a failed record
};

struct RunResult {
    std::vector<Record> records;
    std::string summary;  // UTF-8
    std::string error;    // UTF-8
    int found = 0, copied = 0, errors = 0, entryErrors = 0;
    std::vector<DiskPromptTexts> prompts;  // UTF-8, in the order asked
    std::vector<std::string> notices;      // UTF-8: the run's warnings about its time windows
    int statusChanges = 0;

    std::vector<std::string> Names() const {
        std::vector<std::string> names;
        for (const Record& r : records) names.push_back(r.name);
        return names;
    }
    const Record* Find(const std::string& name) const {
        for (const Record& r : records)
            if (r.name == name) return &r;
        return nullptr;
    }
};

// Returns the answer to a disk-change request; may change the disk meanwhile. kNoAnswer leaves
// the request open and terminates the run instead.
using PromptHandler = std::function<int(const DiskPromptTexts&)>;
inline constexpr int kNoAnswer = -1;

inline std::string U(std::string_view ansi) {
    return platform::AnsiToUtf8(ansi);
}
inline std::string A(std::string_view utf8) {
    return platform::Utf8ToAnsi(utf8);
}

// Appends an entry; every text is given as UTF-8 (paths as native bytes).
inline MolkEntry& AddEntry(EntryList& list, const std::string& src, const std::string& dst = {},
                           const std::string& select = "*.*", const std::string& ignore = {},
                           const std::string& time = "すべての日時") {
    list.driveRoots = nullptr;
    MolkEntry& e = list.NewEntry();
    e.src = A(src);
    e.dst = A(dst);
    e.select = A(select);
    e.ignore = A(ignore);
    e.time = A(time);
    return e;
}

// Runs to the end. Without a handler a disk-change request fails the test and is ignored.
// beforeResume may act on the worker first (Terminate, for example); during lets the test act
// while it runs (called on every turn with the worker).
inline RunResult RunToEnd(const EntryList& list, const PromptHandler& onPrompt = nullptr,
                          const std::function<void(RunWorker&)>& beforeResume = nullptr,
                          const std::function<void(RunWorker&)>& during = nullptr) {
    RunResult out;
    RunWorker worker;
    worker.SetEntries(&list);
    if (beforeResume) beforeResume(worker);
    worker.Resume();
    bool promptLeftOpen = false;
    for (;;) {
        bool done = worker.finished.load(std::memory_order_acquire);
        if (worker.updatePending.load(std::memory_order_acquire)) {
            int index = worker.updateIndex.load(std::memory_order_relaxed);
            EXPECT_LT(index, worker.queuedCount.load());
            {
                auto view = worker.results.Lock();
                int status = view[static_cast<size_t>(index)]->status.load();
                EXPECT_TRUE(status >= StatusCode(CopyStatus::kBadDestination) &&
                            status <= StatusCode(CopyStatus::kWriteFailed))
                    << status;
            }
            ++out.statusChanges;
            worker.ClearUpdatePending();
        }
        if (!promptLeftOpen && worker.promptPending.load(std::memory_order_acquire)) {
            DiskPromptTexts t{U(worker.promptTexts.fileLabel), U(worker.promptTexts.fileSize),
                              U(worker.promptTexts.freeSpace), U(worker.promptTexts.totalSize)};
            out.prompts.push_back(t);
            int answer = kPromptIgnore;
            if (onPrompt)
                answer = onPrompt(t);
            else
                ADD_FAILURE() << "unexpected disk-change request: " << t.fileLabel;
            if (answer == kNoAnswer) {
                worker.Terminate();
                promptLeftOpen = true;
            } else {
                if (answer == kPromptAbort) worker.Terminate();
                worker.AnswerPrompt(answer);
            }
        }
        if (during) during(worker);
        if (done) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    worker.WaitFor();
    {
        auto view = worker.results.Lock();
        EXPECT_EQ(view.size(), static_cast<size_t>(worker.queuedCount.load()));
        for (size_t k = 0; k < view.size(); ++k) {
            const FoundFile& d = *view[k];
            Record r;
            r.name = platform::AnsiToNative(d.name);
            r.folder = platform::AnsiToNative(d.folder);
            r.status = d.status.load();
            r.word = U(StatusWords()[static_cast<size_t>(r.status)]);
            r.attributes = d.attributes;
            r.size = d.size;
            r.lastWrite = d.lastWriteTime;
            r.reason = d.reason;
            out.records.push_back(r);
        }
    }
    out.summary = U(worker.summaryText);
    out.error = U(worker.errorText);
    out.found = worker.foundCount.load();
    out.copied = worker.copiedCount.load();
    out.errors = worker.errorCount.load();
    out.entryErrors = worker.entryErrorCount.load();
    for (const std::string& n : worker.notices) out.notices.push_back(U(n));
    return out;
}

// Reads a run as the window's list does, never waiting on the worker: a record read while the
// worker says its copy is settled (RunWorker::unsettledPosition) must keep that status and reason
// to the end. Look on every turn (RunToEnd's `during`), Check once the run has ended.
class SettledWatch {
  public:
    void Look(RunWorker& w) {
        const int queued = w.queuedCount.load(std::memory_order_acquire);
        const int unsettled = w.unsettledPosition.load(std::memory_order_acquire);
        if (unsettled >= 0 && unsettled < queued) ++unsettledLooks;
        auto view = w.results.Lock();
        for (; next_ < queued && next_ != unsettled; ++next_) {
            const FoundFile& r = *view[static_cast<size_t>(next_)];
            seen_.push_back({r.status.load(std::memory_order_relaxed), r.reason});
        }
    }
    // Every record was read settled once (the end settles the last), as it ended.
    void Check(const RunResult& r) const {
        ASSERT_EQ(seen_.size(), r.records.size());
        for (size_t k = 0; k < seen_.size(); ++k) {
            EXPECT_EQ(seen_[k].status, r.records[k].status) << r.records[k].name;
            EXPECT_EQ(seen_[k].reason, r.records[k].reason) << r.records[k].name;
        }
    }
    int unsettledLooks = 0;  // turns that found a listed record unsettled

  private:
    struct Seen {
        int status;
        std::int32_t reason;
    };
    std::vector<Seen> seen_;
    int next_ = 0;
};

inline std::vector<std::string> Sorted(std::vector<std::string> v) {
    std::sort(v.begin(), v.end());
    return v;
}

}  // namespace molk::testing
