// The result queue's storage: chunks of records and blocks of text (see run_worker.h).
#include <algorithm>
#include <new>

#include "engine/run_worker.h"

namespace molk {

struct ResultQueue::Chunk {
    alignas(FoundFile) unsigned char bytes[kChunkRecords * sizeof(FoundFile)];
    std::size_t count = 0;  // records constructed, from the start

    FoundFile* Record(std::size_t i) {
        return std::launder(reinterpret_cast<FoundFile*>(bytes) + i);
    }
    void DestroyRecords() {
        while (count > 0) Record(--count)->~FoundFile();
    }
    ~Chunk() { DestroyRecords(); }
};

// A block of texts. A text longer than a block gets a block of its own size.
struct ResultQueue::TextBlock {
    std::unique_ptr<char[]> bytes;
    std::size_t used = 0;
    std::size_t capacity = 0;
    std::size_t lastPosition = 0;  // the last record that uses a text of the block
};

ResultQueue::ResultQueue() = default;

ResultQueue::~ResultQueue() {
    Dispose();
}

FoundFile* ResultQueue::At(std::size_t position) const {
    const std::size_t c = position / kChunkRecords;
    if (c < firstChunk_ || c - firstChunk_ >= chunks_.size()) return nullptr;
    return chunks_[c - firstChunk_]->Record(position % kChunkRecords);
}

RecordText ResultQueue::StoreText(std::string_view text) {
    if (text.size() > RecordText::kMaxLength) text = text.substr(0, RecordText::kMaxLength);
    const std::size_t need = RecordText::StoredSize(text.size());
    if (blocks_.empty() || blocks_.back().capacity - blocks_.back().used < need) {
        TextBlock block;
        block.capacity = std::max(need, kTextBlockBytes);
        block.bytes.reset(new char[block.capacity]);
        blocks_.push_back(std::move(block));
        ++generation_;
    }
    TextBlock& b = blocks_.back();
    RecordText stored = RecordText::StoreAt(b.bytes.get() + b.used, text);
    b.used += need;
    b.lastPosition = size_;
    return stored;
}

FoundFile* ResultQueue::NewRecord(std::string_view name, const void* folderKey,
                                  std::string_view folder) {
    const std::size_t position = size_;
    if (position % kChunkRecords == 0) {
        std::unique_ptr<Chunk> chunk = std::move(spareChunk_);
        if (!chunk) chunk = std::make_unique<Chunk>();
        chunks_.push_back(std::move(chunk));
    }
    Chunk& chunk = *chunks_.back();
    FoundFile* record = new (chunk.Record(chunk.count)) FoundFile();
    ++chunk.count;

    record->name = StoreText(name);
    // The folder's copy is shared while it can be: in release mode only within the text block
    // being filled, since an older block goes away with the records that use it.
    // The walk keeps one text for the folder it is in and cuts it back on leaving a subfolder, so
    // the folders of the path being walked differ by their length: each keeps its own slot.
    const std::size_t slot =
        ((reinterpret_cast<std::uintptr_t>(folderKey) >> 4) + folder.size()) % kFolderSlots;
    FolderSlot& f = folders_[slot];
    const bool shareable = f.text != nullptr && (!releaseAllowed_ || f.generation == generation_);
    if (f.key == folderKey && shareable && RecordText::AtStored(f.text) == folder) {
        record->folder = RecordText::AtStored(f.text);
        blocks_.back().lastPosition = position;
    } else {
        record->folder = StoreText(folder);
        f.key = folderKey;
        f.text = record->folder.data();
        f.generation = generation_;
    }
    ++size_;
    return record;
}

void ResultQueue::AllowRelease() {
    std::lock_guard lock(mutex_);
    releaseAllowed_ = true;
}

void ResultQueue::FreeChunk(std::unique_ptr<Chunk> chunk) {
    chunk->DestroyRecords();
    if (!spareChunk_) spareChunk_ = std::move(chunk);
}

void ResultQueue::ReleaseBelow(std::size_t end) {
    std::lock_guard lock(mutex_);
    if (!releaseAllowed_ || size_ == 0) return;
    end = std::min(end, size_);
    // The chunk of the last record stays, whatever end says.
    const std::size_t lastChunk = (size_ - 1) / kChunkRecords;
    while (!chunks_.empty() && firstChunk_ < lastChunk &&
           (firstChunk_ + 1) * kChunkRecords <= end) {
        FreeChunk(std::move(chunks_.front()));
        chunks_.pop_front();
        ++firstChunk_;
    }
    // A text block is used by records up to its lastPosition, and by no later record once it is
    // no longer the block being filled.
    while (blocks_.size() > 1 && blocks_.front().lastPosition < end &&
           blocks_.front().lastPosition / kChunkRecords < firstChunk_)
        blocks_.pop_front();
}

void ResultQueue::Dispose() {
    std::lock_guard lock(mutex_);
    for (FolderSlot& f : folders_) f = FolderSlot();
    // Last to first, as the records were appended.
    while (!chunks_.empty()) chunks_.pop_back();
    size_ = 0;
    firstChunk_ = 0;
    spareChunk_.reset();
    blocks_.clear();
    blocks_.shrink_to_fit();
    chunks_.shrink_to_fit();
}

std::size_t ResultQueue::LiveChunks() const {
    std::lock_guard lock(mutex_);
    return chunks_.size() + (spareChunk_ ? 1 : 0);
}

std::size_t ResultQueue::LiveTextBlocks() const {
    std::lock_guard lock(mutex_);
    return blocks_.size();
}

}  // namespace molk
